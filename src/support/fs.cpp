/*
 * Helpers over POSIX calls and std::filesystem for writing files whole, reading them, creating
 * folders, owning descriptors and temporary folders, and comparing paths. Replacing writes run
 * through one chain: atomic_write opens the parent folder, atomic_write_at supplies the bytes, and
 * atomic_replace_at fills a temporary file and renames it. UniqueFd and PrivateTempDir release
 * what they own when destroyed, unless release() has handed it on.
 */
#include "support/fs.hpp"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <vector>

#include "support/file_names.hpp"
#include "support/random.hpp"
#include "support/text.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tamrix::fs {
namespace {

std::string errno_text(int err) { return std::strerror(err); }

// A single write may take only part of the bytes: if 4 of 10 are accepted, the loop goes on with
// the remaining 6. A call interrupted by a signal before writing anything is repeated.
Status write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return failure(errno_text(errno));
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return {};
}

}  // namespace

// Unlike atomic_write this never replaces anything: O_EXCL makes the open fail if the path exists,
// even as a symbolic link. That failure returns before undo is defined, so undo unlinks only a
// file created here.
Status write_new_private_file(const std::filesystem::path& path, std::string_view bytes) {
  const auto fail = [&](int err) { return failure("Failed to write " + path_text(path) + ": " + errno_text(err)); };
  UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (fd.get() < 0) return fail(errno);
  const auto undo = [&](const std::string& why) {
    ::unlink(path.c_str());
    return failure("Failed to write " + path_text(path) + ": " + why);
  };
  // The mode given to open is reduced by the umask; fchmod sets it exactly.
  if (::fchmod(fd.get(), 0600) != 0) return undo(errno_text(errno));
  if (auto st = write_all(fd.get(), bytes); !st) return undo(st.error());
  if (::fsync(fd.get()) != 0) return undo(errno_text(errno));
  // Released first so that the destructor does not close the same number again, which another
  // thread may have been given by then. The result is checked because close can report a late
  // write error.
  if (::close(fd.release()) != 0) return undo(errno_text(errno));
  return {};
}

Status atomic_write(const std::filesystem::path& target, std::string_view bytes, unsigned mode) {
  std::filesystem::path dir = target.parent_path();
  // A bare file name has an empty parent path, which cannot be opened.
  if (dir.empty()) dir = ".";
  UniqueFd dfd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dfd.get() < 0) return failure("Failed to write " + target.string() + ": " + errno_text(errno));
  return atomic_write_at(dfd.get(), target.filename().string(), bytes, mode, target);
}

Status atomic_write_at(int dir_fd, const std::string& name, std::string_view bytes, unsigned mode,
                       const std::filesystem::path& shown) {
  return atomic_replace_at(dir_fd, name, mode, shown, [bytes](int fd) { return write_all(fd, bytes); });
}

// Readers of the name see either the old file or the complete new one, because the rename replaces
// it in one step within the same folder. `fill` writes to the descriptor but must not close it, as
// it is synced and closed here. `shown` appears only in messages.
Status atomic_replace_at(int dir_fd, const std::string& name, unsigned mode, const std::filesystem::path& shown,
                         const std::function<Status(int fd)>& fill) {
  const auto fail = [&](const std::string& why) { return failure("Failed to write " + shown.string() + ": " + why); };
  // The temporary name is the one remove_stale_temp_files looks for: ".<name>.tmp-XXXXXX", the
  // name shortened when a long one would leave no room for the rest.
  std::string tmp;
  int fd = -1;
  // Only a name already taken is retried, with a new random suffix; any other error ends the
  // attempt at once. Leaving the loop without a descriptor therefore means EEXIST.
  for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
    tmp = fitting_file_name("." + name, ".tmp-" + random_hex(3), 0);
    fd = ::openat(dir_fd, tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0 && errno != EEXIST) return fail(errno_text(errno));
  }
  if (fd < 0) return fail(errno_text(EEXIST));
  // Callers pass the error text already built, so the close and unlink here cannot change the
  // errno it came from.
  auto cleanup = [&](const std::string& why) {
    ::close(fd);
    ::unlinkat(dir_fd, tmp.c_str(), 0);
    return fail(why);
  };
  if (::fchmod(fd, static_cast<mode_t>(mode)) != 0) return cleanup(errno_text(errno));
  if (auto st = fill(fd); !st) return cleanup(st.error());
  // The contents must reach the disk before the rename, or a power cut could leave the final name
  // on an incomplete file.
  if (::fsync(fd) != 0) return cleanup(errno_text(errno));
  if (::close(fd) != 0) {
    // Saved because unlinkat may overwrite errno.
    int err = errno;
    ::unlinkat(dir_fd, tmp.c_str(), 0);
    return fail(errno_text(err));
  }
  if (::renameat(dir_fd, tmp.c_str(), dir_fd, name.c_str()) != 0) {
    int err = errno;
    ::unlinkat(dir_fd, tmp.c_str(), 0);
    return fail(errno_text(err));
  }
  // The rename itself must survive a power cut too.
  ::fsync(dir_fd);
  return {};
}

