/*
 * Small helpers shared by the session and segment code: language and back-end name tests,
 * character walks, evenly spread word times, and diagnostics on stderr. The walks share one
 * pattern: remember pos, let decode_scalar advance it, then use the scalar or the original bytes
 * between the two positions. Nothing here keeps state between calls.
 */
#include "asr/speech_utils.hpp"

#include <unicode/uchar.h>

#include <array>
#include <cstdio>
#include <cstring>

#include "support/text.hpp"

namespace tamrix::asr {
namespace {

// Compares whole names after trimming and lowering, so entries in the accepted lists must be lower
// case. " EN-US " matches "en-us", but "en-au" does not match "en".
template <std::size_t N>
bool lowered_is_one_of(std::string_view language, const std::array<std::string_view, N>& accepted) {
  const std::string lowered = text::to_lower(text::trim(language));
  for (const std::string_view a : accepted) {
    if (lowered == a) return true;
  }
  return false;
}

}  // namespace

std::string fixed3(double v) { return text::format_fixed(v, 3); }

std::string fixed_digits(double v, int digits) { return text::format_fixed(v, digits); }

bool is_regular_file_quiet(const std::filesystem::path& p) {
  std::error_code ec;
  // The error_code form returns false where the other overload would throw, for instance on a
  // folder that may not be read.
  return std::filesystem::is_regular_file(p, ec);
}

bool is_blank_text(std::string_view s) { return text::trim(s).empty(); }

std::vector<char32_t> unicode_scalars(std::string_view s) {
  std::vector<char32_t> out;
  std::size_t pos = 0;
  while (pos < s.size()) out.push_back(text::decode_scalar(s, pos));
  return out;
}

// Copies the original bytes of what it keeps, so two texts that differ only in white space compare
// equal afterwards.
std::string without_white_space(std::string_view s) {
  std::string out;
  std::size_t pos = 0;
  while (pos < s.size()) {
    const std::size_t begin = pos;
    if (!text::is_white_space(text::decode_scalar(s, pos))) out.append(s.substr(begin, pos - begin));
  }
  return out;
}

// Text and newline go out in one call, so another thread's stdio output cannot land between them.
void diagnostic_line(const std::string& line) { std::fputs((line + "\n").c_str(), stderr); }

bool is_english_language(std::string_view language) {
  static constexpr std::array<std::string_view, 6> accepted = {"en", "en-us", "en-gb", "english", "英语", "英文"};
  return lowered_is_one_of(language, accepted);
}

bool is_japanese_language(std::string_view language) {
  // One list for every caller: the spellings the pipeline's pieces name, joined.
  static constexpr std::array<std::string_view, 8> accepted = {"ja",   "jp",   "ja-jp", "japanese",
                                                               "日语", "日文", "日本",  "日本語"};
  return lowered_is_one_of(language, accepted);
}

bool is_mimo_asr_backend(std::string_view backend) {
  // The whole name must match: "MIMO-ASR" is accepted, a longer name that merely begins with
  // "mimo" is not.
  const std::string lowered = text::ascii_lower(text::trim(backend));
  return lowered == "mimo" || lowered == "mimo-asr" || lowered == "mimo_asr";
}

// Tests bytes, so any character outside ASCII fails, full-width digits included. Empty text is not
// a word.
bool is_ascii_alnum_word(std::string_view t) {
  if (t.empty()) return false;
  for (const char c : t) {
    const bool alnum = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    if (!alnum) return false;
  }
  return true;
}

std::string language_or_auto(const std::optional<std::string>& language) { return language ? *language : "auto"; }

// Returns an own copy, so the result does not depend on how long the kit keeps its buffer. Null
// becomes an empty string, which callers can test for.
std::string kit_text_to_string(const char* t) {
  if (t == nullptr) return {};
  const std::string_view bytes(t, std::strlen(t));
  std::string out;
  std::size_t pos = 0;
  while (pos < bytes.size()) text::append_scalar(out, text::decode_scalar(bytes, pos));
  return out;
}

// Gives a segment without words one word per visible character, each with an equal share of the
// time: "你好 a" at 1.0 to 2.5 yields three words of 0.5 seconds. Segments that already have words
// are left alone.
void fill_missing_word_timings(std::vector<Segment>& segments) {
  for (Segment& segment : segments) {
    if (segment.words && !segment.words->empty()) continue;
    std::vector<std::string> chars;
    std::size_t pos = 0;
    while (pos < segment.text.size()) {
      const std::size_t begin = pos;
      if (!text::is_white_space(text::decode_scalar(segment.text, pos)))
        chars.push_back(segment.text.substr(begin, pos - begin));
    }
    // Blank text also avoids a division by zero this way; such a segment still has no words
    // afterwards.
    if (chars.empty()) continue;
    const double start = std::max(segment.start, 0.0);
    // A negative start has been raised to 0, and an end before the start gives a span of 0, which
    // puts all the words at the start.
    const double span = std::max(segment.end, start) - start;
    const double n = static_cast<double>(chars.size());
    std::vector<WordTimestamp> words;
    for (std::size_t i = 0; i < chars.size(); ++i) {
      const double k = static_cast<double>(i);
      words.push_back({chars[i], start + span * k / n, start + span * (k + 1) / n, std::nullopt});
    }
    segment.words = std::move(words);
  }
}

void print_segment_list(std::string_view label, const std::vector<Segment>& segments) {
  std::string out = std::string(label) + "开始，共 " + std::to_string(segments.size()) + " 段\n";
  for (std::size_t i = 0; i < segments.size(); ++i) {
    out += std::to_string(i + 1) + ". [" + fixed3(segments[i].start) + "-" + fixed3(segments[i].end) + "] " +
           segments[i].text + "\n";
  }
  out += std::string(label) + "结束\n";
  std::fputs(out.c_str(), stderr);
}

// Numbers from 1 and puts no newline after the last line, for example "1. [0.500-2.000]
// duration=1.500".
std::string format_vad_span_lines(const std::vector<Span>& spans) {
  std::string out;
  for (std::size_t i = 0; i < spans.size(); ++i) {
    if (i > 0) out.push_back('\n');
    out += std::to_string(i + 1) + ". [" + fixed3(spans[i].first) + "-" + fixed3(spans[i].second) +
           "] duration=" + fixed3(spans[i].second - spans[i].first);
  }
  return out;
}

bool is_numeric(char32_t c) { return text::is_numeric(c); }

bool is_alphanumeric(char32_t c) {
  const auto cp = static_cast<UChar32>(c);
  // ICU's Alphabetic property covers Han characters and kana as well as Latin letters, so
  // is_spoken_word accepts them, while marks such as "。" fail both tests.
  return u_hasBinaryProperty(cp, UCHAR_ALPHABETIC) || is_numeric(c);
}

}  // namespace tamrix::asr
