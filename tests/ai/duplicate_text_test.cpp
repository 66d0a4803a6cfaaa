/*
 * Checks the path from transcript segments to sentences, chunks, model replies and finally text
 * ranges inside the segments. One helper builds raw segments for the splitter; the other skips the
 * splitter and builds a chunk straight from sentence texts. A candidate range names a sentence by
 * its position in the chunk and carries start and end offsets within that sentence, end exclusive.
 * The last test joins the stages by splitting segments and mapping candidates back to them.
 */
#include "ai/duplicate_text.hpp"

#include <gtest/gtest.h>

#include "ai/duplicate_reply.hpp"

namespace tamrix::ai {
namespace {

std::vector<AiDuplicateSegmentInput> segments_of(std::vector<std::string> texts) {
  std::vector<AiDuplicateSegmentInput> out;
  for (auto& t : texts) out.push_back({std::move(t), std::nullopt, std::nullopt});
  return out;
}

// Each text becomes a sentence in a segment of its own at offset 0, so id, segment and position in
// the chunk are equal. A test that needs them to differ must change them afterwards.
DuplicateChunk chunk_of(std::vector<std::string> texts) {
  DuplicateChunk chunk;
  for (std::uint32_t i = 0; i < texts.size(); ++i) chunk.push_back({texts[i], i, i, 0});
  return chunk;
}

TEST(DuplicateSentences, PiecesEndAfterTheirMarkAndAreTrimmed) {
  const auto sentences =
      split_duplicate_sentences(segments_of({"你好，我们开始。 好", "  Hello world  ", "...", "  ", "a!b"}));
  // After the text come the id, the segment and the offset in that segment. The blank at offset 8
  // of the first segment is trimmed, so its last piece starts at 9. The blank segment 3 uses up no
  // id: ids go from 6 to 7 while segments go from 2 to 4.
  const std::vector<DuplicateSentence> expected = {
      {"你好，", 0, 0, 0}, {"我们开始。", 1, 0, 3}, {"好", 2, 0, 9}, {"Hello world", 3, 1, 2}, {".", 4, 2, 0},
      {".", 5, 2, 1},      {".", 6, 2, 2},          {"a!", 7, 4, 0}, {"b", 8, 4, 2},
  };
  EXPECT_EQ(sentences, expected);
}

TEST(DuplicateChunks, BudgetOverlapAndTheFortyEightSentenceCap) {
  auto sentences_of = [](std::size_t n, std::size_t chars) {
    std::vector<DuplicateSentence> s;
    for (std::uint32_t i = 0; i < n; ++i) s.push_back({std::string(chars, 'x'), i, i, 0});
    return s;
  };
  struct Case {
    std::size_t count, chars;
    std::uint32_t budget, overlap;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> expected;  // first and last id of each chunk
  };
  // Row one stops at 48 sentences, far below its budget, and the next chunk steps back three, to
  // 45. In row two a fifth sentence would make 500 characters against a budget of 450. Exactly 500
  // still fits a budget of 500. A sentence larger than the budget gets its own chunk and is not
  // carried over as overlap.
  const std::vector<Case> cases = {
      {100, 5, 4000, 3, {{0, 47}, {45, 92}, {90, 99}}},
      {10, 100, 450, 3, {{0, 3}, {1, 4}, {2, 5}, {3, 6}, {4, 7}, {5, 8}, {6, 9}}},
      {6, 100, 500, 0, {{0, 4}, {5, 5}}},
      {3, 100, 500, 9, {{0, 2}}},
      {3, 6000, 4000, 3, {{0, 0}, {1, 1}, {2, 2}}},
      {0, 1, 500, 3, {}},
  };
  for (const auto& c : cases) {
    std::vector<std::pair<std::uint32_t, std::uint32_t>> got;
    for (const auto& chunk : chunk_sentences(sentences_of(c.count, c.chars), c.budget, c.overlap))
      got.emplace_back(chunk.front().id, chunk.back().id);
    EXPECT_EQ(got, c.expected) << c.count << " x " << c.chars;
  }
}

TEST(DuplicateComparisons, RepeatSimilarAndPunctuation) {
  // Four matching characters are a repeat against a text of 13 but not against one of 15, so the
  // share of the longer text counts. A single character is refused even at half the length.
  EXPECT_TRUE(is_repeat_text("我们今天", "我们今天讲一下新功能的设计"));
  EXPECT_FALSE(is_repeat_text("我们今天", "我们今天讲一下这个新功能的设计"));
  EXPECT_FALSE(is_repeat_text("我", "我们"));
  EXPECT_TRUE(is_repeat_text("Hello, World", "hello world"));
  EXPECT_TRUE(is_similar_sentence("那么我们今天讲", "我们今天讲一下"));
  EXPECT_FALSE(is_similar_sentence("我们今", "我们今天讲一下"));
  EXPECT_TRUE(follows_related("我们开始吧", {"完全无关", "我们继续"}));
  EXPECT_FALSE(follows_related("天气很好", {"完全无关"}));
  for (char32_t c : {U'!', U',', U'.', U':', U';', U'?', U'\uFF0C', U'\u3001', U'\u3002', U' '})
    EXPECT_TRUE(is_space_or_punct(c)) << static_cast<std::uint32_t>(c);
  for (char32_t c : {U'-', U'a', U'1', U'好'}) EXPECT_FALSE(is_space_or_punct(c)) << static_cast<std::uint32_t>(c);
  const auto chunk = chunk_of({"看看这个"});
  EXPECT_TRUE(is_repeated_cjk_char({"看", 0, 1, 2}, chunk));
  EXPECT_FALSE(is_repeated_cjk_char({"这", 0, 2, 3}, chunk));
}

// A closing fence is left in place when the text does not open with one.
TEST(DuplicateReply, CodeFences) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"```json\n{\"a\":1}\n```", "{\"a\":1}"},
      {"  ```JSON {} ```  ", "{}"},
      {"```\n[]\n```", "[]"},
      {"{} ```", "{} ```"},
      {"```", ""},
      {"``````", ""},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(strip_code_fence(in), out) << in;
}