// The descriptor held so far is closed before the new one is taken. Without the self-check, a
// self-move would close the descriptor and keep its dead number.
UniqueFd& UniqueFd::operator=(UniqueFd&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = other.release();
  }
  return *this;
}

UniqueFd::~UniqueFd() {
  if (fd_ >= 0) ::close(fd_);
}

int UniqueFd::release() {
  const int fd = fd_;
  fd_ = -1;
  return fd;
}

// Each component is opened relative to the folder already held and with O_NOFOLLOW, so a symbolic
// link anywhere in the path is refused, not just at its end. "/a/b" opens "/", then "a", then "b".
// A ".." is rejected.
Result<UniqueFd> open_dir_beneath_root(const std::filesystem::path& dir) {
  if (!dir.is_absolute()) return failure(errno_text(EINVAL));
  constexpr int DIR_FLAGS = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
  UniqueFd current(::open("/", DIR_FLAGS));
  if (current.get() < 0) return failure(errno_text(errno));
  for (const auto& component : dir.relative_path()) {
    if (component.empty() || component == ".") continue;
    if (component == "..") return failure(errno_text(EINVAL));
    UniqueFd next(::openat(current.get(), component.c_str(), DIR_FLAGS));
    if (next.get() < 0) return failure(errno_text(errno));
    // The move closes the parent, so no more than two descriptors are open at a time.
    current = std::move(next);
  }
  return current;
}

Result<std::string> read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return failure("Failed to read " + path.string() + ": " + errno_text(errno));
  std::ostringstream ss;
  ss << in.rdbuf();
  if (in.bad()) return failure("Failed to read " + path.string() + ": read error");
  return std::move(ss).str();
}

std::filesystem::path temp_root() {
  const char* t = std::getenv("TMPDIR");
  if (t != nullptr && *t != '\0') return t;
  return "/tmp";
}

// The path is split at the first component equal to WORKSPACE_DATA_DIR_NAME. What comes before it
// must already exist and is never created; that component and those after it are created one by
// one. A path without it is created with all its parents.
std::error_code create_directories_in_workspace(const std::filesystem::path& dir) {
  std::filesystem::path root;
  std::filesystem::path below;
  for (const auto& part : dir) {
    if (below.empty() && part != WORKSPACE_DATA_DIR_NAME) {
      root /= part;
    } else {
      below /= part;
    }
  }
  std::error_code ec;
  if (below.empty()) {
    std::filesystem::create_directories(dir, ec);
    return ec;
  }
  if (!std::filesystem::is_directory(root, ec))
    return ec ? ec : std::make_error_code(std::errc::no_such_file_or_directory);
  std::filesystem::path at = root;
  for (const auto& part : below) {
    at /= part;
    std::filesystem::create_directory(at, ec);  // never a parent: a root gone meanwhile stays gone
    if (ec) return ec;
  }
  if (!std::filesystem::is_directory(dir, ec)) return ec ? ec : std::make_error_code(std::errc::not_a_directory);
  return {};
}

