// The options of one remote transcription request, and their checks before the request is queued:
// the options the user chose and the time range against the media's duration. Pure functions; safe on
// any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "records/fields.hpp"
#include "support/result.hpp"

namespace tamrix::remote {

struct RemoteTranscriptionOptions {
  std::string language;
  std::uint32_t max_line_length = 0;
  bool hotwords_enabled = false;
  bool recognize_speakers = false;
  std::optional<double> start_time;  // seconds
  std::optional<double> end_time;
  bool operator==(const RemoteTranscriptionOptions&) const = default;
};

// Refuses a blank language or a line length outside 5..100 ("invalid options"), and a range that is
// not 0 <= start < end <= duration with both ends finite, or an end without a start ("invalid range").
Status check_remote_transcription_options(const RemoteTranscriptionOptions& options, double duration_seconds);

}  // namespace tamrix::remote

template <>
struct tamrix::records::Fields<tamrix::remote::RemoteTranscriptionOptions> {
  using T = tamrix::remote::RemoteTranscriptionOptions;
  static constexpr std::string_view name = "RemoteTranscriptionOptions";
  static constexpr std::string_view location = TAMRIX_DECLARED_AT("src/remote/remote_options.hpp");
  static constexpr auto list = std::tuple{
      field("language", &T::language),
      field("maxLineLength", &T::max_line_length),
      field("hotwordsEnabled", &T::hotwords_enabled),
      field("recognizeSpeakers", &T::recognize_speakers),
      field("startTime", &T::start_time),
      field("endTime", &T::end_time),
  };
};
