#include "speakers/registered_profiles.hpp"

#include "records/record.hpp"
#include "speakers/speaker_library.hpp"
#include "support/text.hpp"
#include "workspace/speakers.hpp"
#include "workspace/workspace_databases.hpp"

namespace tamrix::speakers {
namespace {

Result<std::filesystem::path> app_data_dir(const settings::AppPaths& app) {
  auto dir = app.roaming_data_dir();
  if (!dir) return failure("Failed to resolve app data directory: " + dir.error());
  return dir;
}

}  // namespace

Result<std::vector<RegisteredSpeakerProfile>> list_registered_speaker_profiles(
    const settings::AppPaths& app, std::optional<std::string> speaker_model) {
  auto base = app_data_dir(app);
  if (!base) return failure(base.error());
  return list_speaker_library_profiles(*base, speaker_model);
}

Result<RegisteredSpeakerProfile> rename_registered_speaker(const settings::AppPaths& app, std::string old_name,
                                                           std::string new_name,
                                                           std::optional<std::string> speaker_model) {
  auto base = app_data_dir(app);
  if (!base) return failure(base.error());
  return rename_registered_speaker_profile(*base, old_name, new_name, speaker_model);
}

Status delete_registered_speaker(const settings::AppPaths& app, std::string speaker_name,
                                 std::optional<std::string> speaker_model) {
  auto base = app_data_dir(app);
  if (!base) return failure(base.error());
  return delete_registered_speaker_profile(*base, speaker_name, speaker_model);
}

Result<std::vector<RegisteredSpeakerProfile>> list_workspace_registered_speaker_profiles(
    std::int32_t workspace_id, std::optional<std::string> speaker_model) {
  auto databases = workspace::WorkspaceDatabases::open(workspace_id);
  if (!databases) return failure(std::move(databases.error()));
  const std::string key = speaker_model_key(speaker_model);
  auto rows = workspace::list_speaker_voice_profiles(databases->main(), workspace_id);
  if (!rows) return failure(std::move(rows.error()));
  std::vector<RegisteredSpeakerProfile> out;
  for (const auto& row : *rows) {
    auto metadata = records::read_text<WorkspaceSpeakerVoiceProfileMetadata>(row.voice_profile_json);
    if (!metadata) {
      return failure("Failed to parse speaker voice profile metadata for " + row.display_name + ": " +
                     metadata.error());
    }
    // Profiles made on another system may carry "\" between the folders of the model path.
    const std::string& model = metadata->speaker_model;
    const auto cut = model.find_last_of("/\\");
    const std::string file = cut == std::string::npos ? model : model.substr(cut + 1);
    const std::string stored = !file.empty() && text::is_valid_utf8(file) ? file : model;
    if (speaker_model_key(stored) != key) continue;
    out.push_back({row.display_name, metadata->sample_audio_path, key});
  }
  return out;
}

}  // namespace tamrix::speakers
