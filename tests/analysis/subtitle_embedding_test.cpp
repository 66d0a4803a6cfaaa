// Subtitle passages and queries through the kit's model files that the build installs beside the
// program, found by the ordinary model lookup.
#include "analysis/subtitle_embedding.hpp"

#include <gtest/gtest.h>

namespace tamrix::analysis {
namespace {

// Runs subtitle texts and queries through the embedding and reranking functions and judges the
// vectors by which passage lies closest to a query, not by fixed scores. The helper returns a
// plain dot product, which equals the cosine only for vectors of length one, and it reads b up to
// the size of a, so both need the same dimension.
float cosine(const std::vector<float>& a, const std::vector<float>& b) {
  double dot = 0;
  for (std::size_t i = 0; i < a.size(); ++i) dot += static_cast<double>(a[i]) * b[i];
  return static_cast<float>(dot);
}

TEST(SubtitleEmbedding, RefusedInputsFailBeforeAnyModelWork) {
  // The call runs while this list is being built; the loop only compares its stored outcome.
  const std::vector<std::pair<Result<std::vector<float>>, std::string>> queries = {
      {embed_subtitle_query(" \n "), "Subtitle vectorization failed: subtitle query cannot be empty"},
  };
  for (const auto& [got, text] : queries) EXPECT_EQ(got.error(), text);
  EXPECT_EQ(embed_subtitle_passages({}).error(), "Subtitle vectorization failed: subtitle text list cannot be empty");
  // One blank text refuses the whole list, even beside a good one.
  EXPECT_EQ(embed_subtitle_passages({"a", "  "}).error(),
            "Subtitle vectorization failed: subtitle text cannot be empty");
  // No documents is a success with no scores, whereas an empty passage list is an error.
  EXPECT_TRUE(rerank_subtitle_documents("q", {})->empty());
  EXPECT_EQ(rerank_subtitle_documents("q", {"ok", " "}).error(),
            "Subtitle search failed: reranking document cannot be empty");
}

TEST(SubtitleEmbedding, PassagesKeepTheirTextReportProgressAndMeetTheirQueries) {
  std::vector<SubtitleVectorizationProgress> seen;
  auto result = embed_subtitle_passages({"  The ferry leaves at noon  ", "我们明天去北京", "Lunch was great"},
                                        [&](const SubtitleVectorizationProgress& p) { seen.push_back(p); });
  ASSERT_TRUE(result) << result.error();
  EXPECT_EQ(result->dimension, 384U);
  EXPECT_TRUE(result->model_path.ends_with(SUBTITLE_EMBEDDING_MODEL));
  ASSERT_EQ(result->embeddings.size(), 3U);
  EXPECT_EQ(result->embeddings[0].text, "  The ferry leaves at noon  ");
  std::vector<std::pair<std::uint32_t, int>> progress;
  for (const auto& p : seen) progress.emplace_back(p.completed, p.percent);
  // Progress starts with a report before any passage is done, and percentages are cut, not
  // rounded: 2 of 3 gives 66.
  EXPECT_EQ(progress, (std::vector<std::pair<std::uint32_t, int>>{{0, 0}, {1, 33}, {2, 66}, {3, 100}}));

  const std::vector<std::pair<std::string, std::size_t>> cases = {
      {"when does the ferry leave", 0}, {"北京", 1}, {"lunch", 2}};
  for (const auto& [query, best] : cases) {
    auto q = embed_subtitle_query(query);
    ASSERT_TRUE(q) << q.error();
    for (std::size_t i = 0; i < 3; ++i) {
      if (i == best) continue;
      // The expected passage must beat both others strictly; a tie fails.
      EXPECT_GT(cosine(*q, result->embeddings[best].embedding), cosine(*q, result->embeddings[i].embedding)) << query;
    }
  }
  auto scores = rerank_subtitle_documents("ferry noon", {"Lunch was great", "The ferry leaves at noon"});
  ASSERT_TRUE(scores) << scores.error();
  // Scores keep the order of the documents passed in, so index 1 is the ferry sentence.
  EXPECT_GT((*scores)[1], (*scores)[0]);
}

}  // namespace
}  // namespace tamrix::analysis
