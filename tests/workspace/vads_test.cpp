// Voice-activity ranges, their checks and the two voice-activity commands, on fixture databases.
#include "workspace/vads.hpp"
#include "records/record.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "testing/workspace_fixtures.hpp"
#include "workspace/media_files.hpp"
#include "workspace/vad_commands.hpp"
#include "workspace/workspace_commands.hpp"

namespace tamrix::workspace::testing {
namespace {

using workspace::VadRange;
using workspace::VadWire;

// Comparisons such as < and > with NaN are false, so a check written as "below zero or above one"
// would let it through. The cases below make sure that it is refused.
constexpr double VAD_NAN = std::numeric_limits<double>::quiet_NaN();
constexpr double Inf = std::numeric_limits<double>::infinity();

// A workspace database with workspace 1, media file 1 and one transcription (id 1) of it.
class Vads : public TempFolder {
 protected:
  void SetUp() override {
    TempFolder::SetUp();
    path_ = root() / ".tamrix" / "db.sqlite";
    conn_.emplace(fixture_database(path_));
    // The transcription starts without a raw_result_json, so the restore tests put in the document
    // they need. Its updated_at of 50 leaves room for a newer one at 60.
    exec_or_fail(conn(),
                 "INSERT INTO project_spaces (id, name, local_path) VALUES (1, 'w', '/w');"
                 "INSERT INTO media_files (id, project_space_id, file_path, file_name, media_type) "
                 "VALUES (1, 1, '/w/a.mp4', 'a.mp4', 'video');"
                 "INSERT INTO transcripts (id, project_space_id, media_file_id, updated_at) VALUES (1, 1, 1, 50)");
  }
  db::Connection& conn() { return *conn_; }
  const std::filesystem::path& path() const { return path_; }
  // The stored rows as one line in index order, such as "0:1.0-2.0:sad", with "-" for no emotion.
  // The inner COALESCE is needed because joining NULL with || gives NULL, and group_concat would
  // then skip the row. The outer one turns an empty table into an empty text.
  std::string rows() {
    return text_of(conn(),
                   "SELECT COALESCE(group_concat(segment_index || ':' || start_time || '-' || end_time || ':' || "
                   "COALESCE(emotion, '-'), ' '), '') FROM (SELECT * FROM vads ORDER BY segment_index)");
  }
  // An update for video 1 with the emotion fields filled in and the rest left at their defaults.
  // Tests that need another video or a bad dimension change the returned value.
  VadWire update(std::int64_t id, std::optional<std::string> emotion, std::optional<double> confidence) {
    VadWire u;
    u.id = id;
    u.video_id = 1;
    u.emotion = std::move(emotion);
    u.emotion_confidence = confidence;
    return u;
  }

