// The candidate reads of workspace subtitle search against the search's definition written as one
// statement (the candidates with their emotions and sound events as JSON arrays, in the order of
// relative path, start, id), on a workspace database built from SQL with the awkward cases: two
// files sharing a relative path, older transcripts and a tie on update time, vad_ids spelled
// several ways, sound events ending exactly where a segment starts or within a fraction of a
// millisecond of it, and highlights selected or not.
#include "workspace/subtitle_search.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <tuple>

#include "testing/workspace_fixtures.hpp"
#include "workspace/emotion_labels.hpp"

namespace tamrix::workspace {
namespace {

using testing::exec_or_fail;

// Files 2 and 3 have no relative_path row, so both fall back to their file name, clip.mp4, and
// their segments interleave by start. File 4 has no transcript and file 5 belongs to workspace 2,
// so neither may add a candidate to workspace 1. Transcript 11 wins for file 1 by update time, and
// 13 beats 12 at the same time by its higher id. The expected id lists and indices further down
// depend on these rows, so a change here means working them out again.
constexpr const char* FIXTURE = R"sql(
INSERT INTO project_spaces (id, name, local_path) VALUES (1, 'w', '/w'), (2, 'v', '/v');
INSERT INTO media_files (id, project_space_id, file_path, file_name, media_type) VALUES
  (1, 1, '/w/talk/b.mp4', 'b.mp4', 'video'), (2, 1, '/w/x/clip.mp4', 'clip.mp4', 'video'),
  (3, 1, '/w/y/clip.mp4', 'clip.mp4', 'video'), (4, 1, '/w/a.mp4', 'a.mp4', 'video'),
  (5, 2, '/v/other.mp4', 'other.mp4', 'video');
INSERT INTO media_file_metadata (media_file_id, metadata_key, metadata_value) VALUES
  (1, 'relative_path', 'talk/b.mp4'), (2, 'duration', '12');
INSERT INTO transcripts (id, project_space_id, media_file_id, updated_at) VALUES
  (10, 1, 1, 100), (11, 1, 1, 200), (12, 1, 2, 50), (13, 1, 2, 50), (14, 1, 3, 10), (15, 2, 5, 10);
INSERT INTO speakers (id, project_space_id, display_name) VALUES (1, 1, 'Ann'), (2, 1, 'Ben');
INSERT INTO vads (id, video_id, segment_index, start_time, end_time, emotion) VALUES
  (1, 1, 0, 0, 1, 'neu'), (2, 1, 1, 1, 2, ' HAP'), (3, 1, 2, 2, 3, '  '), (4, 2, 0, 0, 1, 'sad'),
  (5, 2, 1, 1, 2, 'fear'), (6, 3, 0, 0, 1, 'angry');
INSERT INTO transcript_segments (id, transcript_id, speaker_id, segment_index, start_ms, end_ms, text, vad_ids) VALUES
  (100, 10, 1, 0, 0, 1000, 'an older transcript', '[1]'),
  (110, 11, 1, 0, 0, 1000, 'the ferry leaves', '[1]'),
  (111, 11, NULL, 1, 1000, 2000, 'lunch by the harbour', '[2, 3]'),
  (112, 11, 2, 2, 1000, 1500, 'the same start', ' [ 3 ,1 ,1] '),
  (113, 11, 2, 3, 500, 900, 'earlier by start', '[2.0]'),
  (114, 11, 1, 4, 4000, 5000, 'nothing at all', '[]'),
  (120, 12, 1, 0, 0, 1000, 'the older of a tie', '[4]'),
  (130, 13, NULL, 0, 0, 3000, 'the newer of a tie', '["4", 5]'),
  (131, 13, 1, 1, 3000, 4000, 'after it', '[4,6]'),
  (140, 14, 2, 0, 1000, 2000, 'between the two', '[6]'),
  (141, 14, 2, 1, 3000, 3500, 'same start elsewhere', '[]'),
  (150, 15, NULL, 0, 0, 1000, 'another workspace', '[]');
INSERT INTO soundevents (video_id, start_time, end_time, event_id, event_index, label, confidence) VALUES
  (1, 0.5, 1.0, '/m/01j3sz', 16, 'Laughter', 0.9), (1, 1.0, 1.5, '/m/04rlf', 137, 'Music', 0.8),
  (1, 1.2, 1.3, '/m/04rlf', 137, 'Music', 0.7), (1, 1.2, 1.4, '/m/01j3sz', 16, 'Giggle', 0.7),
  (1, 0.9995, 2.0, '/m/07qrkrw', 9, 'Zed', 0.6), (1, 0.0, 5.0, '/m/09x0r', 0, 'Speech', 0.99),
  (1, 4.0, 4.5, '/m/028v0c', 1, 'Silence', 0.99), (2, 2.9999, 3.0001, '/m/0k4j', 300, 'Car', 0.5),
  (3, 0.1, 9.0, '/m/0k4j', 300, 'Car', 0.5);
INSERT INTO highlights (video_id, start_time, end_time, score, highlight_type, selected) VALUES
  (1, 0.2, 0.4, 0.5, 'quote', 1), (1, 1.1, 1.2, 0.5, 'quote', 0), (3, 1.5, 1.6, 0.5, 'quote', 1),
  (2, 3.0, 3.1, 0.5, 'quote', 1);
)sql";

// The definition: one statement over the whole workspace, its rows converted one by one.
constexpr const char* DEFINITION = R"sql(
SELECT transcript_segments.id AS segment_id, media_files.id AS media_file_id,
  COALESCE(relative_path.metadata_value, media_files.file_name) AS relative_path, media_files.file_name,
  transcript_segments.start_ms, transcript_segments.end_ms, transcript_segments.text, transcript_segments.speaker_id,
  speakers.display_name AS speaker_name,
  COALESCE((SELECT json_group_array(emotion) FROM (SELECT DISTINCT vads.emotion AS emotion
    FROM json_each(transcript_segments.vad_ids) INNER JOIN vads ON vads.id = json_each.value
    WHERE vads.emotion IS NOT NULL AND TRIM(vads.emotion) <> '' ORDER BY emotion)), '[]') AS emotions_json,
  COALESCE((SELECT json_group_array(json_object('id', event_id, 'label', label)) FROM (SELECT DISTINCT
    soundevents.event_id, soundevents.label FROM soundevents WHERE soundevents.video_id = media_files.id
    AND soundevents.event_id NOT IN (?, ?) AND soundevents.start_time * 1000.0 < transcript_segments.end_ms
    AND soundevents.end_time * 1000.0 > transcript_segments.start_ms ORDER BY label, event_id)), '[]')
    AS audio_events_json
FROM transcript_segments
INNER JOIN transcripts ON transcripts.id = transcript_segments.transcript_id
INNER JOIN media_files ON media_files.id = transcripts.media_file_id
LEFT JOIN speakers ON speakers.id = transcript_segments.speaker_id
LEFT JOIN media_file_metadata AS relative_path ON relative_path.media_file_id = media_files.id
  AND relative_path.metadata_key = 'relative_path'
WHERE media_files.project_space_id = ?
  AND (? = 0 OR EXISTS (SELECT 1 FROM highlights WHERE highlights.video_id = media_files.id
    AND highlights.selected = 1 AND highlights.start_time * 1000.0 < transcript_segments.end_ms
    AND highlights.end_time * 1000.0 > transcript_segments.start_ms))
  AND transcripts.id = (SELECT latest.id FROM transcripts AS latest WHERE latest.media_file_id = media_files.id
    ORDER BY latest.updated_at DESC, latest.id DESC LIMIT 1)
ORDER BY relative_path, transcript_segments.start_ms, transcript_segments.id
)sql";

