// The review commands and the agent correction exchange against a real workspace whose transcript
// is saved through the real save path: applying rows moves marks, words, plain text and subtitle
// vectors; dismissing, unknown keys and stale reviews; agent sessions end to end.
#include "ai/correction_commands.hpp"

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <fstream>

#include "ai/correction_store.hpp"
#include "ai/correction_text.hpp"
#include "i18n/messages.hpp"
#include "records/record.hpp"
#include "support/json_reader.hpp"
#include "testing/job_events.hpp"
#include "testing/saved_workspace.hpp"
#include "transcript/segment_edits.hpp"
#include "transcript/stored_transcript.hpp"
#include "workspace/subtitle_embeddings.hpp"

namespace tamrix::ai {
namespace {

using transcript::testing::exec_or_fail;
using transcript::testing::segment;
using transcript::testing::text_of;
using transcript::testing::word;

// Messages are looked up by key, so the tests compare errors with the localized text the user
// would see and hold no wording of their own.
std::string code(std::string_view c) { return i18n::lookup_message("rust.ai_correction." + std::string(c)); }

// Fixture that adds fixed application paths and an event recorder to a saved workspace. A test
// saves a transcript, turns a model reply into a pending review file with review_from, then
// applies or dismisses that file by its task id and reads the database back.
class CorrectionCommands : public transcript::testing::SavedWorkspace {
 protected:
  // The base set-up runs first because the paths are derived from folder(). Both application
  // folders sit beside the workspace folder, not inside it, so review files never mix with the
  // workspace's own.
  void SetUp() override {
    SavedWorkspace::SetUp();
    app_ = settings::AppPaths::fixed(folder().parent_path() / "roaming", folder().parent_path() / "local");
  }

  // Two segments saved, the first with words; ids in segment order.
  std::vector<std::int32_t> save_two() {
    // The first segment's words joined together spell its text exactly, and "酷打" is a word of its
    // own from 0.8 to 1.4 seconds. The second segment holds an emoji before "b" so that offsets
    // counted in characters and in UTF-16 units differ: "b" is at 2 in characters and at 3 in
    // UTF-16.
    transcript::Transcript t;
    t.segments = {segment("Ann", 0.0, 2.0, "我们用酷打加速",
                          std::vector<transcript::WordTimestamp>{word("我们", 0.0, 0.5), word("用", 0.5, 0.8),
                                                                 word("酷打", 0.8, 1.4), word("加速", 1.4, 2.0)}),
                  segment("Ann", 2.0, 3.0, "a😀b c")};
    save_or_fail(t);
    return ids();
  }
  // Ordering by segment_index makes id[0] the first segment and id[1] the second, whatever numbers
  // the database gave them.
  std::vector<std::int32_t> ids() {
    std::vector<std::int32_t> out;
    auto st = conn().prepare("SELECT id FROM transcript_segments ORDER BY segment_index");
    while (*st->step()) out.push_back(static_cast<std::int32_t>(st->column_int64(0)));
    return out;
  }
  // Reads the transcript from the workspace on every call, so a result taken after an apply or a
  // mark shows the stored state and not an earlier copy.
  transcript::StoredTranscriptRecord loaded() {
    auto t = transcript::load_workspace_media_transcript(workspace_id(), media());
    EXPECT_TRUE(t && *t);
    return **t;
  }
  // A review of the transcript as it stands, from a model's reply, written as task `task_id`.
  CorrectionReview review_from(const std::string& reply, const std::string& task_id = "42") {
    // The review carries a snapshot of the whole transcript as loaded now. A later apply is
    // refused as stale when the stored transcript has moved away from it, which is why tests that
    // change marks first must call this afterwards.
    PendingCorrection pending{{task_id, workspace_id(), media(), "clip.mp4", {}, 1, 2}, loaded()};
    auto edits = parse_correction_reply(reply, correction_subtitles(pending.transcript.segments));
    EXPECT_TRUE(edits) << edits.error();
    // Row keys come from the segment id and the index of the edit in its segment, so a test
    // selects rows by the keys returned here instead of spelling them out.
    pending.review.rows = *build_review_rows(pending.transcript.segments, *edits);
    // The file goes to the path derived from the task id, the same one the apply command is given;
    // without it there would be nothing to apply or dismiss.
    EXPECT_TRUE(write_pending_correction(*review_file_path(app_, task_id), pending));
    return pending.review;
  }
  // Returns the stored marks as they stand in the table, with offsets in UTF-16 units. Ordering by
  // id gives insertion order, so rows of the first marked segment come before those of the second.
  std::vector<std::tuple<std::int64_t, std::int64_t, std::string>> ranges(std::string_view table) {
    std::vector<std::tuple<std::int64_t, std::int64_t, std::string>> out;
    auto st = conn().prepare("SELECT start_offset, end_offset, text FROM " + std::string(table) + " ORDER BY id");
    while (*st->step()) out.emplace_back(st->column_int64(0), st->column_int64(1), st->column_text(2));
    return out;
  }
  // A failed query counts as no vector, so a broken lookup fails the expectation instead of
  // passing it.
  bool has_vector(std::int64_t segment_id) {
    auto n = vector().query_one<std::int64_t>("SELECT count(*) FROM subtitle_embeddings WHERE rowid = ?", segment_id);
    return n && *n == 1;
  }
  // The path is dereferenced without a check, so the task id must be a positive decimal number, as
  // review_file_path refuses others.
  bool pending_exists(const std::string& task_id) { return std::filesystem::exists(*review_file_path(app_, task_id)); }

