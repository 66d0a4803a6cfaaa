/*
 * Indexes chosen files one after the other on a single database connection. Set-up resolves the
 * database path, the canonical root, the pool and ffmpeg, and a failure there ends the run; after
 * that each candidate passes through index_one, whose failure is stored in the batch result while
 * the loop goes on. Within a file the slow work on sound and waveform comes first, and the
 * transaction is opened only for the final writes. Progress is sent between these stages from
 * counts shared with the loop.
 */
#include "indexing/lightweight_index.hpp"

#include <algorithm>
#include <limits>

#include "db/database.hpp"
#include "i18n/messages.hpp"
#include "indexing/index_paths.hpp"
#include "media/classification.hpp"
#include "media/ffmpeg.hpp"
#include "media/index_layout.hpp"
#include "media/metadata.hpp"
#include "media/probe.hpp"
#include "media/waveform.hpp"
#include "support/media_time.hpp"
#include "support/text.hpp"
#include "support/time.hpp"
#include "workspace/media_files.hpp"
#include "workspace/workspace_databases.hpp"
#include "workspace/workspace_paths.hpp"
#include "workspace/workspace_repair.hpp"

namespace tamrix::indexing {
namespace {

// Multiplies and caps the result at the largest 32-bit value: 600,000,000 files at 4 steps make
// 2,400,000,000, which becomes 2,147,483,647. The second factor must not be negative, as it is
// cast to unsigned.
std::int32_t saturating_product(std::size_t a, std::int64_t b) {
  const auto limit = static_cast<std::uint64_t>(std::numeric_limits<std::int32_t>::max());
  const std::uint64_t product = static_cast<std::uint64_t>(a) * static_cast<std::uint64_t>(b);
  // Dividing back reveals a product that wrapped in 64 bits: 2^62 times 4 wraps to 0, and 0 / 2^62
  // is not 4. The test for zero keeps the division valid.
  if (a != 0 && product / a != static_cast<std::uint64_t>(b)) return std::numeric_limits<std::int32_t>::max();
  return static_cast<std::int32_t>(std::min(product, limit));
}

// Holds mostly references to locals of run_files, so it must not outlive the loop pass that builds
// it. The candidate text is the path as joined, before it is made canonical, and is used for both
// progress and failures.
struct FileRun {
  std::int32_t workspace_id = 0;
  const std::filesystem::path& root;
  const std::filesystem::path& ffmpeg;
  db::Connection& conn;
  const media::IndexCounts& counts;
  std::int32_t steps_before = 0;
  std::string candidate_text;
  const media::IndexProgressSend& send;

