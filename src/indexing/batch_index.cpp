#include "indexing/batch_index.hpp"

#include <algorithm>
#include <cstdint>
#include <map>
#include <set>
#include <system_error>

#include "db/database.hpp"
#include "i18n/messages.hpp"
#include "indexing/index_paths.hpp"
#include "indexing/index_run.hpp"
#include "media/classification.hpp"
#include "media/ffmpeg.hpp"
#include "media/metadata.hpp"
#include "settings/logging.hpp"
#include "workspace/media_files.hpp"
#include "workspace/workspace_paths.hpp"

namespace tamrix::indexing {
namespace {

constexpr std::string_view DISCOVERY_LOG_TARGET = "tamrix_lib::indexes_management::batch";

// One entry that cannot be read (a path past the system's limit, a folder that vanished or cannot be
// opened) is left out and reported with its path; the rest of the walk goes on.
void discover_into(const std::filesystem::path& folder, WorkspaceDiscovery& out) {
  std::error_code ec;
  std::filesystem::directory_iterator it(folder, ec);
  if (ec) {
    out.unreadable.push_back(
        {display_path(folder), i18n::tr("rust.index.error.read_workspace_directory_failed",
                                        {{"path", display_path(folder)}, {"error", ec.message()}})});
    return;
  }
  const auto entry_failed = [&](const std::filesystem::path& entry, const std::error_code& e) {
    out.unreadable.push_back({display_path(entry), i18n::tr("rust.index.error.read_workspace_entry_failed",
                                                            {{"path", display_path(folder)}, {"error", e.message()}})});
  };
  for (; it != std::filesystem::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    const std::filesystem::path& path = it->path();
    const std::string name = display_path(path.filename());
    if (!name.empty() && name.front() == '.') continue;
    // The entry itself, never what a link points at: directory links are not walked, and a link
    // that leads nowhere (dangling, looping, into a folder that cannot be searched) is a candidate
    // file like any other instead of a failure of the whole discovery.
    const auto status = it->symlink_status(ec);
    if (ec) {
      entry_failed(path, ec);
      ec.clear();
      continue;
    }
    if (std::filesystem::is_directory(status)) {
      discover_into(path, out);
      continue;
    }
    if (media::media_type_from_extension(media::lowercase_extension(path))) out.files.push_back(path);
  }
  // A listing that breaks off keeps what it read before.
  if (ec) entry_failed(folder, ec);
}

// The batch's view of one pending file.
struct PendingFile {
  std::filesystem::path path;
  std::string path_text;
  std::string media_type;
  std::int32_t weight = 0;
};

// A file whose size or modification time is no longer what its index read (another file copied
// over it under the same name) is indexed anew; one the index stored no stamp of is taken as it is.
bool replaced_since_index(const std::filesystem::path& path, const workspace::IndexedFileStamp& stamp) {
  auto status = media::read_media_file_status(path);
  if (!status) return false;
  if (stamp.size_bytes && *stamp.size_bytes != std::to_string(status->size_bytes)) return true;
  return stamp.modified_at && status->modified_at && *stamp.modified_at != std::to_string(*status->modified_at);
}

using StampsByPath = std::map<std::string, workspace::IndexedFileStamp, std::less<>>;

std::string stamps_failure(std::int32_t workspace_id, const std::string& error) {
  return "Failed to load indexed media paths for workspace " + std::to_string(workspace_id) + ": " + error;
}

// What the index read of each fully indexed file of the workspace, by relative path.
Result<StampsByPath> completed_index_stamps(db::Connection& conn, std::int32_t workspace_id) {
  auto stamps = workspace::list_indexed_file_stamps(conn, workspace_id, workspace::IndexedStatuses::Completed);
  if (!stamps) return failure(stamps_failure(workspace_id, stamps.error()));
  StampsByPath out;
  for (auto& stamp : *stamps) out.emplace(stamp.relative_path, std::move(stamp));
  return out;
}

}  // namespace

Result<WorkspaceDiscovery> discover_workspace_media_files(const std::filesystem::path& folder) {
  std::error_code ec;
  if (std::filesystem::directory_iterator probe(folder, ec); ec) {
    return failure(i18n::tr("rust.index.error.read_workspace_directory_failed",
                            {{"path", display_path(folder)}, {"error", ec.message()}}));
  }
  WorkspaceDiscovery out;
  discover_into(folder, out);
  for (const auto& entry : out.unreadable)
    log::warn(DISCOVERY_LOG_TARGET, "Left an unreadable workspace entry out of indexing",
              {{"path", entry.file_path}, {"error", entry.message}});
  // Paths compare component by component, each by its bytes.
  std::stable_sort(out.files.begin(), out.files.end());
  return out;
}

Result<bool> has_current_full_index(const workspace::WorkspaceRecord& workspace, const std::filesystem::path& root,
                                    const std::filesystem::path& workspace_database, std::string_view relative_path) {
  auto conn = db::connect_database(workspace_database, db::DatabaseKind::Workspace);
  if (!conn) return failure(stamps_failure(workspace.id, conn.error()));
  auto stamps = completed_index_stamps(*conn, workspace.id);
  if (!stamps) return failure(std::move(stamps.error()));
  const auto stamp = stamps->find(relative_path);
  return stamp != stamps->end() && !replaced_since_index(join_interface_path(root, relative_path), stamp->second);
}

Result<media::BatchIndexResult> index_workspace_media_batch(const WorkspaceBatchIndexRequest& request) {
  auto ffmpeg = media::resolve_ffmpeg_path();
  if (!ffmpeg) return failure(std::move(ffmpeg.error()));
  auto discovered = discover_workspace_media_files(request.folder_to_scan);
  if (!discovered) return failure(std::move(discovered.error()));
  auto pools = open_index_pools(request.workspace, request.workspace_database);
  if (!pools) return failure(std::move(pools.error()));
  const std::int32_t id = request.workspace.id;

  StampsByPath indexed;
  {
    auto lease = pools->workspace.acquire();
    if (!lease) return failure(stamps_failure(id, lease.error()));
    auto stamps = completed_index_stamps(**lease, id);
    if (!stamps) return failure(std::move(stamps.error()));
    indexed = std::move(*stamps);
  }

  // A file is known by what its path resolves to: a link to a video of the workspace is that video,
  // indexed once and skipped once indexed, instead of being indexed again under its own name.
  std::vector<PendingFile> pending;
  std::set<std::filesystem::path> seen;
  std::int64_t total_steps = 0;
  for (const auto& path : discovered->files) {
    if (!media::is_video_path(path)) continue;
    std::error_code ec;
    auto resolved = std::filesystem::canonical(path, ec);
    if (ec) resolved = path;
    if (!seen.insert(resolved).second) continue;
    if (auto relative = media::derive_relative_path(request.root, resolved)) {
      if (auto it = indexed.find(*relative); it != indexed.end() && !replaced_since_index(resolved, it->second))
        continue;
    }
    PendingFile file{path, display_path(path), std::string(media::MEDIA_TYPE_VIDEO), 0};
    file.weight = media::index_step_weight(file.media_type, request.settings.switches);
    total_steps += file.weight;
    pending.push_back(std::move(file));
  }
  media::IndexCounts counts;
  counts.discovered = static_cast<std::int32_t>(std::min<std::size_t>(pending.size(), INT32_MAX));
  counts.failed = static_cast<std::int32_t>(std::min<std::size_t>(discovered->unreadable.size(), INT32_MAX));
  counts.total_steps = static_cast<std::int32_t>(std::min<std::int64_t>(total_steps, INT32_MAX));

  const RunProgress send{id, counts, request.send};
  if (auto st = send(media::PHASE_STARTED, std::nullopt, std::nullopt, "rust.index.progress.preparing_media_files");
      !st)
    return failure(std::move(st.error()));

  media::BatchIndexResult result;
  result.workspace_id = id;
  result.discovered_count = counts.discovered;
  result.failures = std::move(discovered->unreadable);
  result.failed_count = counts.failed;
  const IndexRunContext run{request.workspace, request.root, *ffmpeg, *pools, request.settings};
  for (const auto& file : pending) {
    if (auto st = send(media::PHASE_FILE_STARTED, file.path_text, file.media_type,
                       "rust.index.progress.preparing_file_index");
        !st) {
      return failure(std::move(st.error()));
    }
    const media::FileProgressSink sink(
        {id, &counts, counts.completed_steps, file.weight, file.path_text, file.media_type}, request.send);
    auto outcome = run_index_pipeline(run, file.path, sink);
    counts.completed_steps += file.weight;
    Status reported;
    if (!outcome) {
      result.failures.push_back({file.path_text, outcome.error()});
      counts.failed = result.failed_count = static_cast<std::int32_t>(result.failures.size());
      reported = send(media::PHASE_FILE_FAILED, file.path_text, file.media_type,
                      "rust.index.progress.index_step_failed", outcome.error());
    } else {
      (outcome->updated ? result.updated_count : result.created_count) += 1;
      result.items.push_back(std::move(outcome->file));
      counts.indexed = result.indexed_count = static_cast<std::int32_t>(result.items.size());
      reported = send(media::PHASE_FILE_COMPLETED, result.items.back().relative_path, result.items.back().media_type,
                      "rust.index.progress.indexed_media_file");
    }
    if (!reported) return failure(std::move(reported.error()));
  }
  pools->close();
  counts.completed_steps = counts.total_steps;
  if (auto st = send(media::PHASE_COMPLETED, std::nullopt, std::nullopt, "rust.index.progress.index_complete"); !st)
    return failure(std::move(st.error()));
  return result;
}

Result<media::BatchIndexResult> create_workspace_indexes(records::EventSink& sink, const settings::AppPaths& app,
                                                         std::int32_t workspace_id) {
  media::local_model_directory(app);
  auto loaded = load_index_workspace(workspace_id);
  if (!loaded) return failure(std::move(loaded.error()));
  auto& [workspace, main] = *loaded;
  const auto settings = media::read_indexing_run_settings(app);
  auto root = canonical_workspace_root(workspace.local_path);
  if (!root) return failure(std::move(root.error()));
  return index_workspace_media_batch({workspace, *root, *root, main, settings, media::emit_index_progress(sink)});
}

}  // namespace tamrix::indexing