 private:
  std::filesystem::path path_;
  std::optional<db::Connection> conn_;
};

TEST_F(Vads, ReplacementKeepsListOrderAndOneTranscriptAndTime) {
  // The ranges are out of time order on purpose: segment_index follows the place in the list, so 5
  // to 6 keeps index 0.
  ASSERT_TRUE(workspace::replace_video_vads(conn(), 1, 1, {{5, 6}, {1, 2}, {3, 4}}, 77));
  EXPECT_EQ(rows(), "0:5.0-6.0:- 1:1.0-2.0:- 2:3.0-4.0:-");
  EXPECT_EQ(count(conn(), "SELECT COUNT(*) FROM vads WHERE transcript_id = 1 AND created_at = 77"), 3);
  // Times past 2038 are stored as they are.
  ASSERT_TRUE(workspace::replace_video_vads(conn(), 1, std::nullopt, {{0, 1}}, 4102444800));
  EXPECT_EQ(count(conn(), "SELECT created_at FROM vads"), 4102444800);
  // An empty list is a valid replacement and clears the video's rows.
  ASSERT_TRUE(workspace::replace_video_vads(conn(), 1, std::nullopt, {}, 78));
  EXPECT_EQ(rows(), "");
}

TEST_F(Vads, InvertedRangeFailsAndKeepsTheOldRows) {
  ASSERT_TRUE(workspace::replace_video_vads(conn(), 1, 1, {{1, 2}}, 77));
  // The first range is good and the second ends before it starts. Neither the good range nor the
  // removal of the old row may survive the failure, so the replacement has to be one transaction.
  auto r = workspace::replace_video_vads(conn(), 1, 1, {{3, 4}, {6, 5}}, 78);
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().starts_with("Failed to save a voice segment: ")) << r.error();
  EXPECT_EQ(rows(), "0:1.0-2.0:-");
}

TEST_F(Vads, StoredRowsWinOverRangesGivenIfMissing) {
  ASSERT_TRUE(workspace::replace_video_vads(conn(), 1, 1, {{1, 2}}, 77));
  // There is one row, so count can serve to read its id. The emotion marks that row, so a rewrite
  // of the same range would show up as a lost label.
  ASSERT_TRUE(workspace::update_vad_emotions(conn(), 1, {update(count(conn(), "SELECT id FROM vads"), "sad", 0.5)}));
  // Existing rows make this a success that writes nothing, not an error.
  ASSERT_TRUE(workspace::store_vads_if_missing(conn(), {{7, 8}, {9, 10}}, 1, 1, 99));
  EXPECT_EQ(rows(), "0:1.0-2.0:sad");
}

TEST_F(Vads, RestoreFromTheNewestTranscriptionOnce) {
  // Both transcriptions carry ranges, so the result tells which was read: 9 to 10 would come from
  // the older one at 50, the two ranges from the newer one at 60.
  exec_or_fail(conn(),
               "UPDATE transcripts SET raw_result_json = '{\"vadSegments\":[{\"start\":9,\"end\":10}]}' WHERE id = 1;"
               "INSERT INTO transcripts (id, project_space_id, media_file_id, updated_at, raw_result_json) VALUES "
               "(2, 1, 1, 60, '{\"processingTimeSec\":0,\"segments\":[],\"speakers\":[],"
               "\"vadSegments\":[{\"start\":0.5,\"end\":1.5},{\"start\":2,\"end\":3}]}')");
  auto restored = workspace::load_or_restore_video_vads(conn(), 1);
  ASSERT_TRUE(restored) << restored.error();
  ASSERT_EQ(restored->size(), 2u);
  EXPECT_EQ((*restored)[1].start_time, 2.0);
  // Restored rows carry the id of the transcription they came from and take its updated_at, 60, as
  // their created_at.
  EXPECT_EQ(count(conn(), "SELECT COUNT(*) FROM vads WHERE transcript_id = 2 AND created_at = 60"), 2);
  // With the document gone, a second restore would fail, since a NULL document is an error.
  // Getting two ranges again shows that they come from the stored rows.
  exec_or_fail(conn(), "UPDATE transcripts SET raw_result_json = NULL WHERE id = 2");
  auto again = workspace::load_or_restore_video_vads(conn(), 1);
  ASSERT_TRUE(again) << again.error();
  EXPECT_EQ(again->size(), 2u);
}

TEST_F(Vads, RestoreFromUnreadableDocumentsWritesNothing) {
  struct Case {
    // Spliced into the UPDATE as SQL, so a text brings its own quotes and NULL goes without.
    std::string raw_sql;  // the newest transcription's raw_result_json
    std::optional<std::string> error;
  };
  // A text that cannot be read, or that has no vadSegments, counts as no ranges. A NULL document
  // is a failure instead.
  const std::vector<Case> cases = {
      {"'not json'", std::nullopt},
      {"'{\"vadSegments\":[{\"start\":\"x\",\"end\":1}]}'", std::nullopt},
      {"'{}'", std::nullopt},
      {"NULL", "Failed to load voice segments: transcripts.raw_result_json is not a text"},
  };
  for (const auto& c : cases) {
    // The cases share one database. That works because none of them stores a row; stored rows
    // would be returned to the next case in place of its document.
    exec_or_fail(conn(), "UPDATE transcripts SET raw_result_json = " + c.raw_sql + " WHERE id = 1");
    auto r = workspace::load_or_restore_video_vads(conn(), 1);
    if (c.error) {
      ASSERT_FALSE(r) << c.raw_sql;
      EXPECT_EQ(r.error(), *c.error);
    } else {
      ASSERT_TRUE(r) << c.raw_sql << ": " << r.error();
      EXPECT_TRUE(r->empty());
    }
    EXPECT_EQ(rows(), "") << c.raw_sql;
  }
}

TEST_F(Vads, EmotionUpdatesAreTrimmedAndAllOrNothing) {
  ASSERT_TRUE(workspace::replace_video_vads(conn(), 1, 1, {{0, 1}, {1, 2}, {2, 3}}, 77));
  const auto first = count(conn(), "SELECT MIN(id) FROM vads");
  // The updates count on ids that follow one another in insertion order. " hap " is stored
  // trimmed, and a blank label is stored as no emotion. The confidences 1.0 and 0.0 are the two
  // ends of the allowed range.
  auto n = workspace::update_vad_emotions(conn(), 1, {update(first, " hap ", 1.0), update(first + 1, "   ", 0.0)});
  ASSERT_TRUE(n) << n.error();
  // Clearing a label counts as an update too.
  EXPECT_EQ(*n, 2u);
  EXPECT_EQ(rows(), "0:0.0-1.0:hap 1:1.0-2.0:- 2:2.0-3.0:-");

  // The unknown id stands between two good ones. The first update must be undone, so the label
  // stays "hap" and does not become "ang", and the third must leave no trace.
  auto missing = workspace::update_vad_emotions(
      conn(), 1, {update(first, "ang", 0.1), update(9999, "ang", 0.1), update(first + 2, "ang", 0.1)});
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), "Voice segment 9999 no longer exists while saving its emotion.");
  EXPECT_EQ(rows(), "0:0.0-1.0:hap 1:1.0-2.0:- 2:2.0-3.0:-");
  // With a valid video id an empty list is a success that updates zero rows.
  EXPECT_EQ(*workspace::update_vad_emotions(conn(), 1, {}), 0u);
}

