// Tests asr/local_transcription.cpp, asr/worker_protocol.cpp and asr/alignment_worker.cpp together.
// The local transcription road end to end: the driver spawns this test program as the real speech worker
// (see testing/speech/worker_fixtures.hpp), which runs voice activity with the real Silero weights,
// recognition on the tiny random whisper model forced to known words, block cutting by ffmpeg and CTC
// alignment on the energy oracle; then workers that pause, die, babble or hang.
#include <gtest/gtest.h>

#include <signal.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <thread>

#include "asr/alignment_worker.hpp"
#include "asr/local_transcription.hpp"
#include "asr/worker_messages.hpp"
#include "asr/worker_protocol.hpp"
#include "support/fs.hpp"
#include "support/process.hpp"
#include "support/text.hpp"
#include "testing/recording_sink.hpp"
#include "testing/scoped_env.hpp"
#include "testing/speech/speech_fixtures.hpp"
#include "testing/speech/worker_fixtures.hpp"

namespace tamrix::asr_test {
namespace {

using namespace std::chrono_literals;
namespace sk = speechkit_test;
using namespace asr;

using tamrix::testing::RecordingSink;

constexpr const char* CRASH = "VEK-ASR 引擎异常退出，可能是模型、显存、驱动或底层推理库崩溃。\n";

class WorkerRoad : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = new fs::PrivateTempDir(*fs::PrivateTempDir::create("tamrix-worker-road-"));
    const auto models = dir_->path() / "models";
    std::filesystem::create_directories(models);
    sk::write_tiny_whisper_model(models / "qwen3-asr-0.6b-q8_0.gguf");
    write_vocabulary_gguf(models / "wav2vec2-xlsr-en-q8_0.gguf", oracle_tokens());
    sk::write_tiny_parakeet_model(models / "parakeet-tdt-0.6b-ja.gguf", true);
    write_vocabulary_gguf(models / "wav2vec2-large-xlsr-53-japanese-q8_0.gguf", oracle_tokens());
    // Two sentences 2.5 s apart: two voice-activity spans that do not merge into one block.
    audio_ = new sk::SpeechAudio(
        sk::make_speech(dir_->path(), {"The quick brown fox.", "Editors cut the news."}, "en-us", 2.5));
    ::setenv("TAMRIX_MODEL_DIR", models.c_str(), 1);
    ::setenv("ZENTIK_FIRERED_VAD_MODEL_PATH", TAMRIX_TEST_VAD_MODEL, 1);
    ::setenv("TAMRIX_TEST_CTC_ORACLE", "1", 1);
    ::setenv("TAMRIX_TEST_FORCED_TEXT", "the quick brown fox", 1);
  }
  static void TearDownTestSuite() {
    delete audio_;
    delete dir_;
  }
  void TearDown() override { ::unsetenv("TAMRIX_TEST_WORKER_ACT"); }

  static LocalTranscriptionInput input(RecordingSink* sink) {
    LocalTranscriptionInput in;
    in.app = sink;
    in.media_path = audio_->wav;
    in.model = "qwen3-asr-0.6b-q8_0";
    in.language = "en";
    in.use_gpu = false;
    return in;
  }

  static inline fs::PrivateTempDir* dir_ = nullptr;
  static inline sk::SpeechAudio* audio_ = nullptr;
};

