#include "speakers/registered_profiles.hpp"

#include "speakers/speaker_library.hpp"

namespace tamrix::speakers {
namespace {

Result<std::filesystem::path> app_data_dir(const settings::AppPaths& app) {
  auto dir = app.roaming_data_dir();
  if (!dir) return failure("Failed to resolve app data directory: " + dir.error());
  return dir;
}

}  // namespace

Result<std::vector<RegisteredSpeakerProfile>> list_registered_speaker_profiles(const settings::AppPaths& app,
                                                                               std::optional<std::string> speaker_model) {
  auto base = app_data_dir(app);
  if (!base) return failure(base.error());
  return list_speaker_library_profiles(*base, speaker_model);
}

Result<RegisteredSpeakerProfile> rename_registered_speaker(const settings::AppPaths& app, std::string old_name,
                                                           std::string new_name, std::optional<std::string> speaker_model) {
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

}  // namespace tamrix::speakers