TEST_F(Vads, BadEmotionUpdatesAreRefusedBeforeAnyWrite) {
  ASSERT_TRUE(workspace::replace_video_vads(conn(), 1, 1, {{0, 1}}, 77));
  const auto id = count(conn(), "SELECT id FROM vads");
  // The update names video 2 while the call is made for video 1. This mismatch is reported with
  // the same message as an id of zero.
  VadWire other_video = update(id, "hap", 0.5);
  other_video.video_id = 2;
  VadWire bad_valence = update(id, "hap", 0.5);
  bad_valence.valence = -Inf;
  struct Case {
    std::int64_t video_id;
    std::vector<VadWire> updates;
    std::string error;
  };
  // In the first two cases a good update precedes the bad one, so a label on the row would betray
  // a write. The third shows that the video id is checked even when there is nothing to update.
  const std::vector<Case> cases = {
      {1, {update(id, "hap", 0.5), update(id, "hap", 1.01)}, "Emotion confidence must be between zero and one"},
      {1, {update(id, "hap", 0.5), other_video}, "Voice-segment ID must be greater than zero"},
      {0, {}, "Voice-segment ID must be greater than zero"},
      {1, {update(0, "hap", 0.5)}, "Voice-segment ID must be greater than zero"},
      {1, {bad_valence}, "Emotion dimension valence must be finite"},
  };
  for (const auto& c : cases) {
    auto r = workspace::update_vad_emotions(conn(), c.video_id, c.updates);
    ASSERT_FALSE(r) << c.error;
    EXPECT_EQ(r.error(), c.error);
  }
  EXPECT_EQ(rows(), "0:0.0-1.0:-");
}