  // Empty paths stand here until SetUp, because the workspace folder is not known while the
  // fixture is being constructed.
  settings::AppPaths app_ = settings::AppPaths::fixed({}, {});
  // Receives the events of all apply calls in one test; a test that expects silence must look
  // before a successful apply adds its event.
  jobs::testing::JobEvents events_;
};

// One selected row out of two must reach every place that holds the text, while the unselected
// row's segment stays as it was.
TEST_F(CorrectionCommands, SelectedRowsRewriteTextWordsMarksPlainTextAndVectors) {
  const auto id = save_two();
  // The deleted mark lies behind the coming replacement: in "我们用酷打加速" the text "加速" covers 5 to 7,
  // so it has to shift when "酷打" grows.
  ASSERT_TRUE(transcript::mark_transcript_text_ranges_deleted(workspace_id(), media(), {{id[0], 5, 7, "加速"}}));
  // The first highlight covers exactly the text to be replaced. The second uses 3 to 4 for "b"
  // because the emoji before it takes two UTF-16 units.
  ASSERT_TRUE(transcript::mark_transcript_text_ranges_highlighted(workspace_id(), media(),
                                                                  {{id[0], 3, 5, "酷打"}, {id[1], 3, 4, "b"}}));
  const auto review = review_from(R"({"corrections":[{"segment_id":)" + std::to_string(id[0]) +
                                  R"(,"wrong":"酷打","correct":"CUDA"},{"segment_id":)" + std::to_string(id[1]) +
                                  R"(,"wrong":"b","correct":"B"}]})");
  ASSERT_EQ(review.rows.size(), 2u);
  // Passing one key applies that row alone; the row for "b" is left out on purpose so that its
  // segment can show that nothing leaked into it.
  ASSERT_TRUE(apply_ai_correction(app_, events_, "42", {review.rows[0].key}));

  EXPECT_EQ(text_of(conn(), "SELECT text FROM transcript_segments WHERE id = " + std::to_string(id[0])),
            "我们用CUDA加速");
  EXPECT_EQ(text_of(conn(), "SELECT text FROM transcript_segments WHERE id = " + std::to_string(id[1])), "a😀b c");
  // The transcript's plain text joins the segment texts with a line break, so it has to be rebuilt
  // even though one segment changed.
  EXPECT_EQ(text_of(conn(), "SELECT plain_text FROM transcripts"), "我们用CUDA加速\na😀b c");
  auto words =
      json::parse(text_of(conn(), "SELECT words_json FROM transcript_segments WHERE id = " + std::to_string(id[0])));
  ASSERT_TRUE(words);
  // The replacement stays inside the word it falls in. "CUDA" takes the place of the third word
  // and keeps its start of 0.8 seconds, stored as 800 milliseconds.
  EXPECT_EQ((*words)[2]["word"], "CUDA");
  EXPECT_EQ((*words)[2]["startMs"], 800);
  using Ranges = std::vector<std::tuple<std::int64_t, std::int64_t, std::string>>;
  // "酷打" has two units and "CUDA" four, so everything behind it moves by two: 5 to 7 becomes 7 to
  // 9 with its text unchanged.
  EXPECT_EQ(ranges("transcript_deleted_text_ranges"), (Ranges{{7, 9, "加速"}}));
  // A highlight on the replaced text stretches with it, from 3 to 5 into 3 to 7, and takes the new
  // text. The mark in the other segment keeps its offsets.
  EXPECT_EQ(ranges("transcript_highlighted_text_ranges"), (Ranges{{3, 7, "CUDA"}, {3, 4, "b"}}));
  EXPECT_TRUE(has_vector(id[0]));
  EXPECT_EQ(text_of(vector(),
                    "SELECT content_text FROM media_search_documents WHERE source_table = "
                    "'transcript_segments' AND source_record_id = " +
                        std::to_string(id[0])),
            "我们用CUDA加速")
      << "text search finds the corrected text";
  // Applying part of a review uses up the whole file; the row that was not selected is gone from
  // the pending list as well.
  EXPECT_FALSE(pending_exists("42"));
  const auto applied = events_.named("ai-correction-applied");
  ASSERT_EQ(applied.size(), 1u);
  EXPECT_EQ(applied[0]["rows"].size(), 2u) << "the event carries the whole review";
  EXPECT_TRUE(list_pending_ai_corrections(app_)->empty());
}

// A segment an earlier refresh could not embed stays marked until a later refresh of its
// transcript stores its vector.
TEST_F(CorrectionCommands, SegmentsLeftWithoutVectorsAreTakenAlongByTheNextRefresh) {
  const auto id = save_two();
  // Deleting the vector and then setting the refresh mark reproduces the state after a failed
  // embedding: the segment exists, has no vector and is waiting.
  ASSERT_TRUE(workspace::delete_subtitle_embeddings(vector(), {id[1]}));
  ASSERT_TRUE(workspace::mark_subtitle_embeddings_for_refresh(vector(), {id[1]}));
  EXPECT_EQ(*workspace::subtitle_embeddings_awaiting_refresh(vector()), (std::vector<std::int64_t>{id[1]}));
  // The review touches the first segment alone, so a vector for the second one can come solely
  // from the list of segments awaiting a refresh.
  const auto review = review_from(R"({"corrections":[{"segment_id":)" + std::to_string(id[0]) +
                                  R"(,"wrong":"酷打","correct":"CUDA"}]})");
  ASSERT_TRUE(apply_ai_correction(app_, events_, "42", {review.rows[0].key}));
  EXPECT_TRUE(has_vector(id[0]));
  EXPECT_TRUE(has_vector(id[1]));
  EXPECT_TRUE(workspace::subtitle_embeddings_awaiting_refresh(vector())->empty());
  EXPECT_TRUE(events_.named("subtitle-vectorization-log").empty()) << "nothing failed";
}

// Two different highlights can become the same range once text shrinks, and the table must then
// hold that range once.
TEST_F(CorrectionCommands, HighlightsLandingOnOneRangeKeepTheFirst) {
  transcript::Transcript t;
  t.segments = {segment(std::nullopt, 0.0, 1.0, "abcdef")};
  save_or_fail(t);
  const auto id = ids();
  // Replacing "bc" at 1 to 3 with "X" maps both marks onto 1 to 2: the end of "b" lies inside the
  // replaced text and moves to the end of "X", and the end of "bc" moves from 3 to 2.
  ASSERT_TRUE(transcript::mark_transcript_text_ranges_highlighted(workspace_id(), media(),
                                                                  {{id[0], 1, 2, "b"}, {id[0], 1, 3, "bc"}}));
  const auto review =
      review_from(R"({"corrections":[{"segment_id":)" + std::to_string(id[0]) + R"(,"wrong":"bc","correct":"X"}]})");
  ASSERT_TRUE(apply_ai_correction(app_, events_, "42", {review.rows[0].key}));
  using Ranges = std::vector<std::tuple<std::int64_t, std::int64_t, std::string>>;
  EXPECT_EQ(ranges("transcript_highlighted_text_ranges"), (Ranges{{1, 2, "X"}}));
}

TEST_F(CorrectionCommands, DismissingUnknownKeysAndStaleReviews) {
  const auto id = save_two();
  const std::string reply =
      R"({"corrections":[{"segment_id":)" + std::to_string(id[0]) + R"(,"wrong":"酷打","correct":"CUDA"}]})";
  review_from(reply, "7");
  // The review has one row for the first segment, so "999:0" matches none of its keys. An unknown
  // key refuses the call instead of being skipped.
  EXPECT_EQ(apply_ai_correction(app_, events_, "7", {"999:0"}).error(), code("invalid"));
  EXPECT_TRUE(pending_exists("7")) << "a refused apply keeps the file";
  // An empty selection means dismissal: the call succeeds and removes the file, but changes no
  // text and sends no applied event.
  ASSERT_TRUE(apply_ai_correction(app_, events_, "7", {}));
  EXPECT_FALSE(pending_exists("7"));
  EXPECT_TRUE(events_.named("ai-correction-applied").empty());
  // With the file gone, a second dismissal fails while reading it. Just the fixed start of the
  // message is compared, since the rest depends on the system's error text.
  EXPECT_TRUE(apply_ai_correction(app_, events_, "7", {}).error().starts_with(ai_correction_failed("")));

  // Marking a range after the review, or editing a subtitle, makes it stale; nothing changes.
  const auto review = review_from(reply, "8");
  // The new mark is in the second segment while the review's row belongs to the first. Staleness
  // is judged on the whole transcript, marks included, not on the affected segment.
  ASSERT_TRUE(transcript::mark_transcript_text_ranges_deleted(workspace_id(), media(), {{id[1], 0, 1, "a"}}));
  EXPECT_EQ(apply_ai_correction(app_, events_, "8", {review.rows[0].key}).error(), code("stale"));
  // A fresh review takes in the mark added above, so the text change on the next line is the sole
  // difference left to detect.
  const auto again = review_from(reply, "9");
  exec_or_fail(conn(), "UPDATE transcript_segments SET text = 'a😀b d' WHERE id = " + std::to_string(id[1]));
  EXPECT_EQ(apply_ai_correction(app_, events_, "9", {again.rows[0].key}).error(), code("stale"));
  // Both refused calls selected the "酷打" row, so the old text proves that the stale check comes
  // before any write.
  EXPECT_EQ(text_of(conn(), "SELECT text FROM transcript_segments WHERE id = " + std::to_string(id[0])),
            "我们用酷打加速");
  EXPECT_TRUE(pending_exists("8"));
}

TEST_F(CorrectionCommands, AgentSessionsRoundTrip) {
  const auto id = save_two();
  // The manuscript is given with blanks around it, and the exchange document further down must
  // hold it trimmed.
  auto path = prepare_agent_correction(app_, workspace_id(), media(), "  脚本 ");
  ASSERT_TRUE(path) << path.error();
  // A second session for the same media gets its own path, so the two can be finished and
  // cancelled independently; an empty manuscript is accepted.
  auto other = prepare_agent_correction(app_, workspace_id(), media(), "");
  ASSERT_TRUE(other);
  EXPECT_NE(*path, *other);
  EXPECT_TRUE(path->find("/ai-corrections/agent_bridge/") != std::string::npos);

  auto text = read_agent_correction(*path);
  ASSERT_TRUE(text) << text.error();
  auto doc = *json::parse(*text);
  EXPECT_TRUE(doc["ai_result"].is_null());
  EXPECT_EQ(doc["manuscript"], "脚本");
  EXPECT_EQ(doc["schema_version"], 1);
  // Words are left out of the exchange even though this segment has some stored, times are in
  // seconds, and the members are in name order.
  EXPECT_EQ(doc["segments"][0].dump(),
            R"({"end":2.0,"id":)" + std::to_string(id[0]) + R"(,"start":0.0,"text":"我们用酷打加速","words":[]})");
  EXPECT_EQ(read_agent_correction(*path + "/").error(), code("invalid")) << "another spelling is not registered";

  // Works on a copy of the prepared document, so every attempt differs from it in the answer alone
  // and one attempt cannot affect the next.
  const auto answer = [&](nlohmann::json result) {
    auto d = doc;
    d["ai_result"] = std::move(result);
    return d.dump();
  };
  // A null result is how the document was prepared, so importing it unchanged means that no answer
  // has been filled in.
  EXPECT_EQ(import_agent_correction(app_, *path, answer(nullptr)).error(), code("invalid"));
  auto changed = doc;
  // The answer itself is acceptable here; the import is refused because a subtitle text no longer
  // equals the prepared one.
  changed["segments"][0]["text"] = "x";
  changed["ai_result"] = nlohmann::json::parse(R"({"corrections":[]})");
  EXPECT_EQ(import_agent_correction(app_, *path, changed.dump()).error(), code("invalid"));
  auto wrong_session = doc;
  // The session id inside the document must agree with the session the path belongs to. None of
  // these refusals ends the session, as the same path is imported successfully further down.
  wrong_session["session_id"] = "1";
  wrong_session["ai_result"] = nlohmann::json::parse(R"({"corrections":[]})");
  EXPECT_EQ(import_agent_correction(app_, *path, wrong_session.dump()).error(), code("invalid"));
  EXPECT_TRUE(import_agent_correction(app_, *path, answer(R"({"corrections":[]})"))
                  .error()
                  .starts_with(i18n::tr("rust.ai_correction.result_json", {{"detail", ""}})))
      << "a reply given as a JSON string is not read";

  // Whole-number times written as integers compare by value with the prepared 2.0.
  auto by_value = doc;
  by_value["segments"][0]["end"] = 2;
  // The extra braces build an array holding one object, which is the shape a model's reply has
  // too.
  by_value["ai_result"] = {{"corrections", {{{"segment_id", id[0]}, {"wrong", "酷打"}, {"correct", "CUDA"}}}}};
  auto review = import_agent_correction(app_, *path, by_value.dump());
  ASSERT_TRUE(review) << review.error();
  // The session id becomes the review's task id, so the review file and the later apply call are
  // found under it.
  EXPECT_EQ(review->task_id, doc["session_id"]);
  EXPECT_EQ(review->relative_path, "clip.mp4");
  ASSERT_EQ(review->rows.size(), 1u);
  // Row offsets count characters: three come before "酷打".
  EXPECT_EQ(review->rows[0].start, 3u);
  EXPECT_TRUE(pending_exists(review->task_id));
  EXPECT_EQ(import_agent_correction(app_, *path, by_value.dump()).error(), code("invalid")) << "the session ended";

  // Cancelling ends the second session without an answer, after which its path is as unknown as
  // one that was never prepared.
  ASSERT_TRUE(cancel_agent_correction(*other));
  EXPECT_EQ(read_agent_correction(*other).error(), code("invalid"));
  // An imported agent review passes through the same apply command as one made from a model's
  // reply.
  ASSERT_TRUE(apply_ai_correction(app_, events_, review->task_id, {review->rows[0].key}));
  EXPECT_EQ(loaded().segments[0].text, "我们用CUDA加速");
}

TEST_F(CorrectionCommands, PreparingNeedsSubtitles) {
  EXPECT_FALSE(prepare_agent_correction(app_, workspace_id(), media(), "")) << "no transcript";
  // Backslashes in the media path come out as forward slashes, which makes the relative path the
  // same whichever separator was used.
  EXPECT_EQ(correction_relative_path("/w/ws", "/w/ws/sub\\clip.mp4").value(), "sub/clip.mp4");
  // The folder must match up to a separator: "/w/wsx" begins with the letters of "/w/ws" but is
  // another folder, and a trailing slash on the workspace path does not change that.
  EXPECT_EQ(correction_relative_path("/w/ws/", "/w/wsx/clip.mp4").error(), ai_correction_failed("prefix not found"));
}

// A 20,000-character segment whose words no longer spell it is realigned on every load; the
// alignment keeps to memory in proportion to the text.
TEST_F(CorrectionCommands, ALongSegmentLoadsWithinMemoryBounds) {
  std::string text, words_text;
  std::vector<transcript::WordTimestamp> words;
  // 5,000 words of four characters make the 20,000. In every fiftieth word one character differs
  // from the text, 100 places in all, so words and text have equal length but do not match.
  for (int i = 0; i < 5000; ++i) {
    const std::string w = i % 50 == 0 ? "错字" : "文本";
    words.push_back(word(w + "ab", i * 0.1, i * 0.1 + 0.1));
    text += (i % 50 == 0 ? "正字" : "文本") + std::string("ab");
  }
  transcript::Transcript t;
  t.segments = {segment(std::nullopt, 0.0, 500.0, text, words)};
  save_or_fail(t);
  // ru_maxrss is the peak of the whole process and never falls, so the difference counts growth
  // beyond any earlier peak.
  rusage before{};
  getrusage(RUSAGE_SELF, &before);
  const auto record = loaded();
  rusage after{};
  getrusage(RUSAGE_SELF, &after);
  // The bound is 200 MiB. A full table of 20,000 by 20,000 cells would need 400 million bytes even
  // at one byte a cell, so an alignment built that way goes over it.
  EXPECT_LT(after.ru_maxrss - before.ru_maxrss, 200 * 1024) << "kilobytes of peak growth";
  // After realignment the words joined together must spell the segment text again, including the
  // places where they differed.
  std::string joined;
  for (const auto& w : *record.segments[0].words) joined += w.word;
  EXPECT_EQ(joined, text);
  // A word next to a corrected one keeps its own borders; the difference in the first word must
  // not spill into it.
  EXPECT_EQ((*record.segments[0].words)[1].word, "文本ab");
}

}  // namespace
}  // namespace tamrix::ai
