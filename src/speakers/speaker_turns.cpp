#include "speakers/speaker_turns.hpp"

#include <cmath>
#include <string>

#include "settings/logging.hpp"
#include "support/text.hpp"

namespace tamrix::speakers {
namespace {

constexpr std::string_view LOG_TARGET = "tamrix_core::speakers";

bool is_ascii_alnum(char32_t c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

std::vector<char32_t> scalars(std::string_view utf8) {
  std::vector<char32_t> out;
  std::size_t pos = 0;
  while (pos < utf8.size()) out.push_back(text::decode_scalar(utf8, pos));
  return out;
}

std::string utf8(std::span<const char32_t> chars) {
  std::string out;
  for (const char32_t c : chars) text::append_scalar(out, c);
  return out;
}

std::optional<char32_t> last_non_space(std::string_view utf8_text) {
  std::optional<char32_t> found;
  for (const char32_t c : scalars(utf8_text)) {
    if (!text::is_white_space(c)) found = c;
  }
  return found;
}

std::optional<char32_t> first_non_space(std::string_view utf8_text) {
  for (const char32_t c : scalars(utf8_text)) {
    if (!text::is_white_space(c)) return c;
  }
  return std::nullopt;
}

std::string debug_char(std::optional<char32_t> c) {
  if (!c) return "None";
  std::string out = "Some('";
  text::append_scalar(out, *c);
  return out + "')";
}

std::optional<transcript::Segment> piece_from_words(const transcript::Segment& segment,
                                                    std::vector<transcript::WordTimestamp> words) {
  std::string joined;
  for (const auto& w : words) joined += w.word;
  const std::string_view trimmed = text::trim(joined);
  if (trimmed.empty()) return std::nullopt;
  transcript::Segment piece;
  piece.text = std::string(trimmed);
  piece.speaker_id = segment.speaker_id;
  piece.start = words.front().start;
  const double end = words.back().end;
  piece.end = (std::isnan(end) || end < piece.start) ? piece.start : end;
  piece.words = std::move(words);
  return piece;
}

std::vector<transcript::Segment> split_by_words(const transcript::Segment& segment) {
  const auto& words = *segment.words;
  std::vector<transcript::Segment> pieces;
  std::vector<transcript::WordTimestamp> group;
  const auto close = [&] {
    if (auto piece = piece_from_words(segment, std::move(group))) pieces.push_back(std::move(*piece));
    group.clear();
  };
  for (std::size_t w = 0; w < words.size(); ++w) {
    group.push_back(words[w]);
    const std::vector<char32_t> chars = scalars(words[w].word);
    for (std::size_t i = 0; i < chars.size(); ++i) {
      if (!is_speaker_break_char(chars[i])) continue;
      if (chars[i] != U'.') {
        close();
        break;
      }
      const std::optional<char32_t> previous =
          i > 0 ? std::optional<char32_t>(chars[i - 1]) : (w > 0 ? last_non_space(words[w - 1].word) : std::nullopt);
      const std::optional<char32_t> next = i + 1 < chars.size()   ? std::optional<char32_t>(chars[i + 1])
                                           : w + 1 < words.size() ? first_non_space(words[w + 1].word)
                                                                  : std::nullopt;
      if (is_sentence_end_at(chars[i], previous, next)) {
        close();
        break;
      }
      log::info(LOG_TARGET, "Speaker sentence splitter ignored version/decimal period: word='" + words[w].word +
                                "', previous=" + debug_char(previous) + ", next=" + debug_char(next));
    }
  }
  if (!group.empty()) close();
  if (pieces.empty()) return {segment};
  return pieces;
}

std::vector<transcript::Segment> split_by_characters(const transcript::Segment& segment) {
  const std::vector<char32_t> chars = scalars(segment.text);
  const std::size_t n = chars.size();
  std::vector<transcript::Segment> pieces;
  std::size_t u = 0;
  for (std::size_t j = 0; j < n; ++j) {
    const auto previous = j > 0 ? std::optional<char32_t>(chars[j - 1]) : std::nullopt;
    const auto next = j + 1 < n ? std::optional<char32_t>(chars[j + 1]) : std::nullopt;
    if (!is_sentence_end_at(chars[j], previous, next)) continue;
    if (auto piece = speaker_turn_piece(segment, chars, u, j + 1)) pieces.push_back(std::move(*piece));
    u = j + 1;
  }
  if (u < n) {
    if (auto piece = speaker_turn_piece(segment, chars, u, n)) pieces.push_back(std::move(*piece));
  }
  if (pieces.empty()) return {segment};
  return pieces;
}

}  // namespace

bool is_speaker_break_char(char32_t c) {
  switch (c) {
    case U'!':
    case U',':
    case U'.':
    case U'?':
    case U'\uFF01':
    case U'\uFF0C':
    case U'\uFF1F':
    case U'\u3002': return true;
    default: return false;
  }
}

bool is_sentence_end_at(char32_t c, std::optional<char32_t> previous, std::optional<char32_t> next) {
  if (!is_speaker_break_char(c)) return false;
  if (c != U'.' || !previous || !next) return true;
  if (!is_ascii_alnum(*previous)) return true;
  return !is_ascii_alnum(*next);
}

std::optional<transcript::Segment> speaker_turn_piece(const transcript::Segment& segment,
                                                      std::span<const char32_t> characters, std::size_t a,
                                                      std::size_t b) {
  const std::size_t n = characters.size();
  if (n == 0 || a >= b || b > n) return std::nullopt;
  const std::string run = utf8(characters.subspan(a, b - a));
  const std::string_view trimmed = text::trim(run);
  if (trimmed.empty()) return std::nullopt;
  const double d = std::fmax(segment.end - segment.start, 0.0);
  transcript::Segment piece;
  piece.text = std::string(trimmed);
  piece.speaker_id = segment.speaker_id;
  piece.start = segment.start + d * static_cast<double>(a) / static_cast<double>(n);
  piece.end = std::fmax(piece.start, segment.start + d * static_cast<double>(b) / static_cast<double>(n));
  return piece;
}

std::vector<transcript::Segment> split_segment_for_speaker_turns(const transcript::Segment& segment) {
  const std::vector<char32_t> chars = scalars(segment.text);
  bool any_break = false;
  for (const char32_t c : chars) any_break = any_break || is_speaker_break_char(c);
  if (!any_break) return {segment};
  if (segment.words && !segment.words->empty()) return split_by_words(segment);
  return split_by_characters(segment);
}

}  // namespace tamrix::speakers
