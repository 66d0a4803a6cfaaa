// The remote transcription executor on a real queue against a fake service on loopback: a run that
// completes with subtitle vectors, a pause while the upload is in flight, unreadable parameters.
#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <set>

#include <nlohmann/json.hpp>

#include "i18n/messages.hpp"
#include "jobs/remote_transcription_executor.hpp"
#include "jobs/task_credentials.hpp"
#include "jobs/task_parameters.hpp"
#include "records/record.hpp"
#include "support/process.hpp"
#include "testing/fake_llm_server.hpp"
#include "testing/voices.hpp"
#include "testing/workspace_executor_fixture.hpp"
#include "transcript/stored_transcript.hpp"
#include "workspace/workspace_databases.hpp"

namespace tamrix::jobs {
namespace {

using tamrix::testing::FakeLlmServer;
using tamrix::testing::RecordedRequest;
using tamrix::testing::ScopedEnv;
using tamrix::testing::ScriptedReply;
using tamrix::testing::success_envelope;

// Adds to the workspace fixture a fake service on loopback and an environment that points the
// executor at it. The members are also the tests' controls: the responder reads upload_delay_ and
// segments_ when a request arrives, so a test may change them after SetUp, as long as it does so
// before it queues its task.
class RemoteTranscriptionExecutorTest : public testing::WorkspaceExecutorTest {
 protected:
  void SetUp() override {
    WorkspaceExecutorTest::SetUp();
    // The temporary folder belongs to the test alone and starts empty, which is what lets the
    // tests check at the end that a run left nothing behind in it.
    for (const char* name : {"data", "tmp"}) std::filesystem::create_directories(root() / name);
    env_.emplace_back("XDG_DATA_HOME", (root() / "data").string());
    env_.emplace_back("TMPDIR", (root() / "tmp").string());
    env_.emplace_back("TAMRIX_MODEL_DIR", TAMRIX_TEST_EMBED_RESOURCES);
    env_.emplace_back("PUBLIC_API_BASE_URL", server_.url());
    env_.emplace_back("TAMRIX_REMOTE_UPLOAD_HOSTS", "127.0.0.1");
    env_.emplace_back("TAMRIX_SPEAKER_MODEL_PATH", speakers_test::wespeaker_model().string());
    media_ = (folder_ / "tone.wav").string();
    auto made = process::run({"ffmpeg", "-nostdin", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
                              "sine=frequency=440:duration=6", "-ar", "16000", "-ac", "1", media_});
    ASSERT_TRUE(made && made->exit.success());
    // Plays the service's endpoints and answers 404 to any other path. The address handed out for
    // the upload points back at this same server, so the upload lands in the same request list as
    // the API calls and can be held back by upload_delay_.
    server_.responder([this](const RecordedRequest& r) -> ScriptedReply {
      if (r.path == "/api/task/start_v2") return {200, success_envelope({{"id", 9}})};
      if (r.path == "/api/upload_url/v1") {
        return {200, success_envelope({{"key", "k"}, {"token", "t"}, {"url", server_.url("/upload")}})};
      }
      if (r.path == "/upload") return {200, "{}", upload_delay_};
      if (r.path == "/api/transcribe/v12") return {200, success_envelope({{"segments", segments_}})};
      return {404, "{}"};
    });
    // Registered last, once the environment and the responder are in place, so no run can start
    // against a half-prepared service.
    register_remote_transcription_executor(*queue_, events_);
  }
  // An empty token leaves the row without one, and the run then has to use the token stored for
  // the user; a token given here travels in the row itself. media_ is read at the call, so a test
  // with its own recording must set it first.
  std::int64_t enqueue_remote(std::string token = "", bool recognize_speakers = false) {
    RemoteTranscriptionOptions options{
        .language = "zh", .max_line_length = 20, .recognize_speakers = recognize_speakers};
    return enqueue("remote_transcription",
                   records::write_text(RemoteTranscriptionTaskParameters{workspace_.id, media_, options, token}));
  }
  bool upload_seen() {
    for (const auto& r : server_.requests())
      if (r.path == "/upload") return true;
    return false;
  }