TEST_F(WorkerRoad, GivesTheForcedWordsAlignedInsideEachBlock) {
  ASSERT_EQ(audio_->speech_spans.size(), 2U);
  RecordingSink sink;
  std::vector<int> callback;
  auto in = input(&sink);
  in.progress = [&](std::int32_t p) { callback.push_back(p); };
  in.hot_words = {" zebra ", "a,b", "zebra"};
  auto got = transcribe_with_crispasr_worker(in);
  ASSERT_TRUE(got) << got.error();
  EXPECT_EQ(callback, (std::vector<int>{0, 100}));

  ASSERT_EQ(got->vad_segments.size(), 2U);
  ASSERT_EQ(got->segments.size(), 2U);
  for (std::size_t i = 0; i < 2; ++i) {
    const auto& seg = got->segments[i];
    const auto [span_start, span_end] = audio_->speech_spans[i];
    SCOPED_TRACE(i);
    EXPECT_EQ(seg.text, "the quick brown fox");
    ASSERT_TRUE(seg.words);
    ASSERT_EQ(seg.words->size(), 4U);
    // The oracle puts letters only where there is speech, so every word lies in its sentence's span
    // (the last one stretched to the detector's span end, which may pass the measured end a little).
    for (const auto& w : *seg.words) {
      EXPECT_GE(w.start, span_start - 0.15) << w.word;
      EXPECT_LE(w.end, span_end + 0.15) << w.word;
      EXPECT_LE(w.start, w.end);
    }
    EXPECT_NEAR(seg.start, span_start, 0.15);
  }
  // The worker's percentages reach the interface unchanged and in order.
  const auto progress = sink.numbers("transcription-progress");
  ASSERT_GE(progress.size(), 6U);
  EXPECT_EQ((std::vector<int>(progress.begin(), progress.begin() + 3)), (std::vector<int>{5, 10, 20}));
  EXPECT_EQ(progress.back(), 95);
  EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));
  const auto logs = sink.texts("transcription-log");
  const bool hot_words_logged = std::any_of(logs.begin(), logs.end(), [](const std::string& l) {
    return l.find("vekASR 原生热词: 1 个") != std::string::npos;
  });
  EXPECT_TRUE(hot_words_logged);
}

// The Japanese parakeet model is transcribed span by span with its own word times. Its decoder cannot
// boost hot words; the worker sets them all the same, so the run must neither fail on them nor change.
TEST_F(WorkerRoad, AJapaneseParakeetModelIsTranscribedSpanBySpanWithOrWithoutHotWords) {
  std::vector<std::vector<std::string>> texts;
  for (const std::vector<std::string>& hot_words :
       {std::vector<std::string>{}, std::vector<std::string>{"剪辑", "tamrix"}}) {
    SCOPED_TRACE(hot_words.size());
    RecordingSink sink;
    auto in = input(&sink);
    in.model = "parakeet-tdt-0.6b-ja";
    in.language = "ja";
    in.hot_words = hot_words;
    auto got = transcribe_with_crispasr_worker(in);
    ASSERT_TRUE(got) << got.error();
    const auto logs = sink.texts("transcription-log");
    EXPECT_TRUE(std::any_of(logs.begin(), logs.end(), [](const std::string& l) {
      return l.find("parakeet-tdt-0.6b-ja 使用单 VAD 逐段转录") != std::string::npos;
    }));
    // One segment per voice-activity span, in its span, holding the model's one "a" per encoder frame.
    ASSERT_EQ(got->vad_segments.size(), 2U);
    ASSERT_EQ(got->segments.size(), 2U);
    std::vector<std::string> run;
    for (std::size_t i = 0; i < 2; ++i) {
      const auto& seg = got->segments[i];
      EXPECT_DOUBLE_EQ(seg.start, got->vad_segments[i].start);
      EXPECT_DOUBLE_EQ(seg.end, got->vad_segments[i].end);
      EXPECT_FALSE(seg.text.empty());
      EXPECT_EQ(seg.text, std::string(seg.text.size(), 'a'));
      ASSERT_TRUE(seg.words);
      for (const auto& w : *seg.words) {
        EXPECT_GE(w.start, seg.start);
        EXPECT_LE(w.end, seg.end);
      }
      run.push_back(seg.text);
    }
    texts.push_back(run);
  }
  EXPECT_EQ(texts[0], texts[1]);
}

TEST_F(WorkerRoad, StoredVoiceActivityReplacesDetection) {
  // The application's spans travel in whole milliseconds and are used as they are; none at all means
  // no speech, not "detect it".
  auto in = input(nullptr);
  in.vad_ranges = std::vector<Span>{{audio_->speech_spans[0].first + 0.00049, audio_->speech_spans[0].second},
                                    {audio_->speech_spans[1].first, audio_->speech_spans[1].second},
                                    {1.0, NAN}};
  auto got = transcribe_with_crispasr_worker(in);
  ASSERT_TRUE(got) << got.error();
  ASSERT_EQ(got->vad_segments.size(), 2U);
  EXPECT_DOUBLE_EQ(got->vad_segments[0].start, std::round((audio_->speech_spans[0].first + 0.00049) * 1000) / 1000);
  EXPECT_EQ(got->segments.size(), 2U);

  in.vad_ranges = std::vector<Span>{};
  auto none = transcribe_with_crispasr_worker(in);
  ASSERT_FALSE(none);
  // The worker's failure, then what it wrote to standard error; its standard output held only events.
  EXPECT_TRUE(none.error().starts_with("没有检测到人声片段\nstderr=")) << none.error();
  EXPECT_EQ(none.error().find("\nstdout="), std::string::npos) << none.error();
}

