/*
 * Reads and writes transcripts in the workspace database, with their segments, the words each
 * segment keeps as JSON, and the speakers shown beside them. A media file is known by its
 * canonical path, and its current transcript is the 'transcription' row with the latest
 * updated_at, then the highest id. Full loading has two stages: one query fetches the segments
 * with their words still as text, then the words are parsed in parallel pieces. Apart from
 * delete_transcript, the writers open no transaction, so a caller that combines several must hold
 * one around them.
 */
#include "workspace/transcripts.hpp"

#include <limits>
#include <system_error>

#include "db/row_mapping.hpp"
#include "db/row_values.hpp"
#include "records/record.hpp"
#include "support/media_time.hpp"
#include "support/parallel_pieces.hpp"
#include "support/text.hpp"

namespace tamrix::workspace {
namespace {

// A segment row as the stored transcript shows it; the table name gives the narrowing labels
// ("transcript_segment.start_ms is out of i32 range: ...").
struct StoredSegmentRow {
  // The 32-bit fields are narrowed while the row is read, and a stored value that does not fit
  // fails the whole load.
  std::int32_t id = 0;
  std::int32_t segment_index = 0;
  // Read at 64 bits, unlike the other ids and times here, so that an oversized value reaches
  // query_stored_segments, which drops it, instead of failing the row.
  std::optional<std::int64_t> speaker_id;
  std::optional<std::string> speaker_name;
  std::int32_t start_ms = 0;
  std::int32_t end_ms = 0;
  std::string text;
  std::optional<std::string> words_json;
};

// Row form of load_segment_timing, kept at 64 bits so that no narrowing takes place.
struct SegmentTiming {
  std::int64_t start_ms = 0;
  std::int64_t end_ms = 0;
};

}  // namespace
}  // namespace tamrix::workspace

// The workspace namespace is closed for these specialisations, because they belong to templates of
// other namespaces, and they must stand before the functions below that first use them.
template <>
struct tamrix::records::Fields<tamrix::workspace::SegmentTiming> {
  using T = tamrix::workspace::SegmentTiming;
  static constexpr std::string_view name = "SegmentTiming";
  static constexpr auto list = std::tuple{
      field("start_ms", &T::start_ms),
      field("end_ms", &T::end_ms),
  };
};

template <>
struct tamrix::db::Rows<tamrix::workspace::SegmentTiming> {
  static constexpr std::string_view label = "transcript_segment";
};

template <>
struct tamrix::records::Fields<tamrix::workspace::StoredSegmentRow> {
  using T = tamrix::workspace::StoredSegmentRow;
  static constexpr std::string_view name = "StoredSegmentRow";
  // Names and order agree with the select list in query_stored_segments, including its aliases
  // speaker_name, text and words_json; change the two together.
  static constexpr auto list = std::tuple{
      field("id", &T::id),
      field("segment_index", &T::segment_index),
      field("speaker_id", &T::speaker_id),
      field("speaker_name", &T::speaker_name),
      field("start_ms", &T::start_ms),
      field("end_ms", &T::end_ms),
      field("text", &T::text),
      field("words_json", &T::words_json),
  };
};

template <>
struct tamrix::db::Rows<tamrix::workspace::StoredSegmentRow> {
  static constexpr std::string_view label = "transcript_segment";
};

