// The highlight-detection executor on a real queue, a real workspace (transcript, voice activity
// with emotions, sound events, earlier highlight rows) and loopback peers for the supplier and the
// maker's service: what the model is shown, the rows that replace the AI rows, chunks, progress,
// accounting and failures.
#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <set>

#include "i18n/messages.hpp"
#include "jobs/ai_highlight_executor.hpp"
#include "support/json_reader.hpp"
#include "testing/ai_executor_fixture.hpp"
#include "transcript/segment_edits.hpp"

namespace tamrix::jobs {
namespace {

using tamrix::testing::chat_reply;
using tamrix::testing::RecordedRequest;
using tamrix::testing::ScriptedReply;
using transcript::testing::segment;
using workspace::testing::count;
using workspace::testing::exec_or_fail;

// The user message of a chat request: the payload the model is shown.
nlohmann::json shown_payload(const RecordedRequest& req) {
  const auto body = *json::parse(req.body);
  for (const auto& message : body.at("messages")) {
    // Other roles, such as a system prompt, are passed over; the payload is looked for in user
    // messages alone.
    if (message.at("role") != "user") continue;
    // The client puts its JSON instruction in front of the payload.
    const std::string text = message.at("content").back().at("text");
    // The marker includes the opening brace, so it relies on custom_highlight_rules being the
    // first key of the payload. When it is absent, find gives npos and min turns that into the
    // text's length: substr then yields an empty view instead of throwing, parsing fails and the
    // loop moves on.
    auto payload =
        json::parse(std::string_view(text).substr(std::min(text.find("{\"custom_highlight_rules\""), text.size())));
    if (payload) return *payload;
  }
  // ADD_FAILURE is used because a fatal assertion cannot return from a function that has a result.
  // The failure is recorded and the caller still gets an object.
  ADD_FAILURE() << "no user message in " << req.body;
  return nlohmann::json::object();
}

// The highlights travel as a JSON string inside the chat reply's content. The default token counts
// of 10 and 5 are what the first test finds again as a total of 15.
std::string highlights_reply(const nlohmann::json& highlights, std::int64_t in = 10, std::int64_t out = 5) {
  return chat_reply(nlohmann::json{{"highlights", highlights}}.dump(), in, out);
}

// Scores are given on a scale of 0 to 100 and stored as fractions, so an overall of 85 becomes
// 0.85. Some change their name on the way: standalone 20 is stored as context_score 0.2 and
// shareability 60 as social_score 0.6.
nlohmann::json candidate(std::int64_t from, std::int64_t to, double overall) {
  return {{"start_segment_id", from},
          {"end_segment_id", to},
          {"type", "funny"},
          {"scores",
           {{"content", 40},
            {"emotion", 90},
            {"audio", 30},
            {"standalone", 20},
            {"shareability", 60},
            {"overall", overall}}}};
}

// Tests save lines first, script the supplier next and run the task last. The supplier's responder
// runs while the task does, so whatever it captures must be ready before run_task.
class AiHighlightExecutor : public testing::AiExecutorFixture {
 protected:
  void SetUp() override {
    set_up_executor("ai_highlight_detection", "ai_highlight_detection", "qwen-plus", &execute_ai_highlight_detection);
    // The service is expected to be called with this stored token, which the first test checks as
    // "Bearer tok".
    ASSERT_TRUE(store_user_auth_token(app_, "tok"));
    serve_accounting(9);
  }
  // The path is a parameter so that a test can name a file the workspace has no media row for.
  tasks::TaskExecution run_task(const std::string& media_path) {
    return AiExecutorFixture::run_task({{"workspaceId", workspace_id()},
                                        {"mediaFilePath", media_path},
                                        {"authToken", ""},
                                        {"customHighlightRules", "only jokes"}});
  }
  tasks::TaskExecution run_task() { return run_task(media()); }

