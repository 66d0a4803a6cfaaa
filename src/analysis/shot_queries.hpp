// The shot commands' bodies: a video's shots for the interface, their highlight marks, and the shot
// search, which embeds the query with the text tower of the image model that embedded the keyframes
// (the WeMM text session below) and ranks the shots by their nearest keyframe.
//
// The WeMM text session is one process-wide slot behind a lock: the model stays loaded between
// searches and is replaced only when another model or projector is asked for.
//
// Thread-safety: the commands open their own connections; the session lock serialises text embedding.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "support/result.hpp"
#include "workspace/video_shots.hpp"

namespace tamrix::analysis {

inline constexpr std::uint32_t SHOT_SEARCH_LIMIT = 50;
inline constexpr std::uint32_t SHOT_SEARCH_MAX_LIMIT = 200;
inline constexpr float SHOT_SEARCH_MAX_DISTANCE = 0.6F;

// One vector per text of the WeMM model named `image_model` (no prefix). Failures:
// "rust.index.error.asr_vectorization_failed" {error}.
Result<std::vector<std::vector<float>>> embed_transcript_texts(const std::string& image_model,
                                                               const std::vector<std::string>& texts);
Result<std::vector<float>> embed_transcript_text(const std::string& image_model, const std::string& text);

Status check_shot_search_request(std::int64_t video_id, const std::string& query, std::uint32_t limit);
// Failure: "rust.search.shot.error.embedding_failed" {error}.
Result<std::vector<float>> embed_shot_search_query(const std::string& image_model, const std::string& query);

// A listed shot as the interface shows it: its OCR text cleaned.
void clean_listed_shot(workspace::WorkspaceVideoShot& shot);

// An empty list for a file that is not indexed.
Result<std::vector<workspace::WorkspaceVideoShot>> list_workspace_video_shots(std::int32_t workspace_id,
                                                                              const std::string& relative_path);
Result<std::vector<workspace::WorkspaceVideoShot>> search_workspace_video_shots(std::int32_t workspace_id,
                                                                                const std::string& relative_path,
                                                                                const std::string& query);
// The number of distinct shots set. Failure for a file that is not indexed:
// "rust.video_shots.error.media_not_indexed".
Result<std::int32_t> mark_workspace_video_shots_highlighted(std::int32_t workspace_id, const std::string& relative_path,
                                                            const std::vector<std::int32_t>& shot_ids);
Result<std::int32_t> unmark_workspace_video_shots_highlighted(std::int32_t workspace_id,
                                                              const std::string& relative_path,
                                                              const std::vector<std::int32_t>& shot_ids);

}  // namespace tamrix::analysis