TEST(VadAnalysisUpdate, Checks) {
  struct Case {
    std::int64_t id;
    workspace::VadAnalysisUpdate update;
    std::string error;  // empty: passes
  };
  // The fields are given by position: speaker id, emotion, confidence, valence, arousal,
  // dominance. The first row breaks several rules at once and gets the id error, so the id is
  // checked first. Confidence has no tolerance: nextafter gives the smallest double above 1.0 and
  // it is refused. Valence must be finite but has no range, so 5.0 passes, and fields left empty
  // pass.
  const std::vector<Case> cases = {
      {0, {0, "x", VAD_NAN, VAD_NAN, VAD_NAN, VAD_NAN}, "Voice-segment ID must be greater than zero"},
      {-1, {}, "Voice-segment ID must be greater than zero"},
      {1, {0, {}, {}, {}, {}, {}}, "Voice-segment speaker ID must be greater than zero"},
      {1, {{}, {}, 0.0, {}, {}, {}}, ""},
      {1, {{}, {}, 1.0, {}, {}, {}}, ""},
      {1, {{}, {}, std::nextafter(1.0, 2.0), {}, {}, {}}, "Emotion confidence must be between zero and one"},
      {1, {{}, {}, -0.1, {}, {}, {}}, "Emotion confidence must be between zero and one"},
      {1, {{}, {}, VAD_NAN, {}, {}, {}}, "Emotion confidence must be between zero and one"},
      {1, {{}, {}, {}, -Inf, {}, {}}, "Emotion dimension valence must be finite"},
      {1, {{}, {}, {}, 5.0, {}, {}}, ""},
      {1, {{}, {}, {}, {}, VAD_NAN, VAD_NAN}, "Emotion dimension arousal must be finite"},
      {1, {7, "hap", 0.9, 0.1, 0.2, 0.3}, ""},
  };
  for (const auto& c : cases) {
    auto r = workspace::check_vad_analysis_update(c.id, c.update);
    if (c.error.empty()) {
      EXPECT_TRUE(r) << r.error();
    } else {
      ASSERT_FALSE(r) << c.error;
      EXPECT_EQ(r.error(), c.error);
    }
  }
}

TEST(VadsOverlapping, StrictOverlapInRowOrder) {
  auto row = [](std::int64_t id, double s, double e) {
    VadWire v;
    v.id = id;
    v.start_time = s;
    v.end_time = e;
    return v;
  };
  // Against the span 2.0 to 3.0, rows 1 and 2 reach inside. Row 3 starts where the span ends, row
  // 4 ends where it starts, and row 5 has no usable start. The result keeps row order, so 1 comes
  // before 2 although 2 starts earlier.
  const std::vector<VadWire> rows = {row(1, 2.5, 4.0), row(2, 1.0, 2.1), row(3, 3.0, 4.0), row(4, 1.0, 2.0),
                                     row(5, VAD_NAN, 2.5)};
  EXPECT_EQ(workspace::vads_overlapping(rows, 2.0, 3.0), (std::vector<std::int64_t>{1, 2}));
  // The overlap comparison alone would not give this: row 2 starts before 2.0 and ends at 2.1,
  // after it. An empty span has to be turned away on its own account.
  EXPECT_TRUE(workspace::vads_overlapping(rows, 2.0, 2.0).empty());
  // Rows 1, 2 and 3 end after 2.0 and start before infinity, so the bounds must be checked for
  // being finite before the rows are compared.
  EXPECT_TRUE(workspace::vads_overlapping(rows, 2.0, Inf).empty());
  EXPECT_TRUE(workspace::vads_overlapping(rows, VAD_NAN, 3.0).empty());
}

TEST_F(Vads, OverlappingIdsOfATranscript) {
  ASSERT_TRUE(workspace::replace_video_vads(conn(), 1, 1, {{1.5, 3.0}, {2.0, 3.0}, {0.2, 1.0}}, 77));
  // The span is in milliseconds and the rows are in seconds, so this asks for 1.0 to 2.0. The
  // range from 1.5 overlaps; the one from 2.0 and the one ending at 1.0 merely touch.
  auto ids = workspace::find_overlapping_vad_ids(conn(), 1, 1000, 2000);
  ASSERT_TRUE(ids) << ids.error();
  EXPECT_EQ(*ids, (std::vector<std::int64_t>{count(conn(), "SELECT id FROM vads WHERE segment_index = 0")}));
  // Here an empty span is an error, while vads_overlapping answers the same input with an empty
  // list.
  auto empty_span = workspace::find_overlapping_vad_ids(conn(), 1, 500, 500);
  ASSERT_FALSE(empty_span);
  EXPECT_EQ(empty_span.error(), "The time span 500–500 ms must start at zero or later and end after it starts");
  auto negative = workspace::find_overlapping_vad_ids(conn(), 1, -1, 10);
  ASSERT_FALSE(negative);
  EXPECT_TRUE(negative.error().starts_with("The time span -1–10 ms")) << negative.error();
  auto no_transcript = workspace::find_overlapping_vad_ids(conn(), 0, 0, 10);
  ASSERT_FALSE(no_transcript);
  EXPECT_EQ(no_transcript.error(), "Voice-segment ID must be greater than zero");
}

