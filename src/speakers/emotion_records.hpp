// The emotion sidecar's request and reply lines.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "records/fields.hpp"
#include "workspace/vads.hpp"

namespace tamrix::speakers {

// recognize_vad_emotions fills this by member order in a braced list, so swapping the two strings
// would still compile and would send the id as the path.
struct EmotionRequest {
  std::string id;
  std::string audio_path;
  std::vector<workspace::VadWire> vads;
};

// "id" may be any JSON value; the client matches only texts.
struct EmotionResponse {
  nlohmann::json id;
  // When a reply carries both, recognize_vad_emotions goes by error; when it carries neither, it
  // counts as a protocol failure and may be tried again.
  std::optional<std::vector<workspace::VadWire>> result;
  std::optional<std::string> error;
};

}  // namespace tamrix::speakers

template <>
struct tamrix::records::Fields<tamrix::speakers::EmotionRequest> {
  using T = tamrix::speakers::EmotionRequest;
  static constexpr std::string_view name = "EmotionRequest";
  static constexpr std::string_view location = TAMRIX_DECLARED_AT("src/speakers/emotion_records.hpp");
  // The quoted names are the ones on the wire: audio_path travels as "audioPath", so renaming one
  // changes the line the sidecar reads.
  static constexpr auto list =
      std::tuple{field("id", &T::id), field("audioPath", &T::audio_path), field("vads", &T::vads)};
};

template <>
struct tamrix::records::Fields<tamrix::speakers::EmotionResponse> {
  using T = tamrix::speakers::EmotionResponse;
  static constexpr std::string_view name = "EmotionResponse";
  static constexpr std::string_view location = TAMRIX_DECLARED_AT("src/speakers/emotion_records.hpp");
  static constexpr auto list = std::tuple{field("id", &T::id), field("result", &T::result), field("error", &T::error)};
};