  // `n` one-second segments "line i", saved through the real save path; their ids in order.
  std::vector<std::int64_t> save_lines(std::size_t n) {
    transcript::Transcript t;
    // Line i spans second i to i + 1. Even lines have no speaker, which the payload shows as
    // "UNKNOWN", and odd lines belong to Ann.
    for (std::size_t i = 0; i < n; ++i)
      t.segments.push_back(segment(i % 2 ? std::optional<std::string>("Ann") : std::nullopt, double(i), i + 1.0,
                                   "line " + std::to_string(i)));
    save_or_fail(t);
    std::vector<std::int64_t> ids;
    auto st = conn().prepare("SELECT id FROM transcript_segments ORDER BY segment_index");
    while (*st->step()) ids.push_back(st->column_int64(0));
    // The media row is looked up after the save, and the query expects a single row in the table.
    video_ = count(conn(), "SELECT id FROM media_files");
    return ids;
  }
  // The condition is pasted into the SQL as it stands, so callers pass fixed text.
  std::int64_t rows(const std::string& where) {
    return count(conn(), "SELECT COUNT(*) FROM highlights WHERE " + where);
  }

  // The id of the media row that hand-inserted rows refer to. It stays zero until save_lines has
  // run.
  std::int64_t video_ = 0;
};

TEST_F(AiHighlightExecutor, TheModelSeesEmotionsAndSoundEventsAndItsHighlightsReplaceTheAiRows) {
  const auto ids = save_lines(4);
  // Segment 2 holds deleted text: it is not shown and its span is excluded.
  ASSERT_TRUE(transcript::mark_transcript_text_ranges_deleted(workspace_id(), media(),
                                                    {{static_cast<std::int32_t>(ids[2]), 0, 4, "line"}}));
  const auto v = std::to_string(video_);
  // Segment 0 spans 0 to 1: the happy range covers 0.9 s of it and the angry one 0.5 s, and happy
  // is expected. Its emotion_confidence is NULL, so the range's own confidence of 0.7 is shown as
  // the score. Segment 1 spans 1 to 2: the third range covers 0.6 s of it but has no emotion, so
  // the angry range with 0.5 s counts, and its emotion_confidence of 0.6 is shown, not the 0.9.
  exec_or_fail(conn(),
               "INSERT INTO vads (video_id, segment_index, start_time, end_time, confidence, emotion, "
               "emotion_confidence) VALUES (" +
                   v + ", 0, 0.0, 0.9, 0.7, 'happy', NULL), (" + v + ", 1, 0.5, 1.5, 0.9, 'angry', 0.6), (" + v +
                   ", 2, 1.2, 1.8, 0.9, NULL, NULL)");
  // The laughter lies wholly inside segment 1, so segment 0 must be shown with an empty event
  // list.
  exec_or_fail(conn(),
               "INSERT INTO soundevents (video_id, start_time, end_time, event_id, event_index, label, "
               "confidence) VALUES (" +
                   v + ", 1.2, 1.6, '/m/01j3sz', 16, 'Laughter', 0.8)");
  // One earlier row for each source, alike in everything else, so that the source alone decides
  // which rows are replaced.
  for (const char* source : {"auto", "llm", "manual"})
    exec_or_fail(conn(),
                 "INSERT INTO highlights (video_id, start_time, end_time, score, highlight_type, source) "
                 "VALUES (" +
                     v + ", 1, 2, 0.5, 'other', '" + source + "')");
  // The second candidate has an overall score of just 30 and is still expected to be stored.
  // Neither candidate touches segment 2, which holds the deleted text.
  llm_.fallback(
      {200, highlights_reply(nlohmann::json::array({candidate(ids[0], ids[1], 85), candidate(ids[3], ids[3], 30)}))});

  const auto row = run_task();
  ASSERT_EQ(row.status, tasks::TaskStatus::Completed) << row.error_message.value_or("");

  const auto requests = llm_.requests();
  // Four lines fit into one chunk of fifty, hence one request.
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].header("Authorization"), "Bearer sk-ali");
  const auto body = *json::parse(requests[0].body);
  EXPECT_EQ(body["model"], "qwen-plus");
  // A missing field reads as null here, so both leaving "thinking" out and sending false pass.
  EXPECT_NE(body.value("thinking", nlohmann::json()), true) << "thinking is only for the relay's omni model";
  const auto payload = shown_payload(requests[0]);
  EXPECT_EQ(payload["custom_highlight_rules"], "only jokes");
  EXPECT_EQ(payload["selection_mode"], "high_recall_candidates");
  // Three of the four lines are shown. The last one moves up to place 2, and its id proves that
  // the line with the deletion was left out and not merely emptied.
  ASSERT_EQ(payload["segments"].size(), 3u);
  EXPECT_EQ(payload["segments"][0],
            nlohmann::json::parse(R"({"audio_events":[],"emotion":{"label":"happy","score":0.7},)"
                                  R"("end":1.0,"id":)" +
                                  std::to_string(ids[0]) + R"(,"speaker":"UNKNOWN","start":0.0,"text":"line 0"})"));
  EXPECT_EQ(payload["segments"][1]["emotion"], nlohmann::json::parse(R"({"label":"angry","score":0.6})"));
  EXPECT_EQ(payload["segments"][1]["audio_events"], nlohmann::json::parse(R"([{"label":"Laughter","score":0.8}])"));
  EXPECT_EQ(payload["segments"][2]["id"], ids[3]);