TEST_F(WorkerRoad, StoppedMidRunFailsAsPausedAndNeverReturnsATranscript) {
  // The worker is killed with its speech blocks written: none of them may outlive the run.
  const auto scratch = dir_->path() / "scratch";
  std::filesystem::create_directories(scratch);
  std::optional<testing::ScopedEnv> tmpdir(std::in_place, "TMPDIR", scratch.string());
  RecordingSink sink;
  std::atomic<bool> stop{false};
  sink.on_event = [&](std::string_view event, std::string_view payload) {
    if (event == "transcription-progress" && std::stoi(std::string(payload)) == 20) stop = true;
  };
  auto in = input(&sink);
  in.stop = &stop;
  auto got = transcribe_with_crispasr_worker(in);
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error(), "Task paused");
  EXPECT_EQ(sink.numbers("transcription-progress").back(), 20) << "nothing after the stop reaches the interface";
  tmpdir.reset();
  std::vector<std::string> left;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(scratch)) left.push_back(entry.path());
  EXPECT_TRUE(left.empty()) << ::testing::PrintToString(left);
}

TEST_F(WorkerRoad, ASilentWorkerIsStoppedAndKilled) {
  const auto marker = dir_->path() / "silent.pid";
  ::setenv("TAMRIX_TEST_WORKER_ACT", "silent", 1);
  ::setenv("TAMRIX_TEST_WORKER_MARKER", marker.c_str(), 1);
  std::atomic<bool> stop{false};
  std::thread stopper([&] {
    // The worker is this program started again: on a busy disk its start can take minutes.
    for (int i = 0; i < 90000 && !std::filesystem::exists(marker); ++i) std::this_thread::sleep_for(10ms);
    stop = true;
  });
  auto in = input(nullptr);
  in.stop = &stop;
  auto got = transcribe_with_crispasr_worker(in);
  stopper.join();
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error(), "Task paused");
  pid_t pid = 0;
  std::ifstream(marker) >> pid;
  ASSERT_GT(pid, 0);
  EXPECT_NE(::kill(pid, 0), 0) << "the worker is gone";
}

struct Broken {
  const char* act;
  std::vector<std::string> parts;  // in the order they appear
};

TEST_F(WorkerRoad, WorkersWithoutAResultGiveTheCrashTextWithWhatTheyLeft) {
  const std::vector<Broken> cases = {
      {"garbage",
       {CRASH, "status=exit status: 1, code=1", "\nstderr=boom", "\nstdout=not an event\n{\"type\":\"nonsense\"}"}},
      {"die", {CRASH, "status=signal: 9, code=137"}},
  };
  for (const Broken& c : cases) {
    SCOPED_TRACE(c.act);
    ::setenv("TAMRIX_TEST_WORKER_ACT", c.act, 1);
    auto got = transcribe_with_crispasr_worker(input(nullptr));
    ASSERT_FALSE(got);
    std::size_t at = 0;
    for (const std::string& part : c.parts) {
      const std::size_t found = got.error().find(part, at);
      ASSERT_NE(found, std::string::npos) << part << " in\n" << got.error();
      at = found + part.size();
    }
    EXPECT_TRUE(got.error().starts_with(CRASH));
  }
}

TEST(WorkerFailureText, TheResultDecidesAndStrayOutputIsAppended) {
  const process::Exit code1{1, 0};
  struct Case {
    std::optional<WorkerResult> result;
    std::string stderr_text;
    std::vector<std::string> stray;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {WorkerResult{true, std::nullopt, std::nullopt}, "", {}, "VEK-ASR worker 未返回转录结果"},
      {WorkerResult{false, std::nullopt, "E"}, "  trace \n", {"x", "y"}, "E\nstderr=trace\nstdout=x\ny"},
      {WorkerResult{false, std::nullopt, std::nullopt}, "", {}, "VEK-ASR worker 转录失败"},
      {std::nullopt, "", {}, std::string(CRASH) + "status=exit status: 1, code=1"},
  };
  for (const Case& c : cases) EXPECT_EQ(worker_failure_text(c.result, code1, c.stderr_text, c.stray), c.expected);
  // A crash adds the diagnosis from the worker's log as the last part.
  const std::string crashed =
      worker_failure_text(std::nullopt, process::Exit{-1, SIGSEGV}, "[CTC] 开始对齐\n加速: CPU", {});
  EXPECT_TRUE(crashed.starts_with(std::string(CRASH) + "status=signal: 11, code=139\nstderr=[CTC]")) << crashed;
  EXPECT_NE(
      crashed.find("\n检测到 Windows 访问冲突 0xc0000005。崩溃发生在 CTC 对齐 wav2vec2 阶段；当前已经是 CPU 模式"),
      std::string::npos)
      << crashed;
  EXPECT_TRUE(crashed.ends_with("4. 重启电脑后重新转录。"));
}

