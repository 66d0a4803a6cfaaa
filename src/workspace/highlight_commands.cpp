/*
 * Turns a workspace id into an open connection on that workspace's own database and hands the work
 * to the highlight store. The id is looked up in the app database for the local path, the path
 * gives the database file, and requests about one video also resolve its relative path to a media
 * file id. A failed step returns early with its error, so the store's queries run only after the
 * lookups have succeeded.
 */
#include "workspace/highlight_commands.hpp"

#include <limits>
#include <optional>

#include "db/database_files.hpp"
#include "i18n/messages.hpp"
#include "workspace/highlights.hpp"
#include "workspace/media_files.hpp"
#include "workspace/workspace_paths.hpp"
#include "workspace/workspace_store.hpp"

namespace tamrix::workspace {
namespace {

Result<db::Connection> open_workspace_highlights(std::int32_t workspace_id) {
  auto workspace = load_workspace_by_id(db::app_database_path(), workspace_id);
  if (!workspace) return failure(std::move(workspace.error()));
  auto database = resolve_workspace_database_path(workspace->local_path);
  if (!database) return failure(std::move(database.error()));
  return open_highlights_database(*database);
}

// Keeps the id together with the connection it was read from, since the id has meaning only in
// that database.
struct IndexedVideo {
  db::Connection conn;
  std::int64_t video_id = 0;
};

Result<IndexedVideo> open_indexed_video(std::int32_t workspace_id, const std::string& relative_path) {
  auto conn = open_workspace_highlights(workspace_id);
  if (!conn) return failure(std::move(conn.error()));
  auto asset = load_indexed_media_asset(*conn, workspace_id, relative_path);
  if (!asset) return failure(std::move(asset.error()));
  // The lookup itself worked but matched no row, which is a separate case from the database error
  // above.
  if (!*asset) return failure(i18n::lookup_message("rust.video_shots.error.media_not_indexed"));
  return IndexedVideo{std::move(*conn), (*asset)->media_file_id};
}

}  // namespace

Result<std::vector<WorkspaceVideoHighlight>> list_workspace_video_highlights(std::int32_t workspace_id,
                                                                             const std::string& relative_path) {
  auto video = open_indexed_video(workspace_id, relative_path);
  if (!video) return failure(std::move(video.error()));
  return load_video_highlights(video->conn, video->video_id);
}

Result<std::vector<WorkspaceHighlightFile>> list_workspace_highlight_files(std::int32_t workspace_id) {
  auto conn = open_workspace_highlights(workspace_id);
  if (!conn) return failure(std::move(conn.error()));
  return load_workspace_highlight_files(*conn, workspace_id);
}

Result<std::int32_t> delete_workspace_video_highlights(std::int32_t workspace_id, const std::string& relative_path,
                                                       const std::vector<std::int32_t>& highlight_ids) {
  auto video = open_indexed_video(workspace_id, relative_path);
  if (!video) return failure(std::move(video.error()));
  // The store takes 64-bit ids, so the 32-bit ones are widened, which loses nothing.
  const std::vector<std::int64_t> ids(highlight_ids.begin(), highlight_ids.end());
  auto deleted = delete_video_highlights(video->conn, video->video_id, ids);
  if (!deleted) return failure(std::move(deleted.error()));
  // The check comes before the cast, which would otherwise change a count above 2147483647.
  if (*deleted > std::numeric_limits<std::int32_t>::max()) return failure(std::string(INT_CONVERSION_ERROR));
  return static_cast<std::int32_t>(*deleted);
}

}  // namespace tamrix::workspace
