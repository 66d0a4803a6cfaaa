/*
 * Keeps the media file records of a workspace database: the file rows themselves, their key and
 * value metadata, and their links to content types, categories and scenes. Lookups by relative
 * path go through the metadata table and also check the index status stored there, so both tables
 * have to agree on which file is meant. Functions that replace a whole set of rows delete and
 * insert inside one transaction. Moving an entry rewrites the paths in both tables, metadata
 * first, because the metadata update finds its files by their old paths.
 */
#include "workspace/media_files.hpp"

#include <cctype>

#include "db/database.hpp"
#include "db/row_mapping.hpp"
#include "db/row_values.hpp"
#include "i18n/messages.hpp"
#include "support/text.hpp"

namespace tamrix::workspace {
namespace {

// The length check comes first, so indexing `b` with a position of `a` stays in range. The casts
// matter because std::tolower is undefined for negative char values.
bool equals_ignoring_ascii_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
  }
  return true;
}

// Plain comparison works for every char value and does not depend on the locale.
bool is_digit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

// Returns "number" only if the whole value reads as a decimal number, with an optional sign,
// fraction and exponent. For "-1.5e3" the sign is dropped, two digits and one exponent digit are
// counted, and the scan ends at the end of the text. For "1.2.3" it stops at the second dot, which
// leaves text over, so the answer is "text". Blanks are not skipped, so " 5" is text too.
std::string_view metadata_value_type(std::string_view value) {
  std::string_view s = value;
  // One sign at most is dropped; in "+-5" the second one stays, no digit is found and the result
  // is "text".
  if (!s.empty() && (s.front() == '+' || s.front() == '-')) s.remove_prefix(1);
  if (equals_ignoring_ascii_case(s, "inf") || equals_ignoring_ascii_case(s, "infinity") ||
      equals_ignoring_ascii_case(s, "nan")) {
    return "number";
  }
  std::size_t i = 0;
  std::size_t digits = 0;
  while (i < s.size() && is_digit(s[i])) ++i, ++digits;
  if (i < s.size() && s[i] == '.') {
    ++i;
    while (i < s.size() && is_digit(s[i])) ++i, ++digits;
  }
  // Digits on both sides of the dot are counted together, so ".5" and "5." are numbers, while "."
  // and the empty value are text.
  if (digits == 0) return "text";
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    ++i;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
    std::size_t exponent_digits = 0;
    while (i < s.size() && is_digit(s[i])) ++i, ++exponent_digits;
    // An exponent mark needs at least one digit after it: "2e" and "2e+" are text.
    if (exponent_digits == 0) return "text";
  }
  return i == s.size() ? "number" : "text";
}

// Applies the workspace schema before the pool opens the file. An error from that first step is
// passed on unchanged, while one from the pool gets a prefix.
Result<db::Pool> open_media_database(const std::filesystem::path& database_path) {
  if (auto url = db::initialize_database(database_path, db::WORKSPACE_SCHEMA_SQL); !url)
    return failure(std::move(url.error()));
  db::PoolOptions options;
  // The pool holds a single connection, so its users share that one.
  options.max_connections = 1;
  options.connection = db::database_open_options();
  auto pool = db::Pool::open(database_path, options);
  if (!pool) return failure("Failed to open media database: " + pool.error());
  return pool;
}

// Inserts the file or, when its path is already stored, refreshes the existing row. The update
// leaves out imported_at and created_at, so these keep their first values and only updated_at
// moves on. The row is also reassigned to the given workspace. RETURNING gives the id in both
// cases, and on a conflict it is the id the row already had, so references to it stay valid.
Result<std::int64_t> upsert_media_file(db::Connection& conn, const MediaFileUpsert& v) {
  auto id = conn.query_one<std::int64_t>(
      "INSERT INTO media_files (project_space_id, file_path, file_name, file_extension, media_type, mime_type, "
      "file_size_bytes, duration_ms, import_source, imported_at, created_at, updated_at) "
      "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?) "
      "ON CONFLICT(file_path) DO UPDATE SET project_space_id = excluded.project_space_id, "
      "file_name = excluded.file_name, file_extension = excluded.file_extension, media_type = excluded.media_type, "
      "mime_type = excluded.mime_type, file_size_bytes = excluded.file_size_bytes, "
      "duration_ms = excluded.duration_ms, import_source = excluded.import_source, updated_at = excluded.updated_at "
      "RETURNING id",
      v.project_space_id, v.file_path, v.file_name, v.file_extension, v.media_type, v.mime_type, v.file_size_bytes,
      v.duration_ms, v.import_source, v.now, v.now, v.now);
  if (!id) return failure("Failed to upsert media file record: " + id.error());
  return id;
}