TEST(SpeechWorkerProcess, UnreadableRequestsEndWithStatusTwoAndOneResultLine) {
  const std::string self = process::current_executable().string();
  const std::string request =
      R"({"audio_path":"/nonexistent.wav","model_path":"m","alignment_model_path":null,"backend":"qwen3",)"
      R"("language":"en","use_gpu":false,"hotwords":[],"vad_segments":null})";
  struct Case {
    std::string input;
    int status;
    std::string error_start;
  };
  std::vector<Case> cases = {
      {"", 2, "解析 VEK-ASR worker 请求失败："},
      {request + " {}", 2, "解析 VEK-ASR worker 请求失败："},
      {R"({"audio_path":"a","model_path":"m","backend":"b","language":"en","hotwords":[]})", 2,
       "解析 VEK-ASR worker 请求失败："},
      // Optional keys may be missing; the run then fails on the missing audio, after progress 5 and 10.
      {R"({"audio_path":"/nonexistent.wav","model_path":"m","backend":"b","language":"en","use_gpu":false,"hotwords":[]})",
       1, "音频文件不存在：/nonexistent.wav"},
  };
  // A Japanese-only model refuses another language before any model is loaded.
  auto dir = *fs::PrivateTempDir::create("tamrix-worker-request-");
  const auto parakeet = dir.path() / "parakeet-tdt-0.6b-ja.gguf";
  const auto audio = dir.path() / "a.wav";
  std::ofstream(parakeet) << "";
  std::ofstream(audio) << "";
  cases.push_back({R"({"audio_path":")" + audio.string() + R"(","model_path":")" + parakeet.string() +
                       R"(","backend":"parakeet","language":"zh","use_gpu":false,"hotwords":[]})",
                   1, "该模型只支持日语"});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input);
    auto out = process::run({self, "crispasr-worker"}, c.input);
    ASSERT_TRUE(out);
    EXPECT_EQ(out->exit.code, c.status);
    std::vector<std::string> lines;
    for (std::size_t at = 0; at < out->stdout_text.size();) {
      const std::size_t nl = out->stdout_text.find('\n', at);
      lines.push_back(out->stdout_text.substr(at, nl - at));
      at = nl == std::string::npos ? out->stdout_text.size() : nl + 1;
    }
    ASSERT_FALSE(lines.empty());
    auto last = read_worker_event_line(lines.back());
    ASSERT_TRUE(last) << lines.back();
    const auto* result = std::get_if<WorkerResult>(&*last);
    ASSERT_NE(result, nullptr);
    EXPECT_FALSE(result->ok);
    ASSERT_TRUE(result->error);
    EXPECT_TRUE(result->error->starts_with(c.error_start)) << *result->error;
    if (c.status == 1) {
      EXPECT_EQ(lines.front(), R"({"type":"progress","value":5})");
      EXPECT_NE(out->stdout_text.find(R"({"type":"progress","value":10})"), std::string::npos);
    }
  }
}

// ---- alignment worker and client --------------------------------------------------------------

class AlignmentClient : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = new fs::PrivateTempDir(*fs::PrivateTempDir::create("tamrix-align-"));
    // Four words with half a second between them: their true spans are measured from the samples.
    words_ = new sk::SpeechAudio(sk::make_speech(dir_->path(), {"the", "quick", "brown", "fox"}, "en-us", 0.5));
    model_ = dir_->path() / "vocab.gguf";
    write_vocabulary_gguf(model_, oracle_tokens());
    ::setenv("TAMRIX_TEST_CTC_ORACLE", "1", 1);
  }
  static void TearDownTestSuite() {
    delete words_;
    delete dir_;
  }
  static inline fs::PrivateTempDir* dir_ = nullptr;
  static inline sk::SpeechAudio* words_ = nullptr;
  static inline std::filesystem::path model_;
};

