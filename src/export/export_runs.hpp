// What a running media export owns on disk, so that nothing of it outlives the run: not when the
// run fails, not when the program ends during it, and not when the program is killed.
//
// Each run owns a folder "tamrix-export-XXXXXX" (mode 0700) in the system temporary folder: the
// filter graph goes there, and so does the name of the partial file the run writes beside its
// output, recorded before that file is made. The run holds a lock (flock) on the folder for its
// whole life; the system drops it with the process, kill -9 included. A folder whose lock can be
// taken, and that was last changed before this process started, is therefore an ended run's: the
// start-up removes it with the partial file it names. Folders of runs alive in this or another
// process, and a folder another process has only just made, are never touched.
//
// The exit stops every running export (ffmpeg is killed within 100 ms) and waits until each run has
// removed its partial file and folder; an export asked to start after that refuses at once.
//
// Thread-safe; every run is independent of the others.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string_view>
#include <vector>

#include "support/result.hpp"

namespace tamrix::exporting {

inline constexpr std::string_view EXPORT_RUN_FOLDER_PREFIX = "tamrix-export-";

// One run's folder and lock. Destroying it removes the recorded partial file (gone already once a
// finished export moved it onto its output), then the folder, then drops the lock.
class ExportRunFiles {
 public:
  // Failure: the folder cannot be made, with the system's words; or the program is ending, with
  // the task abort marker.
  static Result<ExportRunFiles> create();
  ExportRunFiles(ExportRunFiles&& other) noexcept;
  ExportRunFiles& operator=(ExportRunFiles&&) = delete;
  ExportRunFiles(const ExportRunFiles&) = delete;
  ExportRunFiles& operator=(const ExportRunFiles&) = delete;
  ~ExportRunFiles();

  const std::filesystem::path& folder() const { return folder_; }
  // Records the partial file before it is made, so that a kill at any moment after leaves its name.
  Status record_partial(const std::filesystem::path& partial);

 private:
  ExportRunFiles(std::filesystem::path folder, int lock_fd) : folder_(std::move(folder)), lock_fd_(lock_fd) {}
  std::filesystem::path folder_;
  std::optional<std::filesystem::path> partial_;
  int lock_fd_ = -1;
};

// Raised once the program ends: every running export stops on it.
const std::atomic<bool>& exports_ending();

// The exit: raises `exports_ending` and waits, at most `limit`, until no run is left. Returns how
// many were still running when it was called.
std::size_t stop_running_exports(std::chrono::milliseconds limit = std::chrono::seconds(10));

// The start-up: removes the folders (in `temp_folder`, the system's by default) of runs that ended
// without their clean-up, and the partial files they name. `changed_before` is the start of this
// process unless given. Returns what was removed.
std::vector<std::filesystem::path> remove_exports_of_ended_runs(
    const std::filesystem::path& temp_folder = {},
    std::optional<std::filesystem::file_time_type> changed_before = std::nullopt);

}  // namespace tamrix::exporting
