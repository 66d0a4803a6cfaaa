// Interface records of the per-video views of a workspace: category videos and sound events, each
// read from its table family's store.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "records/fields.hpp"

namespace tamrix::workspace {

struct WorkspaceCategoryVideo {
  // Narrower than the 64-bit row ids the media_files functions take, so an id above 2147483647
  // does not fit here.
  std::int32_t media_file_id = 0;
  std::string relative_path;
  std::string file_name;
  std::optional<std::string> thumbnail_path;
  // A double instead of the 64-bit integer MediaFileUpsert holds; whole byte counts stay exact up
  // to 2^53 (9007199254740992). Nothing means the size is absent, which differs from 0.
  std::optional<double> file_size_bytes;
  std::optional<double> duration_ms;
  std::optional<std::string> content_type;
  std::vector<std::string> categories;
  std::vector<std::string> scenes;
  bool operator==(const WorkspaceCategoryVideo&) const = default;
};

// One sound event of a video. The defaulted comparison compares the times and the confidence as
// exact doubles, so 0.1 + 0.2 and 0.3 make two events unequal.
struct WorkspaceSoundEvent {
  std::int32_t id = 0;
  double start_time = 0;
  double end_time = 0;
  std::string event_id;
  std::int32_t event_index = 0;
  std::string label;
  double confidence = 0;
  bool operator==(const WorkspaceSoundEvent&) const = default;
};

}  // namespace tamrix::workspace

// Field tables, in the order of each record's keys.

template <>
struct tamrix::records::Fields<tamrix::workspace::WorkspaceCategoryVideo> {
  using T = tamrix::workspace::WorkspaceCategoryVideo;
  static constexpr std::string_view name = "WorkspaceCategoryVideo";
  static constexpr std::string_view location = TAMRIX_DECLARED_AT("src/workspace/media_views.hpp");
  // Each entry ties an interface key to the member behind it. A member can be renamed without
  // changing the key, but a member added to the struct stays out of this table until it gets an
  // entry too.
  static constexpr auto list = std::tuple{
      field("mediaFileId", &T::media_file_id),
      field("relativePath", &T::relative_path),
      field("fileName", &T::file_name),
      field("thumbnailPath", &T::thumbnail_path),
      field("fileSizeBytes", &T::file_size_bytes),
      field("durationMs", &T::duration_ms),
      field("contentType", &T::content_type),
      field("categories", &T::categories),
      field("scenes", &T::scenes),
  };
};

template <>
struct tamrix::records::Fields<tamrix::workspace::WorkspaceSoundEvent> {
  using T = tamrix::workspace::WorkspaceSoundEvent;
  static constexpr std::string_view name = "WorkspaceSoundEvent";
  static constexpr std::string_view location = TAMRIX_DECLARED_AT("src/workspace/media_views.hpp");
  // The keys differ from the member names in case style (start_time is "startTime"), so both sides
  // have to be kept in step by hand.
  static constexpr auto list = std::tuple{
      field("id", &T::id),
      field("startTime", &T::start_time),
      field("endTime", &T::end_time),
      field("eventId", &T::event_id),
      field("eventIndex", &T::event_index),
      field("label", &T::label),
      field("confidence", &T::confidence),
  };
};
