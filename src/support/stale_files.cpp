/*
 * Finds leftover temp files by name and file type in a folder tree, and renames unreadable files
 * to a free name. Both removal functions share one recursive walk and differ only in the cutoff
 * time they hand it: none, or the start time taken at load. The list they return holds only files
 * whose removal succeeded.
 */
#include "support/stale_files.hpp"

#include <cctype>
#include <optional>
#include <string>

namespace tamrix::fs {
namespace {

// ".<name>.tmp-" followed by the six characters mkstemp fills in.
bool is_atomic_write_temp(const std::string& name) {
  if (name.size() < 1 + 5 + 6 || name[0] != '.') return false;
  const auto at = name.size() - 6 - 5;
  if (name.compare(at, 5, ".tmp-") != 0) return false;
  for (std::size_t i = name.size() - 6; i < name.size(); ++i)
    if (!std::isalnum(static_cast<unsigned char>(name[i]))) return false;
  // The name between the dots must not be empty: "..tmp-Ab12Cd" has at = 1 and is refused,
  // ".a.tmp-Ab12Cd" has at = 2.
  return at > 1;
}

using FileTime = std::filesystem::file_time_type;

// Taken when the program loads, before anything of this run can have written a file.
const FileTime PROCESS_STARTED = FileTime::clock::now();

void collect_stale(const std::filesystem::path& dir, int depth, std::optional<FileTime> changed_before,
                   std::vector<std::filesystem::path>& removed) {
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(dir, ec)) {
    // The type of the entry itself, not of a link's target, so symbolic links are neither removed
    // nor followed.
    const auto type = entry.symlink_status(ec).type();
    if (ec) continue;
    if (type == std::filesystem::file_type::regular && is_atomic_write_temp(entry.path().filename().string())) {
      if (changed_before) {
        const auto changed = std::filesystem::last_write_time(entry.path(), ec);
        // A file whose time cannot be read, or equals the cutoff, is kept.
        if (ec || changed >= *changed_before) continue;
      }
      if (std::filesystem::remove(entry.path(), ec)) removed.push_back(entry.path());
    } else if (type == std::filesystem::file_type::directory && depth > 0) {
      collect_stale(entry.path(), depth - 1, changed_before, removed);
    }
  }
}

}  // namespace

std::vector<std::filesystem::path> remove_stale_temp_files(const std::filesystem::path& dir, int depth) {
  std::vector<std::filesystem::path> removed;
  collect_stale(dir, depth, std::nullopt, removed);
  return removed;
}

std::vector<std::filesystem::path> remove_temp_files_of_earlier_runs(const std::filesystem::path& dir, int depth) {
  std::vector<std::filesystem::path> removed;
  collect_stale(dir, depth, PROCESS_STARTED, removed);
  return removed;
}

std::filesystem::file_time_type process_start_time() { return PROCESS_STARTED; }

Result<std::filesystem::path> set_aside(const std::filesystem::path& file) {
  std::error_code ec;
  for (int n = 0; n < 1000; ++n) {
    std::filesystem::path aside = file;
    aside += n == 0 ? std::string(".unreadable") : ".unreadable-" + std::to_string(n);
    // rename would replace an existing file, so taken names are skipped first; with ".unreadable"
    // and ".unreadable-1" present, the file gets ".unreadable-2".
    if (std::filesystem::exists(aside, ec)) continue;
    std::filesystem::rename(file, aside, ec);
    if (ec) return failure("Failed to set aside " + file.string() + ": " + ec.message());
    return aside;
  }
  return failure("Failed to set aside " + file.string() + ": too many unreadable copies");
}

}  // namespace tamrix::fs
