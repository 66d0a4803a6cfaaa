// Local transcription on both roads, against the real speech worker: this test program is its own
// worker (testing/speech/worker_fixtures.hpp), so recognition runs on the tiny random whisper model
// forced to known words, alignment on the energy oracle, voice activity from the stored rows, and
// speaker recognition on two espeak-ng voices. The task road runs on a real queue with pause, resume and abort
// while the worker is held under way.
#include <gtest/gtest.h>

#include <signal.h>
#include <atomic>
#include <cstdlib>
#include <fstream>
#include <future>
#include <nlohmann/json.hpp>
#include <thread>

#include "asr/cuda_engine.hpp"
#include "editing/transcript_subtitle_embeddings.hpp"
#include "i18n/messages.hpp"
#include "jobs/local_transcription_executor.hpp"
#include "jobs/media_transcription.hpp"
#include "records/record.hpp"
#include "settings/config_store.hpp"
#include "support/text.hpp"
#include "testing/scoped_env.hpp"
#include "testing/speech/speech_fixtures.hpp"
#include "testing/speech/worker_fixtures.hpp"
#include "testing/voices.hpp"
#include "testing/workspace_executor_fixture.hpp"
#include "transcript/stored_transcript.hpp"
#include "workspace/media_files.hpp"
#include "workspace/vads.hpp"
#include "workspace/workspace_databases.hpp"

