/*
 * Lists and searches the shots of an indexed media file, sets or clears their highlight marks, and
 * embeds text for the search and for other callers. The workspace functions first resolve the
 * relative path to a media file id and open the vector database only once they need it. A search
 * checks its request, embeds the query, looks up shots by that vector and cleans the rows before
 * returning them. Embedding shares one process-wide model session behind a mutex, so concurrent
 * calls take turns.
 */
#include "analysis/shot_queries.hpp"

#include <algorithm>
#include <limits>
#include <mutex>
#include <optional>

#include "analysis/shot_understanding.hpp"
#include "analysis/subtitle_embedding.hpp"
#include "analysis/video_vectorization.hpp"
#include "i18n/messages.hpp"
#include "media/indexing_settings.hpp"
#include "settings/app_paths.hpp"
#include "settings/model_paths.hpp"
#include "speakers/native_image.hpp"
#include "support/text.hpp"
#include "workspace/media_files.hpp"
#include "workspace/workspace_databases.hpp"

namespace tamrix::analysis {

namespace {

// The two paths tell which files `model` was loaded from and mean something only while it holds a
// value.
struct WemmTextSession {
  std::filesystem::path model_path;
  std::filesystem::path projector_path;
  std::optional<speakers::WemmModel> model;
};

// Guards `session`; held through loading and embedding, because another call could otherwise
// replace the model while it is in use.
std::mutex session_mutex;
WemmTextSession session;

std::unexpected<std::string> asr_error(const std::string& error) {
  return failure(i18n::tr("rust.index.error.asr_vectorization_failed", {{"error", error}}));
}

// Returns nothing instead of wrapping: 2147483648 has no 32-bit signed form.
std::optional<std::int32_t> narrow(std::int64_t v) {
  if (v < std::numeric_limits<std::int32_t>::min() || v > std::numeric_limits<std::int32_t>::max()) return std::nullopt;
  return static_cast<std::int32_t>(v);
}

// The indexed media file's id, nothing when the file is not indexed, or the lookup's failure.
struct IndexedVideo {
  // Handed back with the id so that the caller opens the vector database from the same object.
  workspace::WorkspaceDatabases databases;
  std::optional<std::int64_t> video_id;
};

// A file that is not indexed is a success without an id, and the caller decides what that means:
// listing and searching return no rows, marking fails.
Result<IndexedVideo> indexed_video(std::int32_t workspace_id, const std::string& relative_path) {
  auto databases = workspace::WorkspaceDatabases::open(workspace_id);
  if (!databases) return failure(std::move(databases.error()));
  auto asset = workspace::load_indexed_media_asset(databases->main(), workspace_id, relative_path);
  if (!asset) return failure(std::move(asset.error()));
  std::optional<std::int64_t> id;
  if (*asset) id = (*asset)->media_file_id;
  return IndexedVideo{std::move(*databases), id};
}

std::vector<workspace::WorkspaceVideoShot> cleaned(std::vector<workspace::WorkspaceVideoShot> shots) {
  for (auto& shot : shots) clean_listed_shot(shot);
  return shots;
}

// The index lookup comes before the test for empty ids, so a file that is not indexed is an error
// even when there is nothing to mark.
Result<std::int32_t> set_marks(std::int32_t workspace_id, const std::string& relative_path,
                               const std::vector<std::int32_t>& shot_ids, bool highlighted) {
  auto video = indexed_video(workspace_id, relative_path);
  if (!video) return failure(std::move(video.error()));
  if (!video->video_id) return failure(i18n::lookup_message("rust.video_shots.error.media_not_indexed"));
  // Nothing to mark: the vector database is neither opened nor created for it.
  if (shot_ids.empty()) return 0;
  auto vector = video->databases.vector();
  if (!vector) return failure(std::move(vector.error()));
  const std::vector<std::int64_t> wide(shot_ids.begin(), shot_ids.end());
  auto count = workspace::set_shots_highlighted(**vector, *video->video_id, wide, highlighted);
  if (!count) return failure(std::move(count.error()));
  // The count is reported as 32 bits; one that does not fit becomes an error rather than a wrong
  // number.
  const auto narrowed = narrow(static_cast<std::int64_t>(*count));
  if (!narrowed)
    return failure(workspace::persist_video_embeddings_error("out of range integral type conversion attempted"));
  return *narrowed;
}

}  // namespace

// Gives one vector per text, in the order of `texts`, or an error and no vectors at all. Blank
// texts and unresolved model files are refused before the lock is taken, so such calls neither
// wait for a running embedding nor disturb the loaded model.
Result<std::vector<std::vector<float>>> embed_transcript_texts(const std::string& image_model,
                                                               const std::vector<std::string>& texts) {
  for (const auto& t : texts)
    if (text::trim(t).empty()) return asr_error("embedding text cannot be empty");
  auto model_path = resolve_image_model_path(image_model);
  if (!model_path) return asr_error("WeMM model was not found: " + model_path.error().text);
  // The resolved path is tested, not the name the caller gave; the message shows the caller's
  // name.
  if (!is_wemm_model_name(*model_path)) return asr_error("unsupported embedding model: " + image_model);
  auto projector = find_wemm_projector(*model_path);
  if (!projector) return asr_error("WeMM projector was not found: " + projector.error().text);
  const std::lock_guard lock(session_mutex);
  // Both files must match: the same model with another projector is loaded afresh.
  const bool same = session.model && settings::path_components_equal(session.model_path, *model_path) &&
                    settings::path_components_equal(session.projector_path, *projector);
  if (!same) {
    // Loaded into a local first, so a failed load leaves the previous session usable. Until the
    // reset below, the old and the new model exist side by side.
    auto loaded = speakers::load_wemm_model(*model_path, *projector, text_model_threads());
    if (!loaded)
      return asr_error("failed to load WeMM model: " + speakers::native_embedding_error_text(loaded.error()));
    session.model.reset();
    session.model.emplace(std::move(*loaded));
    // Recorded only once the new model is in place, so the paths keep describing what is loaded.
    session.model_path = *model_path;
    session.projector_path = *projector;
  }
  std::vector<std::vector<float>> out;
  for (const auto& t : texts) {
    // The text goes in as given; trimming above only served the blank test.
    auto vector = speakers::wemm_embed_text(*session.model, t);
    if (!vector) return asr_error("failed to embed text: " + speakers::native_embedding_error_text(vector.error()));
    out.push_back(std::move(*vector));
  }
  return out;
}

// Taking the front is valid because one text gives exactly one vector on success.
Result<std::vector<float>> embed_transcript_text(const std::string& image_model, const std::string& text) {
  auto vectors = embed_transcript_texts(image_model, {text});
  if (!vectors) return failure(std::move(vectors.error()));
  return std::move(vectors->front());
}

// The first failing check decides the message: id, then query, then limit, which may be anything
// from 1 to `SHOT_SEARCH_MAX_LIMIT` inclusive.
Status check_shot_search_request(std::int64_t video_id, const std::string& query, std::uint32_t limit) {
  if (video_id < 1) return failure(i18n::lookup_message("rust.search.shot.error.invalid_video_id"));
  if (text::trim(query).empty()) return failure(i18n::lookup_message("rust.search.shot.error.empty_query"));
  if (limit < 1 || limit > SHOT_SEARCH_MAX_LIMIT)
    return failure(i18n::tr("rust.search.shot.error.invalid_limit", {{"max", std::to_string(SHOT_SEARCH_MAX_LIMIT)}}));
  return {};
}

// The inner error already carries its own translated wording and is placed inside the search
// message.
Result<std::vector<float>> embed_shot_search_query(const std::string& image_model, const std::string& query) {
  auto vector = embed_transcript_text(image_model, query);
  if (!vector) return failure(i18n::tr("rust.search.shot.error.embedding_failed", {{"error", vector.error()}}));
  return vector;
}

// Changes the row in place and touches only the recognised text; rows from listing and searching
// both pass through here.
void clean_listed_shot(workspace::WorkspaceVideoShot& shot) {
  shot.ocr_text = clean_optional_understanding_text(shot.ocr_text);
}

Result<std::vector<workspace::WorkspaceVideoShot>> list_workspace_video_shots(std::int32_t workspace_id,
                                                                              const std::string& relative_path) {
  auto video = indexed_video(workspace_id, relative_path);
  if (!video) return failure(std::move(video.error()));
  // Answered before the vector database is opened.
  if (!video->video_id) return std::vector<workspace::WorkspaceVideoShot>{};
  auto vector = video->databases.vector();
  if (!vector) return failure(std::move(vector.error()));
  auto rows = workspace::list_video_shots(**vector, *video->video_id);
  if (!rows) return failure(std::move(rows.error()));
  return cleaned(std::move(*rows));
}

Result<std::vector<workspace::WorkspaceVideoShot>> search_workspace_video_shots(std::int32_t workspace_id,
                                                                                const std::string& relative_path,
                                                                                const std::string& query) {
  media::local_model_directory(settings::AppPaths::from_environment());
  auto video = indexed_video(workspace_id, relative_path);
  if (!video) return failure(std::move(video.error()));
  if (!video->video_id) return std::vector<workspace::WorkspaceVideoShot>{};
  // Runs after the index lookup, so a blank query on a file that is not indexed gives an empty
  // result, not an error.
  if (auto ok = check_shot_search_request(*video->video_id, query, SHOT_SEARCH_LIMIT); !ok)
    return failure(std::move(ok.error()));
  // Embedded before the vector database is opened, so a model failure ends the search without
  // touching it. The query is trimmed here because the embedding uses the text as it stands.
  auto vector = embed_shot_search_query(std::string(DEFAULT_VIDEO_EMBEDDING_MODEL), std::string(text::trim(query)));
  if (!vector) return failure(std::move(vector.error()));
  // Gives a failed opening and a failed query the same search wording.
  const auto database_failed = [](const std::string& error) {
    return failure(i18n::tr("rust.search.shot.error.database_failed", {{"error", error}}));
  };
  auto conn = video->databases.vector();
  if (!conn) return database_failed(conn.error());
  auto rows =
      workspace::search_video_shots(**conn, *video->video_id, *vector, SHOT_SEARCH_MAX_DISTANCE, SHOT_SEARCH_LIMIT);
  if (!rows) return database_failed(rows.error());
  return cleaned(std::move(*rows));
}

// Returns the count reported by the database call, or 0 for an empty list of ids.
Result<std::int32_t> mark_workspace_video_shots_highlighted(std::int32_t workspace_id, const std::string& relative_path,
                                                            const std::vector<std::int32_t>& shot_ids) {
  return set_marks(workspace_id, relative_path, shot_ids, true);
}

// Takes the same path as marking, so the same checks and errors apply.
Result<std::int32_t> unmark_workspace_video_shots_highlighted(std::int32_t workspace_id,
                                                              const std::string& relative_path,
                                                              const std::vector<std::int32_t>& shot_ids) {
  return set_marks(workspace_id, relative_path, shot_ids, false);
}

}  // namespace tamrix::analysis
