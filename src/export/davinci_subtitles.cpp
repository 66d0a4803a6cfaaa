/*
 * Turns timed subtitle records into SRT text and stores such text in a per-user folder. The
 * builder validates the whole list, orders it by start time, cuts each text into pieces and shares
 * the record's milliseconds out among them. Between decode and encode, text is held as Unicode
 * scalars, so lengths and cut positions do not count bytes. Within a record, each later cue starts
 * where the one before it ended. Building and writing are separate calls linked only by the
 * string.
 */
#include "export/davinci_subtitles.hpp"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <limits>

#include "i18n/messages.hpp"
#include "settings/logging.hpp"
#include "support/fs.hpp"
#include "support/media_time.hpp"
#include "support/random.hpp"
#include "support/text.hpp"

#include <unistd.h>

namespace tamrix::exporting {
namespace {

constexpr std::string_view SUBTITLES_LOG_TARGET = "tamrix_lib::server";
constexpr std::uint64_t MS_MAX = std::numeric_limits<std::uint64_t>::max();

// Round half away from zero, clamped to the unsigned 64-bit range.
std::uint64_t clamp_ms(double ms) {
  // NaN fails r > 0 and becomes 0, as negatives do. The upper bound is 2^64, which a double holds
  // exactly; values from there up must not reach the cast, whose result would be undefined.
  const double r = std::round(ms);
  if (!(r > 0)) return 0;
  if (r >= 18446744073709551616.0) return MS_MAX;
  return static_cast<std::uint64_t>(r);
}

std::uint64_t to_ms(double seconds) { return clamp_ms(media_time::seconds_to_ms(seconds)); }

std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) { return b > MS_MAX - a ? MS_MAX : a + b; }

bool is_cue_break_punctuation(char32_t c) {
  switch (c) {
    case U',':
    case U'.':
    case U'?':
    case U'\u037E':
    case U'\u055E':
    case U'\u0589':
    case U'\u060C':
    case U'\u061F':
    case U'\u0964':
    case U'\u0965':
    case U'\u3001':
    case U'\u3002':
    case U'\uFF0C':
    case U'\uFF0E':
    case U'\uFF1F':
    case U'\uFF61': return true;
    default: return false;
  }
}

// Marks dropped from the end of a cue. Some of them, such as the exclamation mark, do not cut:
// "Stop! Go." stays one piece and is shown as "Stop! Go".
bool is_tail_character(char32_t c) {
  if (text::is_white_space(c) || is_cue_break_punctuation(c)) return true;
  switch (c) {
    case U'!':
    case U':':
    case U';':
    case U'\u055C':
    case U'\u061B':
    case U'\u2026':
    case U'\uFF01':
    case U'\uFF1A':
    case U'\uFF1B': return true;
    default: return false;
  }
}

std::u32string decode(std::string_view utf8) {
  std::u32string out;
  for (std::size_t pos = 0; pos < utf8.size();) out.push_back(text::decode_scalar(utf8, pos));
  return out;
}

std::string encode(std::u32string_view scalars) {
  std::string out;
  for (char32_t c : scalars) text::append_scalar(out, c);
  return out;
}

std::u32string_view trim_scalars(std::u32string_view s) {
  while (!s.empty() && text::is_white_space(s.front())) s.remove_prefix(1);
  while (!s.empty() && text::is_white_space(s.back())) s.remove_suffix(1);
  return s;
}

std::u32string_view trim_cue_tail(std::u32string_view s) {
  while (!s.empty() && is_tail_character(s.back())) s.remove_suffix(1);
  return s;
}

// A comma or full stop between two digits belongs to a number ("3.5", "1,000") and never cuts.
bool is_number_separator(std::u32string_view line, std::size_t i) {
  const char32_t c = line[i];
  if (c != U',' && c != U'.' && c != U'\uFF0E') return false;
  // The bounds are tested before the neighbours are read. A mark at either end of the line is no
  // separator, so "in 3." still cuts.
  return i > 0 && i + 1 < line.size() && text::is_numeric(line[i - 1]) && text::is_numeric(line[i + 1]);
}

// Appends the trimmed pieces of one line, marks included. "Pi is 3.5, right?" gives "Pi is 3.5,"
// and "right?": the full stop has digits on both sides, the comma has a space after it.
void split_line(std::u32string_view line, std::vector<std::u32string>& pieces) {
  const auto keep = [&](std::u32string_view piece) {
    piece = trim_scalars(piece);
    if (!piece.empty()) pieces.emplace_back(piece);
  };
  std::size_t begin = 0;
  for (std::size_t i = 0; i < line.size(); ++i) {
    // A run such as "?." stays together; the cut comes after its last mark.
    if (!is_cue_break_punctuation(line[i]) || is_number_separator(line, i)) continue;
    if (i + 1 < line.size() && is_cue_break_punctuation(line[i + 1])) continue;
    keep(line.substr(begin, i + 1 - begin));
    begin = i + 1;
  }
  keep(line.substr(begin));
}

std::vector<std::u32string> cue_pieces(std::string_view text) {
  std::vector<std::u32string> pieces;
  std::size_t begin = 0;
  // The bound is inclusive because begin equals the size for empty text or after a final newline.
  // That pass sees an empty line, adds nothing and moves begin past the size.
  while (begin <= text.size()) {
    std::size_t end = text.find('\n', begin);
    if (end == std::string_view::npos) end = text.size();
    const std::u32string line = decode(text::trim(text.substr(begin, end - begin)));
    if (!line.empty()) split_line(line, pieces);
    begin = end + 1;
  }
  // Pieces made of marks alone, such as "...", go before times are shared out, so they take
  // neither a cue number nor part of the duration.
  std::erase_if(pieces, [](const std::u32string& p) { return trim_cue_tail(p).empty(); });
  return pieces;
}

void append_cue(std::string& out, std::size_t index, std::uint64_t start, std::uint64_t end,
                std::u32string_view piece) {
  out += std::to_string(index);
  out += '\n';
  out += format_srt_timestamp(start);
  out += " --> ";
  out += format_srt_timestamp(end);
  out += '\n';
  out += encode(trim_cue_tail(piece));
  out += "\n\n";
}

bool valid_record(const DavinciSubtitle& s) {
  // The rounded times are compared too: 1.0001 s and 1.0004 s differ, but both become 1000 ms and
  // would leave a cue without length.
  return std::isfinite(s.start_seconds) && s.start_seconds >= 0 && std::isfinite(s.end_seconds) &&
         s.start_seconds < s.end_seconds && to_ms(s.end_seconds) > to_ms(s.start_seconds) &&
         !text::trim(s.text).empty();
}

std::string mapping_invalid() { return i18n::tr("rust.socket.error.subtitle_mapping_invalid"); }

}  // namespace

