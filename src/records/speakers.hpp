// Interface records of speakers and faces: recognition context, registered profiles, a workspace's
// speakers and face clusters.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "records/fields.hpp"

namespace tamrix::speakers {

struct SpeakerRecognitionContext {
  std::string audio_path;
  bool operator==(const SpeakerRecognitionContext&) const = default;
};

struct RegisteredSpeakerProfile {
  std::string name;
  std::optional<std::string> sample_path;
  std::string speaker_model;
  bool operator==(const RegisteredSpeakerProfile&) const = default;
};

struct WorkspaceSpeakerRecord {
  std::int32_t id = 0;
  std::string display_name;
  std::int32_t segment_count = 0;
  bool operator==(const WorkspaceSpeakerRecord&) const = default;
};

struct WorkspaceFaceClusterRecord {
  std::int32_t video_id = 0;
  std::int32_t cluster_id = 0;
  std::string thumbnail_path;
  std::int32_t occurrence_count = 0;
  std::optional<std::int32_t> person_id;
  bool operator==(const WorkspaceFaceClusterRecord&) const = default;
};

// The part of a registered speaker's voice-print profile file that recognition needs; the file's
// other keys are skipped.
struct GenericSpeakerVoiceprintProfile {
  std::string name;
  std::vector<float> embedding;
  bool operator==(const GenericSpeakerVoiceprintProfile&) const = default;
};

// The part of a workspace speaker's stored voice profile (speakers.voice_profile_json) that the
// registered-profile list needs.
struct WorkspaceSpeakerVoiceProfileMetadata {
  std::string speaker_model;
  std::string sample_audio_path;
  bool operator==(const WorkspaceSpeakerVoiceProfileMetadata&) const = default;
};

}  // namespace tamrix::speakers

// Field tables, in the order of each record's keys.

template <>
struct tamrix::records::Fields<tamrix::speakers::SpeakerRecognitionContext> {
  using T = tamrix::speakers::SpeakerRecognitionContext;
  static constexpr std::string_view name = "SpeakerRecognitionContext";
  static constexpr std::string_view location = TAMRIX_DECLARED_AT("src/records/speakers.hpp");
  static constexpr auto list = std::tuple{
      field("audioPath", &T::audio_path),
  };
};

template <>
struct tamrix::records::Fields<tamrix::speakers::RegisteredSpeakerProfile> {
  using T = tamrix::speakers::RegisteredSpeakerProfile;
  static constexpr std::string_view name = "RegisteredSpeakerProfile";
  static constexpr std::string_view location = TAMRIX_DECLARED_AT("src/records/speakers.hpp");
  static constexpr auto list = std::tuple{
      field("name", &T::name),
      field("samplePath", &T::sample_path),
      field("speakerModel", &T::speaker_model),
  };
};

template <>
struct tamrix::records::Fields<tamrix::speakers::WorkspaceSpeakerRecord> {
  using T = tamrix::speakers::WorkspaceSpeakerRecord;
  static constexpr std::string_view name = "WorkspaceSpeakerRecord";
  static constexpr std::string_view location = TAMRIX_DECLARED_AT("src/records/speakers.hpp");
  static constexpr auto list = std::tuple{
      field("id", &T::id),
      field("displayName", &T::display_name),
      field("segmentCount", &T::segment_count),
  };
};

template <>
struct tamrix::records::Fields<tamrix::speakers::WorkspaceFaceClusterRecord> {
  using T = tamrix::speakers::WorkspaceFaceClusterRecord;
  static constexpr std::string_view name = "WorkspaceFaceClusterRecord";
  static constexpr std::string_view location = TAMRIX_DECLARED_AT("src/records/speakers.hpp");
  static constexpr auto list = std::tuple{
      field("videoId", &T::video_id),
      field("clusterId", &T::cluster_id),
      field("thumbnailPath", &T::thumbnail_path),
      field("occurrenceCount", &T::occurrence_count),
      field("personId", &T::person_id),
  };
};

template <>
struct tamrix::records::Fields<tamrix::speakers::GenericSpeakerVoiceprintProfile> {
  using T = tamrix::speakers::GenericSpeakerVoiceprintProfile;
  static constexpr std::string_view name = "GenericSpeakerVoiceprintProfile";
  static constexpr auto list = std::tuple{
      field("name", &T::name),
      field("embedding", &T::embedding),
  };
};

template <>
struct tamrix::records::Fields<tamrix::speakers::WorkspaceSpeakerVoiceProfileMetadata> {
  using T = tamrix::speakers::WorkspaceSpeakerVoiceProfileMetadata;
  static constexpr std::string_view name = "WorkspaceSpeakerVoiceProfileMetadata";
  static constexpr auto list = std::tuple{
      field("speakerModel", &T::speaker_model),
      field("sampleAudioPath", &T::sample_audio_path),
  };
};
