// Recovery of the application's own files after a crash: temp files that a killed atomic write
// left behind, and files that cannot be read as what they should hold. Thread-safe; both work on
// folders that no other process writes into at the same time.
#pragma once

#include <filesystem>
#include <vector>

#include "support/result.hpp"

namespace tamrix::fs {

// Removes the temporary files that atomic_write leaves when the process is killed between creating
// and renaming one (".<name>.tmp-XXXXXX"), in `dir` and its subfolders down to `depth` levels.
// Only for folders no other process writes into at the same time. Returns the files removed.
std::vector<std::filesystem::path> remove_stale_temp_files(const std::filesystem::path& dir, int depth = 2);
// The same for a folder this process may be writing into meanwhile (a workspace's data folder while
// its indexing runs): only temp files last changed before this process started are removed, so a
// write of this run is never cut short.
std::vector<std::filesystem::path> remove_temp_files_of_earlier_runs(const std::filesystem::path& dir, int depth);
// When this process started, as file times count: a file last changed before it was not written by
// this run.
std::filesystem::file_time_type process_start_time();

// Moves a file that cannot be read as what it should hold out of the way ("<name>.unreadable", or
// "<name>.unreadable-N" when that exists), so that the next write starts afresh and the old bytes
// stay for the user. Returns where it went.
Result<std::filesystem::path> set_aside(const std::filesystem::path& file);

}  // namespace tamrix::fs
