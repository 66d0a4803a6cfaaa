// A real workspace for the per-file pipeline: a folder with its two prepared database files and a
// pool on each, media made with ffmpeg's lavfi sources and espeak-ng speech, and a progress sink
// that records every report.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "db/database.hpp"
#include "db/schema.hpp"
#include "db/sqlite_vec.hpp"
#include "indexing/file_pipeline.hpp"
#include "media/ffmpeg.hpp"
#include "support/fs.hpp"
#include "support/process.hpp"
#include "testing/temp_folder.hpp"
#include "workspace/workspace_databases.hpp"
#include "workspace/workspace_paths.hpp"

namespace tamrix::indexing::testing {

// A run that yields no result and a run that exits with an error both end the process; the message
// comes from `out.error()` in the first case and from the captured stderr in the second. Callers
// therefore carry on without checking anything.
inline void run_or_abort(const std::vector<std::string>& argv) {
  auto out = process::run(argv);
  if (!out || !out->exit.success()) {
    ADD_FAILURE() << argv.front() << " failed: " << (out ? out->stderr_text : out.error());
    std::abort();
  }
}

// Resolved on the first call and kept in a static, so the returned reference stays valid and later
// calls skip the lookup.
inline const std::filesystem::path& ffmpeg_program() {
  static const std::filesystem::path p = [] {
    auto found = media::resolve_ffmpeg_path();
    if (!found) std::abort();
    return *found;
  }();
  return p;
}

// `args` must end with the output path. `-y` lets a fixture be made again over an existing file,
// and `-nostdin` keeps ffmpeg from reading the test's terminal.
inline void ffmpeg(std::vector<std::string> args) {
  std::vector<std::string> argv{ffmpeg_program().string(), "-hide_banner", "-nostdin", "-loglevel", "error", "-y"};
  argv.insert(argv.end(), args.begin(), args.end());
  run_or_abort(argv);
}

// Spoken English at espeak-ng's rate, about a second per five words.
inline void speak(const std::filesystem::path& wav, const std::string& sentence) {
  run_or_abort({"espeak-ng", "-v", "en", "-s", "150", "-w", wav.string(), sentence});
}

// A small video (160x120, 10 fps) whose sound is `sentence`, padded to `seconds`.
inline void speaking_video(const std::filesystem::path& out, const std::filesystem::path& scratch,
                           const std::string& sentence, int seconds) {
  // Named after the output's stem: `clip.mp4` gives `clip-speech.wav`. Two outputs with the same
  // stem and scratch folder would share that file.
  const auto wav = scratch / (out.stem().string() + "-speech.wav");
  speak(wav, sentence);
  const std::string length = std::to_string(seconds);
  // `apad` extends the sound with endless silence, so the output's `-t` is what ends it. With
  // `seconds` at 3, one second of speech is followed by two of silence, and speech longer than 3 s
  // is cut.
  ffmpeg({"-f", "lavfi", "-i", "testsrc=size=160x120:rate=10:duration=" + length, "-i", wav.string(), "-af", "apad",
          "-t", length, "-c:v", "mpeg4", "-c:a", "aac", out.string()});
}

inline void speaking_audio(const std::filesystem::path& out, const std::filesystem::path& scratch,
                           const std::string& sentence) {
  const auto wav = scratch / (out.stem().string() + "-speech.wav");
  speak(wav, sentence);
  ffmpeg({"-i", wav.string(), "-c:a", "aac", out.string()});
}

inline void silent_video(const std::filesystem::path& out) {
  ffmpeg({"-f", "lavfi", "-i", "testsrc=size=160x120:rate=10:duration=2", "-c:v", "mpeg4", out.string()});
}

// Both the script and the result of one `index` call: the test sets the refusal and the hook
// beforehand, and reads `events` afterwards. Refused reports are not in `events`.
struct RecordedProgress {
  std::vector<events::WorkspaceIndexProgressEvent> events;
  // When set, every report from this step on fails with `refusal`.
  std::optional<std::int32_t> fail_at;
  std::string refusal = "__task_execution_aborted__";
  // Called with each report's step before it is recorded.
  std::function<void(std::int32_t)> on_report;
};

// A test takes a `request`, changes what it needs, passes it to `index` and then reads the results
// through `conn` or `vector_conn`. The pools are optional because they can be opened only once
// `SetUp` has prepared the database files.
class IndexWorkspace : public tamrix::testing::TempFolderTest {
 protected:
  IndexWorkspace() : TempFolderTest("tamrix-index-test-") {}
  void SetUp() override {
    // A fatal failure in the base `SetUp` returns from that function alone; this wrapper ends this
    // one too, before `root()` is used.
    ASSERT_NO_FATAL_FAILURE(TempFolderTest::SetUp());
    root_ = root() / "ws";
    std::filesystem::create_directories(root_);
    // `canonical` fails on a missing path, so the folder is created first. The database paths and
    // the requests then start from the same link-free root.
    root_ = std::filesystem::canonical(root_);
    scratch_ = root() / "scratch";
    std::filesystem::create_directories(scratch_);
    auto db_path = workspace::resolve_workspace_database_path(root_);
    auto vec_path = workspace::resolve_workspace_vector_database_path(root_);
    ASSERT_TRUE(db_path && vec_path);
    std::filesystem::create_directories(db_path->parent_path());
    ASSERT_TRUE(db::initialize_database(*db_path, db::WORKSPACE_SCHEMA_SQL));
    // Done before the vector file is first opened, so that its schema and its pool come after the
    // registration.
    ASSERT_TRUE(db::ensure_sqlite_vec_registered());
    ASSERT_TRUE(db::initialize_database(*vec_path, db::SEARCH_SCHEMA_SQL));
    auto main = workspace::open_index_pool(*db_path);
    auto vector = workspace::open_index_pool(*vec_path);
    ASSERT_TRUE(main) << main.error();
    ASSERT_TRUE(vector) << vector.error();
    main_.emplace(std::move(*main));
    vector_.emplace(std::move(*vector));
  }

