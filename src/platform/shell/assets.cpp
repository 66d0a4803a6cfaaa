/*
 * Finds embedded files by path in a table of brotli-compressed entries and unpacks them on
 * request, keeping no unpacked copy between calls. Lookup and decompression both report failure as
 * an empty optional. Separately, it derives MIME types from file name extensions, with a stricter
 * variant that lets through only media types.
 */
#include "platform/shell/assets.hpp"

#include <brotli/decode.h>

#include "support/text.hpp"

namespace tamrix::shell {

const EmbeddedAsset* AssetTable::find(std::string_view path) const {
  // Entries match only by a path with a leading slash, so "index.html" and "/index.html" both look
  // for "/index.html".
  std::string key = path.starts_with("/") ? std::string(path) : "/" + std::string(path);
  for (const auto& e : entries_)
    if (e.path == key) return &e;
  return nullptr;
}

bool AssetTable::contains(std::string_view path) const { return find(path) != nullptr; }

// Empty both for an unknown path and for data that fails to decode, so contains() can be true
// where this gives nothing.
std::optional<std::string> AssetTable::get(std::string_view path) const {
  const auto* e = find(path);
  if (!e) return std::nullopt;
  return brotli_decompress(std::string_view(reinterpret_cast<const char*>(e->data), e->size), e->original_size);
}

// The views own no text; the storage behind the entries' paths must outlive them.
std::vector<std::string_view> AssetTable::paths() const {
  std::vector<std::string_view> out;
  for (const auto& e : entries_) out.push_back(e.path);
  return out;
}

std::optional<std::string> brotli_decompress(std::string_view compressed, std::size_t expected_size) {
  std::string out(expected_size, '\0');
  std::size_t out_size = expected_size;
  if (expected_size == 0) {
    // An empty file still has a one-byte stream; decode into a scratch byte.
    char scratch = 0;
    std::size_t n = 1;
    if (BrotliDecoderDecompress(compressed.size(), reinterpret_cast<const uint8_t*>(compressed.data()), &n,
                                reinterpret_cast<uint8_t*>(&scratch)) != BROTLI_DECODER_RESULT_SUCCESS)
      return std::nullopt;
    return std::string();
  }
  // out_size goes in as the buffer's capacity and comes back as the bytes written. A longer stream
  // fails for lack of room; a shorter one, say 8 bytes where 10 are expected, is caught by the
  // comparison.
  if (BrotliDecoderDecompress(compressed.size(), reinterpret_cast<const uint8_t*>(compressed.data()), &out_size,
                              reinterpret_cast<uint8_t*>(out.data())) != BROTLI_DECODER_RESULT_SUCCESS ||
      out_size != expected_size)
    return std::nullopt;
  return out;
}

std::string mime_type_for(std::string_view path) {
  auto dot = path.rfind('.');
  // "clip.MP4" gives "mp4". The last dot may sit in a directory name: "/v1.2/readme" gives
  // "2/readme", which matches nothing and takes the default.
  std::string ext = dot == std::string_view::npos ? "" : text::ascii_lower(path.substr(dot + 1));
  if (ext == "html" || ext == "htm") return "text/html";
  if (ext == "js" || ext == "mjs") return "application/javascript";
  if (ext == "css") return "text/css";
  if (ext == "json") return "application/json";
  if (ext == "svg") return "image/svg+xml";
  if (ext == "png") return "image/png";
  if (ext == "webp") return "image/webp";
  if (ext == "jpg" || ext == "jpeg") return "image/jpeg";
  if (ext == "gif") return "image/gif";
  if (ext == "ico") return "image/x-icon";
  if (ext == "woff2") return "font/woff2";
  if (ext == "wasm") return "application/wasm";
  if (ext == "mp4" || ext == "m4v") return "video/mp4";
  if (ext == "mov") return "video/quicktime";
  if (ext == "webm") return "video/webm";
  if (ext == "mkv") return "video/x-matroska";
  if (ext == "mp3") return "audio/mpeg";
  if (ext == "wav") return "audio/wav";
  if (ext == "m4a" || ext == "aac") return "audio/aac";
  if (ext == "flac") return "audio/flac";
  if (ext == "ogg") return "audio/ogg";
  if (ext == "txt" || ext == "srt" || ext == "vtt") return "text/plain";
  return "application/octet-stream";
}

std::string local_file_type_for(std::string_view path) {
  const std::string type = mime_type_for(path);
  // SVG is left out because it can carry script: "logo.svg" becomes a plain byte stream, while
  // "photo.png" stays image/png.
  const bool shown = type.starts_with("video/") || type.starts_with("audio/") ||
                     (type.starts_with("image/") && type != "image/svg+xml");
  return shown ? type : "application/octet-stream";
}

}  // namespace tamrix::shell
