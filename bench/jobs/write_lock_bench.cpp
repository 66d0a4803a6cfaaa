// The workspace database's write lock while the long work of a workspace runs, and what a user's edit
// waits meanwhile. One workspace holds an edited transcript of its own; an index of a 720p video with
// speech (the per-file pipeline with its scene vectors), a transcription of five minutes of speech by
// two voices as the transcribe command runs it (the spawned worker on the tiny model forced to known
// words, the save, speaker recognition with its re-save, the subtitle vectors) and a media export of
// the video with twenty cuts run side by side, while the edit (a word marked deleted, then restored,
// each answered with the transcript read back) is made again and again. The same edit on the idle
// workspace comes first. The lock watch of the database layer reports every hold of the file's write
// lock, from the moment it was taken to its commit or rollback.
//
// Counters: the longest write hold of db.sqlite by the work (goal under 250 ms), the longest by the
// edit itself and the longest read hold; the edit's median time idle and under the work, the worst
// edit under the work, and the loaded median over the idle one (goal at most 2). Standard error names
// the statements of the work's longest hold. The media are made once and kept in the build folder's
// bench cache.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "../media/bench_media.hpp"
#include "bench_cache.hpp"
#include "bench_transcription.hpp"
#include "db/database.hpp"
#include "db/lock_watch.hpp"
#include "export/media_export.hpp"
#include "indexing/file_pipeline.hpp"
#include "jobs/media_transcription.hpp"
#include "media/index_progress.hpp"
#include "records/events.hpp"
#include "support/fs.hpp"
#include "testing/speech/speech_fixtures.hpp"
#include "transcript/segment_edits.hpp"
#include "transcript/transcript_save.hpp"
#include "workspace/media_files.hpp"
#include "workspace/workspace_databases.hpp"
#include "workspace/workspace_store.hpp"

// Named: the unity build compiles this file together with the other benchmarks of the folder.
namespace write_lock_bench {
namespace {

using namespace tamrix;
namespace sk = speechkit_test;
namespace stdfs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int SPEECH_SECONDS = 300;
constexpr int EXPORT_CUTS = 20;
constexpr int IDLE_EDITS = 40;
// Between two edits under the work, as a user's clicks come.
constexpr auto EDIT_PAUSE = std::chrono::milliseconds(50);

template <class R>
R checked(R result, const char* step) {
  if (!result) {
    std::fprintf(stderr, "%s failed: %s\n", step, result.error().c_str());
    std::abort();
  }
  return result;
}

double ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// Five minutes of two voices taking turns (made with espeak-ng and sox), and a 720p video of the same
// length with that speech, both kept in the bench cache.
struct Media {
  stdfs::path speech;
  stdfs::path video;
};

const Media& media(const stdfs::path& scratch) {
  static const Media made = [&] {
    Media m;
    m.speech = bench::cached_file("write-lock/speech-300s.wav", [&](const stdfs::path& out) {
      bench::make_two_voices_taking_turns(scratch, out, SPEECH_SECONDS);
    });
    m.video = bench::cached_file("write-lock/video-720p-300s.mp4", [&](const stdfs::path& out) {
      bench::make_720p_video_with_sound(out, std::to_string(SPEECH_SECONDS), m.speech, bench::SoundLength::WholeLength);
    });
    return m;
  }();
  return made;
}

struct Inputs {
  fs::PrivateTempDir dir = *fs::PrivateTempDir::create("tamrix-write-lock-bench-");
  stdfs::path folder = dir.path() / "ws";
  stdfs::path speech;  // transcribed under the work
  stdfs::path video;   // indexed and exported under the work
  stdfs::path edited;  // the file whose transcript the user edits
  stdfs::path database;
  workspace::WorkspaceRecord workspace;
  std::int32_t segment_id = 0;

