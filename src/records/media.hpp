// Interface records of derived media: the waveform peaks of a media file.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "records/fields.hpp"

namespace tamrix::media {

struct WaveformPeaksPayload {
  std::vector<double> peaks;
  std::optional<double> duration_seconds;
  bool operator==(const WaveformPeaksPayload&) const = default;
};

}  // namespace tamrix::media

// Field tables, in the order of each record's keys.

template <>
struct tamrix::records::Fields<tamrix::media::WaveformPeaksPayload> {
  static constexpr std::string_view name = "WaveformPeaksPayload";
  static constexpr std::string_view location = TAMRIX_DECLARED_AT("src/records/media.hpp");
  static constexpr auto list = std::tuple{
      field("peaks", &media::WaveformPeaksPayload::peaks),
      field("durationSeconds", &media::WaveformPeaksPayload::duration_seconds),
  };
};
