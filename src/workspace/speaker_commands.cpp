/*
 * Runs each speaker command in the same steps: open the workspace's databases, make one store call
 * on the main one and hand back its answer. A failed opening ends the command before the store is
 * reached. Creating first ensures the workspace's own row, and deleting first works on the vector
 * database. Creating and renaming pass their result through shown, as those are the two that can
 * report a taken name.
 */
#include "workspace/speaker_commands.hpp"

#include "db/database_files.hpp"
#include "i18n/messages.hpp"
#include "workspace/face_store.hpp"
#include "workspace/speakers.hpp"
#include "workspace/workspace_databases.hpp"
#include "workspace/workspace_repair.hpp"

namespace tamrix::workspace {
namespace {

// A success passes through untouched; on failure just the text may change.
template <class T>
Result<T> shown(Result<T> result) {
  if (!result) return failure(speaker_name_exists_message(std::move(result.error())));
  return result;
}

}  // namespace

Status ensure_speaker_workspace_row(WorkspaceDatabases& databases) {
  const auto& workspace = databases.workspace();
  return verify_workspace_record(databases.main(), workspace.id, workspace.name, workspace.local_path);
}

Result<std::vector<WorkspaceSpeakerRecord>> list_workspace_speakers(std::int32_t workspace_id) {
  auto databases = WorkspaceDatabases::open(workspace_id);
  if (!databases) return failure(std::move(databases.error()));
  return list_workspace_speaker_records(databases->main(), workspace_id);
}

Result<WorkspaceSpeakerRecord> create_workspace_speaker(std::int32_t workspace_id, std::string display_name) {
  auto databases = WorkspaceDatabases::open(workspace_id);
  if (!databases) return failure(std::move(databases.error()));
  if (auto row = ensure_speaker_workspace_row(*databases); !row) return failure(std::move(row.error()));
  return shown(create_workspace_speaker_record(databases->main(), workspace_id, display_name));
}

// No workspace row is ensured here, because renaming inserts nothing: an id without a speaker row
// fails as not found.
Result<WorkspaceSpeakerRecord> rename_workspace_speaker(std::int32_t workspace_id, std::int32_t speaker_id,
                                                        std::string next_name) {
  auto databases = WorkspaceDatabases::open(workspace_id);
  if (!databases) return failure(std::move(databases.error()));
  return shown(rename_workspace_speaker_record(databases->main(), workspace_id, speaker_id, next_name));
}

Status delete_workspace_speaker(std::int32_t workspace_id, std::int32_t speaker_id) {
  auto databases = WorkspaceDatabases::open(workspace_id);
  if (!databases) return failure(std::move(databases.error()));
  // The faces go first: a speaker that is gone must not stay attached to clusters nor keep a person vector.
  std::error_code ec;
  // Without a vector database file there are no faces to release, and the step is skipped. This
  // overload of exists returns false on a file system error instead of throwing.
  if (std::filesystem::exists(db::vector_database_path(databases->root()), ec)) {
    auto vector = databases->vector();
    if (!vector) return failure(std::move(vector.error()));
    // A failed release returns before the delete, so the speaker row is still there for another
    // attempt.
    if (auto released = release_person_faces(**vector, speaker_id); !released) return released;
  }
  return delete_workspace_speaker_record(databases->main(), workspace_id, speaker_id);
}

}  // namespace tamrix::workspace
