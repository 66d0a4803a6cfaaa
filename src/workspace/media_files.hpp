// Media file records: a media file's row in media_files, its key/value metadata in
// media_file_metadata and its file-level visual understanding (summary, content type, categories,
// scenes), in a workspace database.
//
// A file is keyed by file_path, the text of its canonical path (the indexer and transcription find
// the same row by it; older rows may hold the path relative to the workspace root); the indexer
// upserts the row and then replaces the metadata as a whole. The interface names a file by its path
// relative to the workspace root ("/"-separated, exact, case-sensitive text), kept as the metadata
// entry "relative_path" (which wins over file_path when both exist); an indexed file is one whose
// "index_status" is "completed" or "lightweight_completed" (or not recorded at all). Replacing the
// metadata and saving an understanding each run in one transaction (a savepoint when the caller is
// already inside one), so a failure leaves the previous values in place.
//
// The texts of this module are plain English ("Failed to ...: <SQLite's message>"), which callers
// embed in their own messages; only the refusal of an empty relative path is translated.
//
// Thread-safety: no state; concurrent callers use their own connections.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "db/connection.hpp"
#include "db/pool.hpp"
#include "db/row_mapping.hpp"
#include "records/fields.hpp"
#include "support/result.hpp"

namespace tamrix::workspace {

// The values of one media_files row as the indexer knows them.
struct MediaFileUpsert {
  std::int64_t project_space_id = 0;
  std::string file_path;
  std::string file_name;
  std::optional<std::string> file_extension;
  std::string media_type;
  std::optional<std::string> mime_type;
  std::int64_t file_size_bytes = 0;
  std::optional<std::int64_t> duration_ms;
  std::string import_source;
  std::int64_t now = 0;  // Unix seconds
};

// Metadata key -> value, iterated in ascending byte order of the keys.
using MediaMetadata = std::map<std::string, std::string>;

// An indexed file as the interface sees it; identifiers and times in the interface's 32-bit widths.
struct IndexedMediaAsset {
  std::int32_t media_file_id = 0;
  std::string relative_path;
  std::string media_type;
  std::optional<std::int32_t> duration_ms;
  std::optional<std::string> derived_audio_path;
  std::optional<std::string> peaks_json_path;
  MediaMetadata metadata;  // every metadata row of the file, NULL values as ""
  bool operator==(const IndexedMediaAsset&) const = default;
};

// What proxy encoding reads of a media_files row.
struct MediaProxySource {
  std::int64_t id = 0;
  std::string file_path;
  std::string media_type;
  std::optional<std::int64_t> duration_ms;
  std::optional<std::string> proxy_video_path;
};

// The four fields of a file-level understanding that the media row keeps.
struct MediaVisualUnderstanding {
  std::string summary;
  std::string content_type;             // a content_types code
  std::vector<std::string> categories;  // categories codes
  std::vector<std::string> scenes;      // scenes codes
};

// "number" when the whole text reads as a 64-bit floating-point number (sign, decimal digits with
// an optional fraction and exponent, or inf/infinity/nan in any case), else "text".
std::string_view metadata_value_type(std::string_view value);

// A single-connection pool on the prepared workspace database.
Result<db::Pool> open_media_database(const std::filesystem::path& database_path);
// The row's id, new or existing; an existing row keeps its id, import and creation times, proxy,
// summary, content type and checksum.
Result<std::int64_t> upsert_media_file(db::Connection& conn, const MediaFileUpsert& values);
// The row of a transcribed file (import source "local_transcription", keyed by its canonical
// path): an existing row keeps its import source, import and creation times, and a duration that
// was probed before (`duration_ms` only fills one that is missing).
Result<std::int64_t> upsert_transcribed_media_file(db::Connection& conn, const MediaFileUpsert& values);
Status replace_media_metadata(db::Connection& conn, std::int64_t media_file_id, const MediaMetadata& metadata,
                              std::int64_t now);
Result<std::optional<std::int64_t>> find_media_file_id(db::Connection& conn, std::string_view file_path);
// Nothing when no indexed file of the workspace has that relative path; an empty relative path is
// refused rather than matched against files that have none.
Result<std::optional<IndexedMediaAsset>> load_indexed_media_asset(db::Connection& conn, std::int64_t workspace_id,
                                                                  std::string_view relative_path);
// Every metadata row of the file, NULL values as "". Failure: "Failed to load indexed media metadata: <e>".
Result<MediaMetadata> load_media_metadata(db::Connection& conn, std::int64_t media_file_id);
// Which index statuses a listing counts: a full index only ("completed"), or a lightweight one too.
// A file without an "index_status" entry counts as indexed in both.
enum class IndexedStatuses { Completed, CompletedOrLightweight };

// The distinct "relative_path" entries of the workspace's indexed files, in ascending byte order.
// The failure is SQLite's message alone; callers say what they were loading.
Result<std::vector<std::string>> list_indexed_relative_paths(db::Connection& conn, std::int64_t workspace_id,
                                                             IndexedStatuses statuses);
// What the index stored of one indexed file when it read it (the "file_size_bytes" and
// "file_modified_at" metadata, absent when not stored), to tell a file replaced since.
struct IndexedFileStamp {
  std::string relative_path;
  std::optional<std::string> size_bytes;
  std::optional<std::string> modified_at;
};
// The stamps of the files `list_indexed_relative_paths` lists, in the same order; same failures.
Result<std::vector<IndexedFileStamp>> list_indexed_file_stamps(db::Connection& conn, std::int64_t workspace_id,
                                                               IndexedStatuses statuses);
// Carries the rows of a renamed or moved file, or of every file below a moved folder, to their new
// place: file_path (the absolute or the relative form, whichever the row holds), file_name,
// file_extension and the "relative_path" metadata, with updated_at = `now` (Unix seconds). Rows keep
// their ids, so everything keyed by the media file (transcripts, marks, voice activity, index rows)
// follows. Returns the number of rows moved.
Result<std::int64_t> move_media_file_paths(db::Connection& conn, std::int64_t workspace_id, std::string_view old_path,
                                           std::string_view new_path, std::string_view old_relative,
                                           std::string_view new_relative, std::int64_t now);
// The row of a media file by id, or nothing. Failure: "Failed to load media file record <id>: <e>".
Result<std::optional<MediaProxySource>> load_media_proxy_source(db::Connection& conn, std::int64_t media_file_id);
// Records the proxy of a media file, with updated_at = `now_ms` (Unix milliseconds, as the proxy
// step has always written it). Failure: "Failed to update proxy video path for media file <id>: <e>".
Status set_media_proxy_video_path(db::Connection& conn, std::int64_t media_file_id, std::string_view proxy_path,
                                  std::int64_t now_ms);
// Unknown codes are dropped silently; repeated codes count once.
Status save_media_visual_understanding(db::Connection& conn, std::int64_t media_file_id,
                                       const MediaVisualUnderstanding& understanding);

}  // namespace tamrix::workspace

