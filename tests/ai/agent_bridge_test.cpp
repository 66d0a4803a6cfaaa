/*
 * Drives agent sessions from start to end on a real saved workspace: preparing one writes a JSON
 * file and registers its path, and applying an edited copy of that file turns the agent's ranges
 * into deletion marks. The fixture saves three segments, `prepare` yields the path, and `answer`
 * re-reads the file and fills its result slot, so the session id travels back unchanged. An
 * accepted answer consumes the session while a refused one leaves it registered, which is why the
 * tests apply their bad answers first. The sink records the completion event that goes with an
 * accepted answer.
 */
#include "ai/agent_bridge.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "agent_session_support.hpp"
#include "ai/agent_session_file.hpp"
#include "ai/duplicate_commands.hpp"
#include "db/database_files.hpp"
#include "i18n/messages.hpp"
#include "support/json_reader.hpp"
#include "testing/recording_sink.hpp"
#include "testing/saved_workspace.hpp"
#include "transcript/segment_edits.hpp"

namespace tamrix::ai {
namespace {

using transcript::testing::SavedWorkspace;
using transcript::testing::segment;

using tamrix::testing::RecordingSink;

// Each test starts from the same three segments, one per edge case: text with a wide character, a
// segment without a speaker, and a segment of no duration.
class AgentBridge : public SavedWorkspace {
 protected:
  void SetUp() override {
    SavedWorkspace::SetUp();
    // A character outside the BMP in the first segment's text.
    transcript::Transcript t;
    // The first text starts with a space, which counts in neither the offered text nor the stored
    // offsets. The third segment starts and ends at 3.0, so it is stored but not offered to the
    // agent.
    t.segments = {segment("Ann", 0.0, 1.5, " 😀我觉得我觉得好"), segment(std::nullopt, 1.5, 3.0, "第二句话"),
                  segment("Bob", 3.0, 3.0, "zero length")};
    save_or_fail(t);
  }
  // Ids in transcript order, so index 0 is Ann's segment and index 1 the one without a speaker.
  // Tests look ids up here instead of assuming what the database assigned.
  std::vector<std::int32_t> segment_ids() {
    std::vector<std::int32_t> ids;
    auto st = conn().prepare("SELECT id FROM transcript_segments ORDER BY segment_index");
    while (*st->step()) ids.push_back(static_cast<std::int32_t>(st->column_int64(0)));
    return ids;
  }
  // The default rules carry spaces on both sides so that trimming shows in the session file. A
  // failed preparation is recorded as a test failure and gives an empty path, so the test runs on.
  std::string prepare(AgentSessionKind kind, const std::string& rules = "  keep the last take  ") {
    auto path = prepare_agent_session(workspace_id(), media(), rules, kind);
    EXPECT_TRUE(path) << (path ? "" : path.error());
    return path.value_or("");
  }
  static nlohmann::json read_json(const std::string& path) { return testing::read_session_file(path); }
  // Takes the session file as it is on disk and changes the result slot alone; passing null gives
  // an answer the agent has not filled in. If the file can't be parsed, the document starts as
  // null and becomes an object with just this slot.
  std::string answer(const std::string& path, const nlohmann::json& ranges) {
    auto doc = read_json(path);
    doc["duplicate_result"] = ranges;
    return doc.dump();
  }
  RecordingSink sink;
};

TEST_F(AgentBridge, DuplicateSessionFileOffersTheEligibleSegments) {
  const std::string path = prepare(AgentSessionKind::Duplicates);
  EXPECT_TRUE(path.find("/.tamrix/agent_bridge/") != std::string::npos) << path;
  const auto doc = read_json(path);
  EXPECT_EQ(doc["schema_version"], 1);
  EXPECT_EQ(doc["manuscript"], "keep the last take");
  EXPECT_TRUE(doc["duplicate_result"].is_null());
  EXPECT_FALSE(doc.contains("highlight_result"));
  EXPECT_EQ(doc["media_file_path"], media());
  // The session id inside the document and the file's name are the same text, so either one leads
  // to the other.
  EXPECT_EQ(doc["session_id"].get<std::string>() + ".json", std::filesystem::path(path).filename().string());
  ASSERT_EQ(doc["eligible_segments"].size(), 2u) << "the zero-length segment is left out";
  // Compared as parsed JSON: key order is irrelevant, but an additional or missing key fails. The
  // offered text has lost its leading space.
  EXPECT_EQ(
      doc["eligible_segments"][0],
      nlohmann::json::parse(R"({"audio_events":[],"emotion":null,"end":1.5,"id":)" + std::to_string(segment_ids()[0]) +
                            R"(,"speaker":"Ann","start":0.0,"text":"😀我觉得我觉得好"})"));
  // The full table dump still holds all three segments, including the one that is not eligible.
  EXPECT_EQ(doc["video_data"]["transcript_segments"].size(), 3u);
  EXPECT_EQ(doc["video_data"]["media_files"].size(), 1u);
  for (const auto& speaker : doc["video_data"]["speakers"]) EXPECT_FALSE(speaker.contains("voice_profile_json"));
  // Reading serves a duplicates session too, despite its name, and returns the document indented
  // by two spaces.
  EXPECT_EQ(read_agent_highlights(path), Result<std::string>(read_json(path).dump(2)));

  // A second preparation of the same video and kind replaces the first in the registry.
  const std::string second = prepare(AgentSessionKind::Duplicates);
  EXPECT_NE(second, path);
  EXPECT_EQ(read_agent_highlights(path), Result<std::string>(failure(testing::bridge_error("session"))));
  EXPECT_TRUE(read_agent_highlights(second));
  // Highlight sessions live beside it; neither kind's apply takes the other's path.
  const std::string highlights = prepare(AgentSessionKind::Highlights, " ");
  // Rules made of blanks alone trim to an empty string and are not an error.
  EXPECT_EQ(read_json(highlights)["custom_highlight_rules"], "");
  EXPECT_TRUE(read_agent_highlights(second));
  // The path is registered, but under the other kind, and the refusal is the same as for a path
  // that was never registered.
  EXPECT_EQ(apply_agent_duplicates(sink, highlights, answer(highlights, nlohmann::json::array())),
            Result<std::uint32_t>(failure(testing::bridge_error("session"))));
  EXPECT_TRUE(cancel_agent_highlights(highlights));
  // Cancelling is not an error when nothing is registered under the path, so callers need not
  // check first.
  EXPECT_TRUE(cancel_agent_highlights("/no/such/session.json"));
  EXPECT_FALSE(read_agent_highlights(highlights));
}

// The agent counts characters while the marks count UTF-16 units. The emoji is one character but
// two units, so characters 1..4 become units 2..5; the end is exclusive in both.
TEST_F(AgentBridge, AppliedRangesBecomeMarksInUtf16UnitsOfTheStoredText) {
  const std::string path = prepare(AgentSessionKind::Duplicates);
  const auto first = segment_ids()[0];
  // Characters of the offered text "😀我觉得我觉得好": the first take is characters 1..4.
  auto applied = apply_agent_duplicates(
      sink, path, answer(path, {{{"segment_id", first}, {"start_offset", 1}, {"end_offset", 4}, {"text", "我觉得"}}}));
  ASSERT_TRUE(applied) << applied.error();
  EXPECT_EQ(*applied, 1u);
  auto row = conn().prepare("SELECT start_offset, end_offset, text, removal_type FROM transcript_deleted_text_ranges");
  ASSERT_TRUE(*row->step());
  EXPECT_EQ(row->column_int64(0), 2);  // the surrogate pair comes before it
  EXPECT_EQ(row->column_int64(1), 5);
  EXPECT_EQ(row->column_text(2), "我觉得");
  EXPECT_EQ(row->column_text(3), "manual");
  ASSERT_EQ(sink.events().size(), 1u);
  EXPECT_EQ(sink.events()[0].event, "ai-duplicate-detection-completed");
  // This comparison is on raw text, so key order and spacing matter. The media path is pasted in
  // unescaped and must therefore contain nothing that JSON would escape. The event reports the
  // converted offsets 2 and 5, not the agent's 1 and 4.
  EXPECT_EQ(sink.events()[0].text, R"({"workspaceId":)" + std::to_string(workspace_id()) + R"(,"mediaFilePath":")" +
                                       media() + R"(","ranges":[{"segmentId":)" + std::to_string(first) +
                                       R"(,"startOffset":2,"endOffset":5,"text":"我觉得"}]})");
  // The session is consumed.
  EXPECT_EQ(apply_agent_duplicates(sink, path, answer(path, nlohmann::json::array())),
            Result<std::uint32_t>(failure(testing::bridge_error("session"))));
}

// Applies one bad answer after another to a single session. This works because a refusal neither
// consumes the session nor writes marks; the checks at the end depend on both.
TEST_F(AgentBridge, RefusedAnswersLeaveTheSessionAndTheTranscriptAlone) {
  const std::string path = prepare(AgentSessionKind::Duplicates);
  const auto first = segment_ids()[0];
  auto range = [&](std::int64_t id, std::uint64_t s, std::uint64_t e, std::string text) {
    return nlohmann::json{{"segment_id", id}, {"start_offset", s}, {"end_offset", e}, {"text", std::move(text)}};
  };
  auto wrong_id = read_json(path);
  // A number where the id text belongs is refused as a wrong session id, as is a document that is
  // not an object.
  wrong_id["session_id"] = 7;
  auto missing_slot = read_json(path);
  missing_slot.erase("duplicate_result");
  // The offset cases are text shorter than its range (two characters for 1..4), an empty range
  // (2..2), and an end of 99 in a text of 8 characters. In the last case the first range is valid,
  // yet nothing of it is stored: one bad range refuses the whole answer.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {wrong_id.dump(), testing::bridge_error("session_id")},
      {"[1]", testing::bridge_error("session_id")},
      {answer(path, nlohmann::json::array({range(999999, 0, 1, "x")})), testing::bridge_error("segment_id")},
      {answer(path, nlohmann::json::array({range(first, 1, 4, "我觉")})), testing::bridge_error("offset/text")},
      {answer(path, nlohmann::json::array({range(first, 2, 2, "")})), testing::bridge_error("offset/text")},
      {answer(path, {range(first, 0, 1, "😀"), range(first, 7, 99, "x")}), testing::bridge_error("offset/text")},
  };
  for (const auto& [content, expected] : cases) {
    auto refused = apply_agent_duplicates(sink, path, content);
    ASSERT_FALSE(refused) << content;
    EXPECT_EQ(refused.error(), expected) << content;
  }
  // An unfilled slot, a missing slot and malformed JSON are held to the common prefix of the
  // message, not to its details.
  for (const auto& bad : {answer(path, nullptr), missing_slot.dump(), std::string("{not json")}) {
    auto refused = apply_agent_duplicates(sink, path, bad);
    ASSERT_FALSE(refused);
    EXPECT_TRUE(refused.error().starts_with("AI Agent result processing failed: ")) << refused.error();
  }
  EXPECT_EQ(workspace::testing::count(conn(), "SELECT COUNT(*) FROM transcript_deleted_text_ranges"), 0);
  EXPECT_TRUE(sink.events().empty());
  // Still registered: an empty answer now succeeds and consumes it.
  EXPECT_EQ(apply_agent_duplicates(sink, path, answer(path, nlohmann::json::array())), Result<std::uint32_t>(0u));
  ASSERT_EQ(sink.events().size(), 1u);
  EXPECT_TRUE(sink.events()[0].text.ends_with(R"("ranges":[]})"));
}

// The answer is empty and would change nothing, yet it is refused: staleness is judged on the
// offered transcript, not on the segments the answer names. The session stays readable afterwards.
TEST_F(AgentBridge, DeletingOfferedTextMakesTheSessionStale) {
  const std::string path = prepare(AgentSessionKind::Duplicates);
  const auto second = segment_ids()[1];
  ASSERT_TRUE(transcript::mark_transcript_text_ranges_deleted(workspace_id(), media(), {{second, 0, 1, "第"}}));
  EXPECT_EQ(apply_agent_duplicates(sink, path, answer(path, nlohmann::json::array())),
            Result<std::uint32_t>(failure(i18n::lookup_message("rust.agent_bridge.stale"))));
  EXPECT_TRUE(read_agent_highlights(path));
}

// Three distinct refusals: a file that does not exist, a file that exists outside the workspace
// folder, and a file inside it that the database does not know.
TEST_F(AgentBridge, PreparationFailures) {
  EXPECT_EQ(prepare_agent_session(workspace_id(), (folder() / "other.mp4").string(), "", AgentSessionKind::Duplicates),
            Result<std::string>(failure(testing::bridge_error("No such file or directory"))));
  // The temporary stream closes at the end of the statement, so the file is on disk before the
  // next call looks for it.
  std::ofstream((folder().parent_path() / "outside.mp4").string()) << "x";
  EXPECT_EQ(prepare_agent_session(workspace_id(), (folder().parent_path() / "outside.mp4").string(), "",
                                  AgentSessionKind::Duplicates),
            Result<std::string>(failure(testing::bridge_error("workspace"))));
  std::ofstream((folder() / "new.mp4").string()) << "x";
  EXPECT_EQ(prepare_agent_session(workspace_id(), (folder() / "new.mp4").string(), "", AgentSessionKind::Duplicates),
            Result<std::string>(failure(i18n::lookup_message("rust.video_shots.error.media_not_indexed"))));
}

TEST_F(AgentBridge, AWorkspaceWithoutAVectorDatabaseHasEmptyVectorTables) {
  std::filesystem::remove(db::vector_database_path(folder()));
  const auto data = read_json(prepare(AgentSessionKind::Highlights))["video_data"];
  // A table missing from the document would read as null here, which differs from the empty array
  // the test requires.
  for (const char* table :
       {"shots", "keyframes", "face_occurrences", "face_clusters", "media_search_documents", "shot_understandings"})
    EXPECT_EQ(data.value(table, nlohmann::json()), nlohmann::json::array()) << table;
  EXPECT_EQ(data["transcript_segments"].size(), 3u);
}

// The table name is passed bare and quoted by the function, whereas the condition is SQL in which
// the caller has already quoted the column. The `x_embedding` column is left out of the returned
// row.
TEST_F(AgentBridge, TableRowsAreQuotedAndMissingTablesAreEmpty) {
  auto missing = load_table_rows_json(conn(), "no_such_table", "id = ?", 1);
  ASSERT_TRUE(missing) << missing.error();
  EXPECT_EQ(*missing, nlohmann::json::array());
  workspace::testing::exec_or_fail(conn(), R"(CREATE TABLE "odd""name" ("it's" INTEGER, "x_embedding" TEXT))");
  workspace::testing::exec_or_fail(conn(), R"(INSERT INTO "odd""name" VALUES (5, 'secret'))");
  auto rows = load_table_rows_json(conn(), "odd\"name", "\"it's\" = ?", 5);
  ASSERT_TRUE(rows) << rows.error();
  EXPECT_EQ(*rows, nlohmann::json::parse(R"([{"it's":5}])"));
}

}  // namespace
}  // namespace tamrix::ai
