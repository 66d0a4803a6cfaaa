/*
 * Turns one media file into its stored index: resolve, probe, write the row and base metadata,
 * derive audio, run the chosen analyses, then write the search document and the final metadata. A
 * FileRun carries the state between the stages, and later stages depend on what earlier ones put
 * there, such as the media id, the derived WAV path and the growing metadata record. Database
 * connections are leased in short scopes around the writes made here, not held across the media
 * work. The first failure or refused progress report ends the run, and the status key tells an
 * unfinished run from a complete one.
 */
#include "indexing/file_pipeline.hpp"

#include <sys/stat.h>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <limits>

#include "i18n/messages.hpp"
#include "indexing/file_pipeline_run.hpp"
#include "indexing/file_pipeline_steps.hpp"
#include "indexing/index_paths.hpp"
#include "media/classification.hpp"
#include "media/ffmpeg.hpp"
#include "media/index_layout.hpp"
#include "media/search_document.hpp"
#include "media/waveform.hpp"
#include "support/file_names.hpp"
#include "support/fs.hpp"
#include "support/media_time.hpp"
#include "support/random.hpp"
#include "support/time.hpp"
#include "workspace/media_files.hpp"
#include "workspace/workspace_repair.hpp"

namespace tamrix::indexing {
namespace {

namespace stdfs = std::filesystem;

// The metadata key that marks how far a file got: the base write stores "in_progress", and the
// record is switched to "completed" just before the search document and the final write.
constexpr std::string_view STATUS_KEY = "index_status";
constexpr std::string_view STATUS_COMPLETED = "completed";
constexpr std::string_view STATUS_IN_PROGRESS = "in_progress";

std::string path_error(std::string_view key, const stdfs::path& path, std::string_view error) {
  return i18n::tr(key, {{"path", fs::path_text(path)}, {"error", std::string(error)}});
}

Status report(const FileRun& run, std::int32_t step, std::string_view key) {
  return run.progress.report(step, i18n::lookup_message(key));
}

// Fails with the system's text for errno. The modification time is in whole seconds and stays
// unset when it lies before 1970.
Result<media::MediaFileStatus> read_file_status(const stdfs::path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return failure(std::string(std::strerror(errno)));
  media::MediaFileStatus status;
  status.size_bytes = static_cast<std::uint64_t>(st.st_size);
  if (st.st_mtime >= 0) status.modified_at = static_cast<std::int64_t>(st.st_mtime);
  return status;
}

// The new WAV is written beside the old one under a temporary name and renamed over it, so a failed
// extraction leaves the previous derived audio of a re-indexed file whole.
Status extract_derived_wav(const stdfs::path& ffmpeg, const stdfs::path& media, const stdfs::path& wav) {
  // The temporary file shares the target's folder, so the rename stays within one directory, and
  // the fresh UUID keeps two extractions for the same WAV from writing to one partial file.
  const stdfs::path partial =
      wav.parent_path() / fs::fitting_file_name("." + wav.stem().string(), "." + random_uuid_v4() + ".partial.wav", 0);
  auto extracted = media::extract_audio_wav(ffmpeg, media, partial);
  std::error_code ec;
  if (!extracted) {
    // The outcome of the removal is ignored on purpose: the caller gets the extraction's error,
    // not one from the cleanup.
    stdfs::remove(partial, ec);
    return extracted;
  }
  stdfs::rename(partial, wav, ec);
  if (ec) {
    // The text is copied first because the removal below reuses ec and would overwrite the
    // rename's error.
    const std::string error = ec.message();
    stdfs::remove(partial, ec);
    return failure(path_error("rust.index.error.ffmpeg_audio_extraction_failed", media, error));
  }
  return {};
}

// The metadata stored before the derived files are made. A file indexed before keeps the keys of
// its last complete run (derived paths, analysis counts) until this run's final write replaces them,
// but it is no longer "completed" while the run is under way.
Result<workspace::MediaMetadata> base_metadata_to_store(db::Connection& conn, const FileRun& run, bool existing) {
  // A copy, so the earlier run's keys and the "in_progress" mark go to the database but not into
  // run.record. The final write stores the record itself, and so drops old keys this run did not
  // produce again.
  workspace::MediaMetadata stored = run.record.metadata;
  if (existing) {
    auto previous = workspace::load_media_metadata(conn, run.media_id);
    if (!previous) return failure(std::move(previous.error()));
    // merge adds only the keys that are not there yet: a key in both maps keeps this run's value,
    // and a key found only in the earlier metadata is carried over.
    stored.merge(*previous);
  }
  // Must follow the merge and must overwrite, since either map may already hold a status; the
  // earlier run's is normally "completed".
  stored.insert_or_assign(std::string(STATUS_KEY), std::string(STATUS_IN_PROGRESS));
  return stored;
}

// The derived WAV, its peaks and the voice activity, reported as steps 3, 4 and 5.
Status run_audio_chain(FileRun& run) {
  const MediaIndexRequest& request = run.request;
  const stdfs::path& canonical = run.canonical;
  {
    auto timer = start_index_step(canonical, "extract_audio_track");
    if (auto st = extract_derived_wav(request.ffmpeg_path, canonical, run.derived_wav); !st) return st;
    timer.finish();
  }
  // Recorded only once the WAV is in place, so a failed extraction leaves no path in the record.
  run.record.derived_audio_path = run.derived_wav;
  if (auto st = report(run, 3, "rust.index.progress.prepared_vad_audio"); !st) return st;
  {
    auto timer = start_index_step(canonical, "generate_waveform_peaks");
    // Stays empty when the probe gave no duration; the peaks are then built without one.
    std::optional<double> duration_seconds;
    if (run.record.duration_ms) duration_seconds = media_time::ms_to_seconds(*run.record.duration_ms);
    auto peaks = media::build_waveform_peaks(request.ffmpeg_path, run.derived_wav,
                                             media::index_peaks_dir(request.workspace_root), duration_seconds);
    if (!peaks) return failure(std::move(peaks.error()));
    run.record.peaks_json_path = *peaks;
    timer.finish();
  }
  if (auto st = report(run, 4, "rust.index.progress.generated_waveform_peaks"); !st) return st;
  // Last in the chain because it works on the run's derived audio; step 5 is not reported here but
  // left to this call.
  return run_voice_activity(run);
}

Result<MediaIndexOutcome> run_pipeline(const MediaIndexRequest& request, const media::FileProgressSink& progress) {
  // The file as the file system resolves it (links followed).
  stdfs::path canonical;
  {
    // As with the other timed steps here, finish() is reached only on success; a failing step
    // returns before it.
    auto timer = start_index_step(request.media_path, "resolve_media_file");
    std::error_code ec;
    // Resolving needs the file to exist, so a missing file already fails here. From now on the
    // canonical path is the file's identity: its text is the key of the media row.
    canonical = stdfs::canonical(request.media_path, ec);
    if (ec) return failure(path_error("rust.index.error.resolve_media_file_failed", request.media_path, ec.message()));
    timer.finish();
  }
  media::MediaFileStatus file_status;
  {
    auto timer = start_index_step(canonical, "read_media_metadata");
    auto status = read_file_status(canonical);
    if (!status) return failure(path_error("rust.index.error.read_media_metadata_failed", canonical, status.error()));
    file_status = *status;
    timer.finish();
  }
  // A link that leads out of the workspace has no relative path and is refused here.
  auto relative = media::derive_relative_path(request.workspace_root, canonical);
  if (!relative) return failure(std::move(relative.error()));
  const auto extension = media::lowercase_extension(canonical);
  const auto media_type = media::media_type_from_extension(extension);
  if (!media_type) {
    return failure(i18n::tr("rust.index.error.unsupported_media_file", {{"path", fs::path_text(canonical)}}));
  }
  const std::string file_name = fs::path_text(canonical.filename());
  if (file_name.empty()) {
    return failure(i18n::tr("rust.index.error.media_file_name_missing", {{"path", fs::path_text(canonical)}}));
  }

  // The run holds references to the request and the sink, so both must live until the pipeline
  // returns.
  FileRun run{request, progress};
  run.canonical = canonical;
  run.media_type = std::string(*media_type);

  media::MediaProbe probe;
  {
    auto timer = start_index_step(canonical, "probe_media_metadata");
    auto probed = media::probe_media_file(canonical);
    if (!probed) return failure(std::move(probed.error()));
    probe = std::move(*probed);
    timer.finish();
  }
  if (auto st = report(run, 1, "rust.index.progress.probed_media_metadata"); !st) return failure(std::move(st.error()));
  // A sound file without a sound stream stays a failure of its extraction: it has nothing else to index.
  run.has_sound = !(run.is_video() && probe.audio_tracks.empty());
  // Only the first video track counts. Without one, or without a known rate, the rate stays empty
  // and so does the frame estimate.
  std::optional<double> frame_rate;
  if (!probe.video_tracks.empty() && probe.video_tracks.front().frame_rate) {
    frame_rate = probe.video_tracks.front().frame_rate->fps;
  }
  run.estimated_frames =
      estimate_scene_sample_frames(probe.duration_ms, frame_rate, request.scene_detection_sample_fps);
  const auto mime_type = media::mime_type_for(run.media_type, extension);
  const std::string file_path_text = fs::path_text(canonical);

  // The row and the base metadata on one connection, given back before the long steps.
  std::optional<std::int64_t> existing_id;
  {
    auto conn = lease(request.workspace_db);
    if (!conn) return failure(std::move(conn.error()));
    // The file was probed before this: it may have been moved since.
    auto tx = begin_writing_while_present(**conn, canonical, file_path_text);
    if (!tx) return failure(std::move(tx.error()));
    {
      auto timer = start_index_step(canonical, "load_existing_media_record");
      // Must come before the upsert, after which a row would exist in any case. The answer decides
      // whether earlier metadata is merged in and whether the outcome is "updated" or "created".
      auto found = workspace::find_media_file_id(**conn, file_path_text);
      if (!found) return failure(std::move(found.error()));
      existing_id = *found;
      timer.finish();
    }
    {
      auto timer = start_index_step(canonical, "ensure_workspace_record");
      if (auto st = workspace::verify_workspace_record(**conn, request.workspace_id, request.workspace_name,
                                                       fs::path_text(request.workspace_root));
          !st) {
        return failure(std::move(st.error()));
      }
      timer.finish();
    }
    // Taken once and reused for the row, the base metadata and the final metadata, so all three
    // carry the same time. A clock set before 1970 gives 0.
    run.now = std::max<std::int64_t>(0, time::unix_seconds_now());
    {
      auto timer = start_index_step(canonical, "upsert_media_record");
      workspace::MediaFileUpsert row;
      row.project_space_id = request.workspace_id;
      row.file_path = file_path_text;
      row.file_name = file_name;
      row.file_extension = extension;
      row.media_type = run.media_type;
      if (mime_type) row.mime_type = std::string(*mime_type);
      row.file_size_bytes = static_cast<std::int64_t>(file_status.size_bytes);
      row.duration_ms = probe.duration_ms;
      row.import_source = std::string(INDEX_IMPORT_SOURCE);
      row.now = run.now;
      auto id = workspace::upsert_media_file(**conn, row);
      if (!id) return failure(std::move(id.error()));
      run.media_id = *id;
      timer.finish();
    }
    // Built while probe is still whole; it is moved into the record further down and must not be
    // read after that.
    auto probe_map =
        media::build_probe_metadata(probe, canonical, request.workspace_root, file_status, run.media_type, mime_type);
    if (!probe_map) return failure(std::move(probe_map.error()));
    media::MediaFacts facts;
    facts.media_file_id = run.media_id;
    facts.relative_path = *relative;
    facts.media_type = run.media_type;
    facts.file_name = file_name;
    facts.file_extension = extension;
    if (mime_type) facts.mime_type = std::string(*mime_type);
    facts.file_size_bytes = file_status.size_bytes;
    facts.modified_at = file_status.modified_at;
    run.record = media::build_media_metadata(facts, std::move(probe));
    // Where both sources have a key, the value from the probe map wins.
    for (auto& [key, value] : *probe_map) run.record.metadata.insert_or_assign(key, std::move(value));
    media::apply_derived_asset_paths(run.record);
    {
      auto timer = start_index_step(canonical, "store_base_media_metadata");
      auto stored = base_metadata_to_store(**conn, run, existing_id.has_value());
      if (!stored) return failure(std::move(stored.error()));
      if (auto st = workspace::replace_media_metadata(**conn, run.media_id, *stored, run.now); !st) {
        return failure(std::move(st.error()));
      }
      timer.finish();
    }
    // The row and its base metadata become visible together; a failure above returns before this
    // commit, so no row appears without its "in_progress" mark.
    if (auto st = tx->commit(); !st) return failure(std::move(st.error()));
  }
  if (auto st = report(run, 2, "rust.index.progress.stored_base_media_metadata"); !st) {
    return failure(std::move(st.error()));
  }
  // Depends on the media id, so it cannot be set before the upsert. It must be set before the
  // stages below, as the audio chain writes to it.
  run.derived_wav = media::derived_audio_file_path(request.workspace_root, run.media_id, canonical);
  // The analyses, each as the switches ask. A video's frames are read while its audio chain runs.
  if (run.is_video()) {
    // A video without sound still goes through the scene stage, with the recording of skipped
    // audio steps in place of the real chain. For example, a silent screen recording gets its
    // scenes but no WAV or peaks.
    const auto audio_chain = run.has_sound ? run_audio_chain : record_audio_not_applicable;
    if (auto st = run_scene_stage(run, audio_chain); !st) return failure(std::move(st.error()));
  } else if (auto st = run_audio_chain(run); !st) {
    return failure(std::move(st.error()));
  }
  // Both audio analyses need sound as well as their switch, so a silent video skips them even when
  // they are switched on.
  if (run.has_sound && request.auto_analyze_sound_events) {
    if (auto st = run_sound_event_stage(run); !st) return failure(std::move(st.error()));
  }
  if (run.has_sound && request.auto_recognize_speaker_emotions) {
    if (auto st = run_speaker_emotion_stage(run); !st) return failure(std::move(st.error()));
  }
  // Runs after the scene stage because it uses the representative frames collected in the run.
  if (run.is_video() && request.auto_video_understanding) {
    if (auto st = run_video_understanding(run); !st) return failure(std::move(st.error()));
  }
  // The search document goes first, so that "completed" is the run's very last write.
  run.record.metadata.insert_or_assign(std::string(STATUS_KEY), std::string(STATUS_COMPLETED));
  // Applied a second time because the audio chain has set the WAV and peaks paths in the record
  // since the base write.
  media::apply_derived_asset_paths(run.record);
  {
    // The search document lives in another database than the metadata, so the two writes share no
    // transaction. If the second one fails, the stored status still reads "in_progress" and the
    // file does not count as complete.
    auto vector = lease(request.vector_db);
    if (!vector) return failure(std::move(vector.error()));
    auto timer = start_index_step(canonical, "update_media_search_index");
    if (auto st =
            media::upsert_media_search_document(**vector, request.workspace_id, request.workspace_name, run.record);
        !st) {
      return failure(std::move(st.error()));
    }
    timer.finish();
  }
  {
    auto final_conn = lease(request.workspace_db);
    if (!final_conn) return failure(std::move(final_conn.error()));
    auto timer = start_index_step(canonical, "finalize_media_metadata");
    if (auto st = workspace::replace_media_metadata(**final_conn, run.media_id, run.record.metadata, run.now); !st) {
      return failure(std::move(st.error()));
    }
    timer.finish();
  }
  // Sent after the last write, so a sink that sees the full weight can rely on the index being
  // stored.
  if (auto st = report(run, run.weight(), "rust.index.progress.finalized_media_search_index"); !st) {
    return failure(std::move(st.error()));
  }

  MediaIndexOutcome outcome;
  outcome.updated = existing_id.has_value();
  outcome.file.media_file_id = static_cast<std::int32_t>(run.media_id);
  // Relative to the canonical path, so for a file reached through a link this names the link's
  // target, not the path the driver passed.
  outcome.file.relative_path = *relative;
  outcome.file.media_type = run.media_type;
  outcome.file.status = outcome.updated ? "updated" : "created";
  // The path is computed for a silent video too, but no WAV is made for it, so it is left out
  // here.
  if (run.has_sound) outcome.file.derived_audio_path = fs::path_text(run.derived_wav);
  return outcome;
}

}  // namespace

// A missing pool becomes an ordinary failure instead of a null access. The connection belongs to
// the returned object, so callers keep that in a narrow scope to give it back early.
Result<db::PooledConnection> lease(db::Pool* pool) {
  if (pool == nullptr) return failure(std::string("Failed to acquire index database connection: no pool"));
  auto conn = pool->acquire();
  if (!conn) return failure("Failed to acquire index database connection: " + conn.error());
  return conn;
}

Result<MediaIndexOutcome> index_media_file(const MediaIndexRequest& request, const media::FileProgressSink& progress) {
  return run_pipeline(request, progress);
}

std::optional<std::uint64_t> estimate_scene_sample_frames(std::optional<std::int64_t> duration_ms,
                                                          std::optional<double> frame_rate,
                                                          std::optional<std::uint32_t> cap) {
  // Without a usable duration or rate there is no estimate, which is different from an estimate of
  // 0; the function never returns 0.
  if (!duration_ms || *duration_ms <= 0) return std::nullopt;
  if (!frame_rate || !std::isfinite(*frame_rate) || *frame_rate <= 0) return std::nullopt;
  double rate = *frame_rate;
  // The cap can only lower the rate. With 10500 ms at 30 frames per second and a cap of 2, the
  // rate is 2 and the result 21; with a cap of 0 it stays 30 and the result is 315.
  if (cap && *cap != 0) rate = std::min(rate, static_cast<double>(*cap));
  const double frames = std::ceil(media_time::ms_to_seconds(*duration_ms) * rate);
  // Converting a double too large for the integer type is undefined, so such values become the
  // maximum instead. The negated comparison also catches NaN, for which a plain "greater or equal"
  // test would be false.
  if (!(frames < static_cast<double>(std::numeric_limits<std::uint64_t>::max()))) {
    return std::numeric_limits<std::uint64_t>::max();
  }
  // Rounding up already makes a short clip count as one frame: 10 ms at 25 per second is 0.25, so
  // 1. The lower bound covers a product so small that it rounds to zero.
  return std::max<std::uint64_t>(1, static_cast<std::uint64_t>(frames));
}

}  // namespace tamrix::indexing