// Differs from the upsert above in what it leaves alone. The import source is a fixed value used
// only for a new row, and `v.import_source` and `v.mime_type` are not read, so an existing row
// keeps both columns. A stored duration wins over the new one: with 5000 stored and 5200 given it
// stays 5000, and only NULL takes 5200.
Result<std::int64_t> upsert_transcribed_media_file(db::Connection& conn, const MediaFileUpsert& v) {
  auto id = conn.query_one<std::int64_t>(
      "INSERT INTO media_files (project_space_id, file_path, file_name, file_extension, media_type, file_size_bytes, "
      "duration_ms, import_source, imported_at, created_at, updated_at) "
      "VALUES (?, ?, ?, ?, ?, ?, ?, 'local_transcription', ?, ?, ?) "
      "ON CONFLICT(file_path) DO UPDATE SET project_space_id = excluded.project_space_id, "
      "file_name = excluded.file_name, file_extension = excluded.file_extension, media_type = excluded.media_type, "
      "file_size_bytes = excluded.file_size_bytes, duration_ms = COALESCE(media_files.duration_ms, "
      "excluded.duration_ms), updated_at = excluded.updated_at RETURNING id",
      v.project_space_id, v.file_path, v.file_name, v.file_extension, v.media_type, v.file_size_bytes, v.duration_ms,
      v.now, v.now, v.now);
  if (!id) return failure("Failed to upsert media file record: " + id.error());
  return id;
}

// Makes the stored metadata equal to the given map: keys missing from it are removed, and an empty
// map removes them all. Since old rows are deleted rather than updated, created_at starts again at
// `now` for every key.
Status replace_media_metadata(db::Connection& conn, std::int64_t media_file_id, const MediaMetadata& metadata,
                              std::int64_t now) {
  // Covers the delete and the inserts together; the error returns below leave without committing.
  auto savepoint = conn.transaction();
  if (!savepoint) return failure("Failed to start media metadata transaction: " + savepoint.error());
  if (auto cleared = conn.execute("DELETE FROM media_file_metadata WHERE media_file_id = ?", media_file_id); !cleared) {
    return failure("Failed to clear media metadata rows: " + cleared.error());
  }
  if (!metadata.empty()) {
    auto insert = conn.prepare(
        "INSERT INTO media_file_metadata (media_file_id, metadata_key, metadata_value, value_type, created_at, "
        "updated_at) VALUES (?, ?, ?, ?, ?, ?)");
    // Taking the first key for the message is valid because the map is known not to be empty here.
    if (!insert)
      return failure("Failed to insert media metadata row " + metadata.begin()->first + ": " + insert.error());
    for (const auto& [key, value] : metadata) {
      // One prepared statement serves every row, and it must be reset after a run before it can be
      // bound again.
      insert->reset();
      insert->bind_all(media_file_id, key, value, metadata_value_type(value), now, now);
      if (auto ran = insert->run(); !ran)
        return failure("Failed to insert media metadata row " + key + ": " + ran.error());
    }
  }
  if (auto released = savepoint->commit(); !released) {
    return failure("Failed to commit media metadata rows: " + released.error());
  }
  return {};
}

// An unknown path is a success with an empty optional; only a database error is a failure. The
// path must match the stored text exactly.
Result<std::optional<std::int64_t>> find_media_file_id(db::Connection& conn, std::string_view file_path) {
  auto id = conn.query_optional<std::int64_t>("SELECT id FROM media_files WHERE file_path = ?", file_path);
  if (!id) return failure("Failed to look up media file record: " + id.error());
  return id;
}

