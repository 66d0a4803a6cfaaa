// File helpers: atomic replacement of files that must never be half-written, private temporary
// folders, and the check that a path stays inside its root. Thread-safe: every call uses its own
// unique temporary names.
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "support/result.hpp"

namespace tamrix::fs {

// Writes `bytes` to a unique temporary file beside `target`, flushes it to disk and renames it over
// `target`, so a reader sees the old file or the new one, never a mix. `mode` is applied to the new file.
// Failure text: "Failed to write <path>: <reason>"; the previous file is left untouched.
Status atomic_write(const std::filesystem::path& target, std::string_view bytes, unsigned mode = 0644);

// The same inside the folder open as `dir_fd`: the temporary file and the rename stay in that folder
// whatever its path now leads to, and a link named `name` is replaced rather than written through.
// `shown` is the target's path for the failure text.
Status atomic_write_at(int dir_fd, const std::string& name, std::string_view bytes, unsigned mode,
                       const std::filesystem::path& shown);
// The same with the new contents written by `fill` into the temporary file's descriptor (a copy
// streamed from another file, say); a failure of `fill` leaves the old file untouched.
Status atomic_replace_at(int dir_fd, const std::string& name, unsigned mode, const std::filesystem::path& shown,
                         const std::function<Status(int fd)>& fill);

// Creates `path` exclusively (an existing file or link there is an error, never overwritten or
// followed) with mode 0600 whatever the umask, writes `bytes` and flushes them to disk. Failure text:
// "Failed to write <path>: <reason>"; a file this call created is removed again.
Status write_new_private_file(const std::filesystem::path& path, std::string_view bytes);

// A file descriptor, closed when the object goes.
class UniqueFd {
 public:
  UniqueFd() = default;
  explicit UniqueFd(int fd) : fd_(fd) {}
  UniqueFd(UniqueFd&& other) noexcept : fd_(other.release()) {}
  UniqueFd& operator=(UniqueFd&& other) noexcept;
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;
  ~UniqueFd();
  int get() const { return fd_; }
  int release();

 private:
  int fd_ = -1;
};

// Opens the folder `dir` (absolute, links already resolved) by walking down from "/" one name at a
// time without following any link, so a folder swapped for a link after it was resolved is refused.
// Failure: the reason (strerror text).
Result<UniqueFd> open_dir_beneath_root(const std::filesystem::path& dir);

// The name of the folder a workspace keeps its own data in, inside the workspace folder.
inline constexpr std::string_view WORKSPACE_DATA_DIR_NAME = ".tamrix";

// Creates `dir` and its missing parents, except a folder that holds a WORKSPACE_DATA_DIR_NAME
// component below it: a workspace folder renamed or moved away must stay gone rather than be made
// anew, empty, by the next write into its data. Each level is made on its own, so a workspace folder
// that goes while this runs is not made either. Returns the error (no_such_file_or_directory for a
// missing workspace folder), or none.
std::error_code create_directories_in_workspace(const std::filesystem::path& dir);

// Whole-file read. Failure text: "Failed to read <path>: <reason>".
Result<std::string> read_file(const std::filesystem::path& path);

// The system temporary folder: $TMPDIR when set and not empty, else /tmp.
std::filesystem::path temp_root();

// Creates `dir` (mode 0700) when missing and checks that it is a real folder of this user that no
// one else can enter: a folder of a predictable name in the shared temporary folder could otherwise
// be prepared, or swapped for a link, by another user. A caller checks each level it names itself.
Status ensure_private_dir(const std::filesystem::path& dir);

// A uniquely named folder of mode 0700, removed with its contents when the object is destroyed.
class PrivateTempDir {
 public:
  // `prefix` names the folder (product-prefixed, e.g. "tamrix-audio-"); `parent` defaults to temp_root().
  static Result<PrivateTempDir> create(std::string_view prefix, const std::filesystem::path& parent = {});
  PrivateTempDir(PrivateTempDir&& other) noexcept;
  PrivateTempDir& operator=(PrivateTempDir&& other) noexcept;
  PrivateTempDir(const PrivateTempDir&) = delete;
  PrivateTempDir& operator=(const PrivateTempDir&) = delete;
  ~PrivateTempDir();

  const std::filesystem::path& path() const { return path_; }
  // Keeps the folder on destruction and returns its path.
  std::filesystem::path release();

 private:
  explicit PrivateTempDir(std::filesystem::path p) : path_(std::move(p)) {}
  std::filesystem::path path_;
};

// True when `candidate`, once made absolute and normalised lexically, lies inside `root` (or is it).
// Neither path needs to exist; ".." components are resolved before the comparison.
bool is_within(const std::filesystem::path& root, const std::filesystem::path& candidate);

// A path written as UTF-8 text for messages and records; bytes that are not valid UTF-8 become U+FFFD.
std::string path_text(const std::filesystem::path& path);

}  // namespace tamrix::fs
