// Saving a transcription result and reading it back, on real workspace and vector databases.
#include "transcript/transcript_save.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <limits>
#include <set>
#include <thread>

#include "records/record.hpp"
#include "testing/saved_workspace.hpp"
#include "transcript/stored_transcript.hpp"
#include "transcript/transcript_search.hpp"
#include "workspace/subtitle_embeddings.hpp"
#include "workspace/transcript_marks.hpp"
#include "workspace/transcript_search_refresh.hpp"
#include "workspace/transcripts.hpp"

namespace tamrix::transcript {
namespace {

using testing::count;
using testing::exec_or_fail;
using testing::segment;
using testing::text_of;
using testing::word;
using TranscriptSave = testing::SavedWorkspace;

// The file's transcript_segment search documents as "<segment id><text>|…", and the committed
// segments they must name, written the same way.
std::string segment_documents(db::Connection& vector) {
  return text_of(vector,
                 "SELECT group_concat(source_record_id || content_text, '|') FROM (SELECT source_record_id, "
                 "content_text FROM media_search_documents WHERE document_type = 'transcript_segment' ORDER BY 1)");
}
std::string committed_segments(db::Connection& conn) {
  return text_of(conn,
                 "SELECT group_concat(id || text, '|') FROM (SELECT id, text FROM transcript_segments ORDER BY id)");
}

// The known point of a save running on another thread while the vector database is held: its
// workspace part is committed (the stored transcript holds `words`), or the save has ended.
void wait_for_workspace_part(db::Connection& conn, const std::atomic<bool>& done, std::string_view words) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(2);
  while (!done && text_of(conn, "SELECT plain_text FROM transcripts").find(words) == std::string::npos &&
         std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
}

Transcript interview() {
  Transcript t;
  t.processing_time_sec = 3;
  t.segments = {
      segment(" Alice ", 0.5, 1.2345, "  Hello world.  ",
              std::vector{word("Hello", 0.5, 0.9), word("world.", 0.9, 1.2)}),
      segment("  ", 1.5, 2.5, "你好，世界。",
              std::vector{word("你好", 1.5, 2.0), word("世界", 2.0, 2.5, std::nullopt)}),
      segment("Bob", 3.0, 2.0, "backwards"),
  };
  t.vad_segments = {{0.4, 1.0}, {1.1, 2.6}};
  t.speakers = {{"Alice", {0.5, 1.0004}, {1, 2, 3, 255}, {}, {}}};
  return t;
}

TEST_F(TranscriptSave, FirstSaveStoresRowsWordsSpeakersLinksAndSearchDocuments) {
  auto saved = save(interview());
  ASSERT_TRUE(saved) << saved.error();
  EXPECT_TRUE(saved->unplaced_deleted_ranges.empty());
  EXPECT_EQ(text_of(conn(),
                    "SELECT import_source || '|' || media_type || '|' || file_extension || '|' || "
                    "duration_ms || '|' || file_size_bytes FROM media_files"),
            "local_transcription|video|mp4|2000|11");
  EXPECT_EQ(text_of(conn(),
                    "SELECT status || '|' || engine_name || '|' || language || '|' || plain_text || '|' || "
                    "(started_at = completed_at AND completed_at = updated_at) FROM transcripts"),
            "completed|crispasr|en|Hello world. 你好，世界。 backwards|1");
  // The stored text is trimmed, the document keeps what the producer gave.
  EXPECT_EQ(text_of(conn(),
                    "SELECT group_concat(text, '/') FROM (SELECT text FROM transcript_segments ORDER BY "
                    "segment_index)"),
            "Hello world./你好，世界。/backwards");
  EXPECT_NE(text_of(conn(), "SELECT raw_result_json FROM transcripts").find("\"  Hello world.  \""), std::string::npos);
  // Word ids run across segments; the blank speaker label gives no speaker; Alice is one speaker.
  EXPECT_EQ(text_of(conn(), "SELECT words_json FROM transcript_segments WHERE segment_index = 1"),
            R"([{"id":2,"word":"你好","startMs":1500,"endMs":2000,"confidence":0.8999999761581421},)"
            R"({"id":3,"word":"世界","startMs":2000,"endMs":2500,"confidence":null}])");
  EXPECT_EQ(count(conn(), "SELECT COUNT(*) FROM speakers"), 2);
  EXPECT_EQ(count(conn(), "SELECT COUNT(*) FROM transcript_segments WHERE speaker_id IS NULL"), 1);
  const std::string first = std::to_string(count(conn(), "SELECT MIN(id) FROM vads"));
  const std::string second = std::to_string(count(conn(), "SELECT MAX(id) FROM vads"));
  EXPECT_EQ(text_of(conn(),
                    "SELECT group_concat(vad_ids, ' ') FROM (SELECT vad_ids FROM transcript_segments ORDER "
                    "BY segment_index)"),
            "[" + first + "," + second + "] [" + second + "] []");
  EXPECT_EQ(count(conn(), "SELECT COUNT(*) FROM vads WHERE transcript_id IS NULL"), 0);

  auto& vec = vector();
  EXPECT_EQ(count(vec, "SELECT COUNT(*) FROM media_search_documents"), 4);
  EXPECT_EQ(count(vec, "SELECT COUNT(*) FROM media_search_fts"), 4);
  EXPECT_EQ(text_of(vec,
                    "SELECT time_start_ms || '-' || time_end_ms || ' ' || search_weight || ' ' || title || ' ' "
                    "|| metadata_json FROM media_search_documents WHERE document_type = 'transcript_segment' "
                    "ORDER BY id LIMIT 1"),
            "500-1235 1.6 clip.mp4 {\"mediaFileId\":" + std::to_string(saved->media_file_id) +
                ",\"segmentId\":" + std::to_string(count(conn(), "SELECT MIN(id) FROM transcript_segments")) +
                ",\"segmentIndex\":0,\"transcriptId\":" + std::to_string(saved->transcript_id) + "}");

  auto loaded = load_stored_transcript(conn(), media());
  ASSERT_TRUE(loaded) << loaded.error();
  ASSERT_TRUE(*loaded);
  const StoredTranscriptRecord& r = **loaded;
  ASSERT_EQ(r.segments.size(), 3u);
  ASSERT_EQ(r.speakers.size(), 2u);
  EXPECT_EQ(r.speakers[0].display_name, "Alice");
  EXPECT_EQ(r.segments[0].speaker_name, "Alice");
  // Word texts are re-cut along the segment text on the way out.
  ASSERT_TRUE(r.segments[0].words);
  EXPECT_EQ((*r.segments[0].words)[0].word, "Hello ");
  EXPECT_EQ((*r.segments[0].words)[1].word, "world.");
  EXPECT_EQ((*r.segments[1].words)[0].word, "你好，");
  EXPECT_EQ((*r.segments[1].words)[1].word, "世界。");
  EXPECT_FALSE(r.segments[2].words);
  EXPECT_EQ(r.language, "en");
}

TEST_F(TranscriptSave, ResaveKeepsTheRowTheProbedDurationAndTheUsersMarks) {
  save_or_fail(interview());
  exec_or_fail(conn(), "UPDATE media_files SET duration_ms = 99000; UPDATE transcripts SET created_at = 7");
  const auto transcript_id = count(conn(), "SELECT id FROM transcripts");
  const auto first_segment = count(conn(), "SELECT id FROM transcript_segments WHERE segment_index = 0");
  const auto third_segment = count(conn(), "SELECT id FROM transcript_segments WHERE segment_index = 2");
  ASSERT_TRUE(workspace::insert_deleted_text_ranges(conn(), transcript_id,
                                                    {{static_cast<std::int32_t>(first_segment), 6, 11, "world"}},
                                                    workspace::REMOVAL_TYPE_FILLER));
  ASSERT_TRUE(workspace::insert_transcript_marks(conn(), workspace::MarkTable::HighlightedTextRanges, transcript_id,
                                                 {{static_cast<std::int32_t>(third_segment), 0, 4, "back"}}));
  const auto second_segment = count(conn(), "SELECT id FROM transcript_segments WHERE segment_index = 1");
  const auto id = [](std::int64_t v) { return std::to_string(v); };
  ASSERT_TRUE(
      workspace::insert_deleted_gaps(conn(), transcript_id,
                                     {"start-" + id(first_segment), id(first_segment) + "-" + id(second_segment),
                                      id(second_segment) + "-" + id(third_segment), "custom"}));
  // Speaker recognition splits the first segment and drops the last one's text.
  Transcript again = interview();
  again.segments = {segment("Alice", 0.5, 0.9, "Hello"), segment("Bob", 0.9, 1.2345, "world."), again.segments[1],
                    segment("Bob", 3.0, 4.0, "forwards")};
  auto saved = save(again, std::nullopt);
  ASSERT_TRUE(saved) << saved.error();
  EXPECT_EQ(saved->transcript_id, transcript_id);
  ASSERT_EQ(saved->unplaced_highlighted_ranges.size(), 1u);
  EXPECT_EQ(saved->unplaced_highlighted_ranges[0].text, "back");
  EXPECT_TRUE(saved->unplaced_deleted_ranges.empty());
  // The row and its segments agree on the language the save was given: none.
  EXPECT_EQ(text_of(conn(), "SELECT COALESCE(language, 'none') || ' ' || created_at FROM transcripts"), "none 7");
  EXPECT_EQ(count(conn(), "SELECT COUNT(*) FROM transcript_segments WHERE language IS NOT NULL"), 0);
  EXPECT_EQ(count(conn(), "SELECT duration_ms FROM media_files"), 99000);

  auto loaded = load_stored_transcript(conn(), media());
  ASSERT_TRUE(loaded && *loaded);
  const auto& segments = (*loaded)->segments;
  ASSERT_EQ(segments.size(), 4u);
  ASSERT_EQ(segments[1].deleted_ranges.size(), 1u);
  const auto& carried = segments[1].deleted_ranges[0];
  EXPECT_EQ(carried.start_offset, 0);
  EXPECT_EQ(carried.end_offset, 5);
  EXPECT_EQ(carried.text, "world");
  EXPECT_EQ(carried.removal_type, "filler");
  EXPECT_EQ(count(vector(), "SELECT COUNT(*) FROM media_search_documents"), 5);
  // Deleted gaps follow the silences they name onto the new segments' ids.
  EXPECT_TRUE(saved->unplaced_gap_keys.empty());
  auto gaps = workspace::load_deleted_gap_keys(conn(), transcript_id);
  ASSERT_TRUE(gaps) << gaps.error();
  std::set<std::string> expected = {"custom", "start-" + std::to_string(segments[0].id),
                                    std::to_string(segments[1].id) + "-" + std::to_string(segments[2].id),
                                    std::to_string(segments[2].id) + "-" + std::to_string(segments[3].id)};
  EXPECT_EQ(std::set<std::string>(gaps->begin(), gaps->end()), expected);
}

// Each database is written whole or not at all. The workspace database is committed first: a
// failure in it fails the save and leaves everything as it was. A failure in the vector database's
// part after it leaves the previous search documents whole while the save stands, its file marked;
// the next refresh of marked files (the next start's here) writes the documents of the committed
// transcript and removes the replaced segments' vectors.
TEST_F(TranscriptSave, AFailureMidSaveLeavesEachDatabaseWhole) {
  save_or_fail(interview());
  const auto transcript_text = [&] {
    return text_of(conn(), "SELECT group_concat(id || text || words_json, '|') FROM transcript_segments") +
           text_of(conn(), "SELECT raw_result_json || updated_at FROM transcripts");
  };
  const auto documents_text = [&] {
    return text_of(vector(), "SELECT group_concat(id || content_text, '|') FROM media_search_documents");
  };
  const std::string marks = "SELECT COUNT(*) FROM transcript_search_refresh";
  std::vector<workspace::SubtitleEmbeddingRow> vectors;
  const auto first_ids = workspace::transcript_segment_ids(conn(), count(conn(), "SELECT id FROM transcripts"));
  ASSERT_TRUE(first_ids) << first_ids.error();
  for (const auto id : *first_ids)
    vectors.push_back({id, std::vector<float>(workspace::SUBTITLE_EMBEDDING_DIMENSION, 0.5F)});
  ASSERT_TRUE(workspace::replace_subtitle_embeddings(vector(), vectors));
  struct Case {
    std::string trigger;  // installed in the database named first
    bool in_vector;
    std::string failure;  // the save's, when it fails
  };
  const Case cases[] = {
      {"CREATE TRIGGER boom BEFORE INSERT ON transcript_segments WHEN NEW.text = 'boom' "
       "BEGIN SELECT RAISE(ABORT, 'injected'); END",
       false, "Failed to insert transcript segment: injected"},
      {"CREATE TRIGGER boom BEFORE INSERT ON media_search_documents WHEN NEW.content_text = 'boom' "
       "BEGIN SELECT RAISE(ABORT, 'injected'); END",
       true, ""},
  };
  for (const Case& c : cases) {
    const std::string before = transcript_text();
    const std::string documents = documents_text();
    auto& vec = vector();
    exec_or_fail(c.in_vector ? vec : conn(), c.trigger);
    Transcript broken = interview();
    broken.segments.push_back(segment("Carol", 5, 6, "boom"));
    auto saved = save(broken);
    if (c.in_vector) {
      ASSERT_TRUE(saved) << saved.error();
      EXPECT_TRUE(saved->search_pending);
    } else {
      ASSERT_FALSE(saved) << c.failure;
      EXPECT_EQ(saved.error(), c.failure);
    }
    EXPECT_EQ(transcript_text() == before, !c.in_vector) << c.failure;
    EXPECT_EQ(count(conn(), "SELECT COUNT(*) FROM speakers WHERE display_name = 'Carol'"), c.in_vector ? 1 : 0);
    EXPECT_EQ(count(conn(), "SELECT COUNT(*) FROM transcript_segments WHERE text = 'boom'"), c.in_vector ? 1 : 0);
    EXPECT_EQ(documents_text(), documents) << c.failure;
    EXPECT_EQ(count(conn(), marks), c.in_vector ? 1 : 0);
    EXPECT_EQ(count(vec, "SELECT COUNT(*) FROM subtitle_embeddings"), 3);
    exec_or_fail(c.in_vector ? vec : conn(), "DROP TRIGGER boom");
  }

  // As the repairs of marked searches (the next start's, say) do it, for each marked file.
  auto databases = workspace::WorkspaceDatabases::open(workspace_id());
  ASSERT_TRUE(databases) << databases.error();
  auto marked = workspace::media_files_awaiting_search_refresh(databases->main());
  ASSERT_TRUE(marked) << marked.error();
  for (const auto id : *marked) ASSERT_TRUE(refresh_transcript_search(*databases, id));
  EXPECT_EQ(count(conn(), marks), 0);
  EXPECT_EQ(segment_documents(vector()), committed_segments(conn()));
  // The full-text rows follow: the whole transcript's and the new segment's.
  EXPECT_EQ(count(vector(), "SELECT COUNT(*) FROM media_search_fts WHERE media_search_fts MATCH 'boom'"), 2);
  EXPECT_EQ(count(vector(), "SELECT COUNT(*) FROM subtitle_embeddings"), 0);
}

// Two saves of one file from different lanes: A commits its transcript and waits for the vector
// database, which B's connection holds; B commits its transcript and its search part meanwhile (a
// savepoint inside that hold), and A's search part runs last. It describes B's transcript, the one
// the workspace holds.
TEST_F(TranscriptSave, TheSearchPartWrittenLastDescribesTheCommittedTranscript) {
  save_or_fail(interview());
  auto b = workspace::WorkspaceDatabases::open(workspace_id());
  ASSERT_TRUE(b) << b.error();
  auto b_vector = b->vector();
  ASSERT_TRUE(b_vector) << b_vector.error();
  exec_or_fail(**b_vector, "BEGIN IMMEDIATE");

  Transcript first = interview();
  first.segments[0].text = "Said in save A.";
  Transcript second = interview();
  second.segments[0].text = "Said in save B.";
  second.segments.pop_back();
  std::atomic<bool> done{false};
  Result<SaveOutcome> a_saved = failure(std::string("not run"));
  std::thread saving([&] {
    a_saved = save(first);
    done = true;
  });
  wait_for_workspace_part(conn(), done, "save A");
  auto b_saved = save_transcription_result(*b, media(), second, "en");
  exec_or_fail(**b_vector, "COMMIT");
  saving.join();
  ASSERT_TRUE(b_saved) << b_saved.error();
  ASSERT_TRUE(a_saved) << a_saved.error();
  EXPECT_FALSE(a_saved->search_pending);
  EXPECT_FALSE(b_saved->search_pending);

  EXPECT_EQ(segment_documents(vector()), committed_segments(conn()));
  EXPECT_EQ(
      text_of(vector(), "SELECT content_text FROM media_search_documents WHERE document_type = 'transcript_full'"),
      text_of(conn(), "SELECT plain_text FROM transcripts"));
  EXPECT_EQ(count(conn(), "SELECT COUNT(*) FROM transcript_search_refresh"), 0);
}

// Another writer holds the vector database (a long write of subtitle vectors, say). The save's
// transaction on the workspace database does not wait for it: it commits, and an edit made then by a
// connection that never waits for a lock is stored. The search documents follow once the vector
// database is free.
TEST_F(TranscriptSave, AnEditIsStoredWhileTheSaveWaitsForTheVectorDatabase) {
  save_or_fail(interview());
  Transcript changed = interview();
  changed.segments[0].text = "Goodbye world.";
  changed.segments[0].words.reset();
  auto& vec = vector();
  exec_or_fail(vec, "BEGIN IMMEDIATE");

  std::atomic<bool> done{false};
  Result<SaveOutcome> saved = failure(std::string("not run"));
  std::thread saving([&] {
    saved = save(changed);
    done = true;
  });
  // The known point: the new transcript is in the workspace database, or the save gave up.
  wait_for_workspace_part(conn(), done, "Goodbye");
  const bool gave_up = done;
  std::optional<Status> edited;
  if (!gave_up) {
    db::OpenOptions no_wait;
    no_wait.busy_timeout = std::chrono::milliseconds(0);
    auto edit = db::Connection::open(db::workspace_database_path(folder()), no_wait);
    ASSERT_TRUE(edit) << edit.error();
    const auto first = count(conn(), "SELECT id FROM transcript_segments WHERE segment_index = 0");
    edited = workspace::insert_deleted_text_ranges(*edit, count(conn(), "SELECT id FROM transcripts"),
                                                   {{static_cast<std::int32_t>(first), 0, 7, "Goodbye"}},
                                                   workspace::REMOVAL_TYPE_MANUAL);
  }
  exec_or_fail(vec, "ROLLBACK");
  saving.join();
  ASSERT_FALSE(gave_up) << "the save held the workspace database until it gave up: "
                        << (saved ? std::string("saved") : saved.error());
  ASSERT_TRUE(*edited) << edited->error();
  ASSERT_TRUE(saved) << saved.error();
  EXPECT_EQ(text_of(conn(), "SELECT text FROM transcript_deleted_text_ranges"), "Goodbye");
  EXPECT_EQ(count(vec, "SELECT COUNT(*) FROM media_search_documents WHERE content_text = 'Goodbye world.'"), 1);
}

TEST_F(TranscriptSave, RefusedBeforeAnythingIsWritten) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    Transcript transcript;
    std::string failure;
  };
  Transcript word_nan = interview();
  (*word_nan.segments[1].words)[1].end = nan;
  Transcript sample_inf = interview();
  sample_inf.speakers[0].sample.start = std::numeric_limits<double>::infinity();
  Transcript blank_speaker = interview();
  blank_speaker.speakers.push_back({" \t", {}, {}, {}, {}});
  const Case cases[] = {
      {word_nan, "The transcript time segments[1].words[1].end is not a number; the transcript was not saved"},
      {sample_inf, "The transcript time speakers[0].sample.start is not a number; the transcript was not saved"},
      {blank_speaker, "Speaker name cannot be empty"},
  };
  for (const Case& c : cases) {
    auto saved = save(c.transcript);
    ASSERT_FALSE(saved);
    EXPECT_EQ(saved.error(), c.failure);
    EXPECT_EQ(count(conn(), "SELECT COUNT(*) FROM media_files") + count(conn(), "SELECT COUNT(*) FROM speakers"), 0);
  }
}

