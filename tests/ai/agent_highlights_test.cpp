// Agent highlights on a real workspace: the session file the agent reads, and the answer applied
// to the video's highlight rows only when it belongs to the session and the transcript is unchanged.
#include "ai/agent_highlights.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "agent_session_support.hpp"
#include "ai/agent_session_file.hpp"
#include "i18n/messages.hpp"
#include "support/json_reader.hpp"
#include "testing/job_events.hpp"
#include "testing/saved_workspace.hpp"
#include "transcript/segment_edits.hpp"

namespace tamrix::ai {
namespace {

using transcript::testing::SavedWorkspace;
using transcript::testing::segment;
using workspace::testing::count;
using workspace::testing::exec_or_fail;

// Fixture with four saved segments, their ids, the video's id, and two highlight rows already in
// place. Tests name segments by their index in `ids_`.
class AgentHighlights : public SavedWorkspace {
 protected:
  void SetUp() override {
    SavedWorkspace::SetUp();
    transcript::Transcript t;
    // The first three segments follow each other without a gap, and the last begins 1.5 seconds
    // after the third ends. The second has no speaker. Expected highlight times below are sums
    // over these spans, so changing one changes the expected rows.
    t.segments = {segment("Ann", 0.0, 1.5, "第一句"), segment(std::nullopt, 1.5, 3.0, "第二句话"),
                  segment("Ann", 3.0, 4.5, "第三句"), segment("Bob", 6.0, 7.0, "最后")};
    save_or_fail(t);
    // Ordering by `segment_index` is what makes `ids_[n]` the nth segment of the list above.
    auto st = conn().prepare("SELECT id FROM transcript_segments ORDER BY segment_index");
    while (*st->step()) ids_.push_back(st->column_int64(0));
    // `count` returns the first column of the first row, so it serves here to fetch an id; the
    // workspace holds a single media file.
    video_ = count(conn(), "SELECT id FROM media_files");
    // One row of each kind the replacement must tell apart.
    for (const char* source : {"auto", "manual"})
      exec_or_fail(conn(),
                   "INSERT INTO highlights (video_id, start_time, end_time, score, highlight_type, source) "
                   "VALUES (" +
                       std::to_string(video_) + ", 1, 2, 0.5, 'other', '" + source + "')");
  }
  // The rules have a space on each side, which the session file must not show. A failure is
  // recorded and gives an empty path.
  std::string prepare() {
    auto path = prepare_agent_highlights(workspace_id(), media(), " keep it short ");
    EXPECT_TRUE(path) << (path ? "" : path.error());
    return path.value_or("");
  }
  static nlohmann::json read_json(const std::string& path) { return testing::read_session_file(path); }
  // Starts from the session file, so the answer carries the right session id unless a test changes
  // it. Passing null leaves the slot as unfilled.
  static std::string answer(const std::string& path, const nlohmann::json& result) {
    auto doc = read_json(path);
    doc["highlight_result"] = result;
    return doc.dump();
  }
  // A well-formed candidate spanning the segments at indexes `from` to `to`, both included. Scores
  // are on a scale of 0 to 100, and the title is there to show that it is not used. `at` throws on
  // an index outside the fixture's segments.
  nlohmann::json candidate(std::size_t from, std::size_t to, double overall = 65) const {
    return {
        {"start_segment_id", ids_.at(from)},
        {"end_segment_id", ids_.at(to)},
        {"type", "insight"},
        {"title", "ignored"},
        {"scores", {{"content", 80}, {"emotion", 20}, {"standalone", 50}, {"shareability", 70}, {"overall", overall}}}};
  }
  // One line per highlight row, columns joined by "|", in insertion order. Rows of all sources are
  // returned, so a manual row that was wrongly removed would show up too.
  std::vector<std::string> ai_rows() {
    std::vector<std::string> rows;
    auto st = conn().prepare(
        "SELECT source, start_time, end_time, score, highlight_type, title, content_score, emotion_score, "
        "audio_score, visual_score, context_score, social_score, selected FROM highlights ORDER BY id");
    while (*st->step()) {
      std::string row;
      // The bound 13 must match the number of selected columns. NULL is spelled out so that it
      // differs from an empty text.
      for (int c = 0; c < 13; ++c) row += (c ? "|" : "") + (st->is_null(c) ? std::string("NULL") : st->column_text(c));
      rows.push_back(row);
    }
    return rows;
  }

