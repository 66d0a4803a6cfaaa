// The bodies of the four workspace speaker commands: find the workspace, open its database for this
// call, run one operation of the speaker store, answer. The store's "Speaker name already exists" is
// shown in the message language; every other text goes to the interface as the store wrote it.
// No log line; each call opens and closes its own connection, so calls run side by side. Deleting a
// speaker also releases the faces assigned to it in the workspace's face store.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "support/result.hpp"
#include "workspace/speakers.hpp"

namespace tamrix::workspace {

class WorkspaceDatabases;

// A speaker row points at the workspace's own row of its database, which a workspace that was never
// indexed or transcribed does not have yet: every writer of speakers makes sure of it first.
Status ensure_speaker_workspace_row(WorkspaceDatabases& databases);

Result<std::vector<WorkspaceSpeakerRecord>> list_workspace_speakers(std::int32_t workspace_id);
Result<WorkspaceSpeakerRecord> create_workspace_speaker(std::int32_t workspace_id, std::string display_name);
Result<WorkspaceSpeakerRecord> rename_workspace_speaker(std::int32_t workspace_id, std::int32_t speaker_id,
                                                        std::string next_name);
Status delete_workspace_speaker(std::int32_t workspace_id, std::int32_t speaker_id);

}  // namespace tamrix::workspace