  Inputs() {
    stdfs::create_directories(folder);
    folder = stdfs::canonical(folder);
    bench::prepare_benchmark_transcription(dir.path());
    const Media& m = media(dir.path());
    speech = folder / "speech.wav";
    video = folder / "video.mp4";
    edited = folder / "edited.wav";
    stdfs::copy_file(m.speech, speech);
    stdfs::copy_file(m.video, video);
    sk::run_tool({"sox", m.speech.string(), edited.string(), "trim", "0", "60"});
    workspace = *checked(workspace::register_workspace(db::app_database_path(), folder.string()), "register");
    database = db::workspace_database_path(folder);

    auto databases = checked(workspace::WorkspaceDatabases::open(workspace.id), "open");
    checked(databases->main().execute("INSERT OR IGNORE INTO project_spaces (id, name, local_path) VALUES (?, ?, ?)",
                                      workspace.id, workspace.name, workspace.local_path),
            "workspace row");
    // The speech file is known to the workspace, as an index would leave it, so the transcription
    // finds it.
    workspace::MediaFileUpsert row;
    row.project_space_id = workspace.id;
    row.file_path = speech.string();
    row.file_name = speech.filename().string();
    row.media_type = "audio";
    row.import_source = "workspace_index";
    checked(workspace::upsert_media_file(databases->main(), row), "speech row");
    // A minute of a transcript, sixty segments of words, for the user to edit.
    transcript::Transcript edited_transcript;
    for (int i = 0; i < 60; ++i) {
      const double start = i;
      std::vector<transcript::WordTimestamp> words;
      for (int w = 0; w < 4; ++w) words.push_back({"word", start + w * 0.2, start + w * 0.2 + 0.2, 0.9F});
      edited_transcript.segments.push_back({std::nullopt, start, start + 0.9, "word word word word", words});
    }
    auto saved =
        checked(transcript::save_transcription_result(*databases, edited.string(), edited_transcript, "en"), "save");
    auto first = checked(
        databases->main().query_one<std::int64_t>(
            "SELECT id FROM transcript_segments WHERE transcript_id = ? AND segment_index = 0", saved->transcript_id),
        "segment");
    segment_id = static_cast<std::int32_t>(*first);
  }
};

// The longest holds of one file: the write holds of the work (every thread but the editing one) with
// their statements, the edit's own, and the read holds.
class HoldWatch {
 public:
  explicit HoldWatch(std::string file) : file_(std::move(file)), editing_(std::this_thread::get_id()) {
    db::watch_locks([this](const db::LockHold& hold) {
      if (hold.file != file_) return;
      std::lock_guard lock(mutex_);
      if (hold.kind == db::LockKind::Read) {
        longest_read_ = std::max(longest_read_, hold.held);
      } else if (std::this_thread::get_id() == editing_) {
        longest_edit_ = std::max(longest_edit_, hold.held);
      } else if (hold.held > longest_work_) {
        longest_work_ = hold.held;
        taken_by_ = hold.taken_by;
        last_statement_ = hold.last_statement;
      }
    });
  }
  ~HoldWatch() { db::watch_locks(nullptr); }
  HoldWatch(const HoldWatch&) = delete;
  HoldWatch& operator=(const HoldWatch&) = delete;

  void reset() {
    std::lock_guard lock(mutex_);
    longest_work_ = longest_edit_ = longest_read_ = {};
    taken_by_.clear();
    last_statement_.clear();
  }
  double longest_work_ms() {
    std::lock_guard lock(mutex_);
    return ms(longest_work_);
  }
  double longest_edit_ms() {
    std::lock_guard lock(mutex_);
    return ms(longest_edit_);
  }
  double longest_read_ms() {
    std::lock_guard lock(mutex_);
    return ms(longest_read_);
  }
  void describe_longest_work() {
    std::lock_guard lock(mutex_);
    std::fprintf(stderr, "the work's longest write hold %.1f ms: taken by \"%s\", last statement \"%s\"\n",
                 ms(longest_work_), taken_by_.c_str(), last_statement_.c_str());
  }