  // The request holds pointers to the fixture's pools, so it must not outlive the test.
  MediaIndexRequest request(const std::filesystem::path& media) {
    MediaIndexRequest r;
    r.media_path = media;
    r.workspace_id = WORKSPACE_ID;
    r.workspace_name = "Index test";
    r.workspace_root = root_;
    r.workspace_db = &*main_;
    r.vector_db = &*vector_;
    r.ffmpeg_path = ffmpeg_program();
    // Nothing on this machine answers the understanding or the sidecars; their stages have tests of their own.
    r.auto_video_understanding = false;
    r.auto_analyze_sound_events = false;
    r.auto_recognize_speaker_emotions = false;
    return r;
  }

  // The weight is computed from the request's own switches, so change those before calling, not
  // during the run. The sink keeps a reference to `seen`, which must live as long as the sink is
  // used.
  Result<MediaIndexOutcome> index(const MediaIndexRequest& r, RecordedProgress& seen, std::string_view media_type) {
    const std::int32_t weight = media::index_step_weight(media_type, r.switches());
    auto sink =
        media::single_file_progress_sink(WORKSPACE_ID, weight, fs::path_text(r.media_path), std::string(media_type),
                                         [&seen](const events::WorkspaceIndexProgressEvent& e) -> Status {
                                           // The hook comes first, so it also sees reports that
                                           // are then refused, and a `fail_at` it sets applies to
                                           // the current report. With `fail_at` at 3, steps 1 and
                                           // 2 are recorded, while 3 and later fail.
                                           if (seen.on_report) seen.on_report(e.completed_steps);
                                           if (seen.fail_at && e.completed_steps >= *seen.fail_at)
                                             return failure(seen.refusal);
                                           seen.events.push_back(e);
                                           return {};
                                         });
    return index_media_file(r, sink);
  }

  // Aborts because gtest's `ASSERT_` macros work only in functions returning void.
  db::PooledConnection conn() {
    auto c = main_->acquire();
    if (!c) std::abort();
    return std::move(*c);
  }
  db::PooledConnection vector_conn() {
    auto c = vector_->acquire();
    if (!c) std::abort();
    return std::move(*c);
  }

  static constexpr std::int64_t WORKSPACE_ID = 7;
  std::filesystem::path root_;
  // Beside the workspace folder, not inside it, so intermediate speech files do not become part of
  // the workspace.
  std::filesystem::path scratch_;
  std::optional<db::Pool> main_;
  std::optional<db::Pool> vector_;
};

}  // namespace tamrix::indexing::testing
