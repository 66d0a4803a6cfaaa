/*
 * Sorts file names into video, audio or neither by their last extension alone, without opening the
 * file. Both path checks lower-case the extension first and then look it up in the two lists.
 */
#include "files/media_kind.hpp"

#include <algorithm>
#include <array>

#include "support/fs.hpp"
#include "support/text.hpp"

namespace tamrix::files {
namespace {

// Entries must be lower case and without the dot, because the lookup compares them exactly.
constexpr std::array<std::string_view, 10> kVideoExtensions = {"mp4", "mov", "mkv", "avi", "webm",
                                                                "m4v", "flv", "wmv", "mpg", "mpeg"};
constexpr std::array<std::string_view, 9> kAudioExtensions = {"mp3", "wav",  "m4a",  "aac", "flac",
                                                               "ogg", "opus", "aiff", "wma"};

bool contains(auto const& list, std::string_view value) {
  return std::find(list.begin(), list.end(), value) != list.end();
}

}  // namespace

std::optional<std::string> lowercase_extension(std::string_view file_name) {
  const auto dot = file_name.rfind('.');
  // A dot at position 0 marks a hidden file, not an extension; "Clip.old.MOV" gives "mov".
  if (dot == std::string_view::npos || dot == 0) return std::nullopt;
  return text::to_lower(file_name.substr(dot + 1));
}

std::optional<std::string_view> media_type_from_extension(std::optional<std::string_view> extension) {
  if (!extension) return std::nullopt;
  if (contains(kVideoExtensions, *extension)) return "video";
  if (contains(kAudioExtensions, *extension)) return "audio";
  return std::nullopt;
}

bool is_video_path(const std::filesystem::path& path) {
  const auto ext = lowercase_extension(fs::path_text(path.filename()));
  // An absent type never equals "video", so a name without an extension is simply not a video.
  return media_type_from_extension(ext) == std::optional<std::string_view>("video");
}

bool is_media_path(std::string_view file_name) {
  return media_type_from_extension(lowercase_extension(file_name)).has_value();
}

}  // namespace tamrix::files