 private:
  std::string file_;
  std::thread::id editing_;
  std::mutex mutex_;
  Clock::duration longest_work_{};
  Clock::duration longest_edit_{};
  Clock::duration longest_read_{};
  std::string taken_by_;
  std::string last_statement_;
};

// One edit as the user makes it: a word marked deleted, or restored, and the answer read back.
double edit_once(const Inputs& in, bool mark) {
  const std::vector<transcript::TranscriptTextRangeInput> word = {{in.segment_id, 5, 9, "word"}};
  const auto t = Clock::now();
  if (mark) {
    checked(transcript::mark_transcript_text_ranges_deleted(in.workspace.id, in.edited.string(), word), "mark");
  } else {
    checked(transcript::unmark_transcript_text_ranges_deleted(in.workspace.id, in.edited.string(), word), "restore");
  }
  return ms(Clock::now() - t);
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values.empty() ? 0.0 : values[values.size() / 2];
}

void index_video(const Inputs& in) {
  auto main = checked(workspace::WorkspaceDatabases::open_pool(in.workspace, db::DatabaseKind::Workspace), "pool");
  auto vector = checked(workspace::WorkspaceDatabases::open_pool(in.workspace, db::DatabaseKind::Vector), "pool");
  indexing::MediaIndexRequest request;
  request.media_path = in.video;
  request.workspace_id = in.workspace.id;
  request.workspace_name = in.workspace.name;
  request.workspace_root = in.folder;
  request.workspace_db = &*main;
  request.vector_db = &*vector;
  request.ffmpeg_path = bench::ffmpeg();
  request.auto_video_understanding = false;
  request.auto_analyze_sound_events = false;
  request.auto_recognize_speaker_emotions = false;
  const std::int32_t weight = media::index_step_weight("video", request.switches());
  auto sink = media::single_file_progress_sink(in.workspace.id, weight, in.video.string(), "video",
                                               [](const events::WorkspaceIndexProgressEvent&) -> Status { return {}; });
  checked(indexing::index_media_file(request, sink), "index");
}

// The interface's events go nowhere.
class Unheard : public records::EventSink {
 public:
  Status emit_json_text(std::string_view, std::string_view) override { return {}; }
  Status emit_json_text_to(std::string_view, std::string_view, std::string_view) override { return {}; }
};

void transcribe_speech(const Inputs& in) {
  Unheard events;
  checked(
      jobs::transcribe_media_file(events, settings::AppPaths::from_environment(), in.workspace.id, in.speech.string()),
      "transcribe");
}

void export_video(const Inputs& in) {
  exporting::ExportMediaRequest r{in.video.string(),
                                  (in.dir.path() / "export.mp4").string(),
                                  exporting::ExportMode::Delete,
                                  {},
                                  std::nullopt,
                                  std::nullopt,
                                  "mp4"};
  const double step = static_cast<double>(SPEECH_SECONDS) / EXPORT_CUTS;
  for (int i = 0; i < EXPORT_CUTS; ++i) {
    const double start = (i + 0.5) * step;
    r.segments.push_back({std::to_string(start), std::to_string(start + 0.5)});
  }
  checked(exporting::export_media_job(r, [](const exporting::ExportProgress&) -> Status { return {}; }), "export");
}

void BM_WriteLockHeldWhileIndexTranscriptionAndExportRun(benchmark::State& state) {
  static Inputs in;
  HoldWatch watch(in.database.string());
  for (auto _ : state) {
    std::vector<double> idle;
    for (int i = 0; i < IDLE_EDITS; ++i) idle.push_back(edit_once(in, i % 2 == 0));
    // Leave the word as it was, whatever the count.
    if (IDLE_EDITS % 2 != 0) edit_once(in, false);

    watch.reset();
    std::atomic<int> running{3};
    const auto began = Clock::now();
    std::vector<std::thread> work;
    for (auto* run : {&index_video, &transcribe_speech, &export_video}) {
      work.emplace_back([run, &running] {
        run(in);
        --running;
      });
    }
    std::vector<double> loaded;
    for (bool mark = true; running > 0; mark = !mark) {
      loaded.push_back(edit_once(in, mark));
      std::this_thread::sleep_for(EDIT_PAUSE);
    }
    if (loaded.size() % 2 != 0) edit_once(in, false);
    for (auto& t : work) t.join();
    const double loaded_s = std::chrono::duration<double>(Clock::now() - began).count();
    state.SetIterationTime(loaded_s);

    const double idle_ms = median(idle);
    const double loaded_ms = median(loaded);
    state.counters["longest_write_hold_ms"] = watch.longest_work_ms();
    state.counters["goal_longest_write_hold_ms"] = 250;
    state.counters["edit_longest_write_hold_ms"] = watch.longest_edit_ms();
    state.counters["longest_read_hold_ms"] = watch.longest_read_ms();
    state.counters["edit_idle_ms"] = idle_ms;
    state.counters["edit_loaded_ms"] = loaded_ms;
    state.counters["edit_loaded_worst_ms"] = *std::max_element(loaded.begin(), loaded.end());
    state.counters["edit_loaded_over_idle"] = loaded_ms / idle_ms;
    state.counters["goal_edit_loaded_over_idle"] = 2;
    state.counters["edits_loaded"] = static_cast<double>(loaded.size());
    watch.describe_longest_work();
  }
}
BENCHMARK(BM_WriteLockHeldWhileIndexTranscriptionAndExportRun)
    ->UseManualTime()
    ->Iterations(1)
    ->Unit(benchmark::kSecond);

}  // namespace
}  // namespace write_lock_bench