TEST(DuplicateReply, StandardReadingOfEveryShape) {
  DuplicateChunk chunk = chunk_of({"我们今天讲", "我们今天讲一下新功能", "天气不错"});
  // Id 12 now differs from position 0, so the first case shows that sentence_id beats
  // sentence_index and that the result holds the position.
  chunk[0].id = 12;
  struct Case {
    std::string name;
    std::string reply;
    std::vector<DuplicateRangeCandidate> expected;
  };
  // Offsets may refer to the sentences joined by one line break: the second then starts at 6, so
  // 13 to 16 becomes 7 to 10 inside it. Of two takes the earlier is deleted, even when the reply
  // asks to remove the later. An entry without a confidence passes, while 0.85 or an unreadable
  // value drops it.
  const std::vector<Case> cases = {
      {"indexed by id",
       R"({"deletions":[{"sentence_id":12,"sentence_index":2,"start":0,"end":4,"text":"我们今天","confidence":0.95}]})",
       {{"我们今天", 0, 0, 4}}},
      {"low confidence",
       R"({"deletions":[{"sentence_index":0,"start":0,"end":4,"text":"我们今天","confidence":0.85}]})",
       {}},
      {"confidence not a number",
       R"({"deletions":[{"index":0,"start":0,"end":4,"text":"我们今天","confidence":"high"}]})",
       {}},
      {"confidence as text",
       R"({"deletions":[{"index":"+0","start":"0","end":4,"text":"我们今天","confidence":" 0.9 "}]})",
       {{"我们今天", 0, 0, 4}}},
      {"text one character off",
       R"({"deletions":[{"index":0,"start":0,"end":4,"text":"我们今日","confidence":1}]})",
       {}},
      {"whole later take moves to the earlier",
       R"({"deletions":[{"text":"我们今天讲一下新功能"}]})",
       {{"我们今天讲", 0, 0, 5}}},
      {"across two sentences", R"({"deletions":[{"text":"讲\n我们"}]})", {}},
      {"joined text with offsets", R"({"deletions":[{"start":13,"end":16,"text":"新功能"}]})", {{"新功能", 1, 7, 10}}},
      {"keep and remove",
       R"({"duplicates":[{"keep_segment_ids":[1],"remove_segment_ids":[0]}]})",
       {{"我们今天讲", 0, 0, 5}}},
      {"keep names the earlier take",
       R"({"duplicates":[{"keepSegmentIds":[0],"removeSegmentIds":[1]}]})",
       {{"我们今天讲", 0, 0, 5}}},
      {"generic list", R"([{"index":2,"text":"不错"},{"index":9,"text":"x"}])", {{"不错", 2, 2, 4}}},
      {"generic offsets win over text",
       R"({"remove":[{"index":2,"start":0,"end":2,"text":"zz"}]})",
       {{"天气", 2, 0, 2}}},
      {"empty deletions", R"({"deletions":[]})", {}},
      {"only duplicates without ranges", R"({"duplicates":[]})", {}},
  };
  for (const auto& c : cases) {
    auto got = parse_duplicate_response(c.reply, chunk);
    ASSERT_TRUE(got) << c.name << ": " << got.error();
    EXPECT_EQ(*got, c.expected) << c.name;
  }
  // All four are valid JSON, so they are refused for lacking a known array name and not by the
  // parser.
  for (const std::string bad : {"\"text\"", "3", "{}", R"({"other":[]})"}) {
    auto got = parse_duplicate_response(bad, chunk);
    ASSERT_FALSE(got) << bad;
    EXPECT_EQ(got.error(), "Duplicate detection response did not contain a text range array");
  }
  auto broken = parse_duplicate_response("{oops", chunk);
  ASSERT_FALSE(broken);
  EXPECT_TRUE(broken.error().starts_with("Failed to parse duplicate detection response: ")) << broken.error();
}

