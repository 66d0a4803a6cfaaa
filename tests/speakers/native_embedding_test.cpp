// The kit's text models through the program's wrappers, on the parameter files the build writes.
#include "speakers/native_embedding.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>

namespace {

using namespace tamrix::speakers;
namespace fs = std::filesystem;

// Loads a text embedder and a reranker from parameter files and pins two things: the text of each
// failure, and which passage or document scores highest. A loader returns a result that holds
// either the model or an error, and the model inside is handed to the embed or rerank call, so a
// load has to succeed before any inference. Failures are compared as text through
// native_embedding_error_text. Scores are compared only by order, length and finiteness, apart
// from self-similarity and the prefix check, which must come out at 1.
const fs::path RESOURCES = TAMRIX_TEST_SPEAKER_RESOURCES;
const fs::path EMBEDDER = RESOURCES / "multilingual-e5-small-q8_0.gguf";
const fs::path RERANKER = RESOURCES / "mxbai-rerank-xsmall-v1-q8_0-g7c.gguf";

// A plain dot product, which equals the cosine only when both vectors have unit length. The loop
// runs over a's size, so b must be at least as long. Summing in double keeps the rounding of
// several hundred products well under the 1e-5 tolerance used below.
float cosine(const std::vector<float>& a, const std::vector<float>& b) {
  double dot = 0;
  for (std::size_t i = 0; i < a.size(); ++i) dot += static_cast<double>(a[i]) * b[i];
  return static_cast<float>(dot);
}

TEST(NativeEmbedding, LoadAndInputFailuresCarryTheirTexts) {
  const fs::path dir = fs::temp_directory_path() / "tamrix_native_embedding";
  fs::create_directories(dir);
  const fs::path foreign = dir / "foreign.gguf";
  // The unnamed stream is destroyed at the end of the statement, which flushes and closes the file
  // before a case loads it. The file exists and starts with the format's four letters, so it gets
  // past the "not found" check and has to fail in loading.
  std::ofstream(foreign) << "GGUF\x03 not ours";
  // The explicit length keeps the NUL and the byte after it; built from the literal alone, the
  // string would stop at "a".
  const std::string nul_text("a\0b", 3);

  struct Case {
    const char* name;
    std::function<std::string()> run;
    std::string expected;
  };
  // Generic because the loaders and the inference calls return different value types with the same
  // kind of error. Success becomes "ok", so a call that should have failed shows up as a text
  // mismatch instead of a read of an absent error.
  auto load_err = [](auto result) { return result ? std::string("ok") : native_embedding_error_text(result.error()); };
  // The closures capture by reference and run only in the loop below, so dir, foreign and nul_text
  // have to outlive it, and the folder may be removed only afterwards.
  const std::vector<Case> cases = {
      {"missing model", [&] { return load_err(load_text_embedder(dir / "none.gguf", 0)); },
       "model file not found: " + (dir / "none.gguf").string()},
      {"directory as model", [&] { return load_err(load_text_embedder(dir, 0)); },
       "model file not found: " + dir.string()},
      {"negative threads", [&] { return load_err(load_text_embedder(EMBEDDER, -1)); },
       "thread count must be zero (automatic) or positive"},
      {"foreign format", [&] { return load_err(load_text_embedder(foreign, 2)); },
       "failed to load text embedding model: " + foreign.string()},
      {"embedder as reranker", [&] { return load_err(load_text_reranker(EMBEDDER, 0)); },
       "failed to load text reranker model: " + EMBEDDER.string()},
      {"blank text",
       [&] {
         auto e = load_text_embedder(EMBEDDER, 0);
         // Spaces, tabs and line ends alone count as empty, not just a string of length zero.
         return load_err(embed_text(*e, " \t\n"));
       },
       "text embedding input cannot be empty"},
      {"text with NUL",
       [&] {
         auto e = load_text_embedder(EMBEDDER, 0);
         return load_err(embed_text(*e, nul_text));
       },
       "text contains an interior NUL byte"},
      {"blank query",
       [&] {
         auto r = load_text_reranker(RERANKER, 0);
         return load_err(rerank_documents(*r, " ", {"x"}));
       },
       "reranking query cannot be empty"},
      {"blank document",
       [&] {
         auto r = load_text_reranker(RERANKER, 0);
         // The first document is valid, so this fails only if documents after the first are
         // checked too.
         return load_err(rerank_documents(*r, "q", {"x", ""}));
       },
       "reranking document cannot be empty"},
      {"document with NUL",
       [&] {
         auto r = load_text_reranker(RERANKER, 0);
         return load_err(rerank_documents(*r, "q", {nul_text}));
       },
       "reranking document contains an interior NUL byte"},
  };
  // EXPECT does not leave the test, so a mismatch still lets the other cases run and the folder be
  // removed.
  for (const auto& c : cases) EXPECT_EQ(c.run(), c.expected) << c.name;
  fs::remove_all(dir);
}

TEST(NativeEmbedding, SharedWordsAndWordPiecesScoreHighestInBothLanguages) {
  auto embedder = load_text_embedder(EMBEDDER, 0);
  ASSERT_TRUE(embedder) << native_embedding_error_text(embedder.error());
  const std::vector<std::string> passages = {
      "passage: The camera pans across the harbour at sunrise",
      "passage: We interviewed the fishermen about their boats",
      "passage: 今天的天气非常好，我们去公园散步",
      "passage: 这家餐厅的火锅很好吃",
  };
  // Entry i belongs to passage i; the second member of each query pair below is an index into this
  // list.
  std::vector<std::vector<float>> vectors;
  for (const auto& p : passages) {
    auto v = embed_text(*embedder, p);
    ASSERT_TRUE(v);
    ASSERT_EQ(v->size(), 384U);
    // Unit length is what allows cosine() to skip dividing by the norms.
    EXPECT_NEAR(cosine(*v, *v), 1.0F, 1e-5F);
    vectors.push_back(*v);
  }
  EXPECT_EQ(embedder->dimension, 384);
  // Queries share only some words or word pieces ("fisherman" meets "fishermen" through trigrams).
  const std::vector<std::pair<std::string, std::size_t>> queries = {
      {"query: harbour sunrise", 0}, {"query: fisherman boat", 1}, {"query: 公园散步", 2}, {"query: 火锅", 3}};
  for (const auto& [query, best] : queries) {
    auto q = embed_text(*embedder, query);
    ASSERT_TRUE(q);
    // The strict comparison keeps the earlier passage on a tie, so a later passage must win
    // outright: for the 火锅 query, passage 3 has to beat the best of 0, 1 and 2.
    std::size_t argmax = 0;
    for (std::size_t i = 1; i < vectors.size(); ++i)
      if (cosine(*q, vectors[i]) > cosine(*q, vectors[argmax])) argmax = i;
    EXPECT_EQ(argmax, best) << query;
  }
  // The model's prefixes are not content: a query and a passage of one text are the same vector.
  EXPECT_NEAR(cosine(*embed_text(*embedder, "query: 火锅"), *embed_text(*embedder, "passage: 火锅")), 1.0F, 1e-5F);
}

TEST(NativeEmbedding, RerankerScoresInDocumentOrderAndPrefersTheMatch) {
  auto reranker = load_text_reranker(RERANKER, 0);
  ASSERT_TRUE(reranker) << native_embedding_error_text(reranker.error());
  // No documents is a success with an empty list, not an error like a blank query.
  auto none = rerank_documents(*reranker, "anything", {});
  ASSERT_TRUE(none);
  EXPECT_TRUE(none->empty());
  // The third document is punctuation only. Its rank is left open, but its score must still be a
  // finite number.
  auto scores = rerank_documents(*reranker, "red car", {"a blue boat", "the red car stops", "!!!"});
  ASSERT_TRUE(scores);
  ASSERT_EQ(scores->size(), 3U);
  EXPECT_GT((*scores)[1], (*scores)[0]);
  EXPECT_GT((*scores)[1], 0.0F);
  for (float s : *scores) EXPECT_TRUE(std::isfinite(s));
}

}  // namespace
