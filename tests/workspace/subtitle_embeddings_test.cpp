// Subtitle vectors in a real vector database with sqlite-vec: checks, replace, delete and the chunked
// cosine search.
#include "workspace/subtitle_embeddings.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "db/database.hpp"
#include "db/database_files.hpp"
#include "workspace_test_support.hpp"

namespace tamrix::workspace {
namespace {

// A unit vector at `angle` radians in the plane of the first two axes: its cosine distance to
// the first axis is 1 - cos(angle), so the order of the distances is the order of the angles.
std::vector<float> at_angle(double angle) {
  std::vector<float> v(SUBTITLE_EMBEDDING_DIMENSION, 0.0F);
  v[0] = static_cast<float>(std::cos(angle));
  v[1] = static_cast<float>(std::sin(angle));
  return v;
}

class SubtitleEmbeddingsTest : public testing::TempFolder {
 protected:
  void SetUp() override {
    TempFolder::SetUp();
    file_ = db::vector_database_path(root());
    auto conn = db::connect_database(file_, db::DatabaseKind::Vector);
    ASSERT_TRUE(conn) << conn.error();
    conn_.emplace(std::move(*conn));
  }
  std::int64_t count() {
    auto st = conn_->prepare("SELECT COUNT(*) FROM subtitle_embeddings");
    EXPECT_TRUE(st && *st->step());
    return st->column_int64(0);
  }
  std::filesystem::path file_;
  std::optional<db::Connection> conn_;
};

TEST_F(SubtitleEmbeddingsTest, BadRowsAreRefusedBeforeAnythingIsWritten) {
  auto with_nan = at_angle(0);
  with_nan[7] = std::numeric_limits<float>::quiet_NaN();
  const std::string bad_vector = "subtitle embedding must contain 384 finite values";
  const std::vector<std::pair<SubtitleEmbeddingRow, std::string>> cases = {
      {{0, at_angle(0)}, "transcript segment id must be greater than zero"},
      {{3, std::vector<float>(383, 0.1F)}, bad_vector},
      {{3, with_nan}, bad_vector},
  };
  for (const auto& [row, text] : cases) {
    auto stored = replace_subtitle_embeddings(*conn_, {{1, at_angle(0)}, row});
    ASSERT_FALSE(stored);
    EXPECT_EQ(stored.error(), text);
  }
  EXPECT_EQ(count(), 0);
  EXPECT_TRUE(check_subtitle_embeddings({}));
}

TEST_F(SubtitleEmbeddingsTest, ReplaceKeepsOneRowPerSegmentAndDeleteRemovesThem) {
  ASSERT_EQ(*replace_subtitle_embeddings(*conn_, {{1, at_angle(1.0)}, {2, at_angle(0.5)}}), 2U);
  ASSERT_EQ(*replace_subtitle_embeddings(*conn_, {{1, at_angle(0.0)}}), 1U);
  EXPECT_EQ(count(), 2);
  auto hits = search_subtitle_embeddings(file_, at_angle(0), {1, 2}, 5);
  ASSERT_TRUE(hits) << hits.error();
  ASSERT_EQ(hits->size(), 2U);
  EXPECT_EQ((*hits)[0].segment_id, 1);  // the new vector, not the old one
  EXPECT_NEAR((*hits)[0].distance, 0.0F, 1e-6F);
  ASSERT_TRUE(delete_subtitle_embeddings(*conn_, {1, 99}));
  EXPECT_EQ(count(), 1);
}

TEST_F(SubtitleEmbeddingsTest, SearchMergesChunksNearestFirstAndKeepsCandidateOrderOnTies) {
  // 900 candidates over three statements; ids 1..900 at growing angles, listed in reverse.
  std::vector<SubtitleEmbeddingRow> rows;
  std::vector<std::int64_t> candidates;
  for (std::int64_t id = 900; id >= 1; --id) {
    rows.push_back({id, at_angle(static_cast<double>(id) * 0.001)});
    candidates.push_back(id);
  }
  // Two more at one distance, in the first chunk's place of the candidate list.
  rows.push_back({1001, at_angle(0.0005)});
  rows.push_back({1000, at_angle(0.0005)});
  candidates.insert(candidates.begin(), {1001, 1000, 5000});  // 5000 has no vector
  ASSERT_TRUE(replace_subtitle_embeddings(*conn_, rows));

  auto hits = search_subtitle_embeddings(file_, at_angle(0), candidates, 100);
  ASSERT_TRUE(hits) << hits.error();
  ASSERT_EQ(hits->size(), 100U);
  EXPECT_EQ((*hits)[0].segment_id, 1001);
  EXPECT_EQ((*hits)[1].segment_id, 1000);
  for (std::size_t i = 2; i < hits->size(); ++i) EXPECT_EQ((*hits)[i].segment_id, static_cast<std::int64_t>(i - 1));
}

TEST_F(SubtitleEmbeddingsTest, LoadReadsBackTheStoredVectorsAcrossChunks) {
  std::vector<SubtitleEmbeddingRow> rows;
  std::vector<std::int64_t> wanted;
  for (std::int64_t id = 1; id <= 450; ++id) {
    rows.push_back({id, at_angle(static_cast<double>(id) / 1000.0)});
    wanted.push_back(id);
  }
  ASSERT_TRUE(replace_subtitle_embeddings(*conn_, rows));
  wanted.push_back(451);  // no row: left out
  auto loaded = load_subtitle_embeddings(*conn_, wanted);  // two statements of 400 and 51 ids
  ASSERT_TRUE(loaded) << loaded.error();
  ASSERT_EQ(loaded->size(), 450u);
  for (const auto& row : *loaded) EXPECT_EQ(row.embedding, rows[static_cast<std::size_t>(row.segment_id - 1)].embedding);
  EXPECT_TRUE(load_subtitle_embeddings(*conn_, {})->empty());
}

TEST_F(SubtitleEmbeddingsTest, SearchRequestChecks) {
  EXPECT_EQ(search_subtitle_embeddings(root() / "missing.sqlite", at_angle(0), {}, 5)->size(), 0U);
  EXPECT_EQ(search_subtitle_embeddings(file_, at_angle(0), {1}, 0).error(), "invalid subtitle embedding search request");
  EXPECT_EQ(search_subtitle_embeddings(file_, std::vector<float>(3, 1.0F), {1}, 1).error(),
            "invalid subtitle embedding search request");
  EXPECT_FALSE(search_subtitle_embeddings(root() / "missing.sqlite", at_angle(0), {1}, 1));
}

}  // namespace
}  // namespace tamrix::workspace