TEST_F(Vads, SavingOnAMissingFileCreatesNothing) {
  // Neither the folder nor the file exists. A database open can create the file it is pointed at,
  // which is why the path is looked at again after the failure.
  const auto missing = root() / "gone" / "db.sqlite";
  auto r = workspace::open_existing_workspace_database(missing);
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().starts_with("Failed to load voice segments: ")) << r.error();
  EXPECT_FALSE(std::filesystem::exists(missing));
}

// The two commands on a registered workspace with one indexed video "clips/a.mp4".
class VadCommands : public TempFolder {
 protected:
  // The order matters: the workspace is registered before its database is opened, and the upsert
  // yields the id that the metadata row needs. The video is stored under its full path, with the
  // workspace-relative path as metadata, and the tests ask for it by the relative one.
  void SetUp() override {
    TempFolder::SetUp();
    folder_ = make_folder("ws");
    workspace_ = registered_workspace(folder_);
    conn_.emplace(open_or_die(db::workspace_database_path(folder_)));
    workspace::MediaFileUpsert v;
    v.project_space_id = workspace_.id;
    v.file_path = (folder_ / "clips" / "a.mp4").string();
    v.file_name = "a.mp4";
    v.media_type = "video";
    v.import_source = "workspace_scan";
    auto id = workspace::upsert_media_file(conn(), v);
    ASSERT_TRUE(id) << id.error();
    video_id_ = *id;
    ASSERT_TRUE(workspace::replace_media_metadata(conn(), video_id_, {{"relative_path", "clips/a.mp4"}}, 1));
  }
  db::Connection& conn() { return *conn_; }
  std::int32_t id() const { return workspace_.id; }
  std::int64_t video_id() const { return video_id_; }

 private:
  std::filesystem::path folder_;
  workspace::WorkspaceRecord workspace_;
  std::optional<db::Connection> conn_;
  std::int64_t video_id_ = 0;
};

TEST_F(VadCommands, UnindexedPathGivesEmptyLists) {
  // An unknown path is a success with nothing in it, unlike an empty path or a deleted workspace,
  // which fail.
  auto ranges = get_workspace_media_vad_ranges(id(), "clips/other.mp4");
  ASSERT_TRUE(ranges) << ranges.error();
  EXPECT_TRUE(ranges->empty());
  auto clips = list_workspace_emotion_clips(id(), "clips/other.mp4");
  ASSERT_TRUE(clips) << clips.error();
  EXPECT_TRUE(clips->empty());
}

TEST_F(VadCommands, RangesAreRestoredFromTheTranscriptionThenStored) {
  exec_or_fail(conn(),
               "INSERT INTO transcripts (project_space_id, media_file_id, updated_at, raw_result_json) VALUES (" +
                   std::to_string(id()) + ", " + std::to_string(video_id()) +
                   ", 5, '{\"processingTimeSec\":0,\"segments\":[],\"speakers\":[],"
                   "\"vadSegments\":[{\"start\":0.25,\"end\":1.5},{\"start\":2,\"end\":3}]}')");
  // This read also writes: with no rows stored, it takes the ranges from the transcription and
  // saves them. The count below sees both through the test's own connection.
  auto ranges = get_workspace_media_vad_ranges(id(), "clips/a.mp4");
  ASSERT_TRUE(ranges) << ranges.error();
  EXPECT_EQ(*ranges, (std::vector<std::pair<double, double>>{{0.25, 1.5}, {2.0, 3.0}}));
  // A range goes out as an array of two numbers, and the whole number 2 from the document is
  // written as 2.0.
  EXPECT_EQ(records::write_text(*ranges), "[[0.25,1.5],[2.0,3.0]]");
  EXPECT_EQ(count(conn(), "SELECT COUNT(*) FROM vads"), 2);
  auto clips = list_workspace_emotion_clips(id(), "clips/a.mp4");
  ASSERT_TRUE(clips) << clips.error();
  // Restored ranges have no emotion yet, so none of them is a clip.
  EXPECT_TRUE(clips->empty());
}

