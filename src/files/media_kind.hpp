// Which files the workspace tree and the watcher treat as media: the lower-cased extension of the
// file name against the ten video and nine audio extensions. Pure functions, any thread.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace tamrix::files {

// The text after the name's last ".", Unicode lower-cased; nothing when the name has no "." or
// only a leading one (".mp4" has none, "take." has the empty extension).
std::optional<std::string> lowercase_extension(std::string_view file_name);
// "video", "audio" or nothing.
std::optional<std::string_view> media_type_from_extension(std::optional<std::string_view> extension);
bool is_video_path(const std::filesystem::path& path);
bool is_media_path(std::string_view file_name);

}  // namespace tamrix::files
