// Repairs of the search parts that writes of transcripts left marked in the workspace database: a
// file's search documents (workspace/transcript_search_refresh.hpp, written by
// transcript::refresh_transcript_search) and the subtitle vectors of single segments (a save whose
// vectors the vector database refused, an edit that gave segments new texts). They run where an
// editor next needs the search (a subtitle search, the file's semantic search, the end of a task
// that wrote the transcript) and at the start of the program.
//
// A repair is tried again at the next of those points, so it never waits: the vector database is
// opened without a busy timeout, a file whose part cannot be written at once stays marked, and the
// stop asked by the exit is looked at between files and between pieces of an embedding. A vector
// is stored only for the text its segment still holds when the vector database's write lock is
// taken.
//
// Thread-safety: no state; runs on the caller's thread with the caller's databases.
#pragma once

#include <cstdint>
#include <optional>
#include <stop_token>
#include <vector>

#include "support/result.hpp"
#include "workspace/workspace_databases.hpp"

namespace tamrix::analysis {

// The workspace's marked files (only `media_file_id` when given) repaired one after another; a file
// whose repair fails stays marked (logged) and the next is tried. Returns the asked-for files that
// are still marked, for their documents or for a segment's vector.
Result<std::vector<std::int64_t>> repair_marked_searches(workspace::WorkspaceDatabases& databases,
                                                         std::optional<std::int64_t> media_file_id = std::nullopt,
                                                         const std::stop_token& stop = {});

// The same for every workspace that has a database (none is created), one after another until
// `stop` is asked; failures are logged. What the start of the program runs, off its own thread.
void repair_marked_searches(const std::vector<workspace::WorkspaceRecord>& workspaces, const std::stop_token& stop);

}  // namespace tamrix::analysis
