// Embedded interface assets: a constant table from request path ("/index.html") to the file's
// Brotli-compressed bytes, built into the executable by the asset packer. Files are decompressed
// when served. Read-only, so safe from any thread.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tamrix::shell {

struct EmbeddedAsset {
  std::string_view path;
  const unsigned char* data;  // Brotli stream
  std::size_t size;
  std::size_t original_size;
};

class AssetTable {
 public:
  AssetTable() = default;
  explicit AssetTable(std::span<const EmbeddedAsset> entries) : entries_(entries.begin(), entries.end()) {}

  // The decompressed bytes of `path`; a path without a leading "/" is looked up with one.
  std::optional<std::string> get(std::string_view path) const;
  bool contains(std::string_view path) const;
  std::vector<std::string_view> paths() const;
  std::size_t size() const { return entries_.size(); }

 private:
  const EmbeddedAsset* find(std::string_view path) const;
  std::vector<EmbeddedAsset> entries_;
};

// Content type by file extension ("text/html", "application/javascript", ...).
std::string mime_type_for(std::string_view path);

// The content type of a local file served to the pages: video, audio and raster images as what they
// are, everything else (scripts, pages, SVG, text) "application/octet-stream", which no page runs.
std::string local_file_type_for(std::string_view path);

// Brotli helpers (decompression is what serving needs; compression is what the packer needs).
std::optional<std::string> brotli_decompress(std::string_view compressed, std::size_t expected_size);

}  // namespace tamrix::shell
