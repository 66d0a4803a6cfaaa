// Subtitle embeddings of stored transcripts: transcripts saved through the real save path into a real
// workspace, embedded with the kit's model files, stored in the real vector database and searched.
#include "editing/transcript_subtitle_embeddings.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <stop_token>

#include "analysis/search_repair.hpp"
#include "testing/job_events.hpp"
#include "testing/saved_workspace.hpp"
#include "transcript/segment_edits.hpp"
#include "transcript/stored_transcript.hpp"
#include "workspace/transcript_search_refresh.hpp"

namespace tamrix::editing {
namespace {

using transcript::testing::count;
using transcript::testing::exec_or_fail;
using transcript::testing::segment;
using transcript::testing::text_of;
using transcript::testing::word;

class TranscriptSubtitleEmbeddings : public transcript::testing::SavedWorkspace {
 protected:
  // Four segments, the third blank: three get vectors.
  std::vector<transcript::StoredTranscriptSegment> saved_segments() {
    transcript::Transcript t;
    t.segments = {segment(std::nullopt, 0.0, 2.0, "  The ferry leaves at noon  "),
                  segment(std::nullopt, 2.0, 4.0, "我们明天去北京看长城"), segment(std::nullopt, 4.0, 5.0, "   "),
                  segment(std::nullopt, 5.0, 8.0, "Lunch was great, thank you")};
    save_or_fail(t);
    auto stored = transcript::load_stored_transcript(conn(), media());
    EXPECT_TRUE(stored && *stored);
    return (*stored)->segments;
  }
  std::int64_t vector_rows() { return count(vector(), "SELECT COUNT(*) FROM subtitle_embeddings"); }
  std::int64_t vector_marks() { return count(conn(), "SELECT COUNT(*) FROM subtitle_vector_refresh"); }
  std::int64_t search_marks() { return count(conn(), "SELECT COUNT(*) FROM transcript_search_refresh"); }
  // The segments the file's semantic search finds for `query`, nearest first.
  std::vector<std::int32_t> found(const std::string& query) {
    auto hits = search_subtitle_segments_by_embedding(workspace_id(), media(), query, 50);
    EXPECT_TRUE(hits) << hits.error();
    std::vector<std::int32_t> ids;
    if (hits)
      for (const auto& h : *hits) ids.push_back(h.segment_id);
    return ids;
  }
  std::optional<std::int32_t> nearest(const std::string& query) {
    const auto ids = found(query);
    return ids.empty() ? std::nullopt : std::optional(ids.front());
  }
};

// The vector database cannot take the vectors after the transcript is saved: it refuses the write,
// or another connection holds it past the busy timeout. The run still succeeds and marks the
// segments; a search of the file while the obstacle stays answers without those vectors, and the
// first search after it is gone stores them, with no new run.
TEST_F(TranscriptSubtitleEmbeddings, VectorsTheDatabaseCannotTakeWaitMarkedForTheNextSearch) {
  const auto segments = saved_segments();
  std::vector<std::int32_t> non_blank = {segments[0].id, segments[1].id, segments[3].id};
  std::sort(non_blank.begin(), non_blank.end());
  struct Case {
    std::string name;
    std::string obstacle;  // run on the test's connection to the vector database
    std::string removal;
  };
  const Case cases[] = {
      {"refused",
       "CREATE TRIGGER refuse BEFORE INSERT ON subtitle_embeddings_rowids BEGIN SELECT RAISE(ABORT, 'full'); END",
       "DROP TRIGGER refuse"},
      {"held", "BEGIN IMMEDIATE", "ROLLBACK"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    exec_or_fail(vector(), "DELETE FROM subtitle_embeddings");
    exec_or_fail(vector(), c.obstacle);
    std::vector<std::uint32_t> percents;
    const Status run = vectorize_transcript_segments(nullptr, workspace_id(), segments,
                                                     [&](std::uint32_t p) { percents.push_back(p); });
    ASSERT_TRUE(run) << run.error();
    EXPECT_EQ(percents.back(), 100U);
    EXPECT_EQ(vector_marks(), 3);
    if (c.name == "refused") {
      EXPECT_TRUE(found("ferry").empty());
      EXPECT_EQ(vector_marks(), 3);
    }
    exec_or_fail(vector(), c.removal);
    EXPECT_EQ(vector_rows(), 0);
    auto hits = found("The ferry leaves at noon");
    EXPECT_EQ(nearest("The ferry leaves at noon"), segments[0].id);
    std::sort(hits.begin(), hits.end());
    EXPECT_EQ(hits, non_blank);
    EXPECT_EQ(vector_marks(), 0);
  }
}

// The exit asks the start's repair to stop: no file is repaired after that, and the marks stay for
// the next start.
TEST_F(TranscriptSubtitleEmbeddings, AStopAskedBeforeTheRepairLeavesEveryMarkForLater) {
  const auto segments = saved_segments();
  ASSERT_TRUE(workspace::mark_subtitle_vectors_stale(conn(), {segments[0].id}));
  auto databases = workspace::WorkspaceDatabases::open(workspace_id());
  ASSERT_TRUE(databases) << databases.error();
  std::stop_source exit;
  exit.request_stop();
  analysis::repair_marked_searches({databases->workspace()}, exit.get_token());
  auto left = analysis::repair_marked_searches(*databases, std::nullopt, exit.get_token());
  ASSERT_TRUE(left) << left.error();
  EXPECT_EQ(left->size(), 1U);
  EXPECT_EQ(vector_marks(), 1);
  EXPECT_EQ(vector_rows(), 0);

  left = analysis::repair_marked_searches(*databases);
  ASSERT_TRUE(left) << left.error();
  EXPECT_TRUE(left->empty());
  EXPECT_EQ(vector_marks(), 0);
  EXPECT_EQ(vector_rows(), 1);
}

// A split gives the left segment a shorter text and the right one a new id; a merge joins two texts
// into the left and removes the right. The search of the file meets the segments as the edit left
// them: each new text is found under its segment, a removed segment is no hit and keeps no vector,
// and the search documents name the committed segments.
TEST_F(TranscriptSubtitleEmbeddings, SplitAndMergeAreSearchedAsTheyLeftTheTranscript) {
  transcript::Transcript t;
  t.segments = {segment(std::nullopt, 0.0, 4.0, "The ferry leaves at noon. Lunch was great.",
                        std::vector{word("The", 0.0, 0.3), word("ferry", 0.3, 0.7), word("leaves", 0.7, 1.0),
                                    word("at", 1.0, 1.2), word("noon.", 1.2, 1.8), word("Lunch", 2.0, 2.5),
                                    word("was", 2.5, 2.8), word("great.", 2.8, 4.0)}),
                segment(std::nullopt, 4.0, 6.0, "我们明天去北京看长城")};
  save_or_fail(t);
  auto stored = transcript::load_stored_transcript(conn(), media());
  ASSERT_TRUE(stored && *stored);
  ASSERT_TRUE(vectorize_transcript_segments(nullptr, workspace_id(), (*stored)->segments));
  const auto documents = [&] {
    return text_of(vector(),
                   "SELECT group_concat(source_record_id || ':' || content_text, '|') FROM (SELECT source_record_id, "
                   "content_text FROM media_search_documents WHERE document_type = 'transcript_segment' ORDER BY 1)");
  };
  const auto committed = [&] {
    return text_of(conn(),
                   "SELECT group_concat(id || ':' || text, '|') FROM (SELECT id, text FROM "
                   "transcript_segments ORDER BY id)");
  };

  auto split =
      transcript::split_transcript_segment_at_word(workspace_id(), media(), (*(*stored)->segments[0].words)[4].id);
  ASSERT_TRUE(split) << split.error();
  ASSERT_EQ(split->segments.size(), 3U);
  EXPECT_EQ(split->segments[1].text, "Lunch was great.");
  EXPECT_EQ(search_marks(), 1);
  EXPECT_EQ(vector_marks(), 2);
  EXPECT_EQ(nearest("Lunch was great."), split->segments[1].id);
  EXPECT_EQ(nearest("The ferry leaves at noon."), split->segments[0].id);
  EXPECT_EQ(vector_rows(), 3);
  EXPECT_EQ(documents(), committed());
  EXPECT_EQ(search_marks() + vector_marks(), 0);

  auto merged =
      transcript::merge_transcript_segments(workspace_id(), media(), split->segments[1].id, split->segments[2].id);
  ASSERT_TRUE(merged) << merged.error();
  ASSERT_EQ(merged->segments.size(), 2U);
  EXPECT_EQ(nearest(merged->segments[1].text), merged->segments[1].id);
  const auto hits = found(merged->segments[1].text);
  EXPECT_EQ(std::count(hits.begin(), hits.end(), split->segments[2].id), 0);
  EXPECT_EQ(vector_rows(), 2);
  EXPECT_EQ(documents(), committed());
  EXPECT_EQ(search_marks() + vector_marks(), 0);
}

TEST_F(TranscriptSubtitleEmbeddings, StoresOneVectorPerNonBlankSegmentWithProgress) {
  const auto segments = saved_segments();
  jobs::testing::JobEvents events;
  std::vector<std::uint32_t> percents;
  ASSERT_TRUE(vectorize_transcript_segments(&events, workspace_id(), segments,
                                            [&](std::uint32_t p) { percents.push_back(p); }));
  EXPECT_EQ(percents, (std::vector<std::uint32_t>{0, 33, 66, 100, 100}));
  const auto progress = events.named("subtitle-vectorization-progress");
  ASSERT_EQ(progress.size(), 4U);
  EXPECT_EQ(progress.back()["completed"], 3);
  EXPECT_EQ(progress.back()["total"], 3);
  EXPECT_EQ(progress.back()["progressPercent"], 100);
  EXPECT_EQ(vector_rows(), 3);
  EXPECT_EQ(count(vector(), "SELECT COUNT(*) FROM subtitle_embeddings WHERE rowid = " + std::to_string(segments[2].id)),
            0);

  // A second run replaces the rows; the trimmed text and the untrimmed one give the same vector.
  ASSERT_TRUE(vectorize_transcript_segments(nullptr, workspace_id(), segments));
  EXPECT_EQ(vector_rows(), 3);
  auto first = search_subtitle_segments_by_embedding(workspace_id(), media(), "The ferry leaves at noon", 1);
  ASSERT_TRUE(first) << first.error();
  ASSERT_EQ(first->size(), 1U);
  EXPECT_EQ((*first)[0].segment_id, segments[0].id);
  EXPECT_NEAR((*first)[0].distance, 0.0F, 1e-5F);
}

TEST_F(TranscriptSubtitleEmbeddings, StopFlagAndBlankTranscriptsWriteNothing) {
  const auto segments = saved_segments();
  auto raised = std::make_shared<std::atomic<bool>>(true);
  EXPECT_EQ(vectorize_transcript_segments(nullptr, workspace_id(), segments, {}, raised).error(), TASK_PAUSED);
  EXPECT_EQ(vector_rows(), 0);

  std::vector<transcript::StoredTranscriptSegment> blank = {segments[2]};
  jobs::testing::JobEvents events;
  bool called = false;
  EXPECT_TRUE(vectorize_transcript_segments(&events, -1, blank, [&](std::uint32_t) { called = true; }));
  EXPECT_FALSE(called);
  EXPECT_TRUE(events.named("subtitle-vectorization-progress").empty());

  // An unknown workspace fails before anything is stored, after the embedding.
  EXPECT_FALSE(vectorize_transcript_segments(nullptr, 987654, segments));
  EXPECT_EQ(vector_rows(), 0);
}

TEST_F(TranscriptSubtitleEmbeddings, SemanticSearchRanksTheFilesSegments) {
  const auto segments = saved_segments();
  ASSERT_TRUE(vectorize_transcript_segments(nullptr, workspace_id(), segments));
  // Chinese and English queries find their segment first; a segment without a vector never shows.
  const std::vector<std::pair<std::string, std::size_t>> cases = {
      {"  when does the ferry leave ", 0}, {"北京 长城", 1}, {"lunch", 3}};
  for (const auto& [query, best] : cases) {
    auto hits = search_subtitle_segments_by_embedding(workspace_id(), media(), query, 50);
    ASSERT_TRUE(hits) << hits.error();
    ASSERT_EQ(hits->size(), 3U) << query;
    EXPECT_EQ((*hits)[0].segment_id, segments[best].id) << query;
    EXPECT_LE((*hits)[0].distance, (*hits)[1].distance);
    for (const auto& hit : *hits) EXPECT_NE(hit.segment_id, segments[2].id);
  }
  // Empty answers, not failures.
  for (const auto& [query, limit] :
       std::vector<std::pair<std::string, std::uint32_t>>{{"ferry", 0}, {"ferry", 51}, {" \t ", 5}}) {
    auto none = search_subtitle_segments_by_embedding(workspace_id(), media(), query, limit);
    ASSERT_TRUE(none) << none.error();
    EXPECT_TRUE(none->empty()) << query << " " << limit;
  }
  auto two = search_subtitle_segments_by_embedding(workspace_id(), media(), "ferry", 2);
  ASSERT_TRUE(two);
  EXPECT_EQ(two->size(), 2U);

  // A path outside the workspace is refused by the containment check, before any model work.
  const auto outside = make_folder("elsewhere") / "clip.mp4";
  std::ofstream(outside) << "x";
  EXPECT_FALSE(search_subtitle_segments_by_embedding(workspace_id(), outside.string(), "ferry", 5));
}

TEST_F(TranscriptSubtitleEmbeddings, TextsCommandLogsItsRun) {
  jobs::testing::JobEvents events;
  auto empty = vectorize_subtitle_texts(events, {});
  EXPECT_EQ(empty.error(), "Subtitle vectorization failed: subtitle text list cannot be empty");
  auto logs = events.named("subtitle-vectorization-log");
  ASSERT_EQ(logs.size(), 2U);
  EXPECT_EQ(logs[0]["message"], "Starting subtitle vectorization for 0 subtitle passages");
  EXPECT_EQ(logs[1]["level"], "error");
  EXPECT_EQ(logs[1]["message"], empty.error());

  jobs::testing::JobEvents run;
  auto done = vectorize_subtitle_texts(run, {"one fish", " two fish "});
  ASSERT_TRUE(done) << done.error();
  EXPECT_EQ(done->embeddings[1].text, " two fish ");
  std::vector<std::string> messages;
  for (const auto& e : run.named("subtitle-vectorization-log")) messages.push_back(e["message"]);
  ASSERT_EQ(messages.size(), 5U);
  EXPECT_EQ(messages[1], "Vectorized subtitle 0/2 (0%)");
  EXPECT_EQ(messages[3], "Vectorized subtitle 2/2 (100%)");
  EXPECT_TRUE(messages[4].starts_with("Subtitle vectorization completed: 2 passages, 384 dimensions, ")) << messages[4];
  EXPECT_EQ(run.named("subtitle-vectorization-progress").size(), 3U);
}

}  // namespace
}  // namespace tamrix::editing