Result<std::optional<IndexedMediaAsset>> load_indexed_media_asset(db::Connection& conn, std::int64_t workspace_id,
                                                                  std::string_view relative_path) {
  // No file has the empty relative path; refusing it keeps a blank argument from matching anything.
  if (relative_path.empty()) return failure(i18n::tr("rust.workspace.error.empty_relative_path"));
  // A file without a relative path entry is matched by its file_path instead. The left joins keep
  // files that lack derived audio or peaks. A missing index status counts as completed, while any
  // status outside the two accepted ones makes the file read as not found.
  auto st = conn.prepare(
      "SELECT " + db::select_list<IndexedMediaAsset>() +
      " FROM media_files "
      "LEFT JOIN media_file_metadata relative_path ON relative_path.media_file_id = media_files.id "
      "AND relative_path.metadata_key = 'relative_path' "
      "LEFT JOIN media_file_metadata derived_audio ON derived_audio.media_file_id = media_files.id "
      "AND derived_audio.metadata_key = 'derived_audio_path' "
      "LEFT JOIN media_file_metadata peaks_json ON peaks_json.media_file_id = media_files.id "
      "AND peaks_json.metadata_key = 'peaks_json_path' "
      "WHERE media_files.project_space_id = ? AND COALESCE(relative_path.metadata_value, media_files.file_path) = ? "
      "AND COALESCE((SELECT status.metadata_value FROM media_file_metadata status "
      "WHERE status.media_file_id = media_files.id AND status.metadata_key = 'index_status'), 'completed') "
      "IN ('completed', 'lightweight_completed') "
      "LIMIT 1");
  if (!st) return failure("Failed to load indexed media asset: " + st.error());
  st->bind_all(workspace_id, relative_path);
  auto row = st->step();
  if (!row) return failure("Failed to load indexed media asset: " + row.error());
  // No match is a normal result, which the caller can tell apart from a failed query.
  if (!*row) return std::optional<IndexedMediaAsset>{};

  auto read = db::read_row<IndexedMediaAsset>(*st);
  if (!read) return failure("Failed to load indexed media asset: " + read.error());
  IndexedMediaAsset asset = std::move(*read);

  // The query above joins only three metadata keys, so the full map is loaded separately by the
  // file id just read.
  auto metadata = load_media_metadata(conn, asset.media_file_id);
  if (!metadata) return failure(std::move(metadata.error()));
  asset.metadata = std::move(*metadata);
  return std::optional<IndexedMediaAsset>{std::move(asset)};
}

// A NULL value is read as an empty string, so the map does not tell the two apart. A file without
// metadata, or an unknown id, gives an empty map.
Result<MediaMetadata> load_media_metadata(db::Connection& conn, std::int64_t media_file_id) {
  auto meta = conn.prepare(
      "SELECT metadata_key, COALESCE(metadata_value, '') FROM media_file_metadata WHERE media_file_id = ? "
      "ORDER BY metadata_key");
  if (!meta) return failure("Failed to load indexed media metadata: " + meta.error());
  meta->bind(1, media_file_id);
  MediaMetadata metadata;
  auto rows = db::read_value_rows<std::string, std::string>(
      *meta, {"media_file_metadata.metadata_key", "media_file_metadata.metadata_value"});
  if (!rows) return failure("Failed to load indexed media metadata: " + rows.error());
  for (auto& [key, value] : *rows) metadata.insert_or_assign(std::move(key), std::move(value));
  return metadata;
}

// Lists only files that have a relative path entry, unlike the single lookup, which falls back to
// file_path. DISTINCT merges files that share a path. Errors are returned as they come, with no
// prefix added.
Result<std::vector<std::string>> list_indexed_relative_paths(db::Connection& conn, std::int64_t workspace_id,
                                                             IndexedStatuses statuses) {
  // Fixed text chosen by the enum, so it can be joined into the SQL; the workspace id is the only
  // bound parameter.
  const std::string accepted =
      statuses == IndexedStatuses::Completed ? "= 'completed'" : "IN ('completed', 'lightweight_completed')";
  auto st = conn.prepare(
      "SELECT DISTINCT relative_path.metadata_value FROM media_file_metadata relative_path "
      "INNER JOIN media_files ON media_files.id = relative_path.media_file_id "
      "WHERE media_files.project_space_id = ? AND relative_path.metadata_key = 'relative_path' "
      "AND relative_path.metadata_value IS NOT NULL "
      "AND COALESCE((SELECT status.metadata_value FROM media_file_metadata status "
      "WHERE status.media_file_id = media_files.id AND status.metadata_key = 'index_status'), 'completed') " +
      accepted + " ORDER BY relative_path.metadata_value");
  if (!st) return failure(std::move(st.error()));
  st->bind(1, workspace_id);
  return db::read_value_list<std::string>(*st, "media_file_metadata.metadata_value");
}