  // The "auto" and "llm" rows gave way to the two new ones; the manual row stayed.
  EXPECT_EQ(rows("source = 'manual'"), 1);
  EXPECT_EQ(rows("source = 'auto'"), 0);
  EXPECT_EQ(rows("source = 'llm'"), 2);
  // The candidate names segments 0 and 1, so the row runs from the start of the first to the end
  // of the second, and its title joins their two texts. The visual, novelty and reaction scores
  // have no counterpart in the reply and are stored as 0.
  EXPECT_EQ(rows("source = 'llm' AND start_time = 0.0 AND end_time = 2.0 AND score = 0.85 AND highlight_type = 'funny' "
                 "AND content_score = 0.4 AND emotion_score = 0.9 AND audio_score = 0.3 AND context_score = 0.2 "
                 "AND social_score = 0.6 AND visual_score = 0 AND novelty_score = 0 AND reaction_score = 0 "
                 "AND selected = 1 AND title = 'line 0 line 1'"),
            1);

  const auto result = *json::parse(*row.result_json);
  EXPECT_EQ(result["workspaceId"], workspace_id());
  EXPECT_EQ(result["mediaFilePath"], media());
  ASSERT_EQ(result["highlights"].size(), 2u);
  EXPECT_EQ(result["highlights"][0]["start_segment_id"], ids[0]);
  EXPECT_EQ(result["tokens"], 15);
  EXPECT_EQ(result["inputTokens"], 10);
  EXPECT_EQ(result["outputTokens"], 5);
  EXPECT_EQ(events_.named("task-execution-completed").at(0)["taskType"], "ai_highlight_detection");

  // The run was announced with the stored login token and closed with the highlights.
  const auto service = server_.requests();
  ASSERT_EQ(service.size(), 2u);
  EXPECT_EQ(service[0].path, "/api/task/start_v2");
  EXPECT_EQ(service[0].header("Authorization"), "Bearer tok");
  const auto start = *json::parse(service[0].body);
  EXPECT_EQ(start["type"], "identify_highlights");
  EXPECT_EQ(start["model_name"], "qwen-plus");
  const auto end = *json::parse(service[1].body);
  // The closing call repeats the outcome of the run: its status, the number of model calls and
  // both highlights.
  EXPECT_EQ(end["status"], "completed");
  EXPECT_EQ(end["call_nums"], 1);
  EXPECT_EQ(end["segments"][0]["highlights"].size(), 2u);
}