namespace tamrix::workspace {
namespace {

// Outline selects '' and NULL in place of the text and the words, so both forms have the same
// columns and StoredSegmentRow reads either.
enum class SegmentParts { Whole, Outline };

// Segments whose words one thread parses, at least.
constexpr std::size_t WORDS_PARSED_PER_PIECE = 250;

// The loader's segment query: every segment of the transcript (or the one named), with or without
// its text and words; the words stay as stored.
Result<std::vector<StoredSegmentSource>> query_stored_segments(db::Connection& conn, SegmentParts parts,
                                                               std::int64_t transcript_id,
                                                               std::optional<std::int64_t> segment_id) {
  // Only fixed pieces of SQL are joined here; the ids are bound. The LEFT JOIN keeps segments that
  // have no speaker, or whose speaker has no row, with an empty name. Ordering by id after the
  // index settles ties.
  auto st = conn.prepare(
      std::string("SELECT ts.id, ts.segment_index, ts.speaker_id, s.display_name AS speaker_name, ts.start_ms, "
                  "ts.end_ms, ") +
      (parts == SegmentParts::Whole ? "ts.text, ts.words_json" : "'' AS text, NULL AS words_json") +
      " FROM transcript_segments ts LEFT JOIN speakers s ON s.id = ts.speaker_id WHERE ts.transcript_id = ?" +
      (segment_id ? " AND ts.id = ?" : "") + " ORDER BY ts.segment_index ASC, ts.id ASC");
  if (!st) return failure("Failed to query transcript segments: " + st.error());
  st->bind(1, transcript_id);
  if (segment_id) st->bind(2, *segment_id);
  std::vector<StoredSegmentSource> out;
  // Tells a row that could not be read from a walk that broke off: the former is reported in its
  // own words, the latter behind this function's prefix.
  std::optional<std::string> row_failure;
  auto walked = st->for_each_row([&](const db::Statement& row) -> Status {
    auto r = db::read_row<StoredSegmentRow>(row);
    if (!r) return failure(*(row_failure = std::move(r.error())));
    StoredTranscriptSegment s;
    s.id = r->id;
    s.segment_index = r->segment_index;
    // A speaker id beyond 32 bits cannot be shown; the segment then reads as having none.
    if (r->speaker_id && *r->speaker_id >= std::numeric_limits<std::int32_t>::min() &&
        *r->speaker_id <= std::numeric_limits<std::int32_t>::max()) {
      s.speaker_id = static_cast<std::int32_t>(*r->speaker_id);
    }
    s.speaker_name = std::move(r->speaker_name);
    s.start_ms = r->start_ms;
    s.end_ms = r->end_ms;
    s.text = std::move(r->text);
    // The words travel beside the segment as text, and segment.words stays unset until
    // with_words_read fills it.
    out.push_back({std::move(s), std::move(r->words_json)});
    return {};
  });
  // Has to come before the check of the walk, since a failed row also ends the walk with a failure
  // and would otherwise be reported with the prefix.
  if (row_failure) return failure(std::move(*row_failure));
  if (!walked) return failure("Failed to query transcript segments: " + walked.error());
  return out;
}

// Turns sources into finished segments in the same order, consuming the list it is given. Words
// that cannot be read leave their segment without words and fail nothing.
std::vector<StoredTranscriptSegment> with_words_read(std::vector<StoredSegmentSource> sources) {
  // Parsing the words is most of a long transcript's load; the segments' words are independent.
  parallel::for_each_piece(sources.size(), WORDS_PARSED_PER_PIECE, [&](std::size_t first, std::size_t last) {
    // Each piece writes just the elements from first up to, but not including, last, and the
    // vector is not resized meanwhile, so the threads need no lock.
    for (std::size_t i = first; i < last; ++i) sources[i].segment.words = read_stored_words(sources[i].words_json);
  });
  std::vector<StoredTranscriptSegment> out;
  out.reserve(sources.size());
  for (auto& source : sources) out.push_back(std::move(source.segment));
  return out;
}

}  // namespace

// The file must exist, because canonical() resolves it on disk and fails otherwise. Relative parts
// and symbolic links are resolved, so different spellings of one path give the same key. This is
// the value compared with media_files.file_path, so rows have to be stored under the same form.
Result<std::string> media_file_key(const std::filesystem::path& media_file) {
  std::error_code ec;
  const auto canonical = std::filesystem::canonical(media_file, ec);
  if (ec) return failure("Failed to resolve media file path " + media_file.string() + ": " + ec.message());
  return text::to_valid_utf8(canonical.string());
}

// An unresolvable path is a failure, whereas an unknown file and a file without a transcription
// both give an empty result. With equal times the id decides: of rows 4 and 7, both updated at
// 100, row 7 is returned.
Result<std::optional<std::int64_t>> find_latest_transcript_id(db::Connection& conn,
                                                              const std::filesystem::path& media_file) {
  auto key = media_file_key(media_file);
  if (!key) return failure(std::move(key.error()));
  auto id = conn.query_optional<std::int64_t>(
      "SELECT t.id FROM transcripts t JOIN media_files mf ON mf.id = t.media_file_id "
      "WHERE mf.file_path = ? AND t.task_type = 'transcription' ORDER BY t.updated_at DESC, t.id DESC LIMIT 1",
      *key);
  if (!id) return failure("Failed to query transcript id: " + id.error());
  return id;
}

// Takes a key already made by media_file_key and does not touch the file system. The choice of row
// must stay the same as in find_latest_transcript_id, or the two could name different transcripts
// of one file. The LEFT JOIN still finds a transcript that has no generation row.
Result<std::optional<TranscriptRow>> load_latest_transcript_row(db::Connection& conn, std::string_view media_key) {
  auto st = conn.prepare(
      "SELECT t.id, t.media_file_id, t.language, t.status, t.plain_text, t.updated_at, "
      "g.generation FROM transcripts t JOIN media_files mf ON mf.id = t.media_file_id "
      "LEFT JOIN transcript_generations g ON g.transcript_id = t.id "
      "WHERE mf.file_path = ? AND t.task_type = 'transcription' ORDER BY t.updated_at DESC, t.id DESC LIMIT 1");
  if (!st) return failure("Failed to query transcript row: " + st.error());
  st->bind(1, media_key);
  auto rows = db::read_rows<TranscriptRow>(*st);
  if (!rows) return failure("Failed to query transcript row: " + rows.error());
  if (rows->empty()) return std::optional<TranscriptRow>{};
  return std::optional<TranscriptRow>{std::move(rows->front())};
}

// Empty when the transcript has no generation row, which is distinct from a failed query.
Result<std::optional<std::int64_t>> load_transcript_generation(db::Connection& conn, std::int64_t transcript_id) {
  auto generation = conn.query_optional<std::int64_t>(
      "SELECT generation FROM transcript_generations WHERE transcript_id = ?", transcript_id);
  if (!generation) return failure("Failed to query transcript generation: " + generation.error());
  return generation;
}

// Lists the speakers that at least one segment of this transcript refers to, each once however
// many segments it has. NOCASE folds ASCII letters, so "anna" sorts before "Bob", which a plain
// byte order would reverse; equal names fall back to the id.
Result<std::vector<StoredSpeakerRecord>> load_transcript_speakers(db::Connection& conn, std::int64_t transcript_id) {
  auto st = conn.prepare(
      "SELECT DISTINCT s.id, s.display_name FROM speakers s JOIN transcript_segments ts ON ts.speaker_id = s.id "
      "WHERE ts.transcript_id = ? ORDER BY s.display_name COLLATE NOCASE ASC, s.id ASC");
  if (!st) return failure("Failed to query speakers: " + st.error());
  st->bind(1, transcript_id);
  std::vector<StoredSpeakerRecord> out;
  std::optional<std::string> row_failure;
  auto walked = st->for_each_row([&](const db::Statement& row) -> Status {
    auto r = db::read_row<StoredSpeakerRecord>(row);
    if (!r) return failure(*(row_failure = std::move(r.error())));
    out.push_back(std::move(*r));
    return {};
  });
  if (row_failure) return failure(std::move(*row_failure));
  if (!walked) return failure("Failed to query speakers: " + walked.error());
  return out;
}

Result<std::vector<StoredSegmentSource>> load_stored_segment_sources(db::Connection& conn, std::int64_t transcript_id) {
  return query_stored_segments(conn, SegmentParts::Whole, transcript_id, std::nullopt);
}

// Filters on both ids, so a segment that belongs to another transcript gives an empty result, just
// as a missing one does.
Result<std::optional<StoredSegmentSource>> load_stored_segment_source(db::Connection& conn, std::int64_t transcript_id,
                                                                      std::int64_t segment_id) {
  auto segments = query_stored_segments(conn, SegmentParts::Whole, transcript_id, segment_id);
  if (!segments) return failure(std::move(segments.error()));
  if (segments->empty()) return std::optional<StoredSegmentSource>{};
  return std::optional<StoredSegmentSource>{std::move(segments->front())};
}

// The rows are fully read before the parsing starts, so the query is finished by the time the
// threads work.
Result<std::vector<StoredTranscriptSegment>> load_stored_segments(db::Connection& conn, std::int64_t transcript_id) {
  auto sources = load_stored_segment_sources(conn, transcript_id);
  if (!sources) return failure(std::move(sources.error()));
  return with_words_read(std::move(*sources));
}

// The segments come back with empty text and no words even where the database has them, so they
// must not be taken for whole segments or written back as such.
Result<std::vector<StoredTranscriptSegment>> load_segment_outlines(db::Connection& conn, std::int64_t transcript_id) {
  auto sources = query_stored_segments(conn, SegmentParts::Outline, transcript_id, std::nullopt);
  if (!sources) return failure(std::move(sources.error()));
  std::vector<StoredTranscriptSegment> out;
  out.reserve(sources->size());
  for (auto& source : *sources) out.push_back(std::move(source.segment));
  return out;
}

// Gives the word the counter's value as its id and moves the counter on only at the end. With the
// counter at 5, a good word gets id 5 and leaves 6, while a word whose times do not fit 32 bits
// fails and leaves 5, so no id is skipped. Passing one counter through all segments keeps the ids
// unique across them.
Result<StoredTranscriptWord> stored_word_from_timestamp(const transcript::WordTimestamp& word, std::int64_t& counter) {
  StoredTranscriptWord out;
  auto id = db::checked_int32(counter, "transcript_word.id");
  if (!id) return failure(std::move(id.error()));
  out.id = *id;
  // A word of nothing but white space becomes an empty string and still takes an id.
  out.word = std::string(text::trim(word.word));
  auto start = db::checked_int32(media_time::whole_ms_nearest(word.start), "transcript_word.start_ms");
  if (!start) return failure(std::move(start.error()));
  auto end = db::checked_int32(media_time::whole_ms_nearest(word.end), "transcript_word.end_ms");
  if (!end) return failure(std::move(end.error()));
  out.start_ms = *start;
  out.end_ms = *end;
  if (word.confidence) out.confidence = static_cast<double>(*word.confidence);
  ++counter;
  return out;
}

// A NULL column, text that cannot be read and an empty list all give nullopt, so a value returned
// here holds at least one word. A caller cannot tell damaged words from absent ones.
std::optional<std::vector<StoredTranscriptWord>> read_stored_words(const std::optional<std::string>& words_json) {
  if (!words_json) return std::nullopt;
  auto words = records::read_text<std::vector<StoredTranscriptWord>>(*words_json);
  if (!words || words->empty()) return std::nullopt;
  return std::move(*words);
}

// find_transcript_word searches this text for "id": directly followed by the digits. A change of
// key name or of spacing in the written form would make that lookup miss words that are there.
std::string write_stored_words(const std::vector<StoredTranscriptWord>& words) { return records::write_text(words); }

std::string write_vad_ids(const std::vector<std::int64_t>& ids) { return records::write_text(ids); }

// The query sets no order, so callers must not rely on one.
Result<std::vector<std::int64_t>> transcript_segment_ids(db::Connection& conn, std::int64_t transcript_id) {
  auto st = conn.prepare("SELECT id FROM transcript_segments WHERE transcript_id = ?");
  if (!st) return failure("Failed to load transcript segment ids: " + st.error());
  st->bind(1, transcript_id);
  auto ids = db::read_value_list<std::int64_t>(*st, "transcript_segments.id");
  if (!ids) return failure("Failed to load transcript segment ids: " + ids.error());
  return std::move(*ids);
}

// Rows that carry the transcript's id go first and the transcripts row last, so no step leaves a
// row pointing at a transcript already removed. Each step brings its own failure text, and a
// failure returns before the commit.
Status delete_transcript(db::Connection& conn, std::int64_t transcript_id) {
  static constexpr std::pair<std::string_view, std::string_view> steps[] = {
      {"DELETE FROM transcript_deleted_text_ranges WHERE transcript_id = ?",
       "Failed to clear deleted transcript marks: "},
      {"DELETE FROM transcript_deleted_gaps WHERE transcript_id = ?", "Failed to clear deleted transcript gaps: "},
      {"DELETE FROM transcript_highlighted_text_ranges WHERE transcript_id = ?",
       "Failed to clear highlighted transcript marks: "},
      {"DELETE FROM transcript_segments WHERE transcript_id = ?", "Failed to clear transcript segments: "},
      {"DELETE FROM transcripts WHERE id = ?", "Failed to delete transcript row: "},
  };
  auto tx = conn.transaction();
  if (!tx) return failure("Failed to delete transcript row: " + tx.error());
  for (const auto& [sql, text] : steps)
    if (auto done = conn.execute(sql, transcript_id); !done) return failure(std::string(text) + done.error());
  if (auto st = tx->commit(); !st) return failure("Failed to delete transcript row: " + st.error());
  return {};
}

// The choice of find_latest_transcript_id, starting from the media file's id instead of its path.
// Its failure is passed on without a prefix, since load_transcript_search_basis hands it to
// callers that word it themselves.
Result<std::optional<std::int64_t>> find_newest_transcription_of_media(db::Connection& conn,
                                                                       std::int64_t media_file_id) {
  return conn.query_optional<std::int64_t>(
      "SELECT id FROM transcripts WHERE media_file_id = ? AND task_type = 'transcription' "
      "ORDER BY updated_at DESC, id DESC LIMIT 1",
      media_file_id);
}

// Overwrites an existing transcription in place: created_at, the project space and the media file
// stay as they are, although v carries values for the latter two. Moving updated_at to v.now also
// makes this row a candidate for the file's newest.
Status update_transcription_row(db::Connection& conn, std::int64_t transcript_id, const TranscriptionRowValues& v) {
  auto done = conn.execute(
      "UPDATE transcripts SET language = ?, engine_name = ?, engine_version = ?, "
      "status = 'completed', plain_text = ?, raw_result_json = ?, started_at = ?, completed_at = ?, updated_at = ? "
      "WHERE id = ?",
      v.language, v.engine_name, v.engine_version, v.plain_text, v.raw_result_json, v.now, v.now, v.now, transcript_id);
  if (!done) return failure(std::move(done.error()));
  return {};
}

// RETURNING gives the new id from the insert itself, with no second query. The last four values
// are one and the same time, for started, completed, created and updated; the bound values must
// follow the column list, skipping the two written as literals.
Result<std::int64_t> insert_transcription_row(db::Connection& conn, const TranscriptionRowValues& v) {
  auto id = conn.query_one<std::int64_t>(
      "INSERT INTO transcripts (project_space_id, media_file_id, language, task_type, engine_name, engine_version, "
      "status, plain_text, raw_result_json, started_at, completed_at, created_at, updated_at) "
      "VALUES (?, ?, ?, 'transcription', ?, ?, 'completed', ?, ?, ?, ?, ?, ?) RETURNING id",
      v.project_space_id, v.media_file_id, v.language, v.engine_name, v.engine_version, v.plain_text, v.raw_result_json,
      v.now, v.now, v.now, v.now);
  if (!id) return failure(std::move(id.error()));
  return *id;
}

// Empties the transcript but keeps its row, so the id stays valid for the segments inserted next.
Status clear_transcript_segments(db::Connection& conn, std::int64_t transcript_id) {
  auto done = conn.execute("DELETE FROM transcript_segments WHERE transcript_id = ?", transcript_id);
  if (!done) return failure(std::move(done.error()));
  return {};
}

Result<std::int64_t> insert_transcript_segment(db::Connection& conn, const SegmentValues& v) {
  // Built once, on the first call, and shared by later ones; the text depends on the type's
  // fields, not on the values.
  static const std::string sql = db::insert_sql<SegmentValues>({"created_at", "updated_at"}) + " RETURNING id";
  auto st = conn.prepare(sql);
  if (!st) return failure(std::move(st.error()));
  st->bind_all(v.now, v.now);
  // Starts at parameter 3 because created_at and updated_at, named as the extra columns above,
  // take 1 and 2. Another extra column would move this number.
  db::bind_row(*st, v, 3);
  auto id = st->fetch_one<std::int64_t>();
  if (!id) return failure(std::move(id.error()));
  return *id;
}

// Removes whole segments that share some time with the range and returns their ids. Touching is
// not overlapping: for 1000 to 2000, segments 500-1000 and 2000-2500 stay, while 1999-2500 goes
// entirely, including its part after 2000.
Result<std::vector<std::int64_t>> delete_segments_overlapping(db::Connection& conn, std::int64_t transcript_id,
                                                              std::int64_t start_ms, std::int64_t end_ms) {
  // Shared by the select and the delete so that the ids returned are those of the rows removed.
  // The ids have to be read first, as the rows are gone afterwards.
  static constexpr std::string_view WHERE =
      " FROM transcript_segments WHERE transcript_id = ? AND end_ms > ? AND start_ms < ?";
  auto st = conn.prepare("SELECT id" + std::string(WHERE));
  if (!st) return failure(std::move(st.error()));
  st->bind_all(transcript_id, start_ms, end_ms);
  auto ids = db::read_value_list<std::int64_t>(*st, "transcript_segments.id");
  if (!ids) return failure(std::move(ids.error()));
  auto done = conn.execute("DELETE" + std::string(WHERE), transcript_id, start_ms, end_ms);
  if (!done) return failure(std::move(done.error()));
  return std::move(*ids);
}

// Moves every index out of the way before a renumbering: the segment with id 12 gets index -12.
// Positive ids give distinct negative indexes, so they clash neither with each other nor with the
// numbers from 0 up. The negative values are a passing state, to be replaced in the same
// transaction.
Status park_segment_indexes(db::Connection& conn, std::int64_t transcript_id) {
  auto done = conn.execute("UPDATE transcript_segments SET segment_index = -id WHERE transcript_id = ?", transcript_id);
  if (!done) return failure(std::move(done.error()));
  return {};
}

// One entry per segment, with nullopt where the column is NULL, in no set order.
Result<std::vector<std::optional<std::string>>> transcript_words_json(db::Connection& conn,
                                                                      std::int64_t transcript_id) {
  auto st = conn.prepare("SELECT words_json FROM transcript_segments WHERE transcript_id = ?");
  if (!st) return failure(std::move(st.error()));
  st->bind(1, transcript_id);
  return db::read_value_list<std::optional<std::string>>(*st, "transcript_segments.words_json");
}

// Numbers the segments from 0 by start time, then id, and returns their texts so that texts[i]
// belongs to index i. Park the indexes first: if a new segment now starts earliest, it would be
// given 0 while the old first segment still holds it, and the pair of transcript and index must be
// unique.
Result<std::vector<std::string>> renumber_segments_by_time(db::Connection& conn, std::int64_t transcript_id,
                                                           std::int64_t now) {
  auto st = conn.prepare("SELECT id, text FROM transcript_segments WHERE transcript_id = ? ORDER BY start_ms, id");
  if (!st) return failure(std::move(st.error()));
  st->bind(1, transcript_id);
  auto rows =
      db::read_value_rows<std::int64_t, std::string>(*st, {"transcript_segments.id", "transcript_segments.text"});
  if (!rows) return failure(std::move(rows.error()));
  std::vector<std::string> texts;
  texts.reserve(rows->size());
  for (std::size_t i = 0; i < rows->size(); ++i) {
    // Runs for each row, also where the number comes out as before, so every segment of the
    // transcript gets the new updated_at.
    auto done = conn.execute("UPDATE transcript_segments SET segment_index = ?, updated_at = ? WHERE id = ?",
                             static_cast<std::int64_t>(i), now, std::get<0>((*rows)[i]));
    if (!done) return failure(std::move(done.error()));
    texts.push_back(std::move(std::get<1>((*rows)[i])));
  }
  return texts;
}

// Records a run over part of the media: started_at and engine_version keep the values of the
// earlier run, while the text and raw result are replaced whole, so v must hold them for the
// entire transcript.
Status update_transcript_after_range(db::Connection& conn, std::int64_t transcript_id, const RangeTranscriptValues& v) {
  auto done = conn.execute(
      "UPDATE transcripts SET engine_name = ?, language = ?, plain_text = ?, raw_result_json = ?, status = 'completed', "
      "completed_at = ?, updated_at = ? WHERE id = ?",
      v.engine_name, v.language, v.plain_text, v.raw_result_json, v.now, v.now, transcript_id);
  if (!done) return failure(std::move(done.error()));
  return {};
}

// Leaves updated_at alone, so renaming the engine does not change which transcript is the file's
// newest.
Status set_transcript_engine_name(db::Connection& conn, std::int64_t transcript_id, std::string_view engine_name) {
  auto done =
      conn.execute("UPDATE transcripts SET engine_name = ? WHERE id = ?", std::string(engine_name), transcript_id);
  if (!done) return failure(std::move(done.error()));
  return {};
}

Result<std::optional<SegmentRow>> load_segment_row(db::Connection& conn, std::int64_t transcript_id,
                                                   std::int64_t segment_id) {
  auto st = conn.prepare("SELECT " + db::select_list<SegmentRow>() +
                         " FROM transcript_segments WHERE transcript_id = ? AND id = ?");
  if (!st) return failure(std::move(st.error()));
  st->bind_all(transcript_id, segment_id);
  auto rows = db::read_rows<SegmentRow>(*st);
  if (!rows) return failure(std::move(rows.error()));
  if (rows->empty()) return std::optional<SegmentRow>{};
  return std::optional<SegmentRow>{std::move(rows->front())};
}

// Returns the segment and the word's position in its JSON array, counted from 0, not the word's
// id. If an id occurs more than once, whichever match SQLite meets first is returned.
Result<std::optional<WordPlace>> find_transcript_word(db::Connection& conn, std::int64_t transcript_id,
                                                      std::int64_t word_id) {
  // A words_json that is not valid JSON holds no findable word rather than failing the lookup. The
  // text search first keeps the JSON parsing to the segment that holds the id (the writer puts no
  // space after the key), so a lookup in a long transcript parses one segment, not all of them.
  auto st = conn.prepare(
      "SELECT ts.id, CAST(je.key AS INTEGER) FROM transcript_segments ts, "
      "json_each(CASE WHEN json_valid(ts.words_json) AND json_type(ts.words_json) = 'array' THEN ts.words_json "
      "ELSE '[]' END) je WHERE ts.transcript_id = ? AND instr(ts.words_json, ?) > 0 "
      "AND json_type(je.value, '$.id') = 'integer' AND json_extract(je.value, '$.id') = ? LIMIT 1");
  if (!st) return failure(std::move(st.error()));
  // The text search is a coarse filter: looking for 12, it also lets through a segment holding
  // "id":123. The exact comparison with the third value then decides.
  st->bind_all(transcript_id, "\"id\":" + std::to_string(word_id), word_id);
  auto rows = db::read_value_rows<std::int64_t, std::int64_t>(*st, {"transcript_segments.id", "word_index"});
  if (!rows) return failure(std::move(rows.error()));
  if (rows->empty()) return std::optional<WordPlace>{};
  const auto [segment_id, word_index] = rows->front();
  return std::optional<WordPlace>{WordPlace{segment_id, word_index}};
}

// Moves the segments whose index is greater than above; the one at above stays. With above 4 and
// delta 1, indexes 5, 6, 7 are moved as 7 to 8, 6 to 7, 5 to 6. With delta -1 the first move is 5
// to 4, so index 4 must already be free.
Status shift_segment_indexes(db::Connection& conn, std::int64_t transcript_id, std::int64_t above, std::int64_t delta) {
  // One row at a time, the row nearest its new place first, so each takes a place already left: the
  // pair (transcript, index) stays unique at every step without parking the rows elsewhere, and
  // each moved row is written once. OR FAIL spares each of these one-row statements a journal of its
  // own (which the row's trigger would otherwise need, a copy of every page it touches): a failure
  // fails the edit, whose transaction is then rolled back whole.
  auto ids =
      conn.prepare(std::string("SELECT id FROM transcript_segments WHERE transcript_id = ? AND segment_index > ? "
                               "ORDER BY segment_index ") +
                   (delta > 0 ? "DESC" : "ASC"));
  if (!ids) return failure(std::move(ids.error()));
  ids->bind_all(transcript_id, above);
  // The ids are read to the end before the first update, because the updates change the very
  // column this query filters and sorts by.
  auto moved = db::read_value_list<std::int64_t>(*ids, "transcript_segments.id");
  if (!moved) return failure(std::move(moved.error()));
  auto move = conn.prepare("UPDATE OR FAIL transcript_segments SET segment_index = segment_index + ? WHERE id = ?");
  if (!move) return failure(std::move(move.error()));
  for (const std::int64_t id : *moved) {
    move->reset();
    if (auto st = move->bind_all(delta, id).run(); !st) return st;
  }
  return {};
}

// Changes the end, text, words and vad ids; start, index and speaker stay. The result is the
// number of rows changed, 0 when the segment is not in this transcript, which the caller has to
// check for itself.
Result<std::int64_t> rewrite_segment(db::Connection& conn, std::int64_t transcript_id, std::int64_t segment_id,
                                     std::int64_t end_ms, const std::string& text, const std::string& words_json,
                                     const std::string& vad_ids, std::int64_t now) {
  return conn.execute(
      "UPDATE transcript_segments SET end_ms = ?, text = ?, words_json = ?, vad_ids = ?, updated_at = ? "
      "WHERE id = ? AND transcript_id = ?",
      end_ms, text, words_json, vad_ids, now, segment_id, transcript_id);
}

// Leaves a hole in the numbering. After removing index 3, shift_segment_indexes with above 3 and
// delta -1 closes it.
Status delete_segment(db::Connection& conn, std::int64_t transcript_id, std::int64_t segment_id) {
  auto done =
      conn.execute("DELETE FROM transcript_segments WHERE transcript_id = ? AND id = ?", transcript_id, segment_id);
  if (!done) return failure(std::move(done.error()));
  return {};
}

// An empty speaker_id takes the speaker away. As in rewrite_segment, 0 means that no such segment
// was found.
Result<std::int64_t> set_segment_speaker(db::Connection& conn, std::int64_t transcript_id, std::int64_t segment_id,
                                         std::optional<std::int64_t> speaker_id, std::int64_t now) {
  return conn.execute(
      "UPDATE transcript_segments SET speaker_id = ?, updated_at = ? WHERE id = ? AND transcript_id = ?", speaker_id,
      now, segment_id, transcript_id);
}

// Changes segments from from_index on, itself included, that still have the former speaker; those
// with another speaker keep theirs. IS treats two NULLs as equal, so an empty former picks the
// segments without a speaker, where = would match none.
Result<std::int64_t> replace_segment_speaker_from(db::Connection& conn, std::int64_t transcript_id,
                                                  std::int64_t from_index, std::optional<std::int64_t> former,
                                                  std::optional<std::int64_t> speaker_id, std::int64_t now) {
  return conn.execute(
      "UPDATE transcript_segments SET speaker_id = ?, updated_at = ? WHERE transcript_id = ? AND segment_index >= ? "
      "AND speaker_id IS ?",
      speaker_id, now, transcript_id, from_index, former);
}

// Picks its row by the same rule as load_latest_transcript_row and has to follow any change made
// there.
Result<std::optional<TranscriptionSource>> load_transcription_source(db::Connection& conn, std::string_view media_key) {
  auto st = conn.prepare(
      "SELECT t.id, t.media_file_id, t.language, t.raw_result_json FROM transcripts t JOIN media_files mf ON mf.id = t.media_file_id "
      "WHERE mf.file_path = ? AND t.task_type = 'transcription' ORDER BY t.updated_at DESC, t.id DESC LIMIT 1");
  if (!st) return failure("Failed to query transcript source: " + st.error());
  st->bind(1, media_key);
  auto rows = db::read_rows<TranscriptionSource>(*st);
  if (!rows) return failure("Failed to query transcript source: " + rows.error());
  if (rows->empty()) return std::optional<TranscriptionSource>{};
  return std::optional<TranscriptionSource>{std::move(rows->front())};
}

// The segment id comes before the transcript id here, the reverse of load_segment_row. Both are
// plain 64-bit numbers, so a swapped call compiles and usually just finds nothing. The pair is
// start, then end.
Result<std::optional<std::pair<std::int64_t, std::int64_t>>> load_segment_timing(db::Connection& conn,
                                                                                 std::int64_t segment_id,
                                                                                 std::int64_t transcript_id) {
  auto st = conn.prepare("SELECT start_ms, end_ms FROM transcript_segments WHERE id = ? AND transcript_id = ? LIMIT 1");
  if (!st) return failure("Failed to load transcript segment timing: " + st.error());
  st->bind(1, segment_id);
  st->bind(2, transcript_id);
  auto rows = db::read_rows<SegmentTiming>(*st);
  if (!rows) return failure("Failed to load transcript segment timing: " + rows.error());
  if (rows->empty()) return std::optional<std::pair<std::int64_t, std::int64_t>>{};
  return std::optional<std::pair<std::int64_t, std::int64_t>>{std::pair{rows->front().start_ms, rows->front().end_ms}};
}

}  // namespace tamrix::workspace