namespace tamrix::jobs {
namespace {

using namespace std::chrono_literals;

TEST(LocalTranscriptionInputs, SettingsBecomeTheDriversInputs) {
  using S = settings::LocalTranscriptionSettings;
  using V = std::vector<std::string>;
  struct Case {
    S settings;
    TranscriptionDriverInputs want;
  };
  const Case cases[] = {
      {settings::default_local_transcription_settings(), {"qwen3-asr-0.6b-q8_0", std::nullopt, {}, false}},
      {S{.language = "ja"}, {"qwen3-asr-0.6b-q8_0", "ja", {}, false}},
      {S{.model = " \t", .language = "Auto"}, {"qwen3-asr-0.6b-q8_0", "Auto", {}, false}},
      {S{.enable_cuda = true, .model = "whisper-base", .language = "  "}, {"whisper-base", std::nullopt, {}, true}},
      {S{.hotwords_enabled = false, .hotwords = V{"zebra"}}, {"qwen3-asr-0.6b-q8_0", std::nullopt, {}, false}},
      {S{.hotwords = V{"zebra", "quay"}}, {"qwen3-asr-0.6b-q8_0", std::nullopt, {"zebra", "quay"}, false}},
  };
  for (const auto& c : cases) EXPECT_EQ(transcription_driver_inputs(c.settings), c.want) << c.want.model;
  EXPECT_EQ(effective_hotwords(S{.hotwords_enabled = false, .hotwords = V{"a"}}), std::nullopt);
  EXPECT_EQ(effective_hotwords(S{}), V{});
  EXPECT_EQ(language_unless_auto("auto"), std::nullopt);
  EXPECT_EQ(language_unless_auto(std::nullopt), std::nullopt);
  EXPECT_EQ(transcription_model_or_default(std::nullopt), "qwen3-asr-0.6b-q8_0");

  for (const char* none : {"无转录结果", "VEK-ASR worker 未返回转录结果", "worker: NO TRANSCRIPTION RESULT here"})
    EXPECT_TRUE(is_no_transcript_error(none)) << none;
  for (const char* other : {"Task paused", "no transcription", "转录失败"}) EXPECT_FALSE(is_no_transcript_error(other));
}

TEST(LocalTranscriptionBands, PhasesMapIntoTheirBands) {
  using B = TranscriptionBand;
  struct Case {
    B band;
    std::uint32_t p, want;
  };
  const Case cases[] = {{B::Speech, 0, 0},       {B::Speech, 99, 84},     {B::Speech, 100, 85},
                        {B::Speech, 150, 85},    {B::Speakers, 0, 85},    {B::Speakers, 19, 85},
                        {B::Speakers, 20, 86},   {B::Speakers, 100, 90},  {B::Subtitles, 100, 95},
                        {B::Analysis, 100, 100}, {B::Analysis, 250, 100}, {B::Analysis, 0, 95}};
  for (const auto& c : cases) EXPECT_EQ(band_task_percent(c.band, c.p), c.want) << c.p;
  // Both analyses: sound events in the first half, emotions in the second; a lone one unchanged.
  EXPECT_EQ(audio_analysis_percent(true, true, 100), 50u);
  std::vector<std::uint32_t> emotions;
  for (std::uint32_t p : {5u, 15u, 95u, 100u}) emotions.push_back(audio_analysis_percent(true, false, p));
  EXPECT_EQ(emotions, (std::vector<std::uint32_t>{52, 57, 97, 100}));
  std::vector<std::uint32_t> tasks;
  for (std::uint32_t p : emotions) tasks.push_back(band_task_percent(B::Analysis, p));
  EXPECT_EQ(tasks, (std::vector<std::uint32_t>{97, 97, 99, 100}));
  EXPECT_EQ(audio_analysis_percent(false, false, 15), 15u);
}

TEST(MediaTranscriptionLockTest, ASecondRunOnTheFileWaitsAndAStopEndsItsWait) {
  auto dir = fs::PrivateTempDir::create("tamrix-transcription-lock-");
  ASSERT_TRUE(dir);
  const auto file = dir->path() / "a.wav";
  std::ofstream(file) << "x";
  auto first = MediaTranscriptionLock::acquire(file.string(), nullptr);
  ASSERT_TRUE(first);

  // Another spelling of the same file waits; a stop raised meanwhile ends the wait.
  std::atomic<bool> stop = false;
  auto waiting = std::async(std::launch::async, [&] {
    return MediaTranscriptionLock::acquire((dir->path() / "." / "a.wav").string(), &stop);
  });
  EXPECT_EQ(waiting.wait_for(300ms), std::future_status::timeout);
  stop = true;
  auto stopped = waiting.get();
  ASSERT_FALSE(stopped);
  EXPECT_EQ(stopped.error(), "Task paused");

  // Another file is not held; the same file is free once the first run ends.
  std::ofstream(dir->path() / "b.wav") << "y";
  EXPECT_TRUE(MediaTranscriptionLock::acquire((dir->path() / "b.wav").string(), nullptr));
  auto second = std::async(std::launch::async, [&] { return MediaTranscriptionLock::acquire(file.string(), nullptr); });
  EXPECT_EQ(second.wait_for(200ms), std::future_status::timeout);
  { auto released = std::move(*first); }
  EXPECT_TRUE(second.get());
}

class LocalTranscriptionTest : public testing::WorkspaceExecutorTest {
 protected:
  static void SetUpTestSuite() {
    suite_dir_ = new fs::PrivateTempDir(*fs::PrivateTempDir::create("tamrix-local-transcription-"));
    const auto models = suite_dir_->path() / "models";
    std::filesystem::create_directories(models);
    speechkit_test::write_tiny_whisper_model(models / "qwen3-asr-0.6b-q8_0.gguf");
    asr_test::write_vocabulary_gguf(models / "wav2vec2-xlsr-en-q8_0.gguf", asr_test::oracle_tokens());
    // The model folder of the environment is looked in first, so the subtitle embedder goes there too.
    std::filesystem::create_symlink(
        std::filesystem::path(TAMRIX_TEST_EMBED_RESOURCES) / "multilingual-e5-small-q8_0.gguf",
        models / "multilingual-e5-small-q8_0.gguf");
    ::setenv("TAMRIX_MODEL_DIR", models.c_str(), 1);
    ::setenv("ZENTIK_FIRERED_VAD_MODEL_PATH", TAMRIX_TEST_VAD_MODEL, 1);
    ::setenv("TAMRIX_TEST_CTC_ORACLE", "1", 1);
    ::setenv("TAMRIX_TEST_FORCED_TEXT", "the quick brown fox", 1);
    ::setenv("TAMRIX_SPEAKER_MODEL_PATH", speakers_test::wespeaker_model().c_str(), 1);
    // Two voices 2.5 s apart: two voice-activity rows that recognition keeps as two blocks.
    talk_ = new speakers_test::Conversation(
        speakers_test::converse(suite_dir_->path(),
                                {{"en-us+Annie", "Editors cut the interview into short clips for the news."},
                                 {"en-us+Andy", "The quick brown fox jumps over the lazy dog by the river."}},
                                2.5));
  }
  static void TearDownTestSuite() {
    delete talk_;
    delete suite_dir_;
  }

