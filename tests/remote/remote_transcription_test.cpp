// The remote transcription of a media file against a fake service on loopback: real ffmpeg cuts the
// MP3, real workspace and vector databases store the result.
#include <gtest/gtest.h>

#include <mutex>

#include <nlohmann/json.hpp>

#include "remote/remote_transcription.hpp"
#include "support/process.hpp"
#include "testing/fake_llm_server.hpp"
#include "testing/saved_workspace.hpp"
#include "transcript/stored_transcript.hpp"

namespace tamrix::remote {
namespace {

using tamrix::testing::FakeLlmServer;
using tamrix::testing::RecordedRequest;
using tamrix::testing::ScopedEnv;
using tamrix::testing::ScriptedReply;
using tamrix::testing::success_envelope;
using transcript::testing::count;
using transcript::testing::text_of;

// Times count from the start of the uploaded audio.
const nlohmann::json TWO_SEGMENTS = {{"segments",
                                      {{{"start", 0.5}, {"end", 2}, {"text", "开始吧"}, {"speaker_id", 1}},
                                       {{"start", 3}, {"end", 4.5}, {"text", "继续看"}}}}};

class RemoteTranscriptionTest : public transcript::testing::SavedWorkspace {
 protected:
  void SetUp() override {
    SavedWorkspace::SetUp();
    tmp_ = folder().parent_path() / "tmp";
    config_ = folder().parent_path() / "config";
    std::filesystem::create_directories(tmp_);
    tmp_env_.emplace("TMPDIR", tmp_.string());
    config_env_.emplace("XDG_CONFIG_HOME", config_.string());
    media_ = (folder() / "tone.wav").string();
    auto made = process::run({"ffmpeg", "-nostdin", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
                              "sine=frequency=440:duration=24", "-ar", "16000", "-ac", "1", media_});
    ASSERT_TRUE(made && made->exit.success());
    transcribe_reply_ = success_envelope(TWO_SEGMENTS);
    server_.responder([this](const RecordedRequest& r) -> ScriptedReply {
      if (r.path == "/api/task/start_v2") return {200, success_envelope({{"id", "task-1"}})};
      if (r.path == "/api/upload_url/v1") {
        return {200, success_envelope({{"key", "k"}, {"token", "t"}, {"url", upload_url_}})};
      }
      if (r.path == "/upload") return {200, "{}"};
      if (r.path == "/api/transcribe/v12") return {200, transcribe_reply_};
      return {404, "{}"};
    });
    upload_url_ = server_.url("/upload");
  }

  Result<transcript::StoredTranscriptRecord> run(RemoteTranscriptionOptions options) {
    percents_.clear();
    const RemoteTranscriptionRequest request{workspace_id(), media_, std::move(options), "user-token"};
    const ProgressCallback progress = [this](std::uint32_t p) {
      std::lock_guard lock(mutex_);
      percents_.push_back(p);
    };
    return transcribe_range_remotely(settings::AppPaths::from_environment(), request, progress,
                                     std::make_shared<std::atomic<bool>>(false));
  }
  bool temp_is_empty() const { return std::filesystem::is_empty(tmp_); }
  std::vector<RecordedRequest> requests(const std::string& path) const {
    std::vector<RecordedRequest> out;
    for (auto& r : server_.requests())
      if (r.path == path) out.push_back(r);
    return out;
  }

