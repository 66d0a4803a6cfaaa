/*
 * Stores and reads what a user marks on a transcript: deleted and highlighted text ranges, deleted
 * gaps and timeline region times. Inserts and range deletions go through write_marks, which holds
 * the transaction and takes a callback that writes one item; gap deletion and region replacement
 * spell out the same steps themselves. These writers set the transcript's updated_at inside their
 * transaction, so the marks and the time are committed together or not at all. They open that
 * transaction on the caller's connection, so they are not meant to be called inside another one.
 * Errors come back as texts that name the step that failed.
 */
#include "workspace/transcript_marks.hpp"

#include <algorithm>
#include <functional>

#include "db/row_mapping.hpp"
#include "db/row_values.hpp"
#include "i18n/messages.hpp"
#include "support/text.hpp"
#include "support/time.hpp"

namespace tamrix::workspace {
namespace {

// A table name cannot be bound as an SQL parameter, so it is joined into the statement text. The
// names come from these two constants and never from a caller's string.
constexpr std::string_view DELETED_TEXT_RANGES = "transcript_deleted_text_ranges";
constexpr std::string_view HIGHLIGHTED_TEXT_RANGES = "transcript_highlighted_text_ranges";

std::string with_table(std::string_view before, std::string_view table, std::string_view after) {
  return std::string(before) + std::string(table) + std::string(after);
}

std::string not_in_transcript(std::int32_t segment_id, std::int64_t transcript_id) {
  return "Transcript segment " + std::to_string(segment_id) + " does not belong to transcript " +
         std::to_string(transcript_id);
}

// A range must lie inside its segment's text (UTF-16 offsets, end exclusive, not empty): a range
// outside it could never be shown or cut, and would make every later reading of the text wrong.
Status check_range_in_segment(db::Connection& conn, std::int64_t transcript_id, const TranscriptTextRangeInput& r,
                              const std::function<std::string(std::string_view)>& query_text) {
  // Asking for both ids makes a segment of another transcript look the same as one that does not
  // exist: no row, and the not_in_transcript failure below.
  auto st = conn.prepare("SELECT text FROM transcript_segments WHERE id = ? AND transcript_id = ?");
  if (!st) return failure(query_text(st.error()));
  st->bind_all(r.segment_id, transcript_id);
  auto texts = db::read_value_list<std::string>(*st, "transcript_segments.text");
  if (!texts) return failure(query_text(texts.error()));
  if (texts->empty()) return failure(not_in_transcript(r.segment_id, transcript_id));
  // Counted in UTF-16 units, not bytes or characters. For the letter a, an emoji that needs a
  // surrogate pair, and the letter b, the length is 4: the range 1 to 3 covers the emoji, 3 to 5
  // is refused because 5 is past the end, and 2 to 2 is refused as empty.
  const auto length = static_cast<std::int64_t>(text::count_utf16_units(texts->front()));
  if (r.start_offset < 0 || r.start_offset >= r.end_offset || r.end_offset > length) {
    return failure(
        i18n::tr("rust.transcript_marks.error.invalid_text_range", {{"segment_id", std::to_string(r.segment_id)},
                                                                    {"start", std::to_string(r.start_offset)},
                                                                    {"end", std::to_string(r.end_offset)},
                                                                    {"length", std::to_string(length)}}));
  }
  return {};
}

// The shared shape of every writer: nothing for an empty input; otherwise one transaction, the
// items in order, the transcript's updated_at, commit. Any failure drops the transaction.
struct WriterTexts {
  // Both callbacks turn a database error into the failure text of their step, so that write_marks
  // can serve writers with different wording.
  std::function<std::string(std::string_view)> open;
  std::function<std::string(std::string_view)> commit;
};

// With clock_before_items the time is taken once, before the loop, and is the same in every
// written row and in the transcript. Without it write_item receives 0 and must not store it; the
// time is then read after the last item, for the transcript alone.
template <class Item>
Status write_marks(db::Connection& conn, std::int64_t transcript_id, const std::vector<Item>& items,
                   const WriterTexts& texts, bool clock_before_items,
                   const std::function<Status(const Item&, std::int64_t now)>& write_item) {
  // Returning before the transaction keeps updated_at unchanged when there is nothing to write.
  if (items.empty()) return {};
  auto tx = conn.transaction();
  if (!tx) return failure(texts.open(tx.error()));
  std::int64_t now = clock_before_items ? time::unix_seconds_now() : 0;
  for (const Item& item : items) {
    // Leaving early destroys the uncommitted transaction, so items already written in this call
    // are rolled back as well.
    if (auto st = write_item(item, now); !st) return st;
  }
  if (!clock_before_items) now = time::unix_seconds_now();
  // Has to come before the commit, or the marks could be stored while the transcript still shows
  // its old time.
  if (auto st = touch_transcript_updated_at(conn, transcript_id, now); !st) return st;
  if (auto committed = tx->commit(); !committed) return failure(texts.commit(committed.error()));
  return {};
}

// Runs one prepared statement for an item; zero changed rows means the segment is not the transcript's.
Status run_range_insert(db::Statement& st, std::int64_t transcript_id, const TranscriptTextRangeInput& range,
                        db::Connection& conn, const std::function<std::string(std::string_view)>& insert_text) {
  if (auto ran = st.run(); !ran) return failure(insert_text(ran.error()));
  // An upsert that only updates an existing range still counts as a changed row, so marking a
  // range again is not mistaken for a foreign segment. Must be read right after the run, before
  // another statement changes the count.
  if (conn.changes() == 0) return failure(not_in_transcript(range.segment_id, transcript_id));
  return {};
}

}  // namespace

std::string_view mark_table_name(MarkTable table) {
  // Every value other than DeletedTextRanges gives the highlight table, so a new MarkTable value
  // needs its own case here.
  return table == MarkTable::DeletedTextRanges ? DELETED_TEXT_RANGES : HIGHLIGHTED_TEXT_RANGES;
}

// Accepts regions in any order and reports only the first problem met in sorted order. An empty
// list is valid.
Status check_timeline_regions(const std::vector<TranscriptTimelineRegionTime>& regions) {
  std::vector<const TranscriptTimelineRegionTime*> ordered;
  ordered.reserve(regions.size());
  for (const auto& r : regions) ordered.push_back(&r);
  // Sorts pointers, so the caller's list keeps its order and no region is copied. Once sorted by
  // start, each region needs comparing only with the previous one of its type.
  std::stable_sort(ordered.begin(), ordered.end(), [](const auto* a, const auto* b) {
    return a->start_ms != b->start_ms ? a->start_ms < b->start_ms : a->end_ms < b->end_ms;
  });
  // The interface lays deleted and highlighted regions on separate lanes of its timeline, so only
  // regions of one type are compared with each other.
  std::optional<std::int32_t> last_deleted_end;
  // Empty until the first region of the type has been seen, so that region has nothing to overlap.
  std::optional<std::int32_t> last_highlighted_end;
  for (const auto* r : ordered) {
    const bool deleted = r->region_type == "deleted";
    const bool highlighted = r->region_type == "highlighted";
    // A region id of white space alone counts as missing, and a region must last at least one
    // millisecond.
    if ((!deleted && !highlighted) || text::trim(r->region_id).empty() || r->start_ms < 0 || r->end_ms <= r->start_ms) {
      return failure(i18n::tr("rust.transcript_marks.error.invalid_timeline_region"));
    }
    std::optional<std::int32_t>& last_end = deleted ? last_deleted_end : last_highlighted_end;
    // Ends are exclusive: after a deleted region from 0 to 1000, one starting at 1000 passes and
    // one starting at 999 is refused. A highlighted region starting at 500 is not affected, as it
    // is held against the other end.
    if (last_end && r->start_ms < *last_end) {
      return failure(i18n::tr("rust.transcript_marks.error.overlapping_timeline_regions"));
    }
    // Since overlaps have been refused by now, this end is also the latest one of its type so far.
    last_end = r->end_ms;
  }
  return {};
}

// The suffix completes the message key: load_deleted_gaps looks up
// rust.transcript_marks.error.load_deleted_gaps, with the database's text as its error value. A
// new suffix therefore needs a message of that name.
std::string transcript_marks_error(std::string_view suffix, std::string_view error) {
  return i18n::tr("rust.transcript_marks.error." + std::string(suffix), {{"error", std::string(error)}});
}

// Without a segment id the marks of the whole transcript are returned, grouped by segment and in
// text order within each. No marks gives an empty list, not a failure.
Result<std::vector<TranscriptTextRangeRecord>> load_transcript_marks(db::Connection& conn, MarkTable table,
                                                                     std::int64_t transcript_id,
                                                                     std::optional<std::int64_t> segment_id) {
  const std::string_view name = mark_table_name(table);
  // Only deleted ranges carry a removal type.
  const std::string columns = table == MarkTable::DeletedTextRanges
                                  ? db::select_list<TranscriptTextRangeRecord>()
                                  : db::select_list<TranscriptTextRangeRecord>({{"removal_type", "NULL"}});
  // For highlights the column list selects NULL as removal_type, so one record type reads both
  // tables.
  auto st = conn.prepare("SELECT " + columns + " FROM " + std::string(name) + " WHERE transcript_id = ?" +
                         (segment_id ? " AND segment_id = ?" : "") +
                         " ORDER BY segment_id ASC, start_offset ASC, end_offset ASC, id ASC");
  if (!st) return failure(with_table("Failed to load transcript marks from ", name, ": " + st.error()));
  st->bind(1, transcript_id);
  // The second parameter exists only when the segment condition was added above; the two tests
  // must stay in step.
  if (segment_id) st->bind(2, *segment_id);
  std::vector<TranscriptTextRangeRecord> records;
  // Keeps the error of a row that could not be read apart from an error of the query itself: the
  // first is returned as it is, the second with the table name in front.
  std::optional<std::string> row_failure;
  auto walked = st->for_each_row([&](const db::Statement& row) -> Status {
    auto r = db::read_row<TranscriptTextRangeRecord>(row);
    if (!r) {
      // Copied here because the next line moves the text away.
      row_failure = r.error();
      return failure(std::move(r.error()));
    }
    records.push_back(std::move(*r));
    return {};
  });
  // Tested before walked, because a row that fails also ends the walk with a failure and would
  // otherwise get the query's wording.
  if (row_failure) return failure(std::move(*row_failure));
  if (!walked) return failure(with_table("Failed to load transcript marks from ", name, ": " + walked.error()));
  return records;
}

std::string mark_transaction_open_failure(MarkTable table, std::string_view error) {
  return with_table("Failed to open transaction for ", mark_table_name(table), ": " + std::string(error));
}

// For the deleted ranges table the text starts "Failed to commit transcript_deleted_text_ranges
// deletion transaction: " when deleting, and has no "deletion" otherwise.
std::string mark_transaction_commit_failure(MarkTable table, bool deleting, std::string_view error) {
  return with_table("Failed to commit ", mark_table_name(table),
                    std::string(deleting ? " deletion transaction: " : " transaction: ") + std::string(error));
}

// One bad range refuses the whole list. A range that is already marked, or that occurs twice in
// the list, keeps its row and created_at and takes the new text and updated_at. A removal type
// already stored with it is left alone.
Status insert_transcript_marks(db::Connection& conn, MarkTable table, std::int64_t transcript_id,
                               const std::vector<TranscriptTextRangeInput>& ranges) {
  if (ranges.empty()) return {};
  const std::string_view name = mark_table_name(table);
  auto insert_text = [name](std::string_view e) {
    return with_table("Failed to insert transcript mark into ", name, ": " + std::string(e));
  };
  const WriterTexts texts{[table](std::string_view e) { return mark_transaction_open_failure(table, e); },
                          [table](std::string_view e) { return mark_transaction_commit_failure(table, false, e); }};
  std::optional<db::Statement> st;
  return write_marks<TranscriptTextRangeInput>(
      conn, transcript_id, ranges, texts, true, [&](const TranscriptTextRangeInput& r, std::int64_t now) -> Status {
        // Prepared at the first item and reused for the rest, so it happens inside the
        // transaction. The statement lives outside the callback to survive from one item to the
        // next.
        if (!st) {
          auto prepared = conn.prepare(
              "INSERT INTO " + std::string(name) +
              " (transcript_id, segment_id, start_offset, end_offset, text, created_at, updated_at) "
              "SELECT ?, ts.id, ?, ?, ?, ?, ? FROM transcript_segments ts WHERE ts.id = ? AND ts.transcript_id = ? "
              "ON CONFLICT(transcript_id, segment_id, start_offset, end_offset) "
              "DO UPDATE SET text = excluded.text, updated_at = excluded.updated_at");
          if (!prepared) return failure(insert_text(prepared.error()));
          st.emplace(std::move(*prepared));
        }
        // Runs before the insert because the SQL itself looks only at the segment's ids and would
        // accept offsets outside its text.
        if (auto checked = check_range_in_segment(conn, transcript_id, r, insert_text); !checked) return checked;
        st->reset();
        // The segment id is bound only in the WHERE clause, seventh of eight values, since the
        // inserted one is taken from the selected row. That WHERE also lets SQLite tell the ON
        // CONFLICT clause from a join condition.
        st->bind_all(transcript_id, r.start_offset, r.end_offset, r.text, now, now, r.segment_id, transcript_id);
        return run_range_insert(*st, transcript_id, r, conn, insert_text);
      });
}

// Removes only marks whose segment and both offsets match exactly: asking for 2 to 5 leaves a mark
// from 0 to 10 whole. A range that matches nothing is no failure, and updated_at is still set.
Status delete_transcript_marks(db::Connection& conn, MarkTable table, std::int64_t transcript_id,
                               const std::vector<TranscriptTextRangeInput>& ranges) {
  if (ranges.empty()) return {};
  const std::string_view name = mark_table_name(table);
  auto delete_text = [name](std::string_view e) {
    return with_table("Failed to delete transcript mark from ", name, ": " + std::string(e));
  };
  const WriterTexts texts{[table](std::string_view e) { return mark_transaction_open_failure(table, e); },
                          [table](std::string_view e) { return mark_transaction_commit_failure(table, true, e); }};
  std::optional<db::Statement> st;
  // No row stores a time here, so the clock is read after the deletions.
  return write_marks<TranscriptTextRangeInput>(
      conn, transcript_id, ranges, texts, false, [&](const TranscriptTextRangeInput& r, std::int64_t) -> Status {
        if (!st) {
          auto prepared = conn.prepare("DELETE FROM " + std::string(name) +
                                       " WHERE transcript_id = ? AND segment_id = ? AND start_offset = ? AND "
                                       "end_offset = ?");
          if (!prepared) return failure(delete_text(prepared.error()));
          st.emplace(std::move(*prepared));
        }
        st->reset();
        st->bind_all(transcript_id, r.segment_id, r.start_offset, r.end_offset);
        if (auto ran = st->run(); !ran) return failure(delete_text(ran.error()));
        return {};
      });
}

// Differs from insert_transcript_marks on the same table in that it records why the text was
// removed: one removal_type for the whole list, which also replaces the type of a range stored
// before.
Status insert_deleted_text_ranges(db::Connection& conn, std::int64_t transcript_id,
                                  const std::vector<TranscriptTextRangeInput>& ranges, std::string_view removal_type) {
  if (ranges.empty()) return {};
  auto persist_text = [](std::string_view e) { return "Failed to persist deleted text range: " + std::string(e); };
  const WriterTexts texts{
      [](std::string_view e) { return "Failed to open deleted text range transaction: " + std::string(e); },
      [](std::string_view e) { return "Failed to commit deleted text ranges: " + std::string(e); }};
  std::optional<db::Statement> st;
  return write_marks<TranscriptTextRangeInput>(
      conn, transcript_id, ranges, texts, true, [&](const TranscriptTextRangeInput& r, std::int64_t now) -> Status {
        if (!st) {
          auto prepared = conn.prepare(
              "INSERT INTO transcript_deleted_text_ranges "
              "(transcript_id, segment_id, start_offset, end_offset, text, removal_type, created_at, updated_at) "
              "SELECT ?, ts.id, ?, ?, ?, ?, ?, ? FROM transcript_segments ts WHERE ts.id = ? AND ts.transcript_id = ? "
              "ON CONFLICT(transcript_id, segment_id, start_offset, end_offset) DO UPDATE SET text = excluded.text, "
              "removal_type = excluded.removal_type, updated_at = excluded.updated_at");
          if (!prepared) return failure(persist_text(prepared.error()));
          st.emplace(std::move(*prepared));
        }
        if (auto checked = check_range_in_segment(conn, transcript_id, r, persist_text); !checked) return checked;
        st->reset();
        // The values follow the question marks of the SELECT, with removal_type between the text
        // and the two times; a column added there shifts everything after it.
        st->bind_all(transcript_id, r.start_offset, r.end_offset, r.text, removal_type, now, now, r.segment_id,
                     transcript_id);
        return run_range_insert(*st, transcript_id, r, conn, persist_text);
      });
}

// Clears both kinds of mark of one segment. It opens no transaction and does not set updated_at,
// so a caller that needs the two deletions to stand or fall together must hold a transaction
// around the call.
Status delete_segment_text_ranges(db::Connection& conn, std::int64_t transcript_id, std::int64_t segment_id) {
  for (MarkTable table : {MarkTable::DeletedTextRanges, MarkTable::HighlightedTextRanges}) {
    const std::string_view name = mark_table_name(table);
    auto done = conn.execute("DELETE FROM " + std::string(name) + " WHERE transcript_id = ? AND segment_id = ?",
                             transcript_id, segment_id);
    if (!done) return failure(with_table("Failed to delete transcript marks from ", name, ": " + done.error()));
  }
  return {};
}

// Ordering by row id gives the order of first marking, because marking a key again updates its row
// instead of adding a new one.
Result<std::vector<std::string>> load_deleted_gap_keys(db::Connection& conn, std::int64_t transcript_id) {
  auto st = conn.prepare("SELECT gap_key FROM transcript_deleted_gaps WHERE transcript_id = ? ORDER BY id ASC");
  if (!st) return failure(transcript_marks_error("load_deleted_gaps", st.error()));
  st->bind(1, transcript_id);
  auto keys = db::read_value_list<std::string>(*st, "transcript_deleted_gaps.gap_key");
  if (!keys) return failure(transcript_marks_error("load_deleted_gaps", keys.error()));
  return keys;
}

// Keys are stored as given, without a check against the transcript. A repeated key only refreshes
// its updated_at, and an empty list is dealt with by write_marks.
Status insert_deleted_gaps(db::Connection& conn, std::int64_t transcript_id, const std::vector<std::string>& gap_keys) {
  const WriterTexts texts{
      [](std::string_view e) { return transcript_marks_error("open_deleted_gaps_transaction", e); },
      [](std::string_view e) { return transcript_marks_error("commit_deleted_gaps_transaction", e); }};
  std::optional<db::Statement> st;
  return write_marks<
      std::string>(conn, transcript_id, gap_keys, texts, true, [&](const std::string& key, std::int64_t now) -> Status {
    if (!st) {
      auto prepared = conn.prepare(
          "INSERT INTO transcript_deleted_gaps (transcript_id, gap_key, created_at, updated_at) VALUES (?, ?, ?, ?) "
          "ON CONFLICT(transcript_id, gap_key) DO UPDATE SET updated_at = excluded.updated_at");
      if (!prepared) return failure(transcript_marks_error("persist_deleted_gap", prepared.error()));
      st.emplace(std::move(*prepared));
    }
    st->reset();
    st->bind_all(transcript_id, key, now, now);
    if (auto ran = st->run(); !ran) return failure(transcript_marks_error("persist_deleted_gap", ran.error()));
    return {};
  });
}

// Sorting by type first puts the deleted regions before the highlighted ones, each group by start.
Result<std::vector<TranscriptTimelineRegionTime>> load_timeline_region_times(db::Connection& conn,
                                                                             std::int64_t transcript_id) {
  auto st = conn.prepare("SELECT " + db::select_list<TranscriptTimelineRegionTime>() +
                         " FROM transcript_timeline_region_times WHERE transcript_id = ? "
                         "ORDER BY region_type ASC, start_ms ASC, end_ms ASC, region_id ASC");
  if (!st) return failure(transcript_marks_error("load_timeline_regions", st.error()));
  st->bind(1, transcript_id);
  auto regions = db::read_rows<TranscriptTimelineRegionTime>(*st);
  if (!regions) return failure(transcript_marks_error("load_timeline_regions", regions.error()));
  return regions;
}

// Keys that are not stored are passed over without failure. Any error returns before the commit,
// so the earlier deletions of the call are undone too.
Status delete_deleted_gaps(db::Connection& conn, std::int64_t transcript_id, const std::vector<std::string>& gap_keys) {
  if (gap_keys.empty()) return {};
  auto tx = conn.transaction();
  if (!tx) return failure(transcript_marks_error("open_deleted_gaps_transaction", tx.error()));
  auto st = conn.prepare("DELETE FROM transcript_deleted_gaps WHERE transcript_id = ? AND gap_key = ?");
  if (!st) return failure(transcript_marks_error("delete_deleted_gap", st.error()));
  for (const std::string& key : gap_keys) {
    st->reset();
    st->bind_all(transcript_id, key);
    if (auto ran = st->run(); !ran) return failure(transcript_marks_error("delete_deleted_gap", ran.error()));
  }
  if (auto touched = touch_transcript_updated_at(conn, transcript_id, time::unix_seconds_now()); !touched) {
    return touched;
  }
  if (auto committed = tx->commit(); !committed) {
    return failure(transcript_marks_error("commit_deleted_gaps_transaction", committed.error()));
  }
  return {};
}

// The caller must have passed the list through check_timeline_regions. Unlike the other writers it
// does not return early on an empty list: the old regions are then deleted, none are added and
// updated_at is set.
Status replace_timeline_region_times(db::Connection& conn, std::int64_t transcript_id,
                                     const std::vector<TranscriptTimelineRegionTime>& regions) {
  auto tx = conn.transaction();
  if (!tx) return failure(transcript_marks_error("open_timeline_regions_transaction", tx.error()));
  // Deleting first lets a region keep its id with new times without meeting its own old row, and
  // the transaction keeps the old rows if a later insert fails.
  if (auto cleared =
          conn.execute("DELETE FROM transcript_timeline_region_times WHERE transcript_id = ?", transcript_id);
      !cleared) {
    return failure(transcript_marks_error("clear_timeline_regions", cleared.error()));
  }
  // The new rows and the transcript share this one time. As the rows are written afresh,
  // created_at is the time of this replacement, not of the region's first appearance.
  const std::int64_t now = time::unix_seconds_now();
  auto insert =
      conn.prepare(db::insert_sql<TranscriptTimelineRegionTime>({"transcript_id", "created_at", "updated_at"}));
  if (!insert) return failure(transcript_marks_error("persist_timeline_region", insert.error()));
  for (const auto& r : regions) {
    insert->reset();
    insert->bind_all(transcript_id, now, now);
    // Parameters 1 to 3 are the extra columns bound above, in the order given to insert_sql, so
    // the region's own fields start at 4. Another extra column means raising this number.
    db::bind_row(*insert, r, 4);
    if (auto ran = insert->run(); !ran) {
      return failure(transcript_marks_error("persist_timeline_region", ran.error()));
    }
  }
  if (auto touched = touch_transcript_updated_at(conn, transcript_id, now); !touched) return touched;
  if (auto committed = tx->commit(); !committed) {
    return failure(transcript_marks_error("commit_timeline_regions_transaction", committed.error()));
  }
  return {};
}

// Runs on the caller's connection and so belongs to whatever transaction is open there. The time
// is in whole Unix seconds, and an id without a transcript changes no row and still succeeds.
Status touch_transcript_updated_at(db::Connection& conn, std::int64_t transcript_id, std::int64_t now_seconds) {
  if (auto ran = conn.execute("UPDATE transcripts SET updated_at = ? WHERE id = ?", now_seconds, transcript_id); !ran) {
    return failure("Failed to touch transcript updated_at: " + ran.error());
  }
  return {};
}

}  // namespace tamrix::workspace