template <>
struct tamrix::records::Fields<tamrix::workspace::IndexedMediaAsset> {
  using T = tamrix::workspace::IndexedMediaAsset;
  static constexpr std::string_view name = "IndexedMediaAsset";
  static constexpr std::string_view location = TAMRIX_DECLARED_AT("src/workspace/media_files.hpp");
  static constexpr auto list = std::tuple{
      field("mediaFileId", &T::media_file_id),
      field("relativePath", &T::relative_path),
      field("mediaType", &T::media_type),
      field("durationMs", &T::duration_ms),
      field("derivedAudioPath", &T::derived_audio_path),
      field("peaksJsonPath", &T::peaks_json_path),
      field("metadata", &T::metadata),
  };
};

template <>
struct tamrix::records::Fields<tamrix::workspace::MediaProxySource> {
  using T = tamrix::workspace::MediaProxySource;
  static constexpr std::string_view name = "MediaProxySource";
  static constexpr auto list = std::tuple{
      field("id", &T::id),
      field("file_path", &T::file_path),
      field("media_type", &T::media_type),
      field("duration_ms", &T::duration_ms),
      field("proxy_video_path", &T::proxy_video_path),
  };
};

template <>
struct tamrix::db::Rows<tamrix::workspace::MediaProxySource> {
  static constexpr std::string_view table = "media_files";
};

template <>
struct tamrix::records::Fields<tamrix::workspace::IndexedFileStamp> {
  using T = tamrix::workspace::IndexedFileStamp;
  static constexpr std::string_view name = "IndexedFileStamp";
  static constexpr auto list = std::tuple{
      field("relative_path", &T::relative_path),
      field("size_bytes", &T::size_bytes),
      field("modified_at", &T::modified_at),
  };
};

// One row per relative path over the joined metadata (the first matching entry of a file; MIN picks
// one when two rows share the path).
template <>
struct tamrix::db::Rows<tamrix::workspace::IndexedFileStamp> {
  static constexpr std::string_view table = "media_file_metadata";
  static constexpr bool qualified = true;
  static constexpr std::array rules{
      db::computed("relative_path", "relative_path.metadata_value"),
      db::computed("size_bytes",
                   "MIN((SELECT entry.metadata_value FROM media_file_metadata entry WHERE entry.media_file_id = "
                   "media_files.id AND entry.metadata_key = 'file_size_bytes' LIMIT 1))"),
      db::computed("modified_at",
                   "MIN((SELECT entry.metadata_value FROM media_file_metadata entry WHERE entry.media_file_id = "
                   "media_files.id AND entry.metadata_key = 'file_modified_at' LIMIT 1))"),
  };
};

// A joined SELECT: plain columns are written with their table, the metadata values are computed.
// The relative path falls back to the first bound parameter (the path asked for).
template <>
struct tamrix::db::Rows<tamrix::workspace::IndexedMediaAsset> {
  static constexpr std::string_view table = "media_files";
  static constexpr bool qualified = true;
  static constexpr std::array rules{
      db::renamed("mediaFileId", "id"),
      db::computed("relativePath", "COALESCE(relative_path.metadata_value, media_files.file_path)"),
      db::computed("derivedAudioPath", "derived_audio.metadata_value"),
      db::computed("peaksJsonPath", "peaks_json.metadata_value"),
      db::not_stored("metadata"),
  };
};
