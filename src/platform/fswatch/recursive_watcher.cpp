#include "platform/fswatch/recursive_watcher.hpp"

#include <cerrno>
#include <cstring>
#include <map>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/inotify.h>
#include <unistd.h>

namespace tamrix::fswatch {
namespace {

namespace stdfs = std::filesystem;

std::string errno_text(int error) { return std::generic_category().message(error); }

constexpr std::uint32_t WATCH_MASK = IN_CREATE | IN_DELETE | IN_MODIFY | IN_ATTRIB | IN_CLOSE_WRITE | IN_MOVED_FROM |
                                     IN_MOVED_TO | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR | IN_DONT_FOLLOW |
                                     IN_EXCL_UNLINK;

// How long a rename's first half waits for its second before it counts as a move out of the tree.
constexpr int RENAME_PAIRING_MS = 20;

class InotifyWatcher final : public RecursiveWatcher {
 public:
  InotifyWatcher(int fd, int stop_read, int stop_write, WatchCallback callback, SkipFolder skip)
      : fd_(fd),
        stop_read_(stop_read),
        stop_write_(stop_write),
        callback_(std::move(callback)),
        skip_(std::move(skip)) {}

  ~InotifyWatcher() override {
    if (thread_.joinable()) {
      const char byte = 1;
      (void)!::write(stop_write_, &byte, 1);
      thread_.join();
    }
    ::close(fd_);
    ::close(stop_read_);
    ::close(stop_write_);
  }

  Status watch(const stdfs::path& root) override {
    const int wd = ::inotify_add_watch(fd_, root.c_str(), WATCH_MASK);
    if (wd < 0) return failure(errno_text(errno));
    paths_[wd] = root;
    root_wd_ = wd;
    add_below(root, false);
    thread_ = std::thread([this] { run(); });
    return {};
  }

 private:
  // Watches every folder below `dir`. With `report`, entries found there are reported as created:
  // they appeared between the folder's creation and its watch, and would otherwise be missed.
  void add_below(const stdfs::path& dir, bool report) {
    DIR* listing = ::opendir(dir.c_str());
    if (listing == nullptr) return;
    std::vector<std::pair<stdfs::path, bool>> entries;
    while (const dirent* e = ::readdir(listing)) {
      const std::string_view name = e->d_name;
      if (name == "." || name == "..") continue;
      bool is_dir = e->d_type == DT_DIR;
      if (e->d_type == DT_UNKNOWN) {
        std::error_code ec;
        is_dir = stdfs::symlink_status(dir / e->d_name, ec).type() == stdfs::file_type::directory;
      }
      entries.emplace_back(dir / e->d_name, is_dir);
    }
    ::closedir(listing);
    for (const auto& [path, is_dir] : entries) {
      if (report) deliver(Notification{ChangeKind::Created, RenameForm::Both, {path}});
      if (is_dir) add_folder(path, report);
    }
  }

  void add_folder(const stdfs::path& path, bool report) {
    if (skip_ && skip_(path.filename().native())) return;
    const int wd = ::inotify_add_watch(fd_, path.c_str(), WATCH_MASK);
    if (wd < 0) {
      // A folder that vanished again needs no watch; anything else means changes there go unseen.
      if (errno != ENOENT && errno != ENOTDIR) {
        deliver(WatchError{"Failed to watch " + path.string() + ": " + errno_text(errno)});
      }
      return;
    }
    paths_[wd] = path;
    add_below(path, report);
  }

  void forget_below(const stdfs::path& path) {
    for (auto it = paths_.begin(); it != paths_.end();) {
      const auto rel = it->second.lexically_relative(path);
      if (!rel.empty() && *rel.begin() != "..") {
        ::inotify_rm_watch(fd_, it->first);
        it = paths_.erase(it);
      } else {
        ++it;
      }
    }
  }

  void rename_below(const stdfs::path& from, const stdfs::path& to) {
    for (auto& [wd, path] : paths_) {
      const auto rel = path.lexically_relative(from);
      if (rel.empty() || *rel.begin() == "..") continue;
      path = rel == "." ? to : to / rel;
    }
  }

  void deliver(const WatchEvent& event) { callback_(event); }

  struct PendingFrom {
    std::uint32_t cookie;
    stdfs::path path;
    bool is_dir;
  };

  void flush_pending() {
    if (!pending_) return;
    if (pending_->is_dir) forget_below(pending_->path);
    Notification n{ChangeKind::Renamed, RenameForm::From, {pending_->path}};
    pending_.reset();
    deliver(n);
  }