TEST_F(AiHighlightExecutor, ChunksOfFiftyRunThreeAtATimeAndReportProgress) {
  const auto ids = save_lines(160);  // chunks of 50, 50, 50 and 10
  // The server answers overlapping requests, so the counters shared by those calls are guarded by
  // one mutex.
  std::mutex mutex;
  std::condition_variable changed;
  int arrived = 0, in_flight = 0, peak = 0;
  llm_.responder([&](const RecordedRequest& req) {
    const auto segments = shown_payload(req)["segments"];
    std::unique_lock lock(mutex);
    ++arrived;
    // The peak is taken before waiting, while the request still counts as in flight. The wait
    // needs a total of three arrivals, so the fourth request passes straight through instead of
    // waiting for companions that never come.
    peak = std::max(peak, ++in_flight);
    changed.notify_all();
    // The first three wait until all three are in flight: a bound of one or two would stall here.
    changed.wait_for(lock, std::chrono::seconds(20), [&] { return arrived >= 3; });
    // The count drops before the reply is returned. A request that starts because this one has
    // ended therefore cannot be counted as overlapping it, which would push the peak to 4.
    --in_flight;
    // Each chunk answers with its last segment, so a later chunk's highlight starts later; the
    // first chunk's answer also names a segment it was not shown, which is dropped.
    const auto last = segments.back()["id"].get<std::int64_t>();
    auto answer = nlohmann::json::array({candidate(last, last, 50)});
    if (segments.size() == 10) answer.push_back(candidate(ids[0], ids[0], 50));
    return ScriptedReply{200, highlights_reply(answer, 100, 1)};
  });
  std::vector<double> progress;
  std::mutex progress_mutex;
  // The callback may be called from other threads than the test's, so the list has its own lock.
  // It is set before the task starts, or the first steps would be missed.
  events_.on_update = [&](const nlohmann::json& p) {
    std::lock_guard lock(progress_mutex);
    progress.push_back(p["progress"].get<double>());
  };

  const auto row = run_task();
  ASSERT_EQ(row.status, tasks::TaskStatus::Completed) << row.error_message.value_or("");
  const auto requests = llm_.requests();
  ASSERT_EQ(requests.size(), 4u);
  std::multiset<std::size_t> sizes;
  // Chunks run at the same time and can arrive in any order, so their sizes are compared as a
  // multiset.
  for (const auto& r : requests) sizes.insert(shown_payload(r)["segments"].size());
  EXPECT_EQ(sizes, (std::multiset<std::size_t>{10, 50, 50, 50}));
  // Exactly three checks both sides: fewer means the chunks were not run together, more means the
  // bound was not kept.
  EXPECT_EQ(peak, 3);
  EXPECT_EQ(progress, (std::vector<double>{0.25, 0.5, 0.75, 1.0}));

  const auto result = *json::parse(*row.result_json);
  ASSERT_EQ(result["highlights"].size(), 4u);
  for (std::size_t i = 0; i + 1 < 4; ++i)
    EXPECT_LT(result["highlights"][i]["start"].get<double>(), result["highlights"][i + 1]["start"].get<double>());
  // Each of the four replies reports 100 input and 1 output tokens: 4 times 101 is 404.
  EXPECT_EQ(result["tokens"], 404);
  EXPECT_EQ((*json::parse(server_.requests().back().body))["call_nums"], 4);
  EXPECT_EQ(rows("source = 'llm'"), 4);
}