// Runs DEFINITION and turns its rows into the same hit type the reader returns, so the two lists
// compare with ==. It returns a value, so it has to use EXPECT; the ASSERT macros of GoogleTest
// need a function returning void.
std::vector<SubtitleSearchHit> defined_hits(db::Connection& conn, std::int64_t workspace_id, bool only_highlights) {
  auto st = conn.prepare(DEFINITION);
  EXPECT_TRUE(st) << st.error();
  std::vector<SubtitleSearchHit> out;
  // The values follow the order of the question marks: two event ids to leave out, the workspace,
  // then the highlight flag. With flag 0 the test "? = 0" holds for every row and the highlight
  // condition drops out; with 1 a selected highlight must overlap the segment.
  auto walked =
      st->bind_all("/m/09x0r", "/m/028v0c", workspace_id, std::int64_t{only_highlights ? 1 : 0})
          .for_each_row([&](const db::Statement& row) {
            // Columns are taken by position, so the select list and this initializer must change
            // together. The speaker id and name are optional because a segment may have no
            // speaker: segment 111 stores NULL, and the left join then gives no name.
            SubtitleSearchHit hit{row.column_int64(0),
                                  row.column_int64(1),
                                  row.column_text(2),
                                  row.column_text(3),
                                  row.column_int64(4),
                                  row.column_int64(5),
                                  row.column_text(6),
                                  row.column<std::optional<std::int64_t>>(7),
                                  row.column<std::optional<std::string>>(8)};
            // The statement yields raw emotion texts; the canonical label is applied here, and a
            // text without one is dropped. Segment 130 refers to vads 4 and 5, 'sad' and 'fear',
            // and ends up with "sad" alone, while ' HAP' becomes "hap".
            for (const auto& emotion : nlohmann::json::parse(row.column_text(9)))
              if (auto label = workspace::canonical_emotion_label(emotion.get<std::string>()))
                hit.emotions.push_back(*label);
            // DISTINCT in the statement worked on the raw spellings, so two of them can become one
            // label and the order can change. Sorting has to come before std::unique, which only
            // removes equal neighbours.
            std::sort(hit.emotions.begin(), hit.emotions.end());
            hit.emotions.erase(std::unique(hit.emotions.begin(), hit.emotions.end()), hit.emotions.end());
            // Events keep the order of the statement, by label and then event id, and are not
            // sorted again. Segment 112 at 1000 to 1500 ms overlaps two Music rows with the same
            // id and label, which count as one event.
            for (const auto& event : nlohmann::json::parse(row.column_text(10)))
              hit.audio_events.push_back({event.at("id").get<std::string>(), event.at("label").get<std::string>()});
            out.push_back(std::move(hit));
          });
  // An error in the middle of the walk would otherwise look like a shorter but valid list of hits.
  EXPECT_TRUE(walked) << walked.error();
  return out;
}