  // Steps count from 1 while the name table counts from 0, so a step below 1 or beyond the table
  // would read outside it.
  Status report(std::int32_t step) const {
    return media::report_lightweight_step(workspace_id, counts, steps_before, candidate_text, step,
                                          media::LIGHTWEIGHT_STEPS[step - 1], send);
  }
};

// Handles one file from path check to commit. Each early return before the transaction leaves the
// database untouched, though a WAV or peaks file already made may remain on disk.
Result<media::IndexedMediaFile> index_one(const FileRun& run, const std::filesystem::path& candidate) {
  auto file = resolve_indexed_file(run.root, candidate);
  if (!file) return failure(std::move(file.error()));
  auto probe = media::probe_media_file(file->canonical);
  if (!probe) return failure(std::move(probe.error()));
  if (auto st = run.report(1); !st) return failure(std::move(st.error()));

  // A video without a sound track has no waveform to prepare: it is recorded as such, not failed.
  const bool has_sound = !(file->media_type == media::MEDIA_TYPE_VIDEO && probe->audio_tracks.empty());
  std::optional<std::filesystem::path> wav;
  // For an audio file the WAV path stays empty, and the peaks below are built from the file
  // itself.
  if (has_sound && file->media_type == media::MEDIA_TYPE_VIDEO) {
    wav = media::lightweight_audio_path(run.root, file->canonical);
    if (auto st = media::extract_audio_wav(run.ffmpeg, file->canonical, *wav); !st)
      return failure(std::move(st.error()));
  }
  // Sent even when no audio was extracted, so a silent video also reports all its steps and
  // progress does not fall short.
  if (auto st = run.report(2); !st) return failure(std::move(st.error()));

  std::optional<std::filesystem::path> peaks;
  if (has_sound) {
    std::optional<double> duration_seconds;
    // An unknown duration stays empty rather than becoming 0.
    if (probe->duration_ms) duration_seconds = media_time::ms_to_seconds(*probe->duration_ms);
    auto built = media::build_waveform_peaks(run.ffmpeg, wav ? *wav : file->canonical, media::index_peaks_dir(run.root),
                                             duration_seconds);
    if (!built) return failure(std::move(built.error()));
    peaks = std::move(*built);
  }
  if (auto st = run.report(3); !st) return failure(std::move(st.error()));

  // Opened only after extraction and peaks are done, so the write lock is not held while ffmpeg
  // works.
  auto tx = begin_writing_while_present(run.conn, file->canonical, file->path_text);
  if (!tx) return failure(std::move(tx.error()));
  // Must come before the upsert: afterwards the row exists in either case and "created" could no
  // longer be told from "updated".
  auto existing = workspace::find_media_file_id(run.conn, file->path_text);
  if (!existing) return failure(std::move(existing.error()));
  const std::int64_t now = time::unix_seconds_now();
  workspace::MediaFileUpsert row;
  row.project_space_id = run.workspace_id;
  row.file_path = file->path_text;
  row.file_name = file->file_name;
  row.file_extension = file->extension;
  row.media_type = file->media_type;
  row.mime_type = file->mime_type;
  row.file_size_bytes = static_cast<std::int64_t>(file->status.size_bytes);
  row.duration_ms = probe->duration_ms;
  row.import_source = std::string(LIGHTWEIGHT_IMPORT_SOURCE);
  row.now = now;
  auto id = workspace::upsert_media_file(run.conn, row);
  if (!id) return failure(std::move(id.error()));
  // Sent while the transaction is still open, so a receiver cannot count on the row being
  // committed yet. A failing send returns before the commit.
  if (auto st = run.report(4); !st) return failure(std::move(st.error()));

  media::MediaFacts facts;
  facts.media_file_id = *id;
  facts.relative_path = file->relative_path;
  facts.media_type = file->media_type;
  facts.file_name = file->file_name;
  facts.file_extension = file->extension;
  facts.mime_type = file->mime_type;
  facts.file_size_bytes = file->status.size_bytes;
  facts.modified_at = file->status.modified_at;
  facts.derived_audio_path = wav;
  facts.peaks_json_path = peaks;
  // The probe is moved away here, so whatever needs it, such as the duration in the row above, has
  // to be read earlier.
  media::MediaIndexRecord record = media::build_media_metadata(facts, std::move(*probe));
  // Set after the record is built, so these values replace any the builder stored under the same
  // keys.
  record.metadata.insert_or_assign("index_status", "lightweight_completed");
  record.metadata.insert_or_assign("index_mode", "lightweight");
  if (!has_sound)
    record.metadata.insert_or_assign(std::string(media::AUDIO_INDEX_STATUS_KEY),
                                     std::string(media::AUDIO_NOT_APPLICABLE));
  media::apply_derived_asset_paths(record);
  // Uses the same timestamp as the row, so both carry one time even if the clock ticks in between.
  if (auto st = workspace::replace_media_metadata(run.conn, *id, record.metadata, now); !st)
    return failure(std::move(st.error()));
  if (auto st = tx->commit(); !st) return failure(std::move(st.error()));

  media::IndexedMediaFile item;
  item.media_file_id = static_cast<std::int32_t>(*id);
  item.relative_path = file->relative_path;
  item.media_type = file->media_type;
  item.status = *existing ? "updated" : "created";
  if (wav) item.derived_audio_path = text::to_valid_utf8(wav->native());
  return item;
}

// Everything after the pool is open, on its one connection (given back before the pool closes).
Result<media::BatchIndexResult> run_files(const workspace::WorkspaceRecord& workspace,
                                          const std::filesystem::path& database_path, const std::filesystem::path& root,
                                          db::Pool& pool, const std::vector<std::filesystem::path>& candidates,
                                          const media::IndexProgressSend& send) {
  auto lease = pool.acquire();
  if (!lease) return failure(workspace::open_database_error(lease.error(), database_path));
  db::Connection& conn = **lease;
  // Checked before the loop, so a problem with the workspace's row ends the run before any
  // candidate is touched.
  if (auto st = workspace::verify_workspace_record(conn, workspace.id, workspace.name, workspace.local_path); !st)
    return failure(std::move(st.error()));
  auto ffmpeg = media::resolve_ffmpeg_path();
  if (!ffmpeg) return failure(std::move(ffmpeg.error()));

  media::BatchIndexResult result;
  result.workspace_id = workspace.id;
  // Multiplying by 1 serves only to cap the size at the 32-bit range.
  result.discovered_count = saturating_product(candidates.size(), 1);
  media::IndexCounts counts;
  counts.discovered = result.discovered_count;
  counts.total_steps = saturating_product(candidates.size(), media::LIGHTWEIGHT_STEPS_PER_FILE);
  for (std::size_t i = 0; i < candidates.size(); ++i) {
    // Brought up to date before each file, because the run below holds the counts by reference.
    // For the third file after one success and one failure, its payloads carry indexed 1 and
    // failed 1.
    counts.indexed = result.indexed_count;
    counts.failed = result.failed_count;
    const FileRun run{workspace.id,
                      root,
                      *ffmpeg,
                      conn,
                      counts,
                      saturating_product(i, media::LIGHTWEIGHT_STEPS_PER_FILE),
                      display_path(candidates[i]),
                      send};
    // The file's step offset comes from its position and not from the successes: the third file
    // starts at 2 * 4 = 8 even if an earlier one stopped halfway, so progress does not fall back.
    auto item = index_one(run, candidates[i]);
    if (!item) {
      result.failures.push_back({run.candidate_text, std::move(item.error())});
      ++result.failed_count;
      continue;
    }
    (item->status == "updated" ? result.updated_count : result.created_count) += 1;
    // The item is moved only after its status has been read for the created and updated totals.
    result.items.push_back(std::move(*item));
    ++result.indexed_count;
  }
  return result;
}

}  // namespace

std::vector<std::filesystem::path> lightweight_candidates(const workspace::WorkspaceRecord& workspace,
                                                          const std::vector<std::string>& relative_paths) {
  std::vector<std::filesystem::path> candidates;
  candidates.reserve(relative_paths.size());
  // Order and duplicates are kept, so a path given twice is indexed twice; if the first pass
  // succeeds, the second reports "updated".
  for (const auto& relative : relative_paths) candidates.push_back(join_interface_path(workspace.local_path, relative));
  return candidates;
}

Result<media::BatchIndexResult> build_workspace_index(const workspace::WorkspaceRecord& workspace,
                                                      const std::vector<std::filesystem::path>& candidates,
                                                      const media::IndexProgressSend& send) {
  auto database_path = workspace::resolve_workspace_database_path(workspace.local_path);
  if (!database_path) return failure(std::move(database_path.error()));
  auto root = canonical_workspace_root(workspace.local_path);
  if (!root) return failure(std::move(root.error()));
  auto pool = workspace::WorkspaceDatabases::open_pool(workspace, db::DatabaseKind::Workspace);
  if (!pool) return failure(std::move(pool.error()));
  // The lease lives inside run_files, so the connection has been given back when the pool is
  // closed. The result is kept until then, so the pool is closed for a failed run too.
  auto result = run_files(workspace, *database_path, *root, *pool, candidates, send);
  pool->close();
  return result;
}

Result<media::BatchIndexResult> create_workspace_lightweight_indexes(records::EventSink& sink,
                                                                     std::int32_t workspace_id,
                                                                     const std::vector<std::string>& relative_paths) {
  auto workspace = workspace::load_workspace_by_id(db::app_database_path(), workspace_id);
  if (!workspace) return failure(std::move(workspace.error()));
  // The loaded record and the temporary candidate list both live until the call returns, which is
  // long enough for the references taken during the run.
  return build_workspace_index(*workspace, lightweight_candidates(*workspace, relative_paths),
                               media::emit_index_progress(sink));
}

}  // namespace tamrix::indexing