TEST_F(AiHighlightExecutor, FailuresLeaveThePreviousRowsInPlace) {
  // A media file with a transcript but no media row: refused before the transcript is read.
  auto row = run_task((folder() / "unknown.mp4").string());
  EXPECT_EQ(row.status, tasks::TaskStatus::Failed);
  // The expected text is taken from the message catalogue, so the test pins which message is
  // chosen and not its wording.
  EXPECT_EQ(row.error_message, i18n::lookup_message("rust.video_shots.error.media_not_indexed"));

  // Sixty lines make one chunk of 50 and one of 10, and the reply below tells them apart by that
  // size.
  const auto ids = save_lines(60);
  exec_or_fail(conn(),
               "INSERT INTO highlights (video_id, start_time, end_time, score, highlight_type, source) VALUES (" +
                   std::to_string(video_) + ", 1, 2, 0.5, 'other', 'llm')");
  // The second chunk's reply is unreadable while the first one's is fine.
  llm_.responder([&](const RecordedRequest& req) {
    if (shown_payload(req)["segments"].size() == 10) return ScriptedReply{200, chat_reply("no json here")};
    return ScriptedReply{200, highlights_reply(nlohmann::json::array({candidate(ids[0], ids[1], 50)}))};
  });
  row = run_task();
  EXPECT_EQ(row.status, tasks::TaskStatus::Failed);
  const std::string error = row.error_message.value_or("");
  // The wording is left open here; what matters is that the row and the event carry the same text.
  EXPECT_FALSE(error.empty());
  ASSERT_EQ(events_.named("task-execution-failed").size(), 1u);
  EXPECT_EQ(events_.named("task-execution-failed")[0]["errorMessage"], error);
  EXPECT_EQ((*json::parse(server_.requests().back().body))["status"], "failed");
  EXPECT_EQ(rows("source = 'llm' AND start_time = 1.0"), 1);

  // Every segment holds deleted text: nothing to show the model, no request made.
  const auto before = llm_.requests().size();
  std::vector<transcript::TranscriptTextRangeInput> all;
  // One deleted character at 0..1 is enough to keep a whole segment from the model, so this
  // empties the payload without deleting all the text.
  for (auto id : ids) all.push_back({static_cast<std::int32_t>(id), 0, 1, "l"});
  ASSERT_TRUE(transcript::mark_transcript_text_ranges_deleted(workspace_id(), media(), all));
  row = run_task();
  EXPECT_EQ(row.status, tasks::TaskStatus::Failed);
  EXPECT_EQ(row.error_message, i18n::lookup_message("rust.ai_highlights.error.transcript_required"));
  // The count is compared with the one taken before the run, because the recorded requests include
  // those of the earlier run.
  EXPECT_EQ(llm_.requests().size(), before);
  EXPECT_EQ(events_.named("task-execution-failed").size(), 1u) << "failures before the analysis emit nothing";
}

TEST_F(AiHighlightExecutor, AFolderMovedDuringTheAnalysisFailsTheTaskAndIsNotRecreated) {
  const auto ids = save_lines(2);
  // The new name is a sibling of the folder, so the move is a plain rename within one parent
  // directory.
  const auto moved = folder().parent_path() / (folder().filename().string() + "-moved");
  llm_.responder([&](const RecordedRequest&) {
    // Renaming inside the reply places the move after the transcript was read and before the
    // highlights are stored.
    std::filesystem::rename(folder(), moved);
    return ScriptedReply{200, highlights_reply(nlohmann::json::array({candidate(ids[0], ids[1], 80)}))};
  });
  const auto row = run_task();
  EXPECT_EQ(row.status, tasks::TaskStatus::Failed);
  EXPECT_NE(row.error_message.value_or("").find("Failed to resolve workspace directory"), std::string::npos)
      << row.error_message.value_or("");
  // Opening a database can create what is missing, so the old path must still be absent. This has
  // to be checked before the folder is moved back.
  EXPECT_FALSE(std::filesystem::exists(folder())) << "the moved folder came back around a new database";
  // The folder returns to its place before the rows are counted, so that the workspace is whole
  // again for the query and for the fixture.
  std::filesystem::rename(moved, folder());
  EXPECT_EQ(rows("source = 'llm'"), 0);
}

}  // namespace
}  // namespace tamrix::jobs
