// Which files of a workspace are media, of which kind and MIME type, and how a media file's path
// relative to the workspace root is written.
//
// A file is "video" or "audio" by its lower-cased extension alone (the part of its name after the
// last ".", when that "." is not the name's first character); a file with any other extension is
// not media at all. The relative path — the path below the root with "/" between components — is a
// media file's identity inside its workspace: the media row's file_path, the "relative_path"
// metadata entry and the interface's relativePath all hold it, so a workspace folder that moves
// keeps its rows.
//
// Paths follow this platform's rules: only "/" separates, "." components are skipped, every other
// component is compared byte for byte. Pure functions; no file is touched; any thread.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "support/result.hpp"

namespace tamrix::media {

inline constexpr std::string_view MEDIA_TYPE_VIDEO = "video";
inline constexpr std::string_view MEDIA_TYPE_AUDIO = "audio";

// The name's extension converted lossily to text and lower-cased with full Unicode case mapping;
// nothing when the name has none ("take." has the empty extension).
std::optional<std::string> lowercase_extension(const std::filesystem::path& path);
// "video" or "audio" for an extension of the two lists, compared exactly (so lower case only).
std::optional<std::string_view> media_type_from_extension(std::optional<std::string_view> extension);
bool is_video_path(const std::filesystem::path& path);
std::optional<std::string_view> mime_type_for(std::string_view media_type, std::optional<std::string_view> extension);

// The media path below the root, "/"-separated, or nothing when the root's components are not the
// media path's leading components (a root "ws" is no prefix of a sibling "ws2"). The root itself
// gives the empty text.
std::optional<std::string> relative_path_below(const std::filesystem::path& root, const std::filesystem::path& media);
// relative_path_below, failing with rust.index.error.derive_relative_path_failed {path, error =
// "prefix not found"}.
Result<std::string> derive_relative_path(const std::filesystem::path& root, const std::filesystem::path& media);

// The name without its last extension ("a.b.mp3" -> "a.b"; ".mp4" stays whole); nothing for a path
// without a name.
std::optional<std::filesystem::path> file_stem(const std::filesystem::path& path);
// Every character other than an ASCII letter, digit or "-" becomes one "_"; an empty result is "media".
std::string sanitize_file_stem(std::string_view stem);

}  // namespace tamrix::media
