// The transcript marks store, the region check, and the gap and timeline-region commands.
#include "workspace/transcript_marks.hpp"
#include "records/record.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <limits>

#include "testing/workspace_fixtures.hpp"
#include "workspace/timeline_commands.hpp"
#include "workspace/transcripts.hpp"

namespace tamrix::workspace::testing {
namespace {

using transcript::TranscriptTextRangeInput;
using workspace::MarkTable;

// Transcript 1 with segments 10 and 11, transcript 2 with segment 20; both updated at 50.
constexpr const char* MARKS_FIXTURE =
    "INSERT INTO project_spaces (id, name, local_path) VALUES (1, 'w', '/w');"
    "INSERT INTO media_files (id, project_space_id, file_path, file_name, media_type) "
    "VALUES (1, 1, '/w/a.mp4', 'a.mp4', 'video');"
    "INSERT INTO transcripts (id, project_space_id, media_file_id, updated_at) VALUES (1, 1, 1, 50), (2, 1, 1, 50);"
    "INSERT INTO transcript_segments (id, transcript_id, segment_index, start_ms, end_ms, text) VALUES "
    "(10, 1, 0, 0, 1000, 'hello there'), (11, 1, 1, 1000, 2000, 'second'), (20, 2, 0, 0, 500, 'other');";

// Holds a database with MARKS_FIXTURE and calls the store functions directly on its connection,
// without a registered workspace.
class Marks : public TempFolder {
 protected:
  void SetUp() override {
    TempFolder::SetUp();
    conn_.emplace(fixture_database(root() / "db.sqlite"));
    exec_or_fail(conn(), MARKS_FIXTURE);
  }
  db::Connection& conn() { return *conn_; }
  // The fixture sets this to 50, far below any current time. A value still at 50 therefore shows
  // that nothing was stamped, and a greater one that the transcript was touched.
  std::int64_t updated_at() { return count(conn(), "SELECT updated_at FROM transcripts WHERE id = 1"); }
  // Returns the marks of transcript 1 as JSON, so a single comparison covers fields, values and
  // order. No marks give "[]" while a failed load gives an empty string, so the two can't be
  // confused.
  std::string stored(MarkTable table) {
    auto marks = workspace::load_transcript_marks(conn(), table, 1);
    EXPECT_TRUE(marks) << marks.error();
    return marks ? records::write_text(*marks) : "";
  }

