/*
 * Turns the service's result value into segments by one of two routes. A non-empty "segments"
 * array goes to the JSON reader, whose outcome is final even when it fails; otherwise the "srt"
 * text is cut into blocks and read cue by cue. The small member readers treat a missing or
 * mistyped value as absent, so odd input mostly ends in defaults. Just two things fail: a segment
 * time that makes no sense, and a result without one usable segment.
 */
#include "remote/remote_result.hpp"

#include <cmath>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "i18n/messages.hpp"
#include "normalize/segment_text.hpp"
#include "support/json_reader.hpp"

namespace tamrix::remote {
namespace {

using Json = nlohmann::json;
using transcript::Segment;
using transcript::WordTimestamp;

// Integers and fractions both count; a number sent as a string, such as "1.5", counts as absent,
// so the caller's default applies.
std::optional<double> number_member(const Json& value, const char* key) {
  if (!value.is_object()) return std::nullopt;
  const auto it = value.find(key);
  if (it == value.end() || !it->is_number()) return std::nullopt;
  return it->get<double>();
}

// The first key that is present decides; a present member that is not a string gives the empty text.
std::string text_member(const Json& value, const char* key, const char* second_key) {
  if (!value.is_object()) return {};
  auto it = value.find(key);
  if (it == value.end()) it = value.find(second_key);
  if (it == value.end() || !it->is_string()) return {};
  return it->get<std::string>();
}

// "confidence" is read only when "probability" is missing: {"probability": null, "confidence":
// 0.9} gives none.
std::optional<float> word_confidence(const Json& word) {
  auto it = word.find("probability");
  if (it == word.end()) it = word.find("confidence");
  if (it == word.end() || !it->is_number()) return std::nullopt;
  return static_cast<float>(it->get<double>());
}

// An id that is not a string is kept as its JSON text, so the number 2 becomes "2". A null
// "speaker_id" means no speaker, even beside a filled "speakerId".
std::optional<std::string> speaker_of(const Json& element) {
  if (!element.is_object()) return std::nullopt;
  auto it = element.find("speaker_id");
  if (it == element.end()) it = element.find("speakerId");
  if (it == element.end() || it->is_null()) return std::nullopt;
  if (it->is_string()) return it->get<std::string>();
  return json::dump(*it);
}

// Empty text is not letters, so a word that came without text is never joined to a neighbour.
bool is_ascii_letters(std::string_view text) {
  if (text.empty()) return false;
  for (const char c : text) {
    if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'))) return false;
  }
  return true;
}

// The service splits one Latin-script word into letter-only pieces; they become one word again.
std::vector<WordTimestamp> join_letter_pieces(std::vector<WordTimestamp> pieces) {
  std::vector<WordTimestamp> out;
  out.reserve(pieces.size());
  for (auto& piece : pieces) {
    // The test looks at the word built so far, so a run of any length joins: "trans", "crip",
    // "tion" become "transcription" with the first piece's start and confidence and the last one's
    // end. A space, digit or mark in either piece keeps them apart.
    if (!out.empty() && is_ascii_letters(out.back().word) && is_ascii_letters(piece.word)) {
      out.back().word += piece.word;
      out.back().end = piece.end;
    } else {
      out.push_back(std::move(piece));
    }
  }
  return out;
}

std::vector<WordTimestamp> words_of(const Json& list, double start, double end) {
  std::vector<WordTimestamp> words;
  words.reserve(list.size());
  for (const auto& item : list) {
    // An item that is no object keeps these values: an empty word spanning the whole segment. In
    // an object each missing time falls back by itself, so {"word": "a", "start": 3} in a segment
    // from 2 to 5 runs from 3 to 5.
    WordTimestamp word{.word = {}, .start = start, .end = end, .confidence = std::nullopt};
    if (item.is_object()) {
      word.word = text_member(item, "word", "text");
      word.start = number_member(item, "start").value_or(start);
      word.end = number_member(item, "end").value_or(end);
      word.confidence = word_confidence(item);
    }
    words.push_back(std::move(word));
  }
  return join_letter_pieces(std::move(words));
}

Result<std::vector<Segment>> segments_form(const Json& list, double fallback_end) {
  std::vector<Segment> segments;
  segments.reserve(list.size());
  for (std::size_t i = 0; i < list.size(); ++i) {
    const Json& element = list[i];
    const double start = number_member(element, "start").value_or(0.0);
    auto end = number_member(element, "end");
    // A missing end is taken from the next segment's start, and from the audio's length if that is
    // missing too.
    if (!end && i + 1 < list.size()) end = number_member(list[i + 1], "start");
    const double stop = end.value_or(fallback_end);
    // Equal start and end pass. The fallback is tested as well: a last segment starting at 61
    // without an end is refused when the audio is 60 long.
    if (!std::isfinite(start) || !std::isfinite(stop) || start < 0 || !(start <= stop)) {
      return failure(i18n::tr("rust.remote_transcription.invalid_result"));
    }
    Segment segment{.speaker_id = speaker_of(element),
                    .start = start,
                    .end = stop,
                    .text = text_member(element, "text", "content"),
                    .words = std::nullopt};
    if (element.is_object()) {
      const auto words = element.find("words");
      // An absent list leaves words unset, while an empty array gives an empty list.
      if (words != element.end() && words->is_array()) segment.words = words_of(*words, start, stop);
    }
    segments.push_back(std::move(segment));
  }
  return segments;
}

// The parts are views into `text`, which must outlive them. The separator must not be empty, or
// the search would never advance. Empty parts are kept.
std::vector<std::string_view> split_on(std::string_view text, std::string_view separator) {
  std::vector<std::string_view> parts;
  std::size_t from = 0;
  for (std::size_t at; (at = text.find(separator, from)) != std::string_view::npos; from = at + separator.size()) {
    parts.push_back(text.substr(from, at - from));
  }
  parts.push_back(text.substr(from));
  return parts;
}

std::vector<Segment> subtitle_form(std::string_view source) {
  std::string text;
  text.reserve(source.size());
  for (std::size_t i = 0; i < source.size(); ++i) {
    // Blocks are found by "\n\n", so CRLF has to become LF before the split.
    if (source[i] == '\r' && i + 1 < source.size() && source[i + 1] == '\n') continue;
    text += source[i];
  }
  std::vector<Segment> segments;
  for (const auto block : split_on(text, "\n\n")) {
    auto lines = split_on(block, "\n");
    for (auto& line : lines) {
      // Still needed after the step above: "\r\r\n" loses one "\r" there and the other here.
      if (line.ends_with('\r')) line.remove_suffix(1);
    }
    // Searching for the arrow skips the cue number and any blank line left at the block's top by
    // extra newlines.
    std::size_t time_line = 0;
    while (time_line < lines.size() && lines[time_line].find(" --> ") == std::string_view::npos) ++time_line;
    if (time_line == lines.size()) continue;
    const auto arrow = lines[time_line].find(" --> ");
    const auto start = normalize::parse_srt_time(lines[time_line].substr(0, arrow));
    const auto end = normalize::parse_srt_time(lines[time_line].substr(arrow + 5));
    if (!start || !end) continue;
    std::string joined;
    for (std::size_t i = time_line + 1; i < lines.size(); ++i) {
      if (i > time_line + 1) joined += ' ';
      joined += lines[i];
    }
    // A cue without text lines still becomes a segment, with empty text.
    segments.push_back(Segment{
        .speaker_id = std::nullopt, .start = *start, .end = *end, .text = std::move(joined), .words = std::nullopt});
  }
  return segments;
}

}  // namespace

Result<std::vector<Segment>> parse_remote_transcription_result(const Json& result, double fallback_end) {
  if (result.is_object()) {
    const auto list = result.find("segments");
    if (list != result.end() && list->is_array() && !list->empty()) return segments_form(*list, fallback_end);
  }
  std::vector<Segment> segments;
  if (result.is_object()) {
    const auto srt = result.find("srt");
    if (srt != result.end() && srt->is_string()) segments = subtitle_form(srt->get_ref<const std::string&>());
  }
  // Reached with no "srt" text or no readable cue in it, so a successful result holds at least one
  // segment.
  if (segments.empty()) return failure(i18n::tr("rust.remote_transcription.empty_result"));
  return segments;
}

}  // namespace tamrix::remote