TEST_F(VadCommands, EmotionClipsNeedACanonicalLabelAndAConfidence) {
  ASSERT_TRUE(workspace::replace_video_vads(conn(), video_id(), std::nullopt, {{0, 1}, {1, 2}, {2, 3}, {3, 4}}, 1));
  // Plain SQL is used because update_vad_emotions trims labels and could not leave ' sad ' in the
  // table. Row 1 drops out for its missing confidence and row 2 because "happy" is not among the
  // accepted labels. Row 3 counts once trimmed, which leaves rows 0 and 3.
  exec_or_fail(conn(),
               "UPDATE vads SET emotion = 'hap', emotion_confidence = 0.8, valence = 0.5, arousal = 0.25, "
               "dominance = 0.125 WHERE segment_index = 0;"
               "UPDATE vads SET emotion = 'hap', emotion_confidence = NULL WHERE segment_index = 1;"
               "UPDATE vads SET emotion = 'happy', emotion_confidence = 0.9 WHERE segment_index = 2;"
               "UPDATE vads SET emotion = ' sad ', emotion_confidence = 1.0 WHERE segment_index = 3;");
  auto clips = list_workspace_emotion_clips(id(), "clips/a.mp4");
  ASSERT_TRUE(clips) << clips.error();
  ASSERT_EQ(clips->size(), 2u);
  const std::string first_id = std::to_string(count(conn(), "SELECT id FROM vads WHERE segment_index = 0"));
  const std::string last_id = std::to_string(count(conn(), "SELECT id FROM vads WHERE segment_index = 3"));
  // The whole text is compared, which fixes the key names, their order and the nulls for
  // dimensions that were not stored.
  EXPECT_EQ(records::write_text(*clips),
            "[{\"id\":" + first_id +
                ",\"startTime\":0.0,\"endTime\":1.0,\"emotion\":\"hap\",\"confidence\":0.8,\"valence\":0.5,"
                "\"arousal\":0.25,\"dominance\":0.125},{\"id\":" +
                last_id +
                ",\"startTime\":3.0,\"endTime\":4.0,\"emotion\":\"sad\",\"confidence\":1.0,\"valence\":null,"
                "\"arousal\":null,\"dominance\":null}]");
}

TEST_F(VadCommands, BadInputIsRefusedAndNothingIsWritten) {
  // The document holds a range that could be restored, so a count of zero afterwards shows that
  // the refused calls stopped before restoring.
  exec_or_fail(conn(), "INSERT INTO transcripts (project_space_id, media_file_id, raw_result_json) VALUES (" +
                           std::to_string(id()) + ", " + std::to_string(video_id()) +
                           ", '{\"vadSegments\":[{\"start\":0,\"end\":1}]}')");
  auto empty_path = get_workspace_media_vad_ranges(id(), "");
  ASSERT_FALSE(empty_path);
  EXPECT_EQ(empty_path.error(), "Choose a media file: its path inside the workspace is empty");
  EXPECT_EQ(count(conn(), "SELECT COUNT(*) FROM vads"), 0);

  // From here on the workspace id finds no row, and both commands fail on that lookup with the
  // same message. The test's own connection still reads the database, so the last count can
  // confirm that nothing was stored.
  ASSERT_TRUE(delete_workspace(id()));
  const std::string no_row = "Failed to load workspace " + std::to_string(id()) +
                             ": no rows returned by a query that expected to return at least one row";
  auto archived = get_workspace_media_vad_ranges(id(), "clips/a.mp4");
  ASSERT_FALSE(archived);
  EXPECT_EQ(archived.error(), no_row);
  auto archived_clips = list_workspace_emotion_clips(id(), "clips/a.mp4");
  ASSERT_FALSE(archived_clips);
  EXPECT_EQ(archived_clips.error(), no_row);
  EXPECT_EQ(count(conn(), "SELECT COUNT(*) FROM vads"), 0);
}

}  // namespace
}  // namespace tamrix::workspace::testing
