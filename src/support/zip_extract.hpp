// Unpacking a zip archive into a folder, the one way every downloaded package (the GPU engine, the
// DaVinci Resolve plug-in) reaches the disk.
//
// Entries are unpacked in the archive's index order. Each name must stay inside the target folder
// as Windows reads it (slash and backslash both separate; no NUL, no drive or UNC prefix, no leading
// separator; ".." may step back only over names it has entered), and an entry whose Unix mode says
// symbolic link is refused, so nothing written can land outside the folder or point out of it. The
// declared uncompressed sizes are summed before each entry is written, so a size bound stops an
// oversized archive at the first entry that crosses it. Entry data is streamed to its file.
//
// Thread-safety: no shared state; the caller owns the target folder.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace tamrix::zip {

// ArchiveUnreadable: the archive cannot be opened. EntryUnreadable: an entry's header or data
// cannot be read. UnsafeName / SymbolicLink: the checks above. TooLarge: the declared sizes passed
// the bound. CreateFolder / WriteFile: the file system refused; `path` names the folder or file.
enum class ExtractFailure {
  ArchiveUnreadable,
  EntryUnreadable,
  UnsafeName,
  SymbolicLink,
  TooLarge,
  CreateFolder,
  WriteFile
};

struct ExtractError {
  ExtractFailure kind = ExtractFailure::ArchiveUnreadable;
  std::string message;
  std::filesystem::path path;
};

struct ExtractOptions {
  // Largest sum of the entries' declared uncompressed sizes; none: unbounded.
  std::optional<std::uint64_t> max_declared_bytes;
  // Gives each file the permission bits of its Unix mode (programs stay runnable).
  bool keep_unix_permissions = false;
};

using ExtractResult = std::expected<void, ExtractError>;

ExtractResult extract_zip_file(const std::filesystem::path& archive, const std::filesystem::path& into,
                               const ExtractOptions& options = {});
ExtractResult extract_zip_bytes(std::string_view archive, const std::filesystem::path& into,
                                const ExtractOptions& options = {});

// The entry name as a relative path with "." and ".." resolved, or nothing when it is not safe.
// An empty path means the target folder itself.
std::optional<std::filesystem::path> safe_entry_path(std::string_view name);

}  // namespace tamrix::zip
