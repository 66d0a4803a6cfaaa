#include "records/transcript_document.hpp"

#include "records/record.hpp"

#include <array>
#include <cmath>

#include "support/media_time.hpp"
#include "support/text.hpp"

namespace tamrix::transcript {
namespace {

void round_times(auto& timed) {
  timed.start = media_time::seconds_on_ms_grid(timed.start);
  timed.end = media_time::seconds_on_ms_grid(timed.end);
}

}  // namespace

Transcript with_rounded_times(const Transcript& transcript) {
  Transcript rounded = transcript;
  for (Segment& segment : rounded.segments) {
    round_times(segment);
    if (segment.words) {
      for (WordTimestamp& word : *segment.words) round_times(word);
    }
  }
  for (VadSegment& span : rounded.vad_segments) round_times(span);
  return rounded;
}

std::string serialize_transcript(const Transcript& transcript) {
  return records::write_text(with_rounded_times(transcript));
}

Result<Transcript> read_transcript_text(std::string_view text) { return records::read_text<Transcript>(text); }

std::string transcript_plain_text(const Transcript& transcript) {
  std::string out;
  for (const Segment& segment : transcript.segments) {
    const std::string_view t = text::trim(segment.text);
    if (t.empty()) continue;
    if (!out.empty()) out.push_back(' ');
    out.append(t);
  }
  return out;
}

std::string segment_text_excerpt(std::string_view text) {
  constexpr std::size_t LIMIT = 64;
  std::string out;
  std::size_t kept = 0;
  bool pending_space = false;
  std::size_t pos = 0;
  while (pos < text.size() && kept < LIMIT) {
    const std::size_t begin = pos;
    const char32_t c = text::decode_scalar(text, pos);
    if (text::is_white_space(c)) {
      pending_space = !out.empty();
      continue;
    }
    if (pending_space) {
      out.push_back(' ');
      pending_space = false;
      if (++kept == LIMIT) break;
    }
    out.append(text.substr(begin, pos - begin));
    ++kept;
  }
  return out;
}

std::string_view media_type_for_transcript_path(std::string_view path) {
  static constexpr std::array audio = {"mp3", "wav", "m4a", "aac", "ogg", "wma", "flac", "opus", "aiff"};
  const std::size_t slash = path.find_last_of("/\\");
  const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  const std::size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return "video";
  const std::string_view ext = name.substr(dot + 1);
  if (!text::is_valid_utf8(ext)) return "video";
  const std::string lower = text::ascii_lower(ext);
  for (const char* a : audio) {
    if (lower == a) return "audio";
  }
  return "video";
}

}  // namespace tamrix::transcript
