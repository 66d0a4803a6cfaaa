// Voice-activity commands: the interface reads the speech intervals of one indexed media file of a
// workspace, as plain pairs of seconds or as the intervals that carry a recognised emotion.
//
// Both resolve the workspace in the registry, its database, and the indexed media file named by
// its workspace-relative path; a file that is not indexed gives an empty list. Reading the ranges
// restores them from the newest transcription when the table has none yet.
//
// Thread-safety: no state; each call opens and closes its own connections.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "records/fields.hpp"
#include "support/result.hpp"

namespace tamrix::workspace {

struct WorkspaceEmotionClip {
  std::int32_t id = 0;
  double start_time = 0;  // seconds
  double end_time = 0;
  std::string emotion;  // the stored label, trimmed
  double confidence = 0;
  std::optional<double> valence;
  std::optional<double> arousal;
  std::optional<double> dominance;
};

// [start, end] in seconds of the media file, in range order.
Result<std::vector<std::pair<double, double>>> get_workspace_media_vad_ranges(std::int32_t workspace_id,
                                                                              const std::string& relative_path);
// The ranges whose emotion has a canonical label and whose confidence lies within 0..1.
Result<std::vector<WorkspaceEmotionClip>> list_workspace_emotion_clips(std::int32_t workspace_id,
                                                                       const std::string& relative_path);

}  // namespace tamrix::workspace

template <>
struct tamrix::records::Fields<tamrix::workspace::WorkspaceEmotionClip> {
  using T = tamrix::workspace::WorkspaceEmotionClip;
  static constexpr std::string_view name = "WorkspaceEmotionClip";
  static constexpr std::string_view location = TAMRIX_DECLARED_AT("src/workspace/vad_commands.hpp");
  static constexpr auto list = std::tuple{
      field("id", &T::id),           field("startTime", &T::start_time),  field("endTime", &T::end_time),
      field("emotion", &T::emotion), field("confidence", &T::confidence), field("valence", &T::valence),
      field("arousal", &T::arousal), field("dominance", &T::dominance),
  };
};