  // Segment ids in transcript order, filled once by `SetUp`.
  std::vector<std::int64_t> ids_;
  std::int64_t video_ = 0;
  jobs::testing::JobEvents sink_;
};

TEST_F(AgentHighlights, SessionFileCarriesTheVideoAndItsShotUnderstandings) {
  // A shot of the video in the vector database; its understanding lives in the workspace database.
  exec_or_fail(vector(), "INSERT INTO shots (video_id, shot_index, start_pts, end_pts, start_ms, end_ms) VALUES (" +
                             std::to_string(video_) + ", 0, 0, 10, 0, 1000)");
  // The understanding refers to the shot by id across two separate database files, so the id is
  // read back before the second insert.
  const auto shot = count(vector(), "SELECT id FROM shots");
  exec_or_fail(conn(), "INSERT INTO shot_understandings (shot_id, result_json) VALUES (" + std::to_string(shot) +
                           R"(, '{"summary":"a desk"}'))");
  const auto doc = read_json(prepare());
  EXPECT_EQ(doc["custom_highlight_rules"], "keep it short");
  EXPECT_TRUE(doc["highlight_result"].is_null());
  // The dumped tables mix both units: the shot above has `start_ms` in milliseconds, while
  // segments use `start` in seconds. The document states which key means which.
  EXPECT_EQ(doc["time_units"],
            nlohmann::json::parse(
                R"({"end":"seconds","end_ms":"milliseconds","start":"seconds","start_ms":"milliseconds"})"));
  ASSERT_EQ(doc["eligible_segments"].size(), 4u);
  EXPECT_EQ(doc["eligible_segments"][1]["speaker"], "") << "an unnamed speaker is left blank for the agent";
  ASSERT_EQ(doc["video_data"]["shot_understandings"].size(), 1u);
  // The stored JSON is passed on as text and not expanded into an object.
  EXPECT_EQ(doc["video_data"]["shot_understandings"][0]["result_json"], R"({"summary":"a desk"})");
  // Existing highlights of both sources are shown to the agent, including the one its answer will
  // replace.
  EXPECT_EQ(doc["video_data"]["highlights"].size(), 2u);
}

// Follows one answer through merging, scaling and replacement, then shows that a second session
// can empty the result again.
TEST_F(AgentHighlights, AnAppliedAnswerReplacesTheVideosAiRows) {
  const std::string path = prepare();
  // The first two candidates overlap and merge; the last names one segment.
  auto applied = apply_agent_highlights(
      sink_, path, answer(path, nlohmann::json::array({candidate(0, 1), candidate(1, 1, 10), candidate(3, 3, 150)})));
  ASSERT_TRUE(applied) << applied.error();
  EXPECT_EQ(*applied, 2u);
  // Scores are stored divided by 100: 65 becomes 0.65 and 150 ends at 1.0. `standalone` lands in
  // `context_score` and `shareability` in `social_score`; audio and visual stay 0. The title is
  // the text of the covered segments joined by a space, and new rows are selected. The 'auto' row
  // is gone.
  EXPECT_EQ(ai_rows(), (std::vector<std::string>{
                           "manual|1.0|2.0|0.5|other|NULL|0.0|0.0|0.0|0.0|0.0|0.0|0",
                           "llm|0.0|3.0|0.65|insight|第一句 第二句话|0.8|0.2|0.0|0.0|0.5|0.7|1",
                           "llm|6.0|7.0|1.0|insight|最后|0.8|0.2|0.0|0.0|0.5|0.7|1",
                       }));
  const auto results = sink_.named("agent-highlights-result");
  ASSERT_EQ(results.size(), 1u);
  EXPECT_EQ(
      results[0],
      (nlohmann::json{{"count", 2}, {"error", nullptr}, {"mediaFilePath", media()}, {"workspaceId", workspace_id()}}));
  // The session is consumed.
  EXPECT_EQ(apply_agent_highlights(sink_, path, answer(path, nlohmann::json::array())),
            Result<std::uint32_t>(failure(testing::bridge_error("session"))));

  // An empty answer of a new session clears the AI rows and reports 0.
  const std::string next = prepare();
  // An empty array is a valid answer meaning no highlights, unlike null, which is refused.
  EXPECT_EQ(apply_agent_highlights(sink_, next, answer(next, nlohmann::json::array())), Result<std::uint32_t>(0u));
  EXPECT_EQ(count(conn(), "SELECT COUNT(*) FROM highlights WHERE source IN ('auto', 'llm')"), 0);
  EXPECT_EQ(count(conn(), "SELECT COUNT(*) FROM highlights WHERE source = 'manual'"), 1);
  EXPECT_EQ(sink_.named("agent-highlights-result").back()["count"], 0);
}

TEST_F(AgentHighlights, RefusedAnswersChangeNothingAndKeepTheSession) {
  const std::string path = prepare();
  auto foreign = read_json(path);
  // The rest of this document is a valid empty answer, so the id is the sole ground for refusing
  // it.
  foreign["session_id"] = "1-1";
  foreign["highlight_result"] = nlohmann::json::array();
  auto no_id = candidate(0, 0);
  no_id.erase("start_segment_id");
  auto text_score = candidate(0, 0);
  text_score["scores"]["overall"] = "high";
  const std::string invalid = i18n::lookup_message("rust.agent_highlights.invalid_result");
  // Checks run from the outside in: session id first, then the slot, which must be an array, then
  // the candidates. In the last case a valid candidate comes before one with an unknown id, and
  // still nothing is written.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {foreign.dump(), testing::bridge_error("session_id")},
      {"[]", testing::bridge_error("session_id")},
      {answer(path, nullptr), testing::bridge_error("highlight_result")},
      {answer(path, {{"a", 1}}), testing::bridge_error("highlight_result")},
      {answer(path, nlohmann::json::array({candidate(2, 0)})), invalid},  // reversed
      {answer(path,
              nlohmann::json::array({candidate(0, 0), {{"start_segment_id", 999999}, {"end_segment_id", 999999}}})),
       invalid},
  };
  for (const auto& [content, expected] : cases) {
    auto refused = apply_agent_highlights(sink_, path, content);
    ASSERT_FALSE(refused) << content;
    EXPECT_EQ(refused.error(), expected) << content;
  }
  // A missing segment id, a score given as text, and malformed JSON fail while being read, before
  // the candidates can be judged.
  for (const auto& unreadable : {answer(path, nlohmann::json::array({no_id})),
                                 answer(path, nlohmann::json::array({text_score})), std::string("{not json")}) {
    auto refused = apply_agent_highlights(sink_, path, unreadable);
    ASSERT_FALSE(refused);
    // Comparing the first 20 bytes with those of an empty bridge message shows the common wrapper
    // is used. The next check separates this failure from the one for a slot that is no array.
    EXPECT_TRUE(refused.error().starts_with(testing::bridge_error("").substr(0, 20))) << refused.error();
    EXPECT_NE(refused.error(), testing::bridge_error("highlight_result"));
  }
  EXPECT_EQ(apply_agent_highlights(sink_, "/no/such/session.json", answer(path, nlohmann::json::array())),
            Result<std::uint32_t>(failure(testing::bridge_error("session"))));
  // The two rows from `SetUp` are still all there is.
  EXPECT_EQ(count(conn(), "SELECT COUNT(*) FROM highlights"), 2);
  EXPECT_TRUE(sink_.named("agent-highlights-result").empty());
  EXPECT_TRUE(read_agent_highlights(path)) << "a refused answer leaves the session registered";
}

// Goes through the ways a session loses its validity: replacement by a newer one, an answer from
// another session, and a changed transcript.
TEST_F(AgentHighlights, ChangedTranscriptsAndReplacedSessionsAreRefused) {
  const std::string older = prepare();
  // Preparing again for the same video unregisters the first path.
  const std::string path = prepare();
  EXPECT_EQ(apply_agent_highlights(sink_, older, answer(older, nlohmann::json::array())),
            Result<std::uint32_t>(failure(testing::bridge_error("session"))));
  // The path alone is not enough: it finds the newer session, but the id inside the document must
  // match as well.
  EXPECT_EQ(apply_agent_highlights(sink_, path, answer(older, nlohmann::json::array())),
            Result<std::uint32_t>(failure(testing::bridge_error("session_id"))));

  // Deleting text of an offered segment makes the session stale.
  ASSERT_TRUE(transcript::mark_transcript_text_ranges_deleted(workspace_id(), media(),
                                                              {{static_cast<std::int32_t>(ids_[1]), 0, 1, "第"}}));
  // The candidate names segment 0, which is unchanged; the edit to segment 1 is enough to refuse
  // the answer.
  EXPECT_EQ(apply_agent_highlights(sink_, path, answer(path, nlohmann::json::array({candidate(0, 0)}))),
            Result<std::uint32_t>(failure(i18n::lookup_message("rust.agent_bridge.stale"))));
  EXPECT_EQ(count(conn(), "SELECT COUNT(*) FROM highlights"), 2);

  // A session prepared after the deletion leaves segment 2 out; naming it is an invalid answer,
  // while a candidate around it is cut at its span.
  const std::string fresh = prepare();
  // Losing one character is enough for the whole segment to be left out of the new session.
  EXPECT_EQ(apply_agent_highlights(sink_, fresh, answer(fresh, nlohmann::json::array({candidate(1, 1)}))),
            Result<std::uint32_t>(failure(i18n::lookup_message("rust.agent_highlights.invalid_result"))));
  // Segments 0 to 2 span 0.0 to 4.5. Cutting out 1.5 to 3.0 leaves 0.0 to 1.5 and 3.0 to 4.5, so
  // one candidate yields two rows.
  auto applied = apply_agent_highlights(sink_, fresh, answer(fresh, nlohmann::json::array({candidate(0, 2)})));
  ASSERT_TRUE(applied) << applied.error();
  EXPECT_EQ(*applied, 2u);
  EXPECT_EQ(count(conn(), "SELECT COUNT(*) FROM highlights WHERE source = 'llm' AND start_time = 3.0"), 1);
}

}  // namespace
}  // namespace tamrix::ai
