/*
 * Runs twelve schema steps in a fixed order on one connection and stops at the first that fails.
 * The work of a step is a lambda handed to in_transaction, directly or through
 * in_step_transaction: returning an empty Status commits whatever was done so far, and returning
 * an error discards it. table_exists and column_exists decide what a step has to change, and
 * failed_to or with_action ties an error to the action that met it. Two steps also carry rows into
 * a new layout, the word fold and the vads rebuild, and they add what they could not keep to the
 * MigrationReport handed along the array.
 */
#include "db/migration.hpp"

#include <cmath>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "db/row_values.hpp"
#include "records/record.hpp"
#include "records/transcript.hpp"
#include "support/json_reader.hpp"
#include "support/text.hpp"

namespace tamrix::db {
namespace {

// Every table and column name below is a constant of this file; none comes from outside.

Result<bool> table_exists(Connection& c, std::string_view table) {
  // COUNT(*) gives one row even when nothing matches, so a missing table comes back as false and
  // an error means that the query itself failed. Virtual tables are listed with type 'table' as
  // well. The name is compared case-sensitively.
  auto n = c.query_one<std::int64_t>("SELECT COUNT(*) FROM sqlite_master WHERE type = 'table' AND name = ?", table);
  if (!n) return failure(std::move(n.error()));
  return *n != 0;
}

Result<bool> column_exists(Connection& c, std::string_view table, std::string_view column) {
  auto n = c.query_one<std::int64_t>("SELECT COUNT(*) FROM pragma_table_info(?) WHERE name = ?", table, column);
  if (!n) return failure(std::move(n.error()));
  return *n != 0;
}

// The definition is pasted behind the name in ALTER TABLE ADD COLUMN, so it has to meet SQLite's
// rules for added columns: NOT NULL needs a default that is not null, a REFERENCES column must
// default to NULL while foreign keys are enforced, and PRIMARY KEY and UNIQUE are refused.
struct ColumnDefinition {
  std::string_view name;
  std::string_view definition;
};

// Runs `body` inside one transaction; a failure of the body rolls everything of it back.
template <class F>
Status in_transaction(Connection& c, std::string_view begin_action, std::string_view commit_action, F&& body) {
  // Immediate takes the write lock before the body looks at the catalogue, so what the body finds
  // still holds when it makes its changes. With a deferred start, two programs opening one file
  // could both probe first and then block each other on the first write. The body must not begin a
  // transaction of its own, because SQLite does not nest them.
  auto tx = c.transaction(TransactionMode::Immediate);
  if (!tx) return failure(failed_to(begin_action, tx.error()));
  if (auto st = body(); !st) return st;  // the guard rolls back
  return with_action(commit_action, tx->commit());
}

template <class F>
Status in_step_transaction(Connection& c, F&& body) {
  return in_transaction(c, "start schema migration", "commit schema migration", std::forward<F>(body));
}

// Adds each listed column that the table lacks.
Status add_missing_columns(Connection& c, std::string_view table, std::initializer_list<ColumnDefinition> columns,
                           std::string_view inspect_action, std::string_view add_action, std::string_view suffix) {
  for (const auto& col : columns) {
    // For the table media_files, the column summary and the suffix " column" the label is
    // "media_files.summary column". It serves the failure text of both the probe and the ALTER.
    const std::string label = std::string(table) + "." + std::string(col.name) + std::string(suffix);
    auto present = column_exists(c, table, col.name);
    if (!present) return failure(failed_to(std::string(inspect_action) + " " + label, present.error()));
    if (*present) continue;
    const std::string sql = "ALTER TABLE " + std::string(table) + " ADD COLUMN " + std::string(col.name) + " " +
                            std::string(col.definition);
    if (auto st = c.exec(sql); !st) return failure(failed_to(std::string(add_action) + " " + label, st.error()));
  }
  return {};
}

// Step 1.
Status drop_shot_understanding_tables(Connection& c) {
  return in_step_transaction(c, [&]() -> Status {
    // DROP TABLE IF EXISTS passes over tables that are already gone, so this step needs no probe.
    return with_action("remove deprecated shot understanding tables",
                       c.exec("DROP TABLE IF EXISTS shot_actions;\nDROP TABLE IF EXISTS shot_objects;\nDROP TABLE IF "
                              "EXISTS shot_subjects;"));
  });
}

// Step 2.
Status add_proxy_video_path(Connection& c) {
  return in_step_transaction(c, [&]() -> Status {
    auto media = table_exists(c, "media_files");
    if (!media) return failure(failed_to("inspect media_files table", media.error()));
    // A file without the table has nothing to extend. Returning success rather than an error lets
    // the later steps run; the other steps that extend an existing table do the same.
    if (!*media) return {};
    auto present = column_exists(c, "media_files", "proxy_video_path");
    if (!present) return failure(failed_to("inspect media_files.proxy_video_path column", present.error()));
    if (*present) return {};
    // The column is nullable and has no default, so rows that exist already read NULL for it.
    return with_action("add media_files.proxy_video_path column",
                       c.exec("ALTER TABLE media_files ADD COLUMN proxy_video_path TEXT"));
  });
}

// Step 3.
Status add_media_classification(Connection& c) {
  return in_step_transaction(c, [&]() -> Status {
    auto media = table_exists(c, "media_files");
    if (!media) return failure(failed_to("inspect media_files table", media.error()));
    if (!*media) return {};
    // The columns come before the statements below because the first index names content_type_id.
    // SQLite does not look up the table behind REFERENCES when the column is added, so
    // content_types need not exist at this point.
    if (auto st = add_missing_columns(
            c, "media_files",
            {{"summary", "TEXT"}, {"content_type_id", "INTEGER REFERENCES content_types(id) ON DELETE SET NULL"}},
            "inspect", "add", " column");
        !st) {
      return st;
    }
    // Order matters here: media_file_scenes must exist before its index. Its primary key starts
    // with media_file_id and serves lookups by file, while the extra index serves lookups by
    // scene_id, among them the cascade when a scene is deleted. IF NOT EXISTS tests the index's
    // own name and not its table, so media_file_categories has to be present wherever media_files
    // is.
    for (std::string_view sql : {
             "CREATE INDEX IF NOT EXISTS idx_media_files_content_type_id ON media_files(content_type_id)",
             "CREATE INDEX IF NOT EXISTS idx_media_file_categories_category_id ON media_file_categories(category_id)",
             "CREATE TABLE IF NOT EXISTS media_file_scenes (media_file_id INTEGER NOT NULL, scene_id INTEGER NOT NULL, "
             "PRIMARY KEY (media_file_id, scene_id), FOREIGN KEY (media_file_id) REFERENCES media_files(id) ON DELETE "
             "CASCADE, FOREIGN KEY (scene_id) REFERENCES scenes(id) ON DELETE CASCADE)",
             "CREATE INDEX IF NOT EXISTS idx_media_file_scenes_scene_id ON media_file_scenes(scene_id)",
         }) {
      if (auto st = c.exec(sql); !st) return failure(failed_to("create media classification index", st.error()));
    }
    return {};
  });
}

// The fold writes its arrays with the keys in ascending order ("confidence", "endMs", "id",
// "startMs", "word"): files migrated by earlier releases hold that form, and a later fold must write
// the same. The word itself is the one stored-word record the store and the interface use.
std::string words_json(const std::vector<transcript::StoredTranscriptWord>& words) {
  nlohmann::json array = nlohmann::json::array();
  for (const auto& w : words) array.push_back(records::write(w));
  return json::dump(array);
}

// Step 4.
Status fold_transcript_words(Connection& c, MigrationReport& report) {
  return in_transaction(c, "start transcript words migration", "commit transcript words migration", [&]() -> Status {
    auto segments = table_exists(c, "transcript_segments");
    if (!segments) return failure(failed_to("inspect transcript segments table", segments.error()));
    if (!*segments) return {};
    auto present = column_exists(c, "transcript_segments", "words_json");
    if (!present) return failure(failed_to("inspect transcript_segments.words_json", present.error()));
    // The column is added before the legacy table is looked for, so a file that has no
    // transcript_words still ends up with words_json.
    if (!*present) {
      if (auto st = c.exec("ALTER TABLE transcript_segments ADD COLUMN words_json TEXT"); !st) {
        return failure(failed_to("add transcript_segments.words_json", st.error()));
      }
    }
    // The presence of transcript_words is the mark that the fold is still to be done. The DROP at
    // the end removes that mark in the same transaction as the copies, so a file holds either the
    // untouched legacy table or the finished fold.
    auto legacy = table_exists(c, "transcript_words");
    if (!legacy) return failure(failed_to("inspect legacy transcript words table", legacy.error()));
    if (!*legacy) return {};

    // Words are gathered in memory by segment before any UPDATE runs. The query sorts by
    // word_index over the whole table, with id settling ties, and push_back keeps that order
    // within a segment: rows for segments 7, 3, 7 become one word under 3 and two words under 7,
    // in reading order.
    std::map<std::int64_t, std::vector<transcript::StoredTranscriptWord>> by_segment;
    auto query = c.prepare(
        "SELECT segment_id, id, word, start_ms, end_ms, confidence FROM transcript_words "
        "ORDER BY word_index, id");
    if (!query) return failure(failed_to("load legacy transcript words", query.error()));
    auto loaded = query->for_each_row([&](const Statement& row) {
      // A word with no segment id has no row to be folded into. It is passed over before the type
      // check and stays out of the count.
      if (row.is_null(0)) return;
      // An ordinary SQLite column can hold a value of any type whatever its declaration says, so
      // the types are tested before anything is read; SQLite's own conversion would quietly turn a
      // text such as 'abc' into the number 0. A confidence may also be stored as an integer, such
      // as 1, or be null.
      const auto confidence_type = row.column_type(5);
      const bool readable = row.column_type(0) == ColumnType::Integer && row.column_type(1) == ColumnType::Integer &&
                            row.column_type(2) == ColumnType::Text && row.column_type(3) == ColumnType::Integer &&
                            row.column_type(4) == ColumnType::Integer &&
                            (confidence_type == ColumnType::Real || confidence_type == ColumnType::Integer ||
                             confidence_type == ColumnType::Null);
      if (!readable) {
        ++report.transcript_words_left_out;
        return;
      }
      // A value beyond 32 bits could never be read back as a stored word.
      auto id = checked_int32(row.column_int64(1), "transcript_word.id");
      auto start = checked_int32(row.column_int64(3), "transcript_word.start_ms");
      auto end = checked_int32(row.column_int64(4), "transcript_word.end_ms");
      // 2147483647 still fits, while 2147483648 leaves the word out and adds one to the count. A
      // bad value costs that one word; the other words of its segment are kept.
      if (!id || !start || !end) {
        ++report.transcript_words_left_out;
        return;
      }
      by_segment[row.column_int64(0)].push_back(
          {*id, row.column_text(2), *start, *end, row.column<std::optional<double>>(5)});
    });
    if (!loaded) return failure(failed_to("load legacy transcript words", loaded.error()));

    auto update = c.prepare("UPDATE transcript_segments SET words_json = ? WHERE id = ?");
    if (!update) return failure(failed_to("migrate transcript segment words", update.error()));
    // Segments without a usable legacy word are not in the map, so their words_json stays as it
    // was. For the others the folded array replaces whatever the column held.
    for (const auto& [segment_id, words] : by_segment) {
      // SQLite rejects new bindings on a statement that has been stepped and not reset, so the
      // reset has to come before bind_all on each pass.
      update->reset();
      if (auto st = update->bind_all(words_json(words), segment_id).run(); !st) {
        return failure(failed_to("migrate transcript segment words", st.error()));
      }
    }
    return with_action("remove legacy transcript words table", c.exec("DROP TABLE transcript_words"));
  });
}

// Step 5.
Status add_segment_vad_ids(Connection& c) {
  return in_step_transaction(c, [&]() -> Status {
    auto segments = table_exists(c, "transcript_segments");
    if (!segments) return failure(failed_to("inspect transcript segments table", segments.error()));
    if (!*segments) return {};
    auto present = column_exists(c, "transcript_segments", "vad_ids");
    if (!present) return failure(failed_to("inspect transcript_segments.vad_ids", present.error()));
    if (*present) return {};
    // NOT NULL on an added column needs a default, and '[]' also passes the CHECK, so existing
    // segments read as having an empty list. json_type raises an error on malformed text;
    // json_valid in front of it is there so that such text fails the check instead.
    return with_action("add transcript_segments.vad_ids",
                       c.exec("ALTER TABLE transcript_segments ADD COLUMN vad_ids TEXT NOT NULL DEFAULT '[]' "
                              "CHECK (json_valid(vad_ids) AND json_type(vad_ids) = 'array')"));
  });
}

// Step 6.
Status add_removal_type(Connection& c) {
  return in_step_transaction(c, [&]() -> Status {
    auto ranges = table_exists(c, "transcript_deleted_text_ranges");
    if (!ranges) return failure(failed_to("inspect deleted text ranges table", ranges.error()));
    if (!*ranges) return {};
    auto present = column_exists(c, "transcript_deleted_text_ranges", "removal_type");
    if (!present) return failure(failed_to("inspect transcript_deleted_text_ranges.removal_type", present.error()));
    if (*present) return {};
    // Ranges stored before the column existed read as 'manual'. A file that already has the column
    // keeps the list of values it was given, because the probe above returns first: extending the
    // list here does not reach such files.
    return with_action(
        "add transcript_deleted_text_ranges.removal_type",
        c.exec("ALTER TABLE transcript_deleted_text_ranges ADD COLUMN removal_type TEXT NOT NULL DEFAULT 'manual' "
               "CHECK (removal_type IN ('manual', 'duplicate', 'filler'))"));
  });
}

// Step 7.
Status add_highlight_tag_id(Connection& c) {
  return in_step_transaction(c, [&]() -> Status {
    auto ranges = table_exists(c, "transcript_highlighted_text_ranges");
    if (!ranges) return failure(failed_to("inspect transcript_highlighted_text_ranges table", ranges.error()));
    if (!*ranges) return {};
    auto present = column_exists(c, "transcript_highlighted_text_ranges", "tag_id");
    if (!present)
      return failure(failed_to("inspect transcript_highlighted_text_ranges.tag_id column", present.error()));
    if (*present) return {};
    // Existing highlights start without a tag, and deleting a tag clears the reference but keeps
    // the highlight.
    return with_action("add transcript_highlighted_text_ranges.tag_id column",
                       c.exec("ALTER TABLE transcript_highlighted_text_ranges ADD COLUMN tag_id INTEGER REFERENCES "
                              "tags(id) ON DELETE SET NULL"));
  });
}

// Used both for a file without the table and for the rebuild, so the two end up with one layout.
// It has no IF NOT EXISTS: a vads table still in the way is an error and is not silently taken for
// the new one. Times are seconds held as REAL. The NOT NULL, CHECK and UNIQUE rules are also what
// legacy rows are measured against during the copy, so a stricter rule here drops more of them.
constexpr std::string_view CREATE_VADS =
    "CREATE TABLE vads (\n"
    "    id INTEGER PRIMARY KEY,\n"
    "    video_id INTEGER NOT NULL,\n"
    "    transcript_id INTEGER,\n"
    "    segment_index INTEGER NOT NULL,\n"
    "    start_time REAL NOT NULL,\n"
    "    end_time REAL NOT NULL,\n"
    "    speaker_id INTEGER,\n"
    "    confidence REAL,\n"
    "    channel_index INTEGER,\n"
    "    emotion TEXT,\n"
    "    emotion_confidence REAL,\n"
    "    valence REAL,\n"
    "    arousal REAL,\n"
    "    dominance REAL,\n"
    "    created_at INTEGER NOT NULL DEFAULT (unixepoch()),\n"
    "    CHECK (end_time >= start_time),\n"
    "    CHECK (confidence IS NULL OR (confidence >= 0.0 AND confidence <= 1.0)),\n"
    "    CHECK (emotion_confidence IS NULL OR (emotion_confidence >= 0.0 AND emotion_confidence <= 1.0)),\n"
    "    UNIQUE (video_id, segment_index),\n"
    "    FOREIGN KEY (video_id) REFERENCES media_files(id) ON DELETE CASCADE,\n"
    "    FOREIGN KEY (transcript_id) REFERENCES transcripts(id) ON DELETE SET NULL,\n"
    "    FOREIGN KEY (speaker_id) REFERENCES speakers(id) ON DELETE SET NULL\n"
    ")";

// The copy of the millisecond layout into the new table. Rows the new table cannot hold are not
// allowed to block the upgrade: a confidence outside 0..1 and a transcript that no longer exists
// are cleared, a missing creation time becomes now; OR IGNORE then skips what is left broken (a
// missing value, an end before the start, a second range at one position, which keeps the older
// row), and the WHERE clause skips ranges of media files that no longer exist.
Status copy_legacy_vads(Connection& c, MigrationReport& report) {
  // Both probes shape the SQL built below. A statement that names a missing table fails to
  // prepare, even if the name appears only in a subquery.
  auto media = table_exists(c, "media_files");
  if (!media) return failure(failed_to("migrate legacy vads rows", media.error()));
  auto transcripts = table_exists(c, "transcripts");
  if (!transcripts) return failure(failed_to("migrate legacy vads rows", transcripts.error()));

  auto legacy_rows = c.query_one<std::int64_t>("SELECT COUNT(*) FROM vads_legacy");
  if (!legacy_rows) return failure(failed_to("migrate legacy vads rows", legacy_rows.error()));
  if (!*media) {
    // Without media files no range can be kept (and the new table's references could not be checked).
    report.vads_rows_dropped += *legacy_rows;
    return {};
  }
  // A CASE without ELSE yields NULL, so the id of a transcript that no longer exists turns into
  // NULL. Without a transcripts table the literal NULL stands in for the whole lookup.
  const std::string transcript_expr =
      *transcripts ? "CASE WHEN transcript_id IN (SELECT id FROM transcripts) THEN transcript_id END" : "NULL";
  const std::string media_filter = "media_file_id IN (SELECT id FROM media_files)";
  // These conditions mirror the CASE expressions of the copy and must change along with them. A
  // confidence of 1.2 counts; 0.0, 1.0 and null do not. The result is a number of rows, so a row
  // with both a bad confidence and a lost transcript adds one.
  auto cleared = c.query_one<std::int64_t>(
      "SELECT COUNT(*) FROM vads_legacy WHERE " + media_filter +
      " AND ((confidence IS NOT NULL AND NOT (confidence >= 0.0 AND confidence <= 1.0))" +
      (*transcripts ? " OR (transcript_id IS NOT NULL AND transcript_id NOT IN (SELECT id FROM transcripts))" : "") +
      ")");
  if (!cleared) return failure(failed_to("migrate legacy vads rows", cleared.error()));

  // OR IGNORE covers the NOT NULL, CHECK, UNIQUE and primary key rules but not foreign keys, which
  // is why lost media files and transcripts are dealt with in the SQL itself. Dividing by 1000.0
  // keeps the fraction: 1500 ms becomes 1.5 s, where an integer division would give 1. Ids are
  // carried over, ORDER BY id lets the lower id win a contested position, and columns not listed,
  // such as speaker_id and emotion, start as NULL.
  const std::string copy =
      "INSERT OR IGNORE INTO vads (id, video_id, transcript_id, segment_index, start_time, end_time, confidence, "
      "channel_index, created_at)\n"
      "SELECT id, media_file_id, " +
      transcript_expr +
      ", segment_index, start_ms / 1000.0, end_ms / 1000.0,\n"
      "       CASE WHEN confidence >= 0.0 AND confidence <= 1.0 THEN confidence END,\n"
      "       channel_index, COALESCE(created_at, unixepoch())\n"
      "FROM vads_legacy WHERE " +
      media_filter + " ORDER BY id";
  auto copied = c.execute(copy);
  if (!copied) return failure(failed_to("migrate legacy vads rows", copied.error()));
  // One subtraction covers rows stopped by the WHERE clause and rows skipped by OR IGNORE: with 10
  // legacy rows and 7 inserted, 3 are reported as dropped.
  report.vads_rows_dropped += *legacy_rows - *copied;
  report.vads_values_cleared += *cleared;
  return {};
}

// Step 8.
Status migrate_vads(Connection& c, MigrationReport& report) {
  return in_transaction(c, "start vads migration", "commit vads migration", [&]() -> Status {
    auto vads = table_exists(c, "vads");
    if (!vads) return failure(failed_to("inspect vads table", vads.error()));
    // Unlike the steps that leave a missing table alone, this one creates it, even in a file
    // without media_files, since SQLite accepts a reference to a table that does not exist yet.
    if (!*vads) {
      if (auto st = c.exec(CREATE_VADS); !st) return failure(failed_to("create vads table", st.error()));
    } else {
      // start_ms tells the layouts apart: the millisecond table has it, while the current one has
      // start_time. A table without start_ms keeps its rows in place and just gains the columns it
      // lacks.
      auto old_layout = column_exists(c, "vads", "start_ms");
      if (!old_layout) return failure(failed_to("inspect legacy vads columns", old_layout.error()));
      if (*old_layout) {
        // The old table has to give up its name before the new one can be created. Its indexes
        // move with it and still hold their names until vads_legacy is dropped. A failure further
        // on rolls the rename back too, so no vads_legacy is left to block the next attempt.
        if (auto st = c.exec("ALTER TABLE vads RENAME TO vads_legacy"); !st) {
          return failure(failed_to("rename legacy vads table", st.error()));
        }
        if (auto st = c.exec(CREATE_VADS); !st) return failure(failed_to("create migrated vads table", st.error()));
        if (auto st = copy_legacy_vads(c, report); !st) return st;
        if (auto st = c.exec("DROP TABLE vads_legacy"); !st) {
          return failure(failed_to("remove legacy vads table", st.error()));
        }
      } else if (auto st = add_missing_columns(c, "vads",
                                               {{"speaker_id", "INTEGER REFERENCES speakers(id) ON DELETE SET NULL"},
                                                {"emotion", "TEXT"},
                                                {"emotion_confidence", "REAL"},
                                                {"valence", "REAL"},
                                                {"arousal", "REAL"},
                                                {"dominance", "REAL"}},
                                               "inspect", "add", "");
                 !st) {
        return st;
      }
    }
    // The indexes come last for two reasons. Before the legacy table is dropped, IF NOT EXISTS
    // could find an old index of the same name and skip the new one; and speaker_id and emotion
    // may have been added only just above.
    for (std::string_view sql : {"CREATE INDEX IF NOT EXISTS idx_vads_video_id ON vads(video_id)",
                                 "CREATE INDEX IF NOT EXISTS idx_vads_speaker_id ON vads(speaker_id)",
                                 "CREATE INDEX IF NOT EXISTS idx_vads_emotion ON vads(emotion)"}) {
      if (auto st = c.exec(sql); !st) return failure(failed_to("create vads index", st.error()));
    }
    return {};
  });
}

// The stored definition without white space and in lower case, so spelling does not matter.
std::string normalized_definition(std::string_view sql) {
  std::string compact;
  // The loop has no increment of its own: decode_scalar moves pos past the character it read, and
  // the bytes from start to pos are copied unchanged. "embedding FLOAT[ 2048 ]" comes out as
  // "embeddingfloat[2048]".
  for (std::size_t pos = 0; pos < sql.size();) {
    const std::size_t start = pos;
    const char32_t scalar = text::decode_scalar(sql, pos);
    if (!text::is_white_space(scalar)) compact.append(sql.substr(start, pos - start));
  }
  return text::to_lower(compact);
}

// Step 9.
Status replace_keyframe_embeddings_if_incompatible(Connection& c) {
  auto definition =
      c.query_optional<std::optional<std::string>>("SELECT sql FROM sqlite_master WHERE name = 'keyframe_embeddings'");
  if (!definition) return failure(failed_to("inspect keyframe_embeddings table", definition.error()));
  // The outer optional is the row and the inner one its sql column, which can be NULL in the
  // catalogue. In both cases there is no definition to compare, so the step leaves the file alone
  // and does not create the table.
  if (!*definition || !**definition) return {};
  // The search looks for a fragment because the stored text is the whole CREATE statement. A table
  // declared with float[1024] lacks the fragment and goes on to be replaced.
  if (normalized_definition(***definition).find("embeddingfloat[2048]") != std::string::npos) return {};
  if (auto st = c.exec("DROP TABLE keyframe_embeddings"); !st) {
    return failure(failed_to("drop incompatible keyframe embeddings", st.error()));
  }
  // The new table starts empty, as the stored vectors went with the DROP. vec0 is the virtual
  // table module of sqlite-vec and has to be available on this connection; if the CREATE fails,
  // the surrounding transaction brings the old table back.
  return with_action("create 2048-dimensional keyframe embeddings",
                     c.exec("CREATE VIRTUAL TABLE keyframe_embeddings USING vec0(embedding float[2048])"));
}

Status migrate_keyframe_embeddings(Connection& c) {
  return in_transaction(c, "start keyframe embedding migration", "commit keyframe embedding migration",
                        [&]() -> Status {
                          // The retired table is removed whether or not the current one had to be
                          // replaced, and both changes commit together.
                          if (auto st = replace_keyframe_embeddings_if_incompatible(c); !st) return st;
                          return with_action("remove legacy WeMM embedding table",
                                             c.exec("DROP TABLE IF EXISTS keyframe_embeddings_wemm"));
                        });
}

// Step 10.
Status add_shot_columns(Connection& c) {
  return in_step_transaction(c, [&]() -> Status {
    auto shots = table_exists(c, "shots");
    if (!shots) return failure(failed_to("inspect shots table", shots.error()));
    if (!*shots) return {};
    // Existing shots read 'scene' for segment_source and 0 for is_highlighted and people_count;
    // the remaining columns start as NULL. The two NOT NULL columns could not be added without
    // their defaults.
    return add_missing_columns(c, "shots",
                               {{"segment_source", "TEXT NOT NULL DEFAULT 'scene'"},
                                {"asr_text", "TEXT"},
                                {"is_highlighted", "INTEGER NOT NULL DEFAULT 0 CHECK (is_highlighted IN (0, 1))"},
                                {"summary", "TEXT"},
                                {"scene_primary", "TEXT"},
                                {"primary_subject_type", "TEXT"},
                                {"primary_action", "TEXT"},
                                {"primary_emotion", "TEXT"},
                                {"people_count", "INTEGER DEFAULT 0"},
                                {"shot_size", "TEXT"},
                                {"ocr_text", "TEXT"},
                                {"schema_version", "TEXT"},
                                {"visual_model", "TEXT"}},
                               "inspect", "add", " column");
  });
}

// Steps 11 and 12: the retired shots columns, visual_json first with its own texts.
Status drop_shot_columns(Connection& c, std::initializer_list<std::string_view> columns,
                         std::string_view remove_action_prefix) {
  return in_step_transaction(c, [&]() -> Status {
    auto shots = table_exists(c, "shots");
    if (!shots) return failure(failed_to("inspect shots table", shots.error()));
    if (!*shots) return {};
    for (std::string_view column : columns) {
      const std::string label = "shots." + std::string(column) + " column";
      auto present = column_exists(c, "shots", column);
      if (!present) return failure(failed_to("inspect " + label, present.error()));
      if (!*present) continue;
      // SQLite refuses to drop a column that an index, a trigger or a view still uses. Such a
      // refusal undoes the whole call, including columns dropped earlier in the loop. The prefix
      // brings its own trailing space, giving for example "remove deprecated shots.tags_text
      // column".
      if (auto st = c.exec("ALTER TABLE shots DROP COLUMN " + std::string(column)); !st) {
        return failure(failed_to(std::string(remove_action_prefix) + label, st.error()));
      }
    }
    return {};
  });
}

}  // namespace

Result<MigrationReport> migrate_database(Connection& c) {
  MigrationReport report;
  // Lambdas without captures convert to plain function pointers, which gives the steps one
  // signature; the two that can lose data pass the report on. The position in the array is the
  // order of execution. A column dropped by the last two entries must not appear in
  // add_shot_columns, or every run would add it and drop it again.
  for (auto step : std::initializer_list<Status (*)(Connection&, MigrationReport&)>{
           [](Connection&conn, MigrationReport&) { return drop_shot_understanding_tables(conn); },
           [](Connection&conn, MigrationReport&) { return add_proxy_video_path(conn); },
           [](Connection&conn, MigrationReport&) { return add_media_classification(conn); },
           [](Connection&conn, MigrationReport&r) { return fold_transcript_words(conn, r); },
           [](Connection&conn, MigrationReport&) { return add_segment_vad_ids(conn); },
           [](Connection&conn, MigrationReport&) { return add_removal_type(conn); },
           [](Connection&conn, MigrationReport&) { return add_highlight_tag_id(conn); },
           [](Connection&conn, MigrationReport&r) { return migrate_vads(conn, r); },
           [](Connection&conn, MigrationReport&) { return migrate_keyframe_embeddings(conn); },
           [](Connection&conn, MigrationReport&) { return add_shot_columns(conn); },
           [](Connection&conn, MigrationReport&) { return drop_shot_columns(conn, {"visual_json"}, "remove "); },
           [](Connection&conn, MigrationReport&) {
             return drop_shot_columns(conn,
                                      {"description", "narrative_role", "subject_count", "camera_angle", "camera_view",
                                       "tags_text", "content_type"},
                                      "remove deprecated ");
           },
       }) {
    if (auto st = step(c, report); !st) return failure(std::move(st.error()));
  }
  return report;
}

Result<MigrationReport> migrate_database(Pool& pool) {
  auto conn = pool.acquire();
  // One lease serves the whole run and goes back to the pool when conn leaves scope, on success
  // and on failure alike. The double dereference unwraps first the Result and then the lease.
  if (!conn) return failure(std::move(conn.error()));
  return migrate_database(**conn);
}

}  // namespace tamrix::db
