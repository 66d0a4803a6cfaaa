/*
 * Counts the export runs of this process, gives each a private locked folder, and clears away what
 * runs leave on disk. A run is counted before its folder is made and uncounted after its files are
 * removed, so stop_running_exports can wait on the count alone. The partial file's name is kept
 * twice: in the object for a normal end, and in the folder for a later process. That process
 * recognises an ended run by a lock it can take.
 */
#include "export/export_runs.hpp"

#include <cerrno>
#include <condition_variable>
#include <mutex>
#include <system_error>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "support/file_names.hpp"
#include "support/fs.hpp"
#include "support/stale_files.hpp"
#include "tasks/task_execution.hpp"

namespace tamrix::exporting {
namespace {

namespace stdfs = std::filesystem;

constexpr std::string_view PARTIAL_RECORD = "partial";

// `mutex` guards `running`. `ending` is atomic so that watchers can poll it without the lock, but
// it is raised and tested against new runs under the mutex, so no run starts uncounted behind the
// exit's back.
struct Runs {
  std::mutex mutex;
  std::condition_variable ended;
  std::size_t running = 0;
  std::atomic<bool> ending{false};
};

Runs& runs() {
  static Runs instance;
  return instance;
}

// O_NOFOLLOW refuses a link in the folder's place. O_CLOEXEC keeps the descriptor out of started
// programs, where an inherited copy would hold the lock past the run's end.
int open_folder(const stdfs::path& folder) {
  return ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
}

}  // namespace

Result<ExportRunFiles> ExportRunFiles::create() {
  Runs& all = runs();
  {
    std::lock_guard lock(all.mutex);
    if (all.ending) return failure(std::string(tasks::TASK_ABORTED_MARKER));
    ++all.running;
  }
  const auto unregister = [&all] {
    std::lock_guard lock(all.mutex);
    --all.running;
    all.ended.notify_all();
  };
  auto made = fs::PrivateTempDir::create(EXPORT_RUN_FOLDER_PREFIX);
  if (!made) {
    unregister();
    return failure(std::move(made.error()));
  }
  // Taken before anything is written into the folder. Until then the folder is younger than any
  // start-up clean-up that could look at it, which leaves it alone for that.
  const int fd = open_folder(made->path());
  if (fd < 0 || ::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    // Read before close(), which may change errno.
    const std::string error = std::error_code(errno, std::generic_category()).message();
    if (fd >= 0) ::close(fd);
    unregister();
    return failure("Failed to lock " + made->path().string() + ": " + error);
  }
  return ExportRunFiles(made->release(), fd);
}

ExportRunFiles::ExportRunFiles(ExportRunFiles&& other) noexcept
    : folder_(std::move(other.folder_)), partial_(std::move(other.partial_)), lock_fd_(other.lock_fd_) {
  // -1 marks the moved-from object as owning nothing, so its destructor neither deletes files nor
  // lowers the count a second time.
  other.lock_fd_ = -1;
  other.partial_.reset();
}

ExportRunFiles::~ExportRunFiles() {
  if (lock_fd_ < 0) return;
  std::error_code ec;
  // Before the folder: a kill between the two steps still leaves the record for the next start-up.
  if (partial_) stdfs::remove(*partial_, ec);
  stdfs::remove_all(folder_, ec);
  ::close(lock_fd_);
  Runs& all = runs();
  std::lock_guard lock(all.mutex);
  --all.running;
  all.ended.notify_all();
}

Status ExportRunFiles::record_partial(const stdfs::path& partial) {
  // The process that reads the record may have another working directory.
  const stdfs::path absolute = partial.is_absolute() ? partial : stdfs::absolute(partial);
  if (auto st = fs::atomic_write(folder_ / PARTIAL_RECORD, absolute.native(), 0600); !st) return st;
  partial_ = partial;
  return {};
}

const std::atomic<bool>& exports_ending() { return runs().ending; }

std::size_t stop_running_exports(std::chrono::milliseconds limit) {
  Runs& all = runs();
  std::unique_lock lock(all.mutex);
  const std::size_t running = all.running;
  all.ending = true;
  all.ended.wait_for(lock, limit, [&] { return all.running == 0; });
  // The count from before the wait; it does not tell whether the limit ran out.
  return running;
}

std::vector<stdfs::path> remove_exports_of_ended_runs(const stdfs::path& temp_folder,
                                                      std::optional<stdfs::file_time_type> changed_before) {
  const stdfs::path dir = temp_folder.empty() ? fs::temp_root() : temp_folder;
  const stdfs::file_time_type cutoff = changed_before.value_or(fs::process_start_time());
  std::vector<stdfs::path> removed;
  std::error_code ec;
  for (const auto& entry : stdfs::directory_iterator(dir, ec)) {
    const stdfs::path folder = entry.path();
    if (!folder.filename().native().starts_with(EXPORT_RUN_FOLDER_PREFIX)) continue;
    if (entry.symlink_status(ec).type() != stdfs::file_type::directory) continue;
    const auto changed = stdfs::last_write_time(folder, ec);
    if (ec || changed >= cutoff) continue;
    // A live run holds the lock; so does another process's start-up cleaning at the same moment.
    fs::UniqueFd lock(open_folder(folder));
    if (lock.get() < 0 || ::flock(lock.get(), LOCK_EX | LOCK_NB) != 0) continue;
    struct stat info {};
    // Asks the opened descriptor, not the path, so the owner checked is that of the very folder
    // that was locked.
    if (::fstat(lock.get(), &info) != 0 || info.st_uid != ::geteuid()) continue;
    if (auto named = fs::read_file(folder / PARTIAL_RECORD); named && !named->empty()) {
      // Only a file of the partial kind goes, whatever the record says.
      const stdfs::path partial(*named);
      if (partial.is_absolute() && fs::is_partial_file_name(partial.filename().native()) &&
          stdfs::symlink_status(partial, ec).type() == stdfs::file_type::regular && stdfs::remove(partial, ec))
        removed.push_back(partial);
    }
    // On an error remove_all returns its largest value, which also exceeds 0, hence the test of
    // `ec`.
    if (stdfs::remove_all(folder, ec) > 0 && !ec) removed.push_back(folder);
  }
  return removed;
}

}  // namespace tamrix::exporting