 private:
  std::optional<db::Connection> conn_;
};

// An empty batch succeeds in each of the four functions and must not count as an edit, so the
// update time stays where it was.
TEST_F(Marks, EmptyInputsWriteNothing) {
  EXPECT_TRUE(workspace::insert_transcript_marks(conn(), MarkTable::DeletedTextRanges, 1, {}));
  EXPECT_TRUE(workspace::delete_transcript_marks(conn(), MarkTable::HighlightedTextRanges, 1, {}));
  EXPECT_TRUE(workspace::insert_deleted_text_ranges(conn(), 1, {}, "filler"));
  EXPECT_TRUE(workspace::insert_deleted_gaps(conn(), 1, {}));
  EXPECT_EQ(updated_at(), 50);
}

TEST_F(Marks, ASegmentOfAnotherTranscriptDropsTheWholeBatch) {
  for (MarkTable table : {MarkTable::DeletedTextRanges, MarkTable::HighlightedTextRanges}) {
    // Segments 10 and 11 are valid and come before 20, which belongs to transcript 2. The empty
    // table afterwards shows that the valid marks ahead of the bad one were not kept either.
    auto r = workspace::insert_transcript_marks(conn(), table, 1,
                                                {{10, 0, 5, "hello"}, {11, 0, 3, "sec"}, {20, 0, 2, "ot"}});
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "Transcript segment 20 does not belong to transcript 1");
    EXPECT_EQ(stored(table), "[]");
  }
  // Segment 99 doesn't exist at all and gets the same message as a segment of another transcript.
  auto ranges = workspace::insert_deleted_text_ranges(conn(), 1, {{10, 0, 5, "hello"}, {99, 0, 1, "x"}}, "filler");
  ASSERT_FALSE(ranges);
  EXPECT_EQ(ranges.error(), "Transcript segment 99 does not belong to transcript 1");
  EXPECT_EQ(updated_at(), 50);
}

TEST_F(Marks, ASegmentTextStoredAsABlobIsNamedAndWritesNothing) {
  // SQLite keeps a BLOB as it is even in a text column, so the cast really changes the stored type
  // while the bytes stay the same.
  exec_or_fail(conn(), "UPDATE transcript_segments SET text = CAST('hello there' AS BLOB) WHERE id = 10");
  auto r = workspace::insert_transcript_marks(conn(), MarkTable::DeletedTextRanges, 1, {{10, 0, 5, "hello"}});
  ASSERT_FALSE(r);
  // Only the part naming the column is required; the rest of the message may vary.
  EXPECT_NE(r.error().find("transcript_segments.text is not a text"), std::string::npos) << r.error();
  EXPECT_EQ(stored(MarkTable::DeletedTextRanges), "[]");
  EXPECT_EQ(updated_at(), 50);
}

TEST_F(Marks, MarkingAgainKeepsTheRowAndItsRemovalType) {
  ASSERT_TRUE(workspace::insert_transcript_marks(conn(), MarkTable::DeletedTextRanges, 1, {{10, 0, 5, "hello"}}));
  EXPECT_GT(updated_at(), 50);
  // Gives the row values that a fresh insert would not produce. If marking again deleted and
  // reinserted the row, created_at would no longer be 1 and 'filler' would be lost.
  exec_or_fail(conn(), "UPDATE transcript_deleted_text_ranges SET created_at = 1, removal_type = 'filler'");
  // The same segment and offsets with another text: the row keeps id 1 and its removal type, and
  // only the text changes to HELLO.
  ASSERT_TRUE(workspace::insert_transcript_marks(conn(), MarkTable::DeletedTextRanges, 1, {{10, 0, 5, "HELLO"}}));
  EXPECT_EQ(stored(MarkTable::DeletedTextRanges),
            R"([{"id":1,"segmentId":10,"startOffset":0,"endOffset":5,"text":"HELLO","removalType":"filler"}])");
  EXPECT_EQ(count(conn(), "SELECT created_at FROM transcript_deleted_text_ranges"), 1);

  // Unlike plain marking, this call carries a removal type and overwrites the stored one. Row 1
  // goes from filler to duplicate, and the range in segment 11 is added as a new row.
  ASSERT_TRUE(workspace::insert_deleted_text_ranges(conn(), 1, {{10, 0, 5, "hello"}, {11, 1, 3, "ec"}}, "duplicate"));
  // The id of the added row is read back with MAX(id) instead of being fixed, so the test insists
  // only on the first row keeping its id.
  EXPECT_EQ(text_of(conn(),
                    "SELECT group_concat(id || ':' || segment_id || ':' || text || ':' || removal_type, ' ') "
                    "FROM (SELECT * FROM transcript_deleted_text_ranges ORDER BY segment_id)"),
            "1:10:hello:duplicate " +
                std::to_string(count(conn(), "SELECT MAX(id) FROM transcript_deleted_text_ranges")) +
                ":11:ec:duplicate");

  // The range itself is new and valid for the segment, which leaves the removal type "smart" as
  // the reason for the refusal.
  auto bad_type = workspace::insert_deleted_text_ranges(conn(), 1, {{11, 4, 6, "nd"}}, "smart");
  ASSERT_FALSE(bad_type);
  EXPECT_TRUE(bad_type.error().starts_with("Failed to persist deleted text range: ")) << bad_type.error();
}

TEST_F(Marks, HighlightedRangesHaveNoRemovalType) {
  // Inserted out of order on purpose: ids 1, 2, 3 come back as 3, 2, 1, because loading sorts by
  // segment and then by start offset. The JSON leaves out removalType altogether rather than
  // writing null.
  ASSERT_TRUE(workspace::insert_transcript_marks(conn(), MarkTable::HighlightedTextRanges, 1,
                                                 {{11, 2, 4, "co"}, {10, 6, 11, "there"}, {10, 0, 5, "hello"}}));
  EXPECT_EQ(stored(MarkTable::HighlightedTextRanges),
            R"([{"id":3,"segmentId":10,"startOffset":0,"endOffset":5,"text":"hello"},)"
            R"({"id":2,"segmentId":10,"startOffset":6,"endOffset":11,"text":"there"},)"
            R"({"id":1,"segmentId":11,"startOffset":2,"endOffset":4,"text":"co"}])");
  EXPECT_EQ(count(conn(), "SELECT COUNT(*) FROM transcript_highlighted_text_ranges WHERE tag_id IS NULL"), 3);
}

TEST_F(Marks, DeletingMatchesExactRangesOnly) {
  ASSERT_TRUE(workspace::insert_transcript_marks(conn(), MarkTable::DeletedTextRanges, 1, {{10, 0, 5, "hello"}}));
  exec_or_fail(conn(), "UPDATE transcripts SET updated_at = 50");
  // Three near misses: the same start with another end, the same end with another start, and the
  // same offsets in another segment. None removes the row, yet the update time still moves, since
  // a batch that isn't empty counts as an edit even when nothing matches.
  ASSERT_TRUE(workspace::delete_transcript_marks(conn(), MarkTable::DeletedTextRanges, 1,
                                                 {{10, 0, 4, "hell"}, {10, 1, 5, "ello"}, {11, 0, 5, "never stored"}}));
  EXPECT_EQ(count(conn(), "SELECT COUNT(*) FROM transcript_deleted_text_ranges"), 1);
  EXPECT_GT(updated_at(), 50);
  // The text plays no part in the match; segment and offsets alone decide, so the mark goes
  // although the text differs.
  ASSERT_TRUE(workspace::delete_transcript_marks(conn(), MarkTable::DeletedTextRanges, 1, {{10, 0, 5, "other text"}}));
  EXPECT_EQ(stored(MarkTable::DeletedTextRanges), "[]");
}

TEST_F(Marks, LoadersOfAnUnmarkedTranscriptAndStoredOrders) {
  EXPECT_EQ(stored(MarkTable::DeletedTextRanges), "[]");
  EXPECT_EQ(stored(MarkTable::HighlightedTextRanges), "[]");
  EXPECT_TRUE(workspace::load_deleted_gap_keys(conn(), 1)->empty());
  EXPECT_TRUE(workspace::load_timeline_region_times(conn(), 1)->empty());

  // Keys come back in the order they were first stored, not sorted. The second call repeats "b"
  // twice and adds only the empty key, which is a key like any other, so the result is b, a and
  // the empty one.
  ASSERT_TRUE(workspace::insert_deleted_gaps(conn(), 1, {"b", "a"}));
  ASSERT_TRUE(workspace::insert_deleted_gaps(conn(), 1, {"b", "", "b"}));
  EXPECT_EQ(*workspace::load_deleted_gap_keys(conn(), 1), (std::vector<std::string>{"b", "a", ""}));

  // The rows are inserted nearly in reverse to show the sort: by type, start, end, then region id.
  // h1 starts at 0 but comes last because of its type, and d0 precedes d1 only by id. The
  // overlapping deleted regions load without complaint, so the overlap rule isn't applied on
  // reading. The region of transcript 2 stays out.
  exec_or_fail(conn(),
               "INSERT INTO transcript_timeline_region_times (transcript_id, region_type, region_id, "
               "start_ms, end_ms) VALUES (1, 'highlighted', 'h1', 0, 100), (1, 'deleted', 'd2', 500, 900), "
               "(1, 'deleted', 'd1', 500, 600), (1, 'deleted', 'd0', 500, 600), (2, 'deleted', 'x', 0, 1)");
  EXPECT_EQ(records::write_text(*workspace::load_timeline_region_times(conn(), 1)),
            R"([{"regionType":"deleted","regionId":"d0","startMs":500,"endMs":600},)"
            R"({"regionType":"deleted","regionId":"d1","startMs":500,"endMs":600},)"
            R"({"regionType":"deleted","regionId":"d2","startMs":500,"endMs":900},)"
            R"({"regionType":"highlighted","regionId":"h1","startMs":0,"endMs":100}])");
}

TEST_F(Marks, StoredIdsBeyond32BitsFailTheLoad) {
  // 2147483648 is one more than the largest 32-bit signed value, while SQLite stores 64-bit
  // integers. Row 1 is fine, yet the whole load fails instead of returning a partial list or a
  // wrapped id.
  exec_or_fail(conn(),
               "INSERT INTO transcript_highlighted_text_ranges (id, transcript_id, segment_id, start_offset, "
               "end_offset, text) VALUES (1, 1, 10, 0, 1, 'h'), (2147483648, 1, 11, 0, 1, 's')");
  auto marks = workspace::load_transcript_marks(conn(), MarkTable::HighlightedTextRanges, 1);
  ASSERT_FALSE(marks);
  EXPECT_EQ(marks.error(), "transcript_text_range.id is out of i32 range: 2147483648");
}

// These names must equal the tables in the schema; other tests here query the same tables by
// literal name.
TEST(MarkTables, ClosedSetOfNames) {
  EXPECT_EQ(workspace::mark_table_name(MarkTable::DeletedTextRanges), "transcript_deleted_text_ranges");
  EXPECT_EQ(workspace::mark_table_name(MarkTable::HighlightedTextRanges), "transcript_highlighted_text_ranges");
}

TEST(TimelineRegionCheck, Cases) {
  const std::string invalid = "The transcript timeline region has an invalid time range";
  const std::string overlap = "Transcript timeline regions of the same type cannot overlap";
  using R = TranscriptTimelineRegionTime;
  struct Case {
    std::vector<R> regions;
    std::string error;  // empty: passes
  };
  // Ends are exclusive, so a start at 1000 may follow an end at 1000 but a start at 999 may not.
  // Overlap counts only within a type, even when a region of the other type lies between, as with
  // 0 to 5000 and 4000 to 6000. In the last case b runs from 500 to 400 and also starts inside a;
  // the answer is the invalid range, so a region's own range is checked before its overlap.
  const std::vector<Case> cases = {
      {{}, ""},
      {{{"deleted", "a", 0, 1000}, {"deleted", "b", 1000, 2000}}, ""},
      {{{"deleted", "a", 0, 1000}, {"deleted", "b", 999, 2000}}, overlap},
      {{{"highlighted", "a", 1500, 2500}, {"highlighted", "b", 1000, 2000}}, overlap},
      {{{"deleted", "a", 0, 1000}, {"highlighted", "b", 999, 2000}}, ""},
      {{{"deleted", "a", 0, 5000}, {"highlighted", "h", 1000, 2000}, {"deleted", "b", 4000, 6000}}, overlap},
      {{{"deleted", "a", 1000, 1000}}, invalid},
      {{{"deleted", "a", -1, 1000}}, invalid},
      {{{"Deleted", "a", 0, 1000}}, invalid},
      {{{"deleted", "   ", 0, 1000}}, invalid},
      {{{"deleted", "", 0, 1000}}, invalid},
      // Walked by start then end: the overlap at 0–1500 comes before the invalid region at 5000.
      {{{"Deleted", "z", 5000, 6000}, {"deleted", "b", 500, 1500}, {"deleted", "a", 0, 1000}}, overlap},
      {{{"deleted", "z", 5000, 6000}, {"deleted", "b", 500, 400}, {"deleted", "a", 0, 1000}}, invalid},
  };
  // The index goes into each message because the cases have no names.
  for (std::size_t i = 0; i < cases.size(); ++i) {
    auto r = workspace::check_timeline_regions(cases[i].regions);
    if (cases[i].error.empty()) {
      EXPECT_TRUE(r) << "case " << i << ": " << r.error();
    } else {
      ASSERT_FALSE(r) << "case " << i;
      EXPECT_EQ(r.error(), cases[i].error) << "case " << i;
    }
  }
}

TEST(StoredWords, EntriesFromRecognisedWords) {
  // Passed by reference to each conversion, which takes the current value as the word's id and
  // moves it on.
  std::int64_t next = 5;
  // Each word carries its own edge case: spaces around the text, a half millisecond above and
  // below zero, a time that is not a number, a missing confidence and an infinite one.
  const std::vector<transcript::WordTimestamp> words = {
      {" ok ", 1.0005, 1.25, 0.5f},
      {"next", std::numeric_limits<double>::quiet_NaN(), -0.0005, std::nullopt},
      {"inf", 0, 1, std::numeric_limits<float>::infinity()},
  };
  std::vector<transcript::StoredTranscriptWord> stored;
  for (const auto& w : words) {
    auto s = workspace::stored_word_from_timestamp(w, next);
    ASSERT_TRUE(s) << s.error();
    stored.push_back(*s);
  }
  EXPECT_EQ(next, 8);
  // Halves round away from zero: 1.0005 s is 1000.5 ms and becomes 1001, and -0.0005 s becomes -1.
  // The NaN start becomes 0. JSON has no infinity, so that confidence is written as null, just
  // like the missing one.
  EXPECT_EQ(workspace::write_stored_words(stored),
            R"([{"id":5,"word":"ok","startMs":1001,"endMs":1250,"confidence":0.5},)"
            R"({"id":6,"word":"next","startMs":0,"endMs":-1,"confidence":null},)"
            R"({"id":7,"word":"inf","startMs":0,"endMs":1000,"confidence":null}])");
  // A time beyond 32 bits of milliseconds is refused and the counter stays.
  auto far = workspace::stored_word_from_timestamp({"far", 0, 1e300, std::nullopt}, next);
  ASSERT_FALSE(far);
  // 1e300 seconds don't fit 64 bits either. The number in the message is the largest 64-bit value,
  // so the time is clamped to that first and then fails the 32-bit check.
  EXPECT_EQ(far.error(), "transcript_word.end_ms is out of i32 range: 9223372036854775807");
  EXPECT_EQ(next, 8);
}

// The commands on a registered workspace whose video "a.mp4" has transcription 1 (updated at 50)
// with segment 10.
class TimelineCommands : public TempFolder {
 protected:
  // The commands take a workspace id and a file path and find the database themselves, so a
  // registered workspace and real files are needed here. The connection opened below serves the
  // test for filling and inspecting the same database from outside.
  void SetUp() override {
    TempFolder::SetUp();
    folder_ = make_folder("ws");
    media_ = folder_ / "a.mp4";
    std::ofstream(media_) << "not really a video";
    // Has a row in media_files but no transcript, which lets a test reach the missing transcript
    // without failing earlier on an unknown file.
    std::ofstream(folder_ / "b.mp4") << "no transcript";
    workspace_ = registered_workspace(folder_);
    conn_.emplace(open_or_die(db::workspace_database_path(folder_)));
    const std::string ws = std::to_string(workspace_.id);
    // The workspace id and the paths are known only at run time, so the SQL is put together from
    // strings. The temporary paths must not contain a single quote.
    exec_or_fail(conn(),
                 "INSERT INTO media_files (id, project_space_id, file_path, file_name, media_type) VALUES "
                 "(1, " +
                     ws + ", '" + media_.string() + "', 'a.mp4', 'video'), (2, " + ws + ", '" +
                     (folder_ / "b.mp4").string() +
                     "', 'b.mp4', 'video');"
                     "INSERT INTO transcripts (id, project_space_id, media_file_id, updated_at) VALUES (1, " +
                     ws + ", 1, 50);");
  }
  db::Connection& conn() { return *conn_; }
  std::int32_t id() const { return workspace_.id; }
  std::string media() const { return media_.string(); }
  std::string other_media() const { return (folder_ / "b.mp4").string(); }
  std::int64_t updated_at() { return count(conn(), "SELECT updated_at FROM transcripts WHERE id = 1"); }
  // Lists the regions by row id, so in the order they were stored. Over no rows group_concat gives
  // NULL, which COALESCE turns into an empty string.
  std::string regions() {
    return text_of(conn(),
                   "SELECT COALESCE(group_concat(region_type || ':' || region_id || ':' || start_ms || '-' || "
                   "end_ms, ' '), '') FROM (SELECT * FROM transcript_timeline_region_times ORDER BY id)");
  }
  // Stores through the command itself and then sets the update time back to 50, so that a later
  // check sees only what the next call does.
  void store_regions(const std::vector<TranscriptTimelineRegionTime>& r) {
    auto stored = update_transcript_timeline_region_times(id(), media(), r);
    ASSERT_TRUE(stored) << stored.error();
    exec_or_fail(conn(), "UPDATE transcripts SET updated_at = 50");
  }