// Gives each test its own database file filled with FIXTURE. The tests may change rows freely,
// since nothing is shared between them.
class SubtitleSearchReads : public testing::TempFolder {
 protected:
  // The base class is set up first because root() is used for the database path right after it.
  void SetUp() override {
    TempFolder::SetUp();
    conn_.emplace(testing::fixture_database(root() / "db.sqlite"));
    exec_or_fail(*conn_, FIXTURE);
  }

  // Every candidate read whole, in candidate order. With every column needed (as by all filters at
  // once), all emotions are read up front, and what the filters see agrees with the whole hit.
  std::vector<SubtitleSearchHit> read_hits(bool only_highlights, bool all_needs) {
    // A new reader is begun for each call, so no state is carried over from a read with other
    // flags or another connection.
    auto reader = SubtitleSearchReader::begin(*conn_);
    EXPECT_TRUE(reader) << reader.error();
    auto found = reader->candidates(1, only_highlights, {all_needs, all_needs, all_needs});
    EXPECT_TRUE(found) << found.error();
    std::vector<SubtitleSearchHit> out;
    for (const auto& segment : found->segments) {
      // The result has two layers: the outer one tells whether the read failed, the inner one
      // whether there was a hit. Both must hold before the double dereference below, so a bad
      // candidate is reported and then skipped.
      auto read = reader->hit(*found, segment);
      EXPECT_TRUE(read) << read.error();
      EXPECT_TRUE(read && *read);
      if (!read || !*read) continue;
      auto& hit = **read;
      if (all_needs) {
        // The filters ask for emotions and events separately, before a whole hit is built. These
        // checks tie that path to the hit, so a filter can't decide on values that differ from
        // those returned.
        EXPECT_EQ(reader->emotions(found->vad_ids_of(segment)).value(), hit.emotions);
        EXPECT_EQ(reader->audio_events(hit.media_file_id, segment.start_ms, segment.end_ms).value(), hit.audio_events);
        EXPECT_EQ(std::tie(segment.start_ms, segment.end_ms, segment.speaker_id),
                  std::tie(hit.start_ms, hit.end_ms, hit.speaker_id));
      }
      // The hit is moved out last, after the comparisons above have read it.
      out.push_back(std::move(hit));
    }
    return out;
  }