  FakeLlmServer server_;
  // Adding at the end of a deque leaves the existing elements where they are, whereas a growing
  // vector would move them.
  std::deque<ScopedEnv> env_;  // never moved: each restores its variable once
  std::chrono::milliseconds upload_delay_{0};
  // The middle segment holds only blanks, so the number of segments sent and the number with text
  // to embed can differ.
  nlohmann::json segments_ = {{{"start", 0.5}, {"end", 2}, {"text", "开始吧"}},
                              {{"start", 3}, {"end", 4.5}, {"text", "  "}},
                              {{"start", 4.5}, {"end", 5.5}, {"text", "继续看"}}};
  std::string media_;
};

TEST_F(RemoteTranscriptionExecutorTest, CompletesWithTheStoredTokenAndSubtitleVectors) {
  // The token has to be stored before the task is queued, because the run may begin at once. The
  // row carries no token, so the header checked below can only come from the store.
  ASSERT_TRUE(store_user_auth_token(settings::AppPaths::from_environment(), "vault-token"));
  const std::int64_t id = enqueue_remote();
  ASSERT_EQ(final_status(id), "completed") << row(id).error_message.value_or("");
  EXPECT_EQ(row(id).result_json, nlohmann::json({{"mediaFilePath", media_}, {"workspaceId", workspace_.id}}).dump());
  EXPECT_EQ(row(id).progress, 1.0);
  EXPECT_EQ(server_.requests().front().header("Authorization"), "Bearer vault-token");

  const auto updates = events_->named("task-execution-updated");
  ASSERT_FALSE(updates.empty());
  // Updates may repeat a value but never fall, and they stop at 0.95. The final 1.0 shows up on
  // the task's row, checked above, and not in an update event.
  double last = 0;
  for (const auto& u : updates) {
    EXPECT_GE(u.at("progress").get<double>(), last);  // the peak so far
    EXPECT_LE(u.at("progress").get<double>(), 0.95);
    last = u.at("progress").get<double>();
  }
  EXPECT_EQ(last, 0.95);
  const auto completed = events_->named("task-execution-completed");
  ASSERT_EQ(completed.size(), 1u);
  EXPECT_EQ(completed[0].at("taskType"), "remote_transcription");
  EXPECT_TRUE(completed[0].at("relativePath").is_null());

  auto stored = transcript::load_workspace_media_transcript(workspace_.id, media_);
  // Two checks in one: the load succeeded, and it found a transcript.
  ASSERT_TRUE(stored && *stored);
  // Counted from what was saved rather than from segments_, so the expected number follows however
  // the run split or blanked the lines. Requiring more than zero keeps the comparison with the
  // vector table from passing as 0 against 0.
  std::size_t with_text = 0;
  for (const auto& s : (*stored)->segments) with_text += !s.text.empty();
  ASSERT_GT(with_text, 0u);
  auto vectors = workspace::testing::open_or_die(db::vector_database_path(folder_));
  EXPECT_EQ(workspace::testing::count(vectors, "SELECT COUNT(*) FROM subtitle_embeddings"),
            static_cast<std::int64_t>(with_text));
  const auto vectorized = events_->named("subtitle-vectorization-progress");
  ASSERT_FALSE(vectorized.empty());
  EXPECT_EQ(vectorized.back().at("completed"), static_cast<std::int64_t>(with_text));
  EXPECT_EQ(vectorized.back().at("progressPercent"), 100);
  // By the time the row is final, the run must have removed its temporary files.
  EXPECT_TRUE(std::filesystem::is_empty(root() / "tmp"));
}

// The vector database refuses the new segments' vectors: the transcript stands, the task completes
// with its note, and the segments with text wait marked for their vectors.
TEST_F(RemoteTranscriptionExecutorTest, VectorsTheDatabaseRefusesLeaveTheRunCompletedWithItsNote) {
  ASSERT_TRUE(store_user_auth_token(settings::AppPaths::from_environment(), "vault-token"));
  auto databases = workspace::WorkspaceDatabases::open(workspace_.id);
  ASSERT_TRUE(databases) << databases.error();
  auto vectors = databases->vector();
  ASSERT_TRUE(vectors) << vectors.error();
  // The refusal must be in place before the task is queued, or the run could write its vectors
  // first.
  workspace::testing::refuse_subtitle_vectors(**vectors);
  const std::int64_t id = enqueue_remote();
  ASSERT_EQ(final_status(id), "completed") << row(id).error_message.value_or("");
  EXPECT_EQ(row(id).result_json, workspace::testing::saved_with_search_note(media_, workspace_.id));
  EXPECT_TRUE(events_->named("task-execution-failed").empty());
  // One mark is expected for each saved segment with text. The check for more than zero that
  // follows rules out two empty tables agreeing with each other.
  EXPECT_EQ(workspace::testing::count(databases->main(), "SELECT COUNT(*) FROM subtitle_vector_refresh"),
            workspace::testing::count(databases->main(), "SELECT COUNT(*) FROM transcript_segments WHERE text <> ''"));
  EXPECT_GT(workspace::testing::count(databases->main(), "SELECT COUNT(*) FROM subtitle_vector_refresh"), 0);
}

TEST_F(RemoteTranscriptionExecutorTest, APauseOrAnAbortDuringTheUploadDropsIt) {
  // The reply to the upload takes 60 seconds while the limit below is 10, so a run that waited for
  // the reply instead of dropping it would fail the test.
  upload_delay_ = std::chrono::seconds(60);
  const std::pair<bool, std::string_view> cases[] = {{false, "paused"}, {true, "aborted"}};
  for (const auto& [abort, expected] : cases) {
    // Both cases share one server, whose list keeps growing. Searching from this position makes
    // the second case wait for its own upload; otherwise the one left by the paused run would
    // satisfy it at once.
    const std::size_t seen = server_.requests().size();
    const std::int64_t id = enqueue_remote("older-row-token");
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    const auto uploading = [&] {
      // Held in one variable so that both iterators below belong to the same list.
      const auto all = server_.requests();
      return std::any_of(all.begin() + static_cast<std::ptrdiff_t>(seen), all.end(),
                         [](const RecordedRequest& r) { return r.path == "/upload"; });
    };
    // Polls every 5 milliseconds and gives up after 60 seconds, so a run that never uploads fails
    // at the assertion instead of hanging.
    while (!uploading() && std::chrono::steady_clock::now() < until)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_TRUE(uploading());
    const auto asked = std::chrono::steady_clock::now();
    ASSERT_TRUE(abort ? queue_->abort_execution(id) : queue_->pause_execution(id));
    EXPECT_EQ(final_status(id), expected);
    EXPECT_LT(std::chrono::steady_clock::now() - asked, std::chrono::seconds(10));
    EXPECT_TRUE(std::filesystem::is_empty(root() / "tmp"));
  }
  EXPECT_EQ(server_.requests().front().header("Authorization"), "Bearer older-row-token");
  // Neither run may go on to ask for a transcription after its upload was dropped.
  for (const auto& r : server_.requests()) EXPECT_NE(r.path, "/api/transcribe/v12");
  EXPECT_TRUE(events_->named("task-execution-completed").empty());
}

TEST_F(RemoteTranscriptionExecutorTest, RecognisesSpeakersWhenAskedInItsBand) {
  const auto talk = speakers_test::converse(folder_, {{"en-us+Annie", "Editors cut the interview into short clips."},
                                                      {"en-us+Andy", "The quick brown fox jumps over the lazy dog."},
                                                      {"en-us+Annie", "Please send the timeline to the colour room."}});
  media_ = talk.wav.string();
  // Starts from an empty array, so the default segments do not mix with those of the spoken
  // conversation. The times come from the generated speech, which keeps the text lined up with the
  // voices.
  segments_ = nlohmann::json::array();
  for (const auto& s : talk.segments) segments_.push_back({{"start", s.start}, {"end", s.end}, {"text", s.text}});
  const std::int64_t id = enqueue_remote("t", true);
  ASSERT_EQ(final_status(id), "completed") << row(id).error_message.value_or("");
  auto stored = transcript::load_workspace_media_transcript(workspace_.id, media_);
  ASSERT_TRUE(stored && *stored);
  // A segment left without a speaker would add an empty name to the set and fail the comparison.
  // The set ignores order and repeats, so three turns by two voices give two names.
  std::set<std::string> names;
  for (const auto& s : (*stored)->segments) names.insert(s.speaker_name.value_or(""));
  EXPECT_EQ(names, (std::set<std::string>{"speaker-1", "speaker-2"}));
  bool in_speaker_band = false;
  // At least one update must fall above 0.85 and up to 0.90. A run that jumped from 0.85 straight
  // to 0.95 would not count.
  for (const auto& u : events_->named("task-execution-updated")) {
    const double p = u.at("progress").get<double>();
    in_speaker_band = in_speaker_band || (p > 0.85 && p <= 0.90);
  }
  EXPECT_TRUE(in_speaker_band);
}

TEST_F(RemoteTranscriptionExecutorTest, UnreadableParametersFailBeforeAnyWork) {
  // One row has no parameters at all and the other is valid JSON without the fields. Both must
  // fail with the same prefix, and the empty request list after the loop shows that neither
  // reached the service.
  for (const std::optional<std::string>& parameters :
       {std::optional<std::string>(), std::optional<std::string>("{}")}) {
    const std::int64_t id = enqueue("remote_transcription", parameters);
    ASSERT_EQ(final_status(id), "failed");
    EXPECT_TRUE(row(id).error_message.value_or("").starts_with("Remote transcription failed: "))
        << *row(id).error_message;
  }
  EXPECT_TRUE(server_.requests().empty());
}

}  // namespace
}  // namespace tamrix::jobs
