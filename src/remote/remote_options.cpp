/*
 * Checks a request in two stages, first the options and then the range, and returns the first
 * refusal as a translated message.
 */
#include "remote/remote_options.hpp"

#include <cmath>

#include "i18n/messages.hpp"
#include "support/text.hpp"

namespace tamrix::remote {

Status check_remote_transcription_options(const RemoteTranscriptionOptions& options, double duration_seconds) {
  if (text::trim(options.language).empty() || options.max_line_length < 5 || options.max_line_length > 100) {
    return failure(i18n::tr("rust.remote_transcription.invalid_options"));
  }
  if (!options.start_time && !options.end_time) return {};
  const auto invalid_range = [] { return failure(i18n::tr("rust.remote_transcription.invalid_range")); };
  if (!options.start_time || !options.end_time) return invalid_range();
  const double start = *options.start_time;
  const double end = *options.end_time;
  // The finiteness tests are needed because comparisons with NaN are false, so a NaN start would
  // otherwise pass the remaining tests.
  if (!std::isfinite(start) || !std::isfinite(end) || start < 0 || start >= end || end > duration_seconds) {
    return invalid_range();
  }
  return {};
}

}  // namespace tamrix::remote