// An error from creating the folder is not examined, since lstat then decides on what is really
// there. lstat does not follow links, so a link to a folder is refused. Mode 0750 has group bits
// under the mask 077 and is narrowed to 0700.
Status ensure_private_dir(const std::filesystem::path& dir) {
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  struct stat st {};
  if (::lstat(dir.c_str(), &st) != 0) return failure("Failed to create " + dir.string() + ": " + errno_text(errno));
  if (!S_ISDIR(st.st_mode) || st.st_uid != ::getuid()) return failure(dir.string() + " is not a folder of this user");
  if ((st.st_mode & 077) != 0 && ::chmod(dir.c_str(), 0700) != 0)
    return failure("Failed to restrict " + dir.string() + ": " + errno_text(errno));
  return {};
}

Result<PrivateTempDir> PrivateTempDir::create(std::string_view prefix, const std::filesystem::path& parent) {
  std::filesystem::path base = parent.empty() ? temp_root() : parent;
  std::string templ = (base / (std::string(prefix) + "XXXXXX")).string();
  // mkdtemp replaces the X characters in place, so it needs a writable, terminated buffer.
  std::vector<char> name(templ.begin(), templ.end());
  name.push_back('\0');
  // mkdtemp creates the folder with mode 0700.
  if (::mkdtemp(name.data()) == nullptr)
    return failure("Failed to create temporary folder in " + base.string() + ": " + errno_text(errno));
  return PrivateTempDir(std::filesystem::path(name.data()));
}

// The source is cleared explicitly because a moved-from path has no guaranteed value, and its
// destructor would delete the folder if the path were still set.
PrivateTempDir::PrivateTempDir(PrivateTempDir&& other) noexcept : path_(std::move(other.path_)) { other.path_.clear(); }

PrivateTempDir& PrivateTempDir::operator=(PrivateTempDir&& other) noexcept {
  if (this != &other) {
    std::error_code ec;
    // The folder owned so far is deleted before the other one is taken over.
    if (!path_.empty()) std::filesystem::remove_all(path_, ec);
    path_ = std::move(other.path_);
    other.path_.clear();
  }
  return *this;
}

PrivateTempDir::~PrivateTempDir() {
  if (path_.empty()) return;
  std::error_code ec;
  std::filesystem::remove_all(path_, ec);
}

// From here on the caller has to delete the folder; the destructor finds an empty path and does
// nothing.
std::filesystem::path PrivateTempDir::release() {
  auto p = std::move(path_);
  path_.clear();
  return p;
}

// Compares the paths by name, without resolving links. Going by components keeps "/a/bc" out of
// "/a/b", and a root counts as within itself.
bool is_within(const std::filesystem::path& root, const std::filesystem::path& candidate) {
  std::error_code ec;
  auto r = std::filesystem::absolute(root, ec).lexically_normal();
  if (ec) return false;
  auto c = std::filesystem::absolute(candidate, ec).lexically_normal();
  if (ec) return false;
  // A trailing slash would leave an empty last component, so that "/a/" would not match the start
  // of "/a/b".
  auto strip = [](std::filesystem::path p) {
    auto s = p.string();
    while (s.size() > 1 && s.back() == '/') s.pop_back();
    return std::filesystem::path(s);
  };
  r = strip(r);
  c = strip(c);
  auto ri = r.begin(), ci = c.begin();
  for (; ri != r.end(); ++ri, ++ci) {
    if (ci == c.end() || *ri != *ci) return false;
  }
  return true;
}

// Valid UTF-8 is returned byte for byte; only other names take the way through UTF-16 and back.
std::string path_text(const std::filesystem::path& path) {
  const std::string& native = path.native();
  if (text::is_valid_utf8(native)) return native;
  return text::utf16_to_utf8(text::utf8_to_utf16(native));
}

}  // namespace tamrix::fs
