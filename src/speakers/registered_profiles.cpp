/*
 * Keeps a workspace's speaker records in step with the voiceprints filed under their names, and
 * passes list, rename and delete calls on to the speaker library in the app data folder. Workspace
 * rename and delete first read the speaker's name and code, because the voiceprint calls are given
 * those and not the id. Their orders are opposite: a rename changes the record first and puts it
 * back if the voiceprints cannot follow, while a delete removes the voiceprints first. The
 * workspace listing reads stored profiles and keeps those whose model key matches the requested
 * one.
 */
#include "speakers/registered_profiles.hpp"

#include "records/record.hpp"
#include "speakers/speaker_library.hpp"
#include "support/text.hpp"
#include "workspace/speaker_commands.hpp"
#include "workspace/speakers.hpp"
#include "workspace/workspace_databases.hpp"

namespace tamrix::speakers {
namespace {

Result<std::filesystem::path> app_data_dir(const settings::AppPaths& app) {
  auto dir = app.roaming_data_dir();
  if (!dir) return failure("Failed to resolve app data directory: " + dir.error());
  return dir;
}

// A speaker's name and its current enrolment code, or nothing when the workspace has no such speaker.
struct EnrolledSpeaker {
  std::string name;
  std::optional<std::string> code;
};

Result<std::optional<EnrolledSpeaker>> enrolled_speaker(workspace::WorkspaceDatabases& databases,
                                                        std::int32_t workspace_id, std::int32_t speaker_id) {
  auto record = workspace::load_workspace_speaker(databases.main(), workspace_id, speaker_id);
  if (!record) return failure(std::move(record.error()));
  // An unknown speaker is a success holding nothing, so callers can tell it from a failed read.
  if (!*record) return std::optional<EnrolledSpeaker>{};
  // The NOT NULL condition makes a speaker without a code return no row, which leaves the code
  // empty instead of failing. Matching the workspace id too keeps a speaker of another workspace
  // from being picked up.
  auto code = databases.main().query_optional<std::string>(
      "SELECT speaker_code FROM speakers WHERE id = ? AND project_space_id = ? AND speaker_code IS NOT NULL",
      speaker_id, workspace_id);
  if (!code) return failure("Failed to load speaker " + std::to_string(speaker_id) + ": " + code.error());
  return std::optional<EnrolledSpeaker>{EnrolledSpeaker{(*record)->display_name, std::move(*code)}};
}

}  // namespace

Result<workspace::WorkspaceSpeakerRecord> rename_workspace_speaker(std::int32_t workspace_id, std::int32_t speaker_id,
                                                                   std::string next_name) {
  auto databases = workspace::WorkspaceDatabases::open(workspace_id);
  if (!databases) return failure(std::move(databases.error()));
  // This must run before the rename, which overwrites the old name that the voiceprints are looked
  // up by and that a rollback needs.
  auto before = enrolled_speaker(*databases, workspace_id, speaker_id);
  if (!before) return failure(std::move(before.error()));
  auto renamed = workspace::rename_workspace_speaker(workspace_id, speaker_id, std::move(next_name));
  // Three cases end here with the rename's own result: it failed, no speaker was found beforehand,
  // or the name did not change. The comparison uses the name the rename returned, not the one
  // asked for, so voiceprints follow what the record holds.
  if (!renamed || !*before || renamed->display_name == (*before)->name) return renamed;
  // These are references into `before`, which has to stay alive and unchanged through the
  // rollback.
  const auto& [old_name, code] = **before;
  auto followed =
      rename_workspace_voiceprints(speaker_library_dir(databases->root()), old_name, renamed->display_name, code);
  if (!followed) {
    // The speaker keeps the name its voiceprints carry rather than parting from them.
    (void)workspace::rename_workspace_speaker(workspace_id, speaker_id, old_name);
    return failure(std::move(followed.error()));
  }
  return renamed;
}

Status delete_workspace_speaker(std::int32_t workspace_id, std::int32_t speaker_id) {
  auto databases = workspace::WorkspaceDatabases::open(workspace_id);
  if (!databases) return failure(std::move(databases.error()));
  auto before = enrolled_speaker(*databases, workspace_id, speaker_id);
  if (!before) return failure(std::move(before.error()));
  // The voiceprints go first: a failure leaves the speaker there to be deleted again.
  if (*before) {
    auto gone = delete_workspace_voiceprints(speaker_library_dir(databases->root()), (*before)->name, (*before)->code);
    if (!gone) return gone;
  }
  // Also reached when no speaker was found above, so this call alone decides what deleting an
  // unknown id returns.
  return workspace::delete_workspace_speaker(workspace_id, speaker_id);
}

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
  // The request and each stored model go through the same key function, so they are compared in
  // one form.
  const std::string key = speaker_model_key(speaker_model);
  auto rows = workspace::list_speaker_voice_profiles(databases->main(), workspace_id);
  if (!rows) return failure(std::move(rows.error()));
  std::vector<RegisteredSpeakerProfile> out;
  for (const auto& row : *rows) {
    auto metadata = records::read_text<WorkspaceSpeakerVoiceProfileMetadata>(row.voice_profile_json);
    if (!metadata) {
      // One unreadable row fails the whole listing; the speaker's name in the message shows which
      // one.
      return failure("Failed to parse speaker voice profile metadata for " + row.display_name + ": " +
                     metadata.error());
    }
    // Profiles made on another system may carry "\" between the folders of the model path.
    const std::string& model = metadata->speaker_model;
    // The last separator of either kind counts: "models\voice.bin" and "models/voice.bin" both
    // give "voice.bin", and a bare file name is kept whole.
    const auto cut = model.find_last_of("/\\");
    const std::string file = cut == std::string::npos ? model : model.substr(cut + 1);
    // A path ending in a separator, such as "models/", leaves an empty file name. In that case, or
    // when the cut part is not valid UTF-8, the key is made from the whole stored value.
    const std::string stored = !file.empty() && text::is_valid_utf8(file) ? file : model;
    if (speaker_model_key(stored) != key) continue;
    out.push_back({row.display_name, metadata->sample_audio_path, key});
  }
  return out;
}

}  // namespace tamrix::speakers