  // Optional because the connection can only be opened once the folder exists, and because a test
  // can put another database in its place with emplace.
  std::optional<db::Connection> conn_;
};

// Keeps the order of the hits, so comparing ids checks the order as well as the selection.
std::vector<std::int64_t> ids_of(const std::vector<SubtitleSearchHit>& hits) {
  std::vector<std::int64_t> ids;
  for (const auto& hit : hits) ids.push_back(hit.segment_id);
  return ids;
}

TEST_F(SubtitleSearchReads, CandidatesAreTheDefinitionsRowsInItsOrder) {
  for (bool only_highlights : {false, true}) {
    const auto expected = defined_hits(*conn_, 1, only_highlights);
    // Without this, two empty lists would compare equal and the test would pass without having
    // checked a row.
    ASSERT_FALSE(expected.empty());
    // The flags only say which columns the filters need early; the finished hits must be the same
    // either way.
    for (bool all_needs : {false, true})
      EXPECT_EQ(read_hits(only_highlights, all_needs), expected) << only_highlights << all_needs;
  }
  // The awkward cases are there: the shared path mixes the two files by start, the fallback
  // spellings of vad_ids and the boundary events give what the definition gives.
  EXPECT_EQ(ids_of(read_hits(false, false)), (std::vector<std::int64_t>{130, 140, 131, 141, 110, 113, 111, 112, 114}));
  // Indices follow the id list above: 0 is segment 130, 4 is 110 and 5 is 113.
  const auto all = read_hits(false, true);
  EXPECT_EQ(all[0].emotions, (std::vector<std::string>{"sad"}));  // ["4", 5]
  EXPECT_EQ(all[5].emotions, (std::vector<std::string>{"hap"}));  // [2.0]
  EXPECT_EQ(all[4].audio_events.size(), 2U);                      // Laughter, Zed; not Music at 1.0
  // Highlights obey the same open bounds as events. The one at 3.0 to 3.1 s in file 2 misses
  // segment 130, which ends at 3000 ms, and hits 131, which starts there. Segment 111 overlaps
  // only an unselected highlight, and 113 starts at 500 ms, after the first one has ended at 400.
  EXPECT_EQ(ids_of(read_hits(true, false)), (std::vector<std::int64_t>{140, 131, 110}));
}

// The media files stay, as does the transcript of workspace 2. Finding nothing must be a success
// with an empty list, not an error.
TEST_F(SubtitleSearchReads, AWorkspaceWithoutTranscriptsHasNoCandidates) {
  exec_or_fail(*conn_, "DELETE FROM transcripts WHERE project_space_id = 1");
  auto reader = SubtitleSearchReader::begin(*conn_);
  ASSERT_TRUE(reader) << reader.error();
  auto found = reader->candidates(1, false, {true, true, true});
  ASSERT_TRUE(found) << found.error();
  EXPECT_TRUE(found->segments.empty());
}

// A workspace database written before the transcript-and-start index existed gets it at its next
// opening, and its candidates read the same.
TEST_F(SubtitleSearchReads, AnOlderFileGainsTheIndexWhenOpened) {
  const auto file = root() / "older.sqlite";
  {
    // This connection lives only in the inner block, so it is gone before the file is opened again
    // below.
    auto old = testing::open_or_die(file);
    exec_or_fail(old, std::string(db::WORKSPACE_SCHEMA_SQL));
    // The current schema minus this index stands for the older file. The name must match the one
    // looked up in sqlite_master below.
    exec_or_fail(old, "DROP INDEX idx_transcript_segments_transcript_start");
    exec_or_fail(old, FIXTURE);
  }
  auto opened = db::connect_database(file, db::DatabaseKind::Workspace);
  ASSERT_TRUE(opened) << opened.error();
  // The index was dropped above, so a count of 1 can only come from the opening itself.
  EXPECT_EQ(testing::count(*opened,
                           "SELECT COUNT(*) FROM sqlite_master WHERE type = 'index'"
                           " AND name = 'idx_transcript_segments_transcript_start'"),
            1);
  // Replaces the database from SetUp, so that both read_hits and defined_hits now run on the older
  // file.
  conn_.emplace(std::move(*opened));
  EXPECT_EQ(read_hits(false, false), defined_hits(*conn_, 1, false));
}

}  // namespace
}  // namespace tamrix::workspace
