// File helpers: atomic replacement of files that must never be half-written, private temporary
// folders, and the check that a path stays inside its root. Thread-safe: every call uses its own
// unique temporary names.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "support/result.hpp"

namespace tamrix::fs {

// Writes `bytes` to a unique temporary file beside `target`, flushes it to disk and renames it over
// `target`, so a reader sees the old file or the new one, never a mix. `mode` is applied to the new file.
// Failure text: "Failed to write <path>: <reason>"; the previous file is left untouched.
Status atomic_write(const std::filesystem::path& target, std::string_view bytes, unsigned mode = 0644);

// Whole-file read. Failure text: "Failed to read <path>: <reason>".
Result<std::string> read_file(const std::filesystem::path& path);

// The system temporary folder: $TMPDIR when set and not empty, else /tmp.
std::filesystem::path temp_root();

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
