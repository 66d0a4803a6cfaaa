// The shot search's request check and query embedding, and the interface record of a listed shot.
#include "analysis/shot_queries.hpp"

#include <gtest/gtest.h>

#include "db/database_files.hpp"
#include "testing/workspace_fixtures.hpp"

namespace tamrix::analysis {
namespace {

TEST(ShotQueries, SearchRequestsAreCheckedInOrder) {
  // The first row is wrong in all three fields yet expects the video id error, so the id is judged
  // before the text and the limit. The later rows keep a good id and break one field each; 0 and
  // 201 sit just outside the accepted limits of 1 to 200.
  const std::vector<std::tuple<std::int64_t, std::string, std::uint32_t, std::string>> cases = {
      {0, "  ", 0, "rust.search.shot.error.invalid_video_id"},
      {3, " \t", 50, "Enter text to search shots"},
      {3, "car", 0, "rust.search.shot.error.invalid_limit"},
      {3, "car", 201, "rust.search.shot.error.invalid_limit"},
  };
  for (const auto& [video, query, limit, start] : cases) {
    auto checked = check_shot_search_request(video, query, limit);
    ASSERT_FALSE(checked) << query;
    EXPECT_FALSE(checked.error().empty());
    // Expected texts beginning with rust. are catalogue keys. The error must differ from the bare
    // key, which shows it was translated without pinning the wording.
    if (start.starts_with("rust.")) EXPECT_NE(checked.error(), start) << "the catalogue has a text for " << start;
    else EXPECT_EQ(checked.error(), start);
  }
  EXPECT_TRUE(check_shot_search_request(3, "car", 1));
  EXPECT_TRUE(check_shot_search_request(3, "car", 200));
}

TEST(ShotQueries, QueryEmbeddingReportsWhyItCannotRun) {
  const std::string prefix = "Failed to index spoken content for video shots: ";
  // One blank entry fails the whole batch, even though "car" beside it is valid.
  EXPECT_EQ(embed_transcript_texts("WeMM-Embedding-2B-Q4_K_M.gguf", {"car", " "}).error(),
            prefix + "embedding text cannot be empty");
  EXPECT_EQ(embed_transcript_text("clip-vit-large-patch14.gguf", "car").error(),
            prefix + "unsupported embedding model: clip-vit-large-patch14.gguf");
  EXPECT_EQ(embed_transcript_text("nothing.gguf", "car").error(),
            prefix + "WeMM model was not found: video embedding model not found: nothing.gguf");
  // Twice with the same model: the session keeps it, and the kit's missing text tower is reported each time.
  for (int i = 0; i < 2; ++i) {
    auto failed = embed_shot_search_query("WeMM-Embedding-2B-Q4_K_M.gguf", "a red car");
    ASSERT_FALSE(failed);
    // Messages nest from the outside in: the search wrapper, the indexing prefix, then the
    // embedding failure. The tail stays open because only the start is compared.
    EXPECT_TRUE(failed.error().starts_with("Failed to embed the shot search query: " + prefix +
                                           "failed to embed text: WeMM text embedding failed: "))
        << failed.error();
  }
}

TEST(ShotQueries, ListedShotsBecomeInterfaceRecords) {
  workspace::WorkspaceVideoShot shot;
  shot.id = 5;
  shot.shot_index = 1;
  shot.start_ms = 1000;
  shot.end_ms = 2000;
  // This field holds a raw JSON reply instead of plain text, so cleaning must empty it while the
  // summary and the cluster ids stay as they were.
  shot.ocr_text = "{\"summary\": \"x\", \"ocr_text\": \"y\"}";
  shot.summary = "a desk";
  shot.face_cluster_ids = {4, 9};
  clean_listed_shot(shot);
  EXPECT_FALSE(shot.ocr_text);
  EXPECT_EQ(shot.summary, "a desk");
  EXPECT_EQ(shot.face_cluster_ids, (std::vector<std::int32_t>{4, 9}));
}

class ShotMarks : public workspace::testing::TempFolder {};

TEST_F(ShotMarks, AnEmptyListMarksNothingAndCreatesNoVectorDatabase) {
  const auto folder = make_folder("ws");
  const auto record = workspace::testing::registered_workspace(folder);
  auto conn = workspace::testing::open_or_die(db::workspace_database_path(folder));
  // The media row lets clip.mp4 be found in the workspace; without it the calls below would end in
  // the error expected for never-indexed.mp4.
  ASSERT_TRUE(
      conn.execute("INSERT INTO media_files (project_space_id, file_path, file_name, media_type) "
                   "VALUES (?, 'clip.mp4', 'clip.mp4', 'video')",
                   record.id));
  // A failed call becomes -1 through value_or, so 0 here proves success with nothing marked.
  EXPECT_EQ(mark_workspace_video_shots_highlighted(record.id, "clip.mp4", {}).value_or(-1), 0);
  EXPECT_EQ(unmark_workspace_video_shots_highlighted(record.id, "clip.mp4", {}).value_or(-1), 0);
  EXPECT_FALSE(std::filesystem::exists(db::vector_database_path(folder)));
  // An unknown video is an error even with an empty list, so the empty list does not bypass the
  // video check.
  EXPECT_EQ(mark_workspace_video_shots_highlighted(record.id, "never-indexed.mp4", {}).error(),
            "Index this video before highlighting its shots.");
}

}  // namespace
}  // namespace tamrix::analysis