  void handle(const inotify_event& ev) {
    if (ev.mask & IN_Q_OVERFLOW) {
      flush_pending();
      deliver(WatchError{"inotify event queue overflowed; some changes were not seen"});
      return;
    }
    if (ev.mask & IN_IGNORED) {
      paths_.erase(ev.wd);
      return;
    }
    const auto dir = paths_.find(ev.wd);
    if (dir == paths_.end()) return;
    if (ev.mask & (IN_DELETE_SELF | IN_MOVE_SELF)) {
      // A folder below is reported by its parent's watch; the root has none, so it says so itself.
      if (ev.wd == root_wd_ && !root_left_) {
        root_left_ = true;
        flush_pending();
        deliver(Notification{ChangeKind::Removed, RenameForm::Both, {dir->second}});
      }
      return;
    }
    const stdfs::path path = ev.len > 0 ? dir->second / ev.name : dir->second;
    const bool is_dir = (ev.mask & IN_ISDIR) != 0;

    if (ev.mask & IN_MOVED_TO) {
      if (pending_ && pending_->cookie == ev.cookie) {
        const stdfs::path from = pending_->path;
        pending_.reset();
        if (is_dir) {
          rename_below(from, path);
          if (skip_ && skip_(path.filename().native())) forget_below(path);
        }
        deliver(Notification{ChangeKind::Renamed, RenameForm::Both, {from, path}});
        return;
      }
      flush_pending();
      if (is_dir) add_folder(path, false);
      deliver(Notification{ChangeKind::Renamed, RenameForm::To, {path}});
      return;
    }
    flush_pending();
    if (ev.mask & IN_MOVED_FROM) {
      pending_ = PendingFrom{ev.cookie, path, is_dir};
      return;
    }
    if (ev.mask & IN_CREATE) {
      deliver(Notification{ChangeKind::Created, RenameForm::Both, {path}});
      if (is_dir) add_folder(path, true);
    } else if (ev.mask & IN_DELETE) {
      if (is_dir) forget_below(path);
      deliver(Notification{ChangeKind::Removed, RenameForm::Both, {path}});
    } else if (ev.mask & IN_MODIFY) {
      deliver(Notification{ChangeKind::Modified, RenameForm::Both, {path}});
    } else if (ev.mask & IN_ATTRIB) {
      deliver(Notification{ChangeKind::Metadata, RenameForm::Both, {path}});
    } else if (ev.mask & IN_CLOSE_WRITE) {
      deliver(Notification{ChangeKind::Access, RenameForm::Both, {path}});
    }
  }

  void run() {
    alignas(inotify_event) char buffer[64 * 1024];
    while (true) {
      pollfd fds[2] = {{fd_, POLLIN, 0}, {stop_read_, POLLIN, 0}};
      const int ready = ::poll(fds, 2, pending_ ? RENAME_PAIRING_MS : -1);
      if (ready < 0) {
        if (errno == EINTR) continue;
        deliver(WatchError{"Failed to wait for file-system changes: " + errno_text(errno)});
        return;
      }
      if (fds[1].revents != 0) return;
      if (ready == 0) {
        flush_pending();
        continue;
      }
      const ssize_t n = ::read(fd_, buffer, sizeof buffer);
      if (n < 0) {
        if (errno == EINTR || errno == EAGAIN) continue;
        deliver(WatchError{"Failed to read file-system changes: " + errno_text(errno)});
        return;
      }
      for (ssize_t at = 0; at < n;) {
        const auto* ev = reinterpret_cast<const inotify_event*>(buffer + at);
        handle(*ev);
        at += static_cast<ssize_t>(sizeof(inotify_event) + ev->len);
      }
    }
  }

  int fd_, stop_read_, stop_write_;
  WatchCallback callback_;
  SkipFolder skip_;
  std::map<int, stdfs::path> paths_;  // only the watcher thread touches it once watching started
  std::optional<PendingFrom> pending_;
  int root_wd_ = -1;
  bool root_left_ = false;
  std::thread thread_;
};

}  // namespace

Result<std::unique_ptr<RecursiveWatcher>> RecursiveWatcher::create(WatchCallback callback, SkipFolder skip_folder) {
  const int fd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (fd < 0) return failure(errno_text(errno));
  int pipe_fds[2];
  if (::pipe2(pipe_fds, O_CLOEXEC) != 0) {
    const int error = errno;
    ::close(fd);
    return failure(errno_text(error));
  }
  return std::unique_ptr<RecursiveWatcher>(
      new InotifyWatcher(fd, pipe_fds[0], pipe_fds[1], std::move(callback), std::move(skip_folder)));
}

}  // namespace tamrix::fswatch