// Selects files by the same conditions as the path list above, so a change to one filter belongs
// in the other as well. Grouping gives one stamp for each relative path even when several files
// share it.
Result<std::vector<IndexedFileStamp>> list_indexed_file_stamps(db::Connection& conn, std::int64_t workspace_id,
                                                               IndexedStatuses statuses) {
  const std::string accepted =
      statuses == IndexedStatuses::Completed ? "= 'completed'" : "IN ('completed', 'lightweight_completed')";
  auto st = conn.prepare(
      "SELECT " + db::select_list<IndexedFileStamp>() +
      " FROM media_file_metadata relative_path "
      "INNER JOIN media_files ON media_files.id = relative_path.media_file_id "
      "WHERE media_files.project_space_id = ? AND relative_path.metadata_key = 'relative_path' "
      "AND relative_path.metadata_value IS NOT NULL "
      "AND COALESCE((SELECT status.metadata_value FROM media_file_metadata status "
      "WHERE status.media_file_id = media_files.id AND status.metadata_key = 'index_status'), 'completed') " +
      accepted + " GROUP BY relative_path.metadata_value ORDER BY relative_path.metadata_value");
  if (!st) return failure(std::move(st.error()));
  st->bind(1, workspace_id);
  return db::read_rows<IndexedFileStamp>(*st);
}

// Looks the file up by id alone, without a workspace or index status check. An unknown id gives an
// empty optional.
Result<std::optional<MediaProxySource>> load_media_proxy_source(db::Connection& conn, std::int64_t media_file_id) {
  const auto failed = [&](const std::string& e) {
    return failure("Failed to load media file record " + std::to_string(media_file_id) + ": " + e);
  };
  auto st = conn.prepare("SELECT " + db::select_list<MediaProxySource>() + " FROM media_files WHERE id = ? LIMIT 1");
  if (!st) return failed(st.error());
  st->bind(1, media_file_id);
  auto row = st->step();
  if (!row) return failed(row.error());
  if (!*row) return std::optional<MediaProxySource>{};
  auto read = db::read_row<MediaProxySource>(*st);
  if (!read) return failed(read.error());
  return std::optional<MediaProxySource>{std::move(*read)};
}

// The number of changed rows is not examined, so an id without a row also returns success.
Status set_media_proxy_video_path(db::Connection& conn, std::int64_t media_file_id, std::string_view proxy_path,
                                  std::int64_t now_ms) {
  auto done = conn.execute("UPDATE media_files SET proxy_video_path = ?, updated_at = ? WHERE id = ?", proxy_path,
                           now_ms, media_file_id);
  if (!done) {
    return failure("Failed to update proxy video path for media file " + std::to_string(media_file_id) + ": " +
                   done.error());
  }
  return {};
}

// Replaces the summary, content type, categories and scenes of a file as one unit. Codes are
// translated to ids through their lookup tables, and the links of the previous result are deleted
// first, so none of them outlives the new one.
Status save_media_visual_understanding(db::Connection& conn, std::int64_t media_file_id,
                                       const MediaVisualUnderstanding& understanding) {
  auto savepoint = conn.transaction();
  if (!savepoint) return failure("Failed to start media visual-understanding transaction: " + savepoint.error());
  // An unknown code gives an empty optional, not an error. That empty value is what the update
  // binds, so the file does not keep its earlier content type.
  auto content_type = conn.query_optional<std::int64_t>("SELECT id FROM content_types WHERE code = ? LIMIT 1",
                                                        understanding.content_type);
  if (!content_type) return failure("Failed to resolve media content type: " + content_type.error());
  if (auto updated = conn.execute("UPDATE media_files SET summary = ?, content_type_id = ?, updated_at = unixepoch() "
                                  "WHERE id = ?",
                                  understanding.summary, *content_type, media_file_id);
      !updated) {
    return failure("Failed to update media visual understanding: " + updated.error());
  }
  if (auto cleared = conn.execute("DELETE FROM media_file_categories WHERE media_file_id = ?", media_file_id);
      !cleared) {
    return failure("Failed to clear media categories: " + cleared.error());
  }
  // The id comes from a SELECT, so an unknown code yields no row and inserts nothing. OR IGNORE
  // lets a code listed twice pass instead of failing the save.
  for (const std::string& code : understanding.categories) {
    if (auto saved = conn.execute("INSERT OR IGNORE INTO media_file_categories (media_file_id, category_id) "
                                  "SELECT ?, id FROM categories WHERE code = ?",
                                  media_file_id, code);
        !saved) {
      return failure("Failed to save media category: " + saved.error());
    }
  }
  if (auto cleared = conn.execute("DELETE FROM media_file_scenes WHERE media_file_id = ?", media_file_id); !cleared) {
    return failure("Failed to clear media scenes: " + cleared.error());
  }
  // Scenes follow the same rule as categories: unknown codes are dropped silently and repeated
  // ones are accepted.
  for (const std::string& code : understanding.scenes) {
    if (auto saved = conn.execute("INSERT OR IGNORE INTO media_file_scenes (media_file_id, scene_id) "
                                  "SELECT ?, id FROM scenes WHERE code = ?",
                                  media_file_id, code);
        !saved) {
      return failure("Failed to save media scene: " + saved.error());
    }
  }
  if (auto released = savepoint->commit(); !released) {
    return failure("Failed to commit media visual-understanding transaction: " + released.error());
  }
  return {};
}