  FakeLlmServer server_;
  ScopedEnv base_{"PUBLIC_API_BASE_URL", server_.url()};
  ScopedEnv hosts_{"TAMRIX_REMOTE_UPLOAD_HOSTS", "127.0.0.1"};
  std::optional<ScopedEnv> tmp_env_;
  std::optional<ScopedEnv> config_env_;
  std::filesystem::path tmp_;
  std::filesystem::path config_;
  std::string media_;
  std::string upload_url_;
  std::string transcribe_reply_;
  std::mutex mutex_;
  std::vector<std::uint32_t> percents_;
};

TEST_F(RemoteTranscriptionTest, WholeFileThenARange) {
  auto whole = run({.language = "zh", .max_line_length = 20});
  ASSERT_TRUE(whole) << whole.error();
  EXPECT_EQ(percents_, (std::vector<std::uint32_t>{1, 5, 15, 80, 85}));
  ASSERT_EQ(whole->segments.size(), 2u);
  EXPECT_EQ(whole->segments[0].text, "开始吧");
  EXPECT_EQ(whole->segments[0].speaker_name, "1");
  EXPECT_EQ(text_of(conn(), "SELECT engine_name FROM transcripts"), "qwen-audio-3.1-asr");
  EXPECT_TRUE(temp_is_empty());
  const auto uploads = requests("/upload");
  ASSERT_EQ(uploads.size(), 1u);
  const std::string mp3 = uploads[0].files.find("file")->second.content;
  EXPECT_GT(mp3.size(), 1000u);
  EXPECT_TRUE(mp3.starts_with("ID3") || static_cast<unsigned char>(mp3[0]) == 0xFF);
  const auto transcribe = requests("/api/transcribe/v12");
  ASSERT_EQ(transcribe.size(), 1u);
  EXPECT_EQ(transcribe[0].files.find("call_nums")->second.content, "1");  // 24 s
  EXPECT_EQ(transcribe[0].files.find("task_id")->second.content, "task-1");
  EXPECT_EQ(transcribe[0].files.find("hot_words")->second.content, "[]");

  // The range 10..20 s replaces what overlaps it; the service's times are shifted by the start.
  transcribe_reply_ = success_envelope({{"segments", {{{"start", 1}, {"end", 9}, {"text", "范围内"}}}}});
  auto ranged = run({.language = "zh", .max_line_length = 20, .start_time = 10, .end_time = 20});
  ASSERT_TRUE(ranged) << ranged.error();
  std::vector<std::pair<std::string, std::int32_t>> got;
  for (const auto& s : ranged->segments) got.emplace_back(s.text, s.start_ms);
  ASSERT_FALSE(got.empty());
  EXPECT_EQ(got.back().first, "范围内");
  EXPECT_GE(got.back().second, 10000);
  EXPECT_EQ(got.front().first, "开始吧");  // outside the range: kept
  EXPECT_TRUE(temp_is_empty());
  const auto sent = requests("/api/transcribe/v12");
  EXPECT_EQ(sent.back().files.find("call_nums")->second.content, "1");
}

TEST_F(RemoteTranscriptionTest, FailuresLeaveTheStoredTranscriptAndNoTemporaryAudio) {
  ASSERT_TRUE(run({.language = "zh", .max_line_length = 20}));
  const std::string before = text_of(conn(), "SELECT raw_result_json FROM transcripts");
  struct Case {
    const char* what;
    std::function<void()> arrange;
    RemoteTranscriptionOptions options;
    std::string error;
  };
  const Case cases[] = {
      {"a reply without segments",
       [this] {
         transcribe_reply_ = success_envelope({{"segments", nlohmann::json::array()}});
       },
       {.language = "zh", .max_line_length = 20},
       "The remote service returned no transcription"},
      {"a malformed reply",
       [this] { transcribe_reply_ = "{\"success\":tru"; },
       {.language = "zh", .max_line_length = 20},
       "Remote transcription failed: "},
      {"an upload address on a refused host",
       [this] { upload_url_ = "https://storage.evil.test/up?sig=1"; },
       {.language = "zh", .max_line_length = 20},
       "Remote transcription failed: The storage address from the remote service is not allowed: "
       "https://storage.evil.test/up"},
      {"a range beyond the media",
       [] {},
       {.language = "zh", .max_line_length = 20, .start_time = 10, .end_time = 25},
       "The transcription range must be within the media duration"},
  };
  for (const Case& c : cases) {
    c.arrange();
    const std::size_t uploads_before = requests("/upload").size();
    auto got = run(c.options);
    ASSERT_FALSE(got) << c.what;
    EXPECT_TRUE(got.error().starts_with(c.error)) << c.what << ": " << got.error();
    EXPECT_TRUE(temp_is_empty()) << c.what;
    EXPECT_EQ(text_of(conn(), "SELECT raw_result_json FROM transcripts"), before) << c.what;
    if (std::string(c.what) == "an upload address on a refused host") {
      EXPECT_EQ(requests("/upload").size(), uploads_before);
    }
  }
  EXPECT_EQ(count(conn(), "SELECT COUNT(*) FROM transcripts"), 1);
}

TEST_F(RemoteTranscriptionTest, ArgumentsOfTheAudioCut) {
  const auto whole = remote_audio_arguments("/m/a.mov", "/t/o.mp3", {.language = "zh", .max_line_length = 20});
  EXPECT_EQ(whole, (std::vector<std::string>{"-y", "-i", "file:/m/a.mov", "-vn", "-ac", "1", "-ar", "16000", "-codec:a",
                                             "libmp3lame", "-b:a", "64k", "file:/t/o.mp3"}));
  const auto ranged = remote_audio_arguments(
      "/m/a.mov", "/t/o.mp3", {.language = "zh", .max_line_length = 20, .start_time = 3, .end_time = 15.5});
  EXPECT_EQ(std::vector<std::string>(ranged.begin(), ranged.begin() + 7),
            (std::vector<std::string>{"-y", "-ss", "3", "-i", "file:/m/a.mov", "-t", "12.5"}));
}

}  // namespace
}  // namespace tamrix::remote
