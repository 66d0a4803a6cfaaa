#include "workspace/vad_commands.hpp"

#include <cmath>

#include "db/row_values.hpp"
#include "support/text.hpp"
#include "workspace/emotion_labels.hpp"
#include "workspace/media_files.hpp"
#include "workspace/vads.hpp"
#include "workspace/workspace_databases.hpp"

namespace tamrix::workspace {
namespace {

struct ResolvedMedia {
  WorkspaceDatabases databases;
  std::int64_t video_id;
};

// Nothing when the file has no indexed row.
Result<std::optional<ResolvedMedia>> resolve_indexed_media(std::int32_t workspace_id,
                                                           const std::string& relative_path) {
  auto databases = WorkspaceDatabases::open(workspace_id);
  if (!databases) return failure(std::move(databases.error()));
  auto asset = load_indexed_media_asset(databases->main(), workspace_id, relative_path);
  if (!asset) return failure(std::move(asset.error()));
  if (!*asset) return std::optional<ResolvedMedia>{};
  const std::int64_t video_id = (*asset)->media_file_id;
  return std::optional<ResolvedMedia>{ResolvedMedia{std::move(*databases), video_id}};
}

}  // namespace

Result<std::vector<std::pair<double, double>>> get_workspace_media_vad_ranges(std::int32_t workspace_id,
                                                                              const std::string& relative_path) {
  std::vector<std::pair<double, double>> ranges;
  auto media = resolve_indexed_media(workspace_id, relative_path);
  if (!media) return failure(std::move(media.error()));
  if (!*media) return ranges;
  auto rows = workspace::load_or_restore_video_vads((*media)->databases.main(), (*media)->video_id);
  if (!rows) return failure(std::move(rows.error()));
  ranges.reserve(rows->size());
  for (const workspace::VadWire& row : *rows) ranges.emplace_back(row.start_time, row.end_time);
  return ranges;
}

Result<std::vector<WorkspaceEmotionClip>> list_workspace_emotion_clips(std::int32_t workspace_id,
                                                                       const std::string& relative_path) {
  std::vector<WorkspaceEmotionClip> clips;
  auto media = resolve_indexed_media(workspace_id, relative_path);
  if (!media) return failure(std::move(media.error()));
  if (!*media) return clips;
  auto rows = workspace::load_video_vads((*media)->databases.main(), (*media)->video_id);
  if (!rows) return failure(std::move(rows.error()));
  for (const workspace::VadWire& row : *rows) {
    if (!row.emotion || !row.emotion_confidence) continue;
    const std::string_view emotion = text::trim(*row.emotion);
    if (!normalize_emotion_label(emotion)) continue;
    const double confidence = *row.emotion_confidence;
    if (!std::isfinite(confidence) || confidence < 0.0 || confidence > 1.0) continue;
    auto id = db::checked_int32(row.id, "vads.id");
    if (!id) return failure(std::move(id.error()));
    clips.push_back(
        {*id, row.start_time, row.end_time, std::string(emotion), confidence, row.valence, row.arousal, row.dominance});
  }
  return clips;
}

}  // namespace tamrix::workspace