std::string format_srt_timestamp(std::uint64_t ms) {
  const std::uint64_t hours = ms / 3'600'000;
  const unsigned minutes = static_cast<unsigned>((ms / 60'000) % 60);
  const unsigned seconds = static_cast<unsigned>((ms / 1000) % 60);
  const unsigned millis = static_cast<unsigned>(ms % 1000);
  std::string out = std::to_string(hours);
  if (out.size() < 2) out.insert(0, 1, '0');
  char rest[16];
  std::snprintf(rest, sizeof rest, ":%02u:%02u,%03u", minutes, seconds, millis);
  return out + rest;
}

Result<std::string> build_davinci_subtitle_srt(const std::vector<DavinciSubtitle>& subtitles) {
  // One bad record rejects the whole list before any output is built. This also keeps NaN out of
  // the sort below, whose comparison needs a consistent order.
  for (const auto& s : subtitles)
    if (!valid_record(s)) return failure(mapping_invalid());
  std::vector<const DavinciSubtitle*> order;
  order.reserve(subtitles.size());
  for (const auto& s : subtitles) order.push_back(&s);
  // Stable, so records with equal starts keep the caller's order. The pointers refer to the
  // caller's vector and spare copying the texts.
  std::stable_sort(order.begin(), order.end(), [](const DavinciSubtitle* a, const DavinciSubtitle* b) {
    return a->start_seconds < b->start_seconds;
  });

  std::string out;
  std::size_t index = 0;
  for (const DavinciSubtitle* s : order) {
    std::vector<std::u32string> pieces = cue_pieces(s->text);
    if (pieces.empty()) continue;
    const std::uint64_t start_ms = to_ms(s->start_seconds);
    const std::uint64_t end_ms = to_ms(s->end_seconds);
    const std::uint64_t duration = end_ms > start_ms ? end_ms - start_ms : 0;
    // Too short to give every cue a millisecond: the line stays one cue.
    if (duration < pieces.size()) {
      std::u32string joined;
      for (std::size_t k = 0; k < pieces.size(); ++k) {
        if (k > 0) joined.push_back(U' ');
        joined += pieces[k];
      }
      pieces = {std::move(joined)};
    }
    std::uint64_t total = 0;
    for (const auto& p : pieces) total += p.size();
    const std::size_t n = pieces.size();
    std::uint64_t cue_start = start_ms;
    std::uint64_t cumulative = 0;
    for (std::size_t k = 0; k < n; ++k) {
      cumulative += pieces[k].size();
      std::uint64_t cue_end = end_ms;
      if (k + 1 < n) {
        // Shares come from the running total, so rounding errors do not add up. Lengths 6 and 5
        // over 0 to 1000 ms put the cut at 6 * 1000 / 11, rounded to 545.
        const std::uint64_t share =
            clamp_ms(static_cast<double>(cumulative) * static_cast<double>(duration) / static_cast<double>(total));
        const std::uint64_t proportional = std::max(saturating_add(start_ms, share), saturating_add(cue_start, 1));
        // Holds back one millisecond for each later cue. Lengths 10, 2 and 2 over 0 to 3 ms would
        // by proportion end the first two cues at 2 and 3, leaving the third nothing; the cap
        // makes the ends 1, 2 and 3. The subtraction cannot wrap, as the duration is at least n
        // here.
        cue_end = std::min(end_ms - (n - 1 - k), proportional);
      }
      append_cue(out, ++index, cue_start, cue_end, pieces[k]);
      cue_start = cue_end;
    }
  }
  if (index == 0) return failure(mapping_invalid());
  return out;
}

std::filesystem::path davinci_subtitle_dir(const std::filesystem::path& temp_root) {
  const std::filesystem::path root = temp_root.empty() ? fs::temp_root() : temp_root;
  return root / ("tamrix-" + std::to_string(::getuid())) / "davinci-subtitles";
}

Result<std::filesystem::path> write_davinci_subtitle_file(std::string_view srt,
                                                          const std::filesystem::path& temp_root) {
  const auto fail = [](const std::string& why) {
    log::warn(SUBTITLES_LOG_TARGET, "Failed to write DaVinci subtitle file: " + why);
    return failure(i18n::tr("rust.socket.error.subtitle_write_failed"));
  };
  // The temporary folder is shared by every user: each level is checked to be a real folder of
  // ours, so nobody else can redirect or read the file.
  const std::filesystem::path dir = davinci_subtitle_dir(temp_root);
  // The parent goes first because the second folder lies inside it, and a failure at either level
  // stops before the file is created.
  if (auto st = fs::ensure_private_dir(dir.parent_path()); !st) return fail(st.error());
  if (auto st = fs::ensure_private_dir(dir); !st) return fail(st.error());
  const std::filesystem::path path = dir / (random_uuid_v4() + ".srt");
  if (auto st = fs::write_new_private_file(path, srt); !st) return fail(st.error());
  return path;
}

}  // namespace tamrix::exporting