TEST(DuplicateReply, LocalRepairKeepsTheLaterTakeAndReduplications) {
  struct Case {
    std::string name;
    std::vector<std::string> sentences;
    std::vector<DuplicateRangeCandidate> llm;
    std::vector<DuplicateRangeCandidate> expected;
  };
  // A stutter range takes the first copy plus what separates it from the second: seven characters,
  // a comma and a blank end at 9. Where a model range overlaps a local one, the local one stays.
  const std::vector<Case> cases = {
      {"stutter found locally", {"我觉得我觉得这个很好"}, {}, {{"我觉得", 0, 0, 3}}},
      {"stutter extends over punctuation", {"I think, I think so"}, {}, {{"I think, ", 0, 0, 9}}},
      {"reduplicated character kept", {"看看这个"}, {{"看", 0, 1, 2}}, {}},
      {"whole sentence without a related neighbour dropped", {"天气很好", "完全无关的话"}, {{"天气很好", 0, 0, 4}}, {}},
      {"repeated sentence found locally", {"我们今天讲", "我们今天讲一下新功能"}, {}, {{"我们今天讲", 0, 0, 5}}},
      {"model range overlapping a local one dropped",
       {"我觉得我觉得这个很好"},
       {{"觉得我", 0, 1, 4}},
       {{"我觉得", 0, 0, 3}}},
      {"partial model range kept", {"这个这边很好"}, {{"这边", 0, 2, 4}}, {{"这边", 0, 2, 4}}},
  };
  for (const auto& c : cases) EXPECT_EQ(add_local_duplicate_ranges(chunk_of(c.sentences), c.llm), c.expected) << c.name;
}

TEST(DuplicateReply, RefineReadingNeverDeletesTheWholeChunk) {
  const auto chunk = chunk_of({"好的，", "我们走"});
  // Only the comma of the first sentence would be left, which counts as deleting everything, so
  // all the deletions are discarded.
  auto all = parse_refined_response(
      R"({"deletions":[{"index":0,"start":0,"end":2,"text":"好的","confidence":1},{"index":1,"start":0,"end":3,"text":"我们走","confidence":1}]})",
      chunk, "en");
  ASSERT_TRUE(all);
  EXPECT_TRUE(all->empty());
  auto some = parse_refined_response(R"({"deletions":[{"index":1,"start":0,"end":2,"text":"我们","confidence":1}]})",
                                     chunk, "en");
  ASSERT_TRUE(some);
  EXPECT_EQ(*some, (std::vector<DuplicateRangeCandidate>{{"我们", 1, 0, 2}}));
  auto nothing = parse_refined_response(R"({"other":1})", chunk, "en");
  ASSERT_TRUE(nothing) << "no failure for a missing array in refine mode";
  auto broken = parse_refined_response("nope", chunk, "zh");
  ASSERT_FALSE(broken);
}

TEST(DuplicateReply, SegmentRangesCountUtf16UnitsAndRepeatsAreDropped) {
  // One character outside the BMP, a letter, a comma, a blank and a letter.
  const auto segments = segments_of({"\U0001F600a, b", "xyz"});
  const auto sentences = split_duplicate_sentences(segments);
  ASSERT_EQ(sentences.size(), 3u);
  const DuplicateChunk chunk(sentences.begin(), sentences.end());
  // The emoji takes two units, then come a letter, a comma and a blank, so 0 to 1 in sentence 1
  // becomes 5 to 6 in segment 0. Position 7 is outside the chunk, and end 9 is past the three
  // letters of "xyz".
  const std::vector<DuplicateRangeCandidate> candidates = {
      {"b", 1, 0, 1}, {"b", 1, 0, 1}, {"y", 2, 1, 2}, {"x", 7, 0, 1}, {"zz", 2, 2, 9}};
  const std::vector<AiDuplicateTextRange> expected = {{0, 5, 6, "b"}, {1, 1, 2, "y"}};
  EXPECT_EQ(to_duplicate_text_ranges(candidates, chunk, segments), expected);
}

}  // namespace
}  // namespace tamrix::ai
