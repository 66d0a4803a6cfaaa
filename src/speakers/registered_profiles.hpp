// The registered-speaker library of the application data folder as the interface manages it: list,
// rename and delete the profiles of one speaker model; the workspace speakers enrolled with a model;
// and the renaming and deleting of workspace speakers, which their voiceprints follow. The file work
// is the library's (speakers/speaker_library.hpp); these bodies only find the folder. Commands run on the command
// runtime's pool, where blocking file work is allowed, so nothing is handed on to another pool.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "records/fields.hpp"
#include "settings/app_paths.hpp"
#include "speakers/speaker_library.hpp"
#include "support/result.hpp"
#include "workspace/speakers.hpp"

namespace tamrix::speakers {

// The part of a workspace speaker's stored voice profile (speakers.voice_profile_json) that the
// registered-profile list needs.
struct WorkspaceSpeakerVoiceProfileMetadata {
  std::string speaker_model;
  std::string sample_audio_path;
  bool operator==(const WorkspaceSpeakerVoiceProfileMetadata&) const = default;
};

Result<std::vector<RegisteredSpeakerProfile>> list_registered_speaker_profiles(
    const settings::AppPaths& app, std::optional<std::string> speaker_model);
Result<RegisteredSpeakerProfile> rename_registered_speaker(const settings::AppPaths& app, std::string old_name,
                                                           std::string new_name,
                                                           std::optional<std::string> speaker_model);
Status delete_registered_speaker(const settings::AppPaths& app, std::string speaker_name,
                                 std::optional<std::string> speaker_model);

// The workspace's speakers whose stored voice profile was made with the model (compared by model
// key), by name without regard to ASCII case, then creation order.
Result<std::vector<RegisteredSpeakerProfile>> list_workspace_registered_speaker_profiles(
    std::int32_t workspace_id, std::optional<std::string> speaker_model);

// The workspace speaker commands rename and delete, with the workspace's voiceprints that speaker
// recognition names after the speaker: a rename names them anew (undone when that fails), a delete
// removes them first, so recognition never brings back a name that is gone.
Result<workspace::WorkspaceSpeakerRecord> rename_workspace_speaker(std::int32_t workspace_id, std::int32_t speaker_id,
                                                                   std::string next_name);
Status delete_workspace_speaker(std::int32_t workspace_id, std::int32_t speaker_id);

}  // namespace tamrix::speakers

template <>
struct tamrix::records::Fields<tamrix::speakers::WorkspaceSpeakerVoiceProfileMetadata> {
  using T = tamrix::speakers::WorkspaceSpeakerVoiceProfileMetadata;
  static constexpr std::string_view name = "WorkspaceSpeakerVoiceProfileMetadata";
  static constexpr auto list = std::tuple{
      field("speakerModel", &T::speaker_model),
      field("sampleAudioPath", &T::sample_audio_path),
  };
};
