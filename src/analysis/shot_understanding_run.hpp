// The shot understanding run: every shot of one indexed video described by the vision-language model
// (shot_understanding.hpp), each result stored as it arrives, twice: the full normalised JSON in the
// workspace database's `shot_understandings`, the flattened fields in the shot's row of the vector
// database, where the shot lists and searches read them.
//
// A worker thread loads the model once and understands the shots in order; a channel of capacity one
// hands each result to the calling thread, which stores it, so the worker is at most one result ahead
// of the databases. Only the abort flag stops the worker (before the model loads and around every
// shot). A shot stored before a later failure stays stored; re-running overwrites shot by shot.
//
// Thread-safety: the databases are used on the calling thread only; the worker owns the model.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "analysis/shot_understanding.hpp"
#include "db/connection.hpp"
#include "records/fields.hpp"
#include "support/result.hpp"
#include "workspace/video_shots.hpp"

namespace tamrix::analysis {

inline constexpr std::string_view SHOT_UNDERSTANDING_SCHEMA_VERSION = "4.0";

enum class ShotVisualAnalysisMode { Deep, Light };

struct ShotFrames {
  std::vector<std::filesystem::path> frames;
  std::int64_t shot_id = 0;
  std::int64_t shot_index = 0;
};

struct ShotFrameSelection {
  std::vector<ShotFrames> shots;  // the shots with at least one frame, in shot order
  std::size_t skipped = 0;        // shots without a frame
};

// Deep: every keyframe thumbnail (at most 64, evenly spread); light: the 'middle' keyframe's, else the
// one at n / 2.
Result<ShotFrameSelection> select_shot_frames(db::Connection& vector_db, std::int64_t video_id,
                                              ShotVisualAnalysisMode mode);

workspace::ShotUnderstandingRow shot_understanding_row(const ShotUnderstandingResult& result, std::int64_t shot_id);

struct ShotUnderstandingCounts {
  std::size_t updated = 0;
  std::size_t skipped = 0;
};

// The task's overall progress as a fraction, with the step's translated message.
using ShotProgressPublisher = std::function<void(double fraction, const std::string& message)>;

Result<ShotUnderstandingCounts> run_shot_understanding(
    db::Connection& vector_db, db::Connection& workspace_db, std::int64_t video_id, ShotVisualAnalysisMode mode,
    const std::atomic<bool>& abort, const ShotProgressPublisher& publish,
    const UnderstandingOptions& options = shot_understanding_prompt());

}  // namespace tamrix::analysis

template <>
struct tamrix::records::EnumNames<tamrix::analysis::ShotVisualAnalysisMode> {
  static constexpr std::string_view name = "ShotVisualAnalysisMode";
  static constexpr std::string_view location = TAMRIX_DECLARED_AT("src/analysis/shot_understanding_run.hpp");
  static constexpr std::array values{
      std::pair{analysis::ShotVisualAnalysisMode::Deep, std::string_view("deep")},
      std::pair{analysis::ShotVisualAnalysisMode::Light, std::string_view("light")},
  };
};