TEST_F(TranscriptSave, LoadingFindsNothingOrFailsAsItShould) {
  auto none = load_stored_transcript(conn(), media());
  ASSERT_TRUE(none) << none.error();
  EXPECT_FALSE(*none);
  auto missing = load_stored_transcript(conn(), (folder() / "gone.mp4").string());
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().rfind("Failed to resolve media file path " + (folder() / "gone.mp4").string() + ": ", 0),
            0u);
  Transcript empty;
  save_or_fail(empty, std::nullopt);
  exec_or_fail(conn(), "UPDATE transcripts SET plain_text = NULL");
  auto loaded = load_stored_transcript(conn(), (folder() / "." / "clip.mp4").string());
  ASSERT_TRUE(loaded && *loaded);
  EXPECT_EQ(records::write_text(**loaded), R"({"transcriptId":)" + std::to_string((*loaded)->transcript_id) +
                                               R"(,"mediaFileId":)" + std::to_string((*loaded)->media_file_id) +
                                               R"(,"language":null,"status":"completed","plainText":"",)"
                                               R"("speakers":[],"segments":[],"updatedAt":)" +
                                               std::to_string((*loaded)->updated_at) + "}");
  EXPECT_EQ(count(vector(), "SELECT COUNT(*) FROM media_search_documents WHERE document_type = 'transcript_full'"), 1);
  // A newer row of another task type is never the current transcript.
  exec_or_fail(conn(),
               "INSERT INTO transcripts (project_space_id, media_file_id, task_type, updated_at) SELECT "
               "project_space_id, media_file_id, 'summary', updated_at + 10 FROM transcripts");
  auto current = load_stored_transcript(conn(), media());
  ASSERT_TRUE(current && *current);
  EXPECT_EQ((*current)->transcript_id, (*loaded)->transcript_id);
}

}  // namespace
}  // namespace tamrix::transcript