 private:
  std::filesystem::path folder_;
  std::filesystem::path media_;
  workspace::WorkspaceRecord workspace_;
  std::optional<db::Connection> conn_;
};

TEST_F(TimelineCommands, RegionsAreReplacedAndReturnedInStoredOrder) {
  // h0 and d1 overlap between 1000 and 2000 but differ in type, and h0 ends exactly where h1
  // starts, so the set is valid.
  auto stored = update_transcript_timeline_region_times(id(), media(),
                                                        {{"highlighted", "h1", 2000, 2600},
                                                         {"deleted", "d2", 3000, 4000},
                                                         {"deleted", "d1", 1000, 2000},
                                                         {"highlighted", "h0", 0, 2000}});
  ASSERT_TRUE(stored) << stored.error();
  EXPECT_EQ(records::write_text(*stored),
            R"([{"regionType":"deleted","regionId":"d1","startMs":1000,"endMs":2000},)"
            R"({"regionType":"deleted","regionId":"d2","startMs":3000,"endMs":4000},)"
            R"({"regionType":"highlighted","regionId":"h0","startMs":0,"endMs":2000},)"
            R"({"regionType":"highlighted","regionId":"h1","startMs":2000,"endMs":2600}])");
  EXPECT_GT(updated_at(), 50);
  // All rows of one call share a single creation time.
  EXPECT_EQ(count(conn(), "SELECT COUNT(DISTINCT created_at) FROM transcript_timeline_region_times"), 1);

  exec_or_fail(conn(), "UPDATE transcripts SET updated_at = 50");
  // For regions an empty list is a real request: it replaces the stored set with nothing and
  // stamps the transcript. An empty list of gap keys, by contrast, changes nothing.
  auto cleared = update_transcript_timeline_region_times(id(), media(), {});
  ASSERT_TRUE(cleared) << cleared.error();
  EXPECT_TRUE(cleared->empty());
  EXPECT_EQ(regions(), "");
  EXPECT_GT(updated_at(), 50);
}

TEST_F(TimelineCommands, RefusedRegionsLeaveTheStoredOnes) {
  store_regions({{"deleted", "keep", 0, 10}});
  struct Case {
    std::vector<TranscriptTimelineRegionTime> regions;
    std::string error_prefix;
  };
  // All but the last case fail the region check. The last passes it, since its two regions don't
  // overlap, and breaks only on the unique constraint while rows are being written, so the stored
  // region must survive a replacement that fails halfway.
  const std::vector<Case> cases = {
      {{{"deleted", "a", 1000, 2000}, {"deleted", "b", 1500, 2500}},
       "Transcript timeline regions of the same type cannot overlap"},
      {{{"deleted", "a", 1000, 1000}}, "The transcript timeline region has an invalid time range"},
      {{{"deleted", "a", -5, 1000}}, "The transcript timeline region has an invalid time range"},
      {{{"Deleted", "a", 0, 1000}}, "The transcript timeline region has an invalid time range"},
      {{{"deleted", "   ", 0, 1000}}, "The transcript timeline region has an invalid time range"},
      {{{"deleted", "same", 0, 1000}, {"deleted", "same", 2000, 3000}},
       "Failed to save a transcript timeline region: UNIQUE constraint failed"},
  };
  for (const auto& c : cases) {
    auto r = update_transcript_timeline_region_times(id(), media(), c.regions);
    ASSERT_FALSE(r) << c.error_prefix;
    EXPECT_TRUE(r.error().starts_with(c.error_prefix)) << r.error();
    // Both checks run after each case, so a refusal that changed anything is caught at the case
    // that caused it.
    EXPECT_EQ(regions(), "deleted:keep:0-10");
    EXPECT_EQ(updated_at(), 50);
  }
  auto touching =
      update_transcript_timeline_region_times(id(), media(), {{"deleted", "a", 0, 1000}, {"deleted", "b", 1000, 2000}});
  EXPECT_TRUE(touching) << touching.error();
}

TEST_F(TimelineCommands, MissingTranscriptOrOutsideFileIsReportedFirst) {
  // Type, id and times of this region are all wrong, yet the answer is about the transcript: it is
  // looked up before the regions are checked.
  auto regions_missing = update_transcript_timeline_region_times(id(), other_media(), {{"bad", "", -1, -2}});
  ASSERT_FALSE(regions_missing);
  EXPECT_EQ(regions_missing.error(), "The transcript for this timeline was not found");
  auto gaps_missing = mark_transcript_gaps_deleted(id(), other_media(), {"a"});
  ASSERT_FALSE(gaps_missing);
  EXPECT_EQ(gaps_missing.error(), "Transcript was not found for this media file");

  // The folder lies outside the workspace and the file exists, so its location is the only thing
  // wrong with it.
  const auto outside = make_folder("elsewhere") / "c.mp4";
  std::ofstream(outside) << "x";
  auto r = set_transcript_gaps_deleted(id(), outside.string(), {"a"}, true);
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().starts_with("Media file " + outside.string() + " is outside workspace ")) << r.error();
  EXPECT_EQ(count(conn(), "SELECT COUNT(*) FROM transcript_deleted_gaps"), 0);
}

