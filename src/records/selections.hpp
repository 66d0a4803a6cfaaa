// Selections that pick which of several candidates the program takes: real video adapters, the first
// resource path that exists, the files still to index, speaker samples, the kept model suppliers and
// the category listing's lists and thumbnail. Each is one ordered pass that keeps the input's order.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "support/result.hpp"

namespace tamrix::records {

// One video controller of the adapter query's answer.
struct WindowsVideoAdapter {
  std::string name;           // trimmed, never empty
  std::string pnp_device_id;  // trimmed, empty when none is reported
  std::uint64_t adapter_ram = 0;  // bytes, 0 when unreadable
  std::size_t index = 0;      // position in the answer, counting elements that gave no entry
  bool operator==(const WindowsVideoAdapter&) const = default;
};

// One element of the answer: nothing unless it is an object with a non-blank text `Name`.
// `AdapterRAM` is a non-negative integer or a text of decimal digits with an optional leading "+".
std::optional<WindowsVideoAdapter> video_adapter_from_json(std::size_t index, const nlohmann::json& value);

// Drops software devices: a device identifier starting with "ROOT\" or a name containing
// "MICROSOFT BASIC RENDER" (both compared with ASCII letters upper-cased).
std::vector<WindowsVideoAdapter> keep_hardware_adapters(std::vector<WindowsVideoAdapter> adapters);

// The first candidate whose metadata can be read (file or folder); later candidates are not examined.
std::optional<std::filesystem::path> first_existing_path(std::span<const std::filesystem::path> candidates);

// The candidates still to index, in order. With `videos_only`, non-videos are dropped before their
// relative path is derived; a file whose relative path is already indexed (exact comparison) is
// dropped; a file whose relative path cannot be derived is kept. The media-type test and the
// derivation belong to media indexing and are passed in.
template <class IsVideo, class DeriveRelativePath>
std::vector<std::filesystem::path> files_to_index(std::vector<std::filesystem::path> candidates, bool videos_only,
                                                  const std::filesystem::path& root,
                                                  const std::set<std::string, std::less<>>& indexed,
                                                  IsVideo&& is_video_path, DeriveRelativePath&& derive_relative_path) {
  std::vector<std::filesystem::path> out;
  for (auto& file : candidates) {
    if (videos_only && !is_video_path(file)) continue;
    Result<std::string> relative = derive_relative_path(root, file);
    if (relative && indexed.contains(*relative)) continue;
    out.push_back(std::move(file));
  }
  return out;
}

struct RegisteredSpeakerEntry {
  std::string name;
  std::optional<std::filesystem::path> sample_path;
  std::string model;
  bool operator==(const RegisteredSpeakerEntry&) const = default;
};

// One entry per name, in order; the sample path (from the speaker library's naming rule, passed in)
// only when that file's metadata can be read.
template <class SamplePath>
std::vector<RegisteredSpeakerEntry> speaker_sample_entries(const std::vector<std::string>& names,
                                                           const std::filesystem::path& sample_folder,
                                                           const std::string& model, SamplePath&& speaker_sample_path) {
  std::vector<RegisteredSpeakerEntry> out;
  out.reserve(names.size());
  for (const auto& name : names) {
    std::filesystem::path path = speaker_sample_path(sample_folder, name);
    std::error_code ec;
    const auto st = std::filesystem::status(path, ec);
    const bool readable = !ec && std::filesystem::exists(st);
    out.push_back({name, readable ? std::optional(std::move(path)) : std::nullopt, model});
  }
  return out;
}

// The relay's supplier identifier, dropped from the stored model suppliers.
inline constexpr std::string_view relay_supplier_id = "norva";

// Drops the entries whose `supplier_id` is exactly the relay's identifier, keeping the others' order.
template <class Supplier>
std::vector<Supplier> drop_relay_supplier(std::vector<Supplier> suppliers) {
  std::vector<Supplier> out;
  out.reserve(suppliers.size());
  for (auto& s : suppliers) {
    if (s.supplier_id != relay_supplier_id) out.push_back(std::move(s));
  }
  return out;
}

// Splits a comma-joined code list at every comma, dropping empty pieces; pieces keep their spaces.
std::vector<std::string> split_code_list(std::string_view joined);

// One row of the category listing query.
struct CategoryVideoRow {
  std::int32_t media_file_id = 0;
  std::string relative_path;
  std::string file_name;
  std::optional<double> file_size_bytes;
  std::optional<double> duration_ms;
  std::optional<std::string> content_type;
  std::string category_codes;  // comma-joined, empty when none
  std::string scene_codes;     // comma-joined, empty when none
};

// Carries every column of the row over into the interface record `Video` (which declares the members
// below); the thumbnail comes from the video's shots (first_shot_thumbnail) and is left to the caller.
template <class Video>
Video category_video_from_row(CategoryVideoRow row) {
  Video v{};
  v.media_file_id = row.media_file_id;
  v.relative_path = std::move(row.relative_path);
  v.file_name = std::move(row.file_name);
  v.file_size_bytes = row.file_size_bytes;
  v.duration_ms = row.duration_ms;
  v.content_type = std::move(row.content_type);
  v.categories = split_code_list(row.category_codes);
  v.scenes = split_code_list(row.scene_codes);
  return v;
}

// The thumbnail of the first shot (in the given order) that has one.
template <class Shot>
std::optional<std::string> first_shot_thumbnail(std::span<const Shot> shots) {
  for (const auto& shot : shots) {
    if (shot.thumbnail_path) return shot.thumbnail_path;
  }
  return std::nullopt;
}

}  // namespace tamrix::records