TEST_F(AlignmentClient, WordsLandOnTheirSpokenSpansInRecordingTime) {
  ASSERT_EQ(words_->speech_spans.size(), 4U);
  constexpr double OFFSET = 10.0;
  std::vector<Span> spans;
  for (const auto& [s, e] : words_->speech_spans) spans.emplace_back(s + OFFSET, e + OFFSET);
  const auto short_wav = dir_->path() / "short.wav";
  sk::run_tool({"sox", "-n", "-r", "16000", "-c", "1", "-b", "16", short_wav.string(), "trim", "0", "0.05"});
  CtcJobChannel jobs(3);
  ASSERT_TRUE(jobs.send({"the quick brown fox", words_->wav.string(), spans, OFFSET}));
  ASSERT_TRUE(jobs.send({"   ", words_->wav.string(), spans, OFFSET}));
  ASSERT_TRUE(jobs.send({"too short", short_wav.string(), {}, 20.0}));
  jobs.close();
  RecordingSink sink;
  auto got = run_ctc_alignment_client(&sink, model_.string(), jobs, 3, false);
  ASSERT_TRUE(got) << got.error();
  ASSERT_EQ(got->segments.size(), 2U) << "the blank segment is counted but not returned";
  // A segment under 0.1 s keeps its text over the file's span, unaligned.
  EXPECT_EQ(got->segments[1], (Segment{std::nullopt, 20.0, 20.05, "too short", std::nullopt}));
  const auto& words = *got->segments[0].words;
  ASSERT_EQ(words.size(), 4U);
  const std::vector<std::string> expected{"the ", "quick ", "brown ", "fox"};
  for (std::size_t i = 0; i < 4; ++i) {
    SCOPED_TRACE(words[i].word);
    EXPECT_EQ(words[i].word, expected[i]);
    // The oracle sees 20 ms frames against a fixed loudness threshold, so a soft onset such as the "f"
    // of "fox" may start a few frames late.
    EXPECT_NEAR(words[i].start, spans[i].first, 0.1);
    EXPECT_NEAR(words[i].end, spans[i].second, 0.1);
  }
  const auto logs = sink.texts("transcription-log");
  const bool counted = std::any_of(
      logs.begin(), logs.end(), [](const std::string& l) { return l.find("CTC 3/3 segment=") != std::string::npos; });
  EXPECT_TRUE(counted);
}

TEST_F(AlignmentClient, AFailedCommandOrAMissingModelEndsTheRun) {
  {
    CtcJobChannel jobs(2);
    ASSERT_TRUE(jobs.send({"the fox", (dir_->path() / "missing.wav").string(), {}, 0}));
    jobs.close();
    auto got = run_ctc_alignment_client(nullptr, model_.string(), jobs, 1, false);
    ASSERT_FALSE(got);
    EXPECT_TRUE(got.error().starts_with("读取切段音频样本失败：")) << got.error();
  }
  {
    CtcJobChannel jobs(1);
    jobs.close();
    auto got = run_ctc_alignment_client(nullptr, std::nullopt, jobs, 0, false);
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error(), transcription_failed_text("ctc-worker"));
  }
  {
    CtcJobChannel jobs(1);
    jobs.close();
    auto got = run_ctc_alignment_client(nullptr, model_.string(), jobs, 0, false);
    ASSERT_TRUE(got) << got.error();
    EXPECT_TRUE(got->segments.empty());
    EXPECT_EQ(got->active.count(), 0);
  }
}

TEST(AlignmentWorkerProcess, AnswersEveryLineInOrderUntilFinish) {
  const std::string self = process::current_executable().string();
  auto out = process::run({self, "ctc-alignment-worker"},
                          "\n{\"type\":\"align\"}\n{\"type\":\"finish\"}\n{\"type\":\"align\"}\n");
  ASSERT_TRUE(out);
  EXPECT_EQ(out->exit.code, 0);
  // Two error events (the empty line, the incomplete command), none after the finish command.
  std::size_t errors = 0;
  for (std::size_t at = 0; (at = out->stdout_text.find("{\"type\":\"error\",\"message\":", at)) != std::string::npos;
       ++at)
    ++errors;
  EXPECT_EQ(errors, 2U) << out->stdout_text;
}

}  // namespace
}  // namespace tamrix::asr_test
