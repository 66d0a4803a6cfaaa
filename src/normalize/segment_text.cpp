/*
 * Reads SubRip times into seconds and builds transcript segments from runs of timed words. A time
 * is cut at its colons and each piece goes through a strict number reader, so one bad piece
 * refuses the whole time. Segment building joins the word texts and settles start and end when a
 * time is NaN. The punctuation tests at the end are plain set lookups, the larger set built on the
 * smaller.
 */
#include "normalize/segment_text.hpp"

#include <cmath>
#include <cstdlib>
#include <string>

#include "normalize/chars.hpp"
#include "support/text.hpp"

namespace tamrix::normalize {
namespace {

// Only the left side is lowered, so the right one must already be lower case.
bool ieq(std::string_view a, std::string_view b) { return text::ascii_lower(a) == b; }

// The whole piece as a decimal number: sign, digits with at most one point, an exponent; or inf,
// infinity, nan in any case. Nothing else, not even white space.
std::optional<double> read_number(std::string_view s) {
  std::string_view body = s;
  bool negative = false;
  if (!body.empty() && (body[0] == '+' || body[0] == '-')) {
    negative = body[0] == '-';
    body.remove_prefix(1);
  }
  // Matched before the digit scan, which would refuse these words for having no digits.
  if (ieq(body, "inf") || ieq(body, "infinity")) return negative ? -INFINITY : INFINITY;
  if (ieq(body, "nan")) return NAN;
  std::size_t i = 0, digits = 0, points = 0;
  for (; i < body.size() && ((body[i] >= '0' && body[i] <= '9') || body[i] == '.'); ++i) {
    if (body[i] == '.') ++points;
    else ++digits;
  }
  // Refuses an empty piece, a lone point and 1.2.3, but lets .5 and 5. through.
  if (digits == 0 || points > 1) return std::nullopt;
  if (i < body.size()) {
    if (body[i] != 'e' && body[i] != 'E') return std::nullopt;
    std::size_t j = i + 1;
    if (j < body.size() && (body[j] == '+' || body[j] == '-')) ++j;
    std::size_t exp_digits = 0;
    for (; j < body.size() && body[j] >= '0' && body[j] <= '9'; ++j) ++exp_digits;
    if (exp_digits == 0 || j != body.size()) return std::nullopt;
  }
  // The grammar is checked above, so the reader sees only what it reads whole.
  const double v = text::parse_decimal(body).value_or(0.0);
  return negative ? -v : v;
}

}  // namespace

std::optional<double> parse_srt_time(std::string_view input) {
  std::string t(trim(input));
  // Commas become points in every piece, so 1,5:00:00 gives 1.5 hours, or 5400 seconds.
  for (char& c : t)
    if (c == ',') c = '.';
  std::vector<double> parts;
  std::size_t start = 0;
  for (;;) {
    std::size_t colon = t.find(':', start);
    auto v =
        read_number(std::string_view(t).substr(start, colon == std::string::npos ? std::string::npos : colon - start));
    if (!v) return std::nullopt;
    parts.push_back(*v);
    if (colon == std::string::npos) break;
    start = colon + 1;
  }
  if (parts.size() != 3) return std::nullopt;
  return (parts[0] * 3600 + parts[1] * 60) + parts[2];
}

std::optional<transcript::Segment> segment_from_words(const transcript::Segment& source,
                                                      std::vector<transcript::WordTimestamp> words) {
  if (words.empty()) return std::nullopt;
  std::string text;
  for (const auto& w : words) text += w.word;
  if (is_blank(text)) return std::nullopt;
  transcript::Segment seg;
  seg.start = words.front().start;
  double end = words.back().end;
  // A NaN start stays NaN and keeps whatever end is known. With a known start the end is held at
  // or after it: start 2.0 with end 1.5 or NaN gives end 2.0.
  if (std::isnan(seg.start)) {
    seg.end = std::isnan(end) ? seg.start : end;
  } else {
    seg.end = std::isnan(end) || end < seg.start ? seg.start : end;
  }
  seg.text = std::move(text);
  seg.speaker_id = source.speaker_id;
  seg.words = std::move(words);
  return seg;
}

bool is_sentence_end_char(char32_t c) {
  return c == U'!' || c == U'.' || c == U'?' || c == U'。' || c == U'！' || c == U'？';
}

bool is_transcript_punctuation(char32_t c) {
  return is_sentence_end_char(c) || c == U',' || c == U':' || c == U';' || c == U'，' || c == U'：' || c == U'；';
}

}  // namespace tamrix::normalize