TEST_F(TimelineCommands, GapKeysMarkedAndUnmarked) {
  // With no keys the command still answers with the stored list, here empty, and leaves the update
  // time alone.
  auto none = mark_transcript_gaps_deleted(id(), media(), {});
  ASSERT_TRUE(none) << none.error();
  EXPECT_TRUE(none->empty());
  EXPECT_EQ(updated_at(), 50);

  ASSERT_TRUE(mark_transcript_gaps_deleted(id(), media(), {"b"}));
  // The answer is the whole stored list, not just the keys of this call. "b" was stored first and
  // keeps its place when marked again, so the order is b, a.
  auto marked = mark_transcript_gaps_deleted(id(), media(), {"a", "b"});
  ASSERT_TRUE(marked) << marked.error();
  EXPECT_EQ(*marked, (std::vector<std::string>{"b", "a"}));

  exec_or_fail(conn(), "UPDATE transcripts SET updated_at = 50");
  EXPECT_EQ(*unmark_transcript_gaps_deleted(id(), media(), {}), (std::vector<std::string>{"b", "a"}));
  EXPECT_EQ(updated_at(), 50);
  // A key that was never marked is ignored and doesn't stop "b" from being removed.
  auto unmarked = unmark_transcript_gaps_deleted(id(), media(), {"never", "b"});
  ASSERT_TRUE(unmarked) << unmarked.error();
  EXPECT_EQ(*unmarked, std::vector<std::string>{"a"});
  EXPECT_GT(updated_at(), 50);
}

}  // namespace
}  // namespace tamrix::workspace::testing