  void SetUp() override {
    WorkspaceExecutorTest::SetUp();
    media_ = (folder_ / "talk.wav").string();
    std::filesystem::copy_file(talk_->wav, media_);
    hold_ = root() / "hold";
    ::setenv("TAMRIX_TEST_WORKER_HOLD", hold_.c_str(), 1);
    set_settings({{"language", "en"}, {"recognizeEmotions", false}, {"recognizeAudioEvents", false}});
    register_local_transcription_executor(*queue_, events_);
  }
  void TearDown() override {
    WorkspaceExecutorTest::TearDown();
    ::unsetenv("TAMRIX_TEST_WORKER_HOLD");
  }

  void set_settings(const nlohmann::json& value) {
    ASSERT_TRUE(
        settings::write_config_value(settings::AppPaths::from_environment(), settings::KEY_LOCAL_TRANSCRIPTION, value));
  }
  // What indexing leaves: the media file's row and its voice activity.
  void index_talk() {
    auto databases = workspace::WorkspaceDatabases::open(workspace_.id);
    ASSERT_TRUE(databases) << databases.error();
    workspace::MediaFileUpsert row;
    row.project_space_id = workspace_.id;
    row.file_path = media_;
    row.file_name = "talk.wav";
    row.media_type = "audio";
    row.import_source = "workspace_index";
    auto id = workspace::upsert_media_file(databases->main(), row);
    ASSERT_TRUE(id) << id.error();
    ASSERT_TRUE(workspace::replace_media_metadata(databases->main(), *id, {{"relative_path", "talk.wav"}}, 1));
    std::vector<workspace::VadRange> ranges;
    for (const auto& s : talk_->segments) ranges.push_back({s.start, s.end});
    ASSERT_TRUE(workspace::replace_video_vads(databases->main(), *id, std::nullopt, ranges, 1));
  }
  std::int64_t enqueue_transcription(bool analysis) {
    return enqueue(std::string(LOCAL_TRANSCRIPTION_TASK_TYPE),
                   records::write_text(LocalTranscriptionTaskParameters{workspace_.id, media_, analysis}));
  }
  // A real transcription can take long on a loaded machine: a generous limit, no fixed wait.
  std::string settled_status(std::int64_t id) {
    const auto until = std::chrono::steady_clock::now() + 240s;
    for (;;) {
      queue_->wait_dispatched();
      const std::string s = status(id);
      if ((s != "pending" && s != "running") || std::chrono::steady_clock::now() > until) {
        return s;
      }
      std::this_thread::sleep_for(10ms);
    }
  }
  void wait_running(std::int64_t id) {
    const auto until = std::chrono::steady_clock::now() + 240s;
    while (status(id) != "running" && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(10ms);
    ASSERT_EQ(status(id), "running");
  }
  // The row reads "running" a moment before the executor starts; a control raised in that moment
  // ends the run before its executor announces anything. Under way means its first progress is out.
  void wait_under_way(std::int64_t id) {
    wait_running(id);
    const auto until = std::chrono::steady_clock::now() + 240s;
    const auto announced = [&] {
      for (const auto& u : events_->named("task-execution-updated"))
        if (u.at("taskId") == std::to_string(id)) return true;
      return false;
    };
    while (!announced() && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(10ms);
    ASSERT_TRUE(announced()) << "task " << id << " announced no progress";
  }
  std::optional<transcript::StoredTranscriptRecord> stored() {
    auto got = transcript::load_workspace_media_transcript(workspace_.id, media_);
    EXPECT_TRUE(got) << got.error();
    return got ? *got : std::nullopt;
  }
  // The segments that subtitle search finds, in id order: those that have vectors.
  std::vector<std::int32_t> vectorized_segments() {
    auto hits = editing::search_subtitle_segments_by_embedding(workspace_.id, media_, "quick brown fox", 10);
    EXPECT_TRUE(hits) << hits.error();
    std::vector<std::int32_t> ids;
    if (hits)
      for (const auto& h : *hits) ids.push_back(h.segment_id);
    std::sort(ids.begin(), ids.end());
    return ids;
  }
  static std::vector<std::int32_t> ids_of(const transcript::StoredTranscriptRecord& record) {
    std::vector<std::int32_t> ids;
    for (const auto& s : record.segments) ids.push_back(s.id);
    return ids;
  }
  static std::vector<std::string> speakers_of(const transcript::StoredTranscriptRecord& record) {
    std::vector<std::string> out;
    for (const auto& s : record.segments) out.push_back(s.speaker_name.value_or("-") + ":" + s.text);
    return out;
  }

  static inline fs::PrivateTempDir* suite_dir_ = nullptr;
  static inline speakers_test::Conversation* talk_ = nullptr;
  std::filesystem::path hold_;
  std::string media_;
};

const std::vector<std::string> LABELLED = {"speaker-1:the quick brown fox", "speaker-2:the quick brown fox"};

TEST_F(LocalTranscriptionTest, TheCommandRefusesFilesItCannotTranscribeBeforeTheWorkerStarts) {
  const auto app = settings::AppPaths::from_environment();
  auto unindexed = transcribe_media_file(*events_, app, workspace_.id, media_);
  ASSERT_FALSE(unindexed);
  EXPECT_EQ(unindexed.error(), i18n::lookup_message("rust.transcript.error.media_not_indexed"));
  EXPECT_TRUE(events_->named("transcription-progress").empty());

  auto outside = transcribe_media_file(*events_, app, workspace_.id, talk_->wav.string());
  ASSERT_FALSE(outside);
  EXPECT_TRUE(outside.error().starts_with("Media file ")) << outside.error();
  EXPECT_NE(outside.error().find(" is outside workspace "), std::string::npos) << outside.error();
  EXPECT_EQ(transcript::load_workspace_media_transcript(workspace_.id, media_), std::nullopt);
}

TEST_F(LocalTranscriptionTest, TheCommandStoresTheTranscriptWithSpeakersAndAnswersTheStoredRecord) {
  index_talk();
  // A media path through a link to the workspace folder names a file inside the workspace.
  std::filesystem::create_directory_symlink(folder_, root() / "link");
  const std::string through_link = (root() / "link" / "talk.wav").string();
  auto record = transcribe_media_file(*events_, settings::AppPaths::from_environment(), workspace_.id, through_link);
  ASSERT_TRUE(record) << record.error();
  EXPECT_EQ(speakers_of(*record), LABELLED);
  EXPECT_EQ(record->language, "en");
  ASSERT_TRUE(record->segments[0].words);
  ASSERT_EQ(record->segments[0].words->size(), 4u);
  EXPECT_EQ(text::trim((*record->segments[0].words)[3].word), "fox");
  auto again = stored();
  ASSERT_TRUE(again);
  EXPECT_EQ(again->transcript_id, record->transcript_id);
  EXPECT_EQ(speakers_of(*again), LABELLED);
  EXPECT_EQ(vectorized_segments(), ids_of(*record));
  const auto progress = events_->named("transcription-progress");
  ASSERT_FALSE(progress.empty());
  EXPECT_EQ(progress.back(), 95);
  EXPECT_TRUE(events_->named("task-execution-updated").empty());
}

TEST_F(LocalTranscriptionTest, TheTaskTranscribesRecognisesSpeakersAndCompletes) {
  index_talk();
  const std::int64_t id = enqueue_transcription(false);
  ASSERT_EQ(settled_status(id), "completed") << row(id).error_message.value_or("");
  EXPECT_EQ(row(id).result_json, nlohmann::json({{"mediaFilePath", media_}, {"workspaceId", workspace_.id}}).dump());
  auto record = stored();
  ASSERT_TRUE(record);
  EXPECT_EQ(speakers_of(*record), LABELLED);
  EXPECT_EQ(vectorized_segments(), ids_of(*record));

  std::vector<double> seen;
  for (const auto& u : events_->named("task-execution-updated")) {
    EXPECT_EQ(u.at("status"), "running");
    seen.push_back(u.at("progress").get<double>());
  }
  ASSERT_GE(seen.size(), 3u);
  EXPECT_EQ(seen.front(), 0.0);
  for (double band_end : {0.85, 0.9})
    EXPECT_TRUE(std::find(seen.begin(), seen.end(), band_end) != seen.end()) << band_end;
  EXPECT_EQ(seen.back(), 0.95);  // no analysis asked for: the run completes from 95
  EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end()));
  const auto completed = events_->named("task-execution-completed");
  ASSERT_EQ(completed.size(), 1u);
  EXPECT_EQ(completed[0].dump(), nlohmann::json({{"taskId", std::to_string(id)},
                                                 {"taskType", "local_transcription"},
                                                 {"workspaceId", workspace_.id},
                                                 {"mediaFilePath", media_},
                                                 {"relativePath", nullptr},
                                                 {"outcome", nullptr}})
                                     .dump());
}

TEST_F(LocalTranscriptionTest, PauseResumeAndAbortReachTheRunningWorker) {
  index_talk();
  std::ofstream(hold_) << "held";
  const std::int64_t paused = enqueue_transcription(false);
  wait_running(paused);
  ASSERT_TRUE(queue_->pause_execution(paused));
  EXPECT_EQ(settled_status(paused), "paused");
  EXPECT_EQ(stored(), std::nullopt);

  ASSERT_TRUE(queue_->resume_execution(paused));
  wait_running(paused);
  std::filesystem::remove(hold_);
  ASSERT_EQ(settled_status(paused), "completed") << row(paused).error_message.value_or("");
  auto record = stored();
  ASSERT_TRUE(record);
  EXPECT_EQ(speakers_of(*record), LABELLED);

  std::ofstream(hold_) << "held";
  const std::int64_t aborted = enqueue_transcription(false);
  wait_under_way(aborted);
  ASSERT_TRUE(queue_->abort_execution(aborted));
  EXPECT_EQ(settled_status(aborted), "aborted");
  const auto updates = events_->named("task-execution-updated");
  ASSERT_FALSE(updates.empty());
  EXPECT_EQ(updates.back().dump(),
            nlohmann::json({{"taskId", std::to_string(aborted)}, {"progress", 1.0}, {"status", "aborted"}}).dump());
  EXPECT_TRUE(events_->named("task-execution-failed").empty());
  EXPECT_EQ(stored()->transcript_id, record->transcript_id);  // the earlier transcript stays
}

// On the GPU road the engine server is our own program held after binding its port, so its health
// probe is never answered: a pause or an abort raised while it starts ends the execution paused or
// aborted, and the starting server is gone.
TEST_F(LocalTranscriptionTest, PauseAndAbortEndAGpuEngineStartUnderWay) {
  index_talk();
  const auto program = asr::cuda_engine_exe_path(asr::cuda_engine_config(suite_dir_->path() / "models"));
  std::filesystem::create_directories(program.parent_path());
  std::filesystem::copy_file(TAMRIX_TEST_HELD_ENGINE, program, std::filesystem::copy_options::overwrite_existing);
  const auto hold = root() / "engine-hold";
  const auto starts = root() / "engine-starts";
  std::ofstream(hold) << "held";
  tamrix::testing::ScopedEnv held("TAMRIX_TEST_ENGINE_HOLD", hold.string());
  tamrix::testing::ScopedEnv started("TAMRIX_TEST_ENGINE_STARTS", starts.string());
  tamrix::testing::ScopedEnv gpus("TAMRIX_FAKE_NVML", "560.94|RTX,8,9,16384,2520,24576,2000,GPU-c");
  set_settings(
      {{"language", "en"}, {"enableCuda", true}, {"recognizeEmotions", false}, {"recognizeAudioEvents", false}});
  const auto started_pids = [&] {
    std::vector<pid_t> pids;
    std::ifstream in(starts);
    for (std::string line; std::getline(in, line);) pids.push_back(std::stoi(line));
    return pids;
  };

  struct Case {
    bool abort;
    const char* status;
  };
  for (const Case c : {Case{false, "paused"}, Case{true, "aborted"}}) {
    const std::size_t before = started_pids().size();
    const std::int64_t id = enqueue_transcription(false);
    const auto until = std::chrono::steady_clock::now() + 240s;
    while (started_pids().size() == before && status(id) != "failed" && std::chrono::steady_clock::now() < until)
      std::this_thread::sleep_for(10ms);
    ASSERT_EQ(started_pids().size(), before + 1) << row(id).error_message.value_or("");
    const pid_t pid = started_pids().back();
    // A pause answers once the execution has ended, an abort at once.
    auto control = std::async(std::launch::async,
                              [&] { return c.abort ? queue_->abort_execution(id) : queue_->pause_execution(id); });
    // A guard, not a measure: the start-up limit is 90 s, so a run still going at 30 s waits it out;
    // the held server is then ended here so that the test ends.
    const auto guard = std::chrono::steady_clock::now() + 30s;
    while (status(id) == "running" && std::chrono::steady_clock::now() < guard) std::this_thread::sleep_for(10ms);
    const bool ended = status(id) != "running";
    EXPECT_TRUE(ended) << c.status << ": the execution waited for the engine's start";
    if (!ended) ::kill(pid, SIGKILL);
    ASSERT_TRUE(control.get());
    EXPECT_EQ(settled_status(id), c.status) << row(id).error_message.value_or("");
    EXPECT_NE(::kill(pid, 0), 0) << c.status << ": the starting server is gone";
  }
  EXPECT_EQ(stored(), std::nullopt);
  std::filesystem::remove_all(program.parent_path());
}

TEST_F(LocalTranscriptionTest, AFailingFollowUpStepLeavesTheTranscriptStored) {
  index_talk();
  // Sound events on: the sidecar's model is not on this machine, so the analysis fails after the save.
  set_settings({{"language", "en"}, {"recognizeSpeakers", false}, {"recognizeEmotions", false}});
  const std::int64_t id = enqueue_transcription(true);
  ASSERT_EQ(settled_status(id), "failed");
  const std::string error = row(id).error_message.value_or("");
  EXPECT_EQ(error, "Sound-event recognition model was not found. Download ced-base.onnx first.");
  const auto failed = events_->named("task-execution-failed");
  ASSERT_EQ(failed.size(), 1u);
  EXPECT_EQ(failed[0].at("errorMessage"), error);
  auto record = stored();
  ASSERT_TRUE(record);
  EXPECT_EQ(speakers_of(*record), (std::vector<std::string>{"-:the quick brown fox", "-:the quick brown fox"}));
}

// The vector database refuses every search document (a full disk, say): the transcript is saved all
// the same, the steps after it run, and the task completes with a note that its search waits.
// Once the vector database takes documents again, the next search of the file writes them from the
// stored transcript, with no new transcription.
TEST_F(LocalTranscriptionTest, ASearchPartThatCannotBeWrittenIsRebuiltAfterASavedTranscript) {
  index_talk();
  auto databases = workspace::WorkspaceDatabases::open(workspace_.id);
  ASSERT_TRUE(databases) << databases.error();
  auto vec = databases->vector();
  ASSERT_TRUE(vec) << vec.error();
  workspace::testing::exec_or_fail(
      **vec, "CREATE TRIGGER refuse BEFORE INSERT ON media_search_documents BEGIN SELECT RAISE(ABORT, 'full'); END");
  const auto documented_fox = [&] {
    return workspace::testing::text_of(
        **vec,
        "SELECT group_concat(id, ',') FROM (SELECT d.source_record_id AS id FROM media_search_fts f JOIN "
        "media_search_documents d ON d.id = f.rowid WHERE media_search_fts MATCH 'fox' AND d.document_type = "
        "'transcript_segment' ORDER BY 1)");
  };

  const std::int64_t id = enqueue_transcription(false);
  ASSERT_EQ(settled_status(id), "completed") << row(id).error_message.value_or("");
  EXPECT_EQ(row(id).result_json, workspace::testing::saved_with_search_note(media_, workspace_.id));
  auto record = stored();
  ASSERT_TRUE(record);
  EXPECT_EQ(speakers_of(*record), LABELLED);
  EXPECT_EQ(documented_fox(), "");

  workspace::testing::exec_or_fail(**vec, "DROP TRIGGER refuse");
  EXPECT_EQ(vectorized_segments(), ids_of(*record));
  std::string ids;
  for (const auto segment : ids_of(*record)) ids += (ids.empty() ? "" : ",") + std::to_string(segment);
  EXPECT_EQ(documented_fox(), ids);
  EXPECT_EQ(stored()->transcript_id, record->transcript_id);
}

// The vector database refuses the subtitle vectors after the save: the task completes with the same
// note, its segments marked for their vectors. Once the database takes vectors again, the next
// search of the file stores and finds them, with no new transcription.
TEST_F(LocalTranscriptionTest, SubtitleVectorsThatCannotBeStoredAreStoredByTheNextSearch) {
  index_talk();
  auto databases = workspace::WorkspaceDatabases::open(workspace_.id);
  ASSERT_TRUE(databases) << databases.error();
  auto vec = databases->vector();
  ASSERT_TRUE(vec) << vec.error();
  workspace::testing::refuse_subtitle_vectors(**vec);

  const std::int64_t id = enqueue_transcription(false);
  ASSERT_EQ(settled_status(id), "completed") << row(id).error_message.value_or("");
  EXPECT_EQ(row(id).result_json, workspace::testing::saved_with_search_note(media_, workspace_.id));
  EXPECT_TRUE(events_->named("task-execution-failed").empty());
  auto record = stored();
  ASSERT_TRUE(record);
  EXPECT_EQ(speakers_of(*record), LABELLED);
  EXPECT_EQ(workspace::testing::count(databases->main(), "SELECT COUNT(*) FROM subtitle_vector_refresh"), 2);

  workspace::testing::exec_or_fail(**vec, "DROP TRIGGER refuse");
  EXPECT_EQ(vectorized_segments(), ids_of(*record));
  EXPECT_EQ(workspace::testing::count(databases->main(), "SELECT COUNT(*) FROM subtitle_vector_refresh"), 0);
  EXPECT_EQ(stored()->transcript_id, record->transcript_id);
}

TEST_F(LocalTranscriptionTest, TheTaskFailsOnAnUnindexedFileWithTheCataloguesText) {
  const std::int64_t id = enqueue_transcription(false);
  ASSERT_EQ(settled_status(id), "failed");
  EXPECT_EQ(row(id).error_message, i18n::lookup_message("rust.transcript.error.media_not_indexed"));
  EXPECT_EQ(events_->named("task-execution-failed").size(), 1u);
  EXPECT_TRUE(events_->named("task-execution-updated").size() <= 1u);
}

}  // namespace
}  // namespace tamrix::jobs