// Renames or moves a file or folder in the records only; nothing on disk is touched. Each path
// keeps the part after the old prefix: moving "/w/a" to "/w/b" turns "/w/a/x.mp4" into "/w/b" plus
// "/x.mp4". No transaction is opened here, so the two updates succeed or fail together only inside
// one the caller holds.
Result<std::int64_t> move_media_file_paths(db::Connection& conn, std::int64_t workspace_id, std::string_view old_path,
                                           std::string_view new_path, std::string_view old_relative,
                                           std::string_view new_relative, std::int64_t now) {
  auto fail = [](std::string_view what, const std::string& error) {
    return failure("Failed to move media file records (" + std::string(what) + "): " + error);
  };
  // The entry itself or anything below it, by its absolute or its relative path (rows hold either
  // form); compared by prefix text, never with LIKE, whose wildcards could be part of a name.
  auto below = [](std::string_view column, int param) {
    // The numbered parameter appears several times in the condition but is bound once.
    const std::string c(column), p = "?" + std::to_string(param);
    // The added slash keeps siblings out: for "/w/a" the first five characters of "/w/ab" are
    // compared with "/w/a/" and differ. The outer parentheses are needed because the result is
    // combined with AND.
    return "(" + c + " = " + p + " OR substr(" + c + ", 1, length(" + p + ") + 1) = " + p + " || '/')";
  };
  // Shared by both updates, so each must bind the old path, the workspace id and the old relative
  // path as parameters 1 to 3. From parameter 4 on, the two statements differ.
  const std::string moved_rows =
      "project_space_id = ?2 AND (" + below("file_path", 1) + " OR " + below("file_path", 3) + ")";
  // Must run before the file rows change: its subquery finds them by the old paths, and after the
  // other update it would no longer match them.
  auto metadata = conn.execute(
      "UPDATE media_file_metadata SET metadata_value = ?4 || substr(metadata_value, length(?3) + 1), updated_at = ?5 "
      "WHERE metadata_key = 'relative_path' AND " +
          below("metadata_value", 3) + " AND media_file_id IN (SELECT id FROM media_files WHERE " + moved_rows + ")",
      old_path, workspace_id, old_relative, new_relative, now);
  if (!metadata) return fail("relative_path", metadata.error());
  const std::string name = std::filesystem::path(std::string(new_path)).filename().string();
  // Stays empty for names such as "README" or ".env"; "clip.MP4" gives "mp4".
  std::optional<std::string> extension;
  // The extension follows the name's last "." unless that is its first character.
  if (const auto dot = name.rfind('.'); dot != std::string::npos && dot != 0)
    extension = text::to_lower(name.substr(dot + 1));
  // SQL evaluates every right-hand side against the row's old values, so the name and extension
  // tests still see the old file_path although it is set in the same statement. Only the moved
  // entry itself gets a new name and extension; files below a moved folder keep theirs. A row
  // stored under its absolute path gets the new absolute prefix, otherwise the new relative one.
  auto rows = conn.execute(
      "UPDATE media_files SET "
      "file_path = CASE WHEN " +
          below("file_path", 1) +
          " THEN ?4 || substr(file_path, length(?1) + 1) "
          "ELSE ?5 || substr(file_path, length(?3) + 1) END, "
          "file_name = CASE WHEN file_path IN (?1, ?3) THEN ?6 ELSE file_name END, "
          "file_extension = CASE WHEN file_path IN (?1, ?3) THEN ?7 ELSE file_extension END, updated_at = ?8 "
          "WHERE " +
          moved_rows,
      old_path, workspace_id, old_relative, new_path, new_relative, name, extension, now);
  if (!rows) return fail("file_path", rows.error());
  // Counts media file rows, not metadata rows. Zero means no record matched and is still a
  // success.
  return *rows;
}

}  // namespace tamrix::workspace
