#include "media/classification.hpp"

#include <array>
#include <utility>
#include <vector>

#include "i18n/messages.hpp"
#include "support/text.hpp"

namespace tamrix::media {
namespace {

constexpr std::array<std::string_view, 10> VIDEO_EXTENSIONS = {"mp4", "mov", "mkv", "avi", "webm",
                                                               "m4v", "flv", "wmv", "mpg", "mpeg"};
constexpr std::array<std::string_view, 9> AUDIO_EXTENSIONS = {"mp3", "wav",  "m4a",  "aac", "flac",
                                                              "ogg", "opus", "aiff", "wma"};

struct MimeEntry {
  std::string_view media_type;
  std::string_view extension;
  std::string_view mime;
};
constexpr std::array<MimeEntry, 19> MIME_TABLE = {{
    {"video", "mp4", "video/mp4"},        {"video", "m4v", "video/mp4"},       {"video", "mov", "video/quicktime"},
    {"video", "mkv", "video/x-matroska"}, {"video", "avi", "video/x-msvideo"}, {"video", "webm", "video/webm"},
    {"video", "flv", "video/x-flv"},      {"video", "wmv", "video/x-ms-wmv"},  {"video", "mpg", "video/mpeg"},
    {"video", "mpeg", "video/mpeg"},      {"audio", "mp3", "audio/mpeg"},      {"audio", "wav", "audio/wav"},
    {"audio", "m4a", "audio/aac"},        {"audio", "aac", "audio/aac"},       {"audio", "flac", "audio/flac"},
    {"audio", "ogg", "audio/ogg"},        {"audio", "opus", "audio/ogg"},      {"audio", "aiff", "audio/aiff"},
    {"audio", "wma", "audio/x-ms-wma"},
}};

// The components that take part in a comparison: "/" separates, empty and "." components vanish.
// Each component keeps the offset just past its end, so the rest of the text can be cut off.
std::vector<std::pair<std::string_view, std::size_t>> components(std::string_view p) {
  std::vector<std::pair<std::string_view, std::size_t>> out;
  if (p.starts_with('/')) out.emplace_back("/", 1);
  std::size_t i = 0;
  while (i < p.size()) {
    while (i < p.size() && p[i] == '/') ++i;
    const std::size_t start = i;
    while (i < p.size() && p[i] != '/') ++i;
    const std::string_view c = p.substr(start, i - start);
    if (!c.empty() && c != ".") out.emplace_back(c, i);
  }
  return out;
}

}  // namespace

std::optional<std::string> lowercase_extension(const std::filesystem::path& path) {
  const std::string name = path.filename().native();
  const auto dot = name.rfind('.');
  if (dot == std::string::npos || dot == 0 || name == "..") return std::nullopt;
  return text::to_lower(text::to_valid_utf8(std::string_view(name).substr(dot + 1)));
}

std::optional<std::string_view> media_type_from_extension(std::optional<std::string_view> extension) {
  if (!extension) return std::nullopt;
  for (std::string_view e : VIDEO_EXTENSIONS) {
    if (*extension == e) return MEDIA_TYPE_VIDEO;
  }
  for (std::string_view e : AUDIO_EXTENSIONS) {
    if (*extension == e) return MEDIA_TYPE_AUDIO;
  }
  return std::nullopt;
}

bool is_video_path(const std::filesystem::path& path) {
  const auto ext = lowercase_extension(path);
  return media_type_from_extension(ext ? std::optional<std::string_view>(*ext) : std::nullopt) == MEDIA_TYPE_VIDEO;
}

std::optional<std::string_view> mime_type_for(std::string_view media_type, std::optional<std::string_view> extension) {
  if (!extension) return std::nullopt;
  for (const MimeEntry& m : MIME_TABLE) {
    if (m.media_type == media_type && m.extension == *extension) return m.mime;
  }
  return std::nullopt;
}

std::optional<std::string> relative_path_below(const std::filesystem::path& root, const std::filesystem::path& media) {
  const std::string_view media_text = media.native();
  const auto root_parts = components(root.native());
  const auto media_parts = components(media_text);
  if (root_parts.size() > media_parts.size()) return std::nullopt;
  for (std::size_t i = 0; i < root_parts.size(); ++i) {
    if (root_parts[i].first != media_parts[i].first) return std::nullopt;
  }
  std::size_t rest = root_parts.empty() ? 0 : media_parts[root_parts.size() - 1].second;
  std::string_view tail = media_text.substr(rest);
  // Separators and "." components left at the front belong to no remaining component.
  while (tail.starts_with('/') || tail == "." || tail.starts_with("./")) tail.remove_prefix(1);
  return text::to_valid_utf8(tail);
}

Result<std::string> derive_relative_path(const std::filesystem::path& root, const std::filesystem::path& media) {
  if (auto rel = relative_path_below(root, media)) return std::move(*rel);
  return failure(i18n::tr("rust.index.error.derive_relative_path_failed",
                          {{"path", text::to_valid_utf8(media.native())}, {"error", "prefix not found"}}));
}

std::optional<std::filesystem::path> file_stem(const std::filesystem::path& path) {
  const std::string name = path.filename().native();
  if (name.empty() || name == "." || name == "..") return std::nullopt;
  const auto dot = name.rfind('.');
  if (dot == std::string::npos || dot == 0) return std::filesystem::path(name);
  return std::filesystem::path(name.substr(0, dot));
}

std::string sanitize_file_stem(std::string_view stem) {
  std::string out;
  std::size_t pos = 0;
  while (pos < stem.size()) {
    const char c = stem[pos];
    const bool keep = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-';
    if (keep) {
      out.push_back(c);
      ++pos;
    } else {
      (void)text::decode_scalar(stem, pos);
      out.push_back('_');
    }
  }
  return out.empty() ? std::string("media") : out;
}

}  // namespace tamrix::media