namespace tamrix::workspace::testing {
namespace {

TEST(MarkRecords, ReadFromTheInterfaceAndDescribed) {
  // An unknown key such as extra is skipped on reading and is gone when the record is written
  // again.
  auto regions = records::read_text<std::vector<TranscriptTimelineRegionTime>>(
      R"([{"regionType":"deleted","regionId":"r1","startMs":10,"endMs":20,"extra":true}])");
  ASSERT_TRUE(regions) << regions.error();
  EXPECT_EQ(records::write_text(*regions), R"([{"regionType":"deleted","regionId":"r1","startMs":10,"endMs":20}])");
  // Missing times make the whole record fail; they are not filled in with 0.
  EXPECT_FALSE(records::read_text<TranscriptTimelineRegionTime>(R"({"regionType":"deleted","regionId":"r1"})"));
  // 3000000000 is above the 32-bit limit of 2147483647, so the offset is refused instead of
  // wrapping to a negative one.
  EXPECT_FALSE(records::read_text<transcript::TranscriptTextRangeInput>(
      R"({"segmentId":1,"startOffset":0,"endOffset":3000000000,"text":"x"})"));
  // An explicit null reads as no removal type, without an error.
  auto range = records::read_text<transcript::TranscriptTextRangeRecord>(
      R"({"id":1,"segmentId":2,"startOffset":0,"endOffset":3,"text":"abc","removalType":null})");
  ASSERT_TRUE(range) << range.error();
  EXPECT_EQ(range->removal_type, std::nullopt);

  records::TypeCollection types;
  // The record is described by a reference with its name, not by its fields written in place.
  const auto described = records::describe<transcript::TranscriptTextRangeRecord>(types);
  EXPECT_EQ(described["kind"], "reference");
  EXPECT_EQ(described["name"], "TranscriptTextRangeRecord");
}

}  // namespace
}  // namespace tamrix::workspace::testing
