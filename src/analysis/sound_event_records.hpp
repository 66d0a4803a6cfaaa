// Records read from the sound-event side: the compiled-in label catalogue and the sidecar's reply
// lines. Only what the readers need is here: the catalogue's "version" key is skipped, the reply's
// "id" may be any JSON value (the client matches only texts), and nothing is range-checked (the
// store checks events before it keeps them).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "records/fields.hpp"
#include "workspace/sound_events.hpp"

namespace tamrix::analysis {

struct SoundEventLabelSeed {
  std::int64_t index = 0;
  std::string event_id;
  std::string en;
  std::string zh;
  bool operator==(const SoundEventLabelSeed&) const = default;
};

struct SoundEventLabelCatalog {
  std::vector<SoundEventLabelSeed> labels;
  bool operator==(const SoundEventLabelCatalog&) const = default;
};

struct RecognitionResult {
  std::string audio_path;
  std::vector<workspace::SoundEvent> events;
  bool operator==(const RecognitionResult&) const = default;
};

// One reply line of the sound-event sidecar.
struct SidecarResponse {
  nlohmann::json id;
  std::optional<RecognitionResult> result;
  std::optional<std::string> error;
  bool operator==(const SidecarResponse&) const = default;
};

}  // namespace tamrix::analysis

template <>
struct tamrix::records::Fields<tamrix::analysis::SoundEventLabelSeed> {
  using T = tamrix::analysis::SoundEventLabelSeed;
  static constexpr std::string_view name = "SoundEventLabelSeed";
  static constexpr std::string_view location = TAMRIX_DECLARED_AT("src/analysis/sound_event_records.hpp");
  static constexpr auto list =
      std::tuple{field("index", &T::index), field("eventId", &T::event_id), field("en", &T::en), field("zh", &T::zh)};
};

template <>
struct tamrix::records::Fields<tamrix::analysis::SoundEventLabelCatalog> {
  using T = tamrix::analysis::SoundEventLabelCatalog;
  static constexpr std::string_view name = "SoundEventLabelCatalog";
  static constexpr std::string_view location = TAMRIX_DECLARED_AT("src/analysis/sound_event_records.hpp");
  static constexpr auto list = std::tuple{field("labels", &T::labels)};
};

template <>
struct tamrix::records::Fields<tamrix::analysis::RecognitionResult> {
  using T = tamrix::analysis::RecognitionResult;
  static constexpr std::string_view name = "RecognitionResult";
  static constexpr std::string_view location = TAMRIX_DECLARED_AT("src/analysis/sound_event_records.hpp");
  static constexpr auto list = std::tuple{field("audioPath", &T::audio_path), field("events", &T::events)};
};

template <>
struct tamrix::records::Fields<tamrix::analysis::SidecarResponse> {
  using T = tamrix::analysis::SidecarResponse;
  static constexpr std::string_view name = "SidecarResponse";
  static constexpr std::string_view location = TAMRIX_DECLARED_AT("src/analysis/sound_event_records.hpp");
  static constexpr auto list = std::tuple{field("id", &T::id), field("result", &T::result), field("error", &T::error)};
};
