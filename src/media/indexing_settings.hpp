// The indexing settings of one run: which analyses run while media are indexed, how finely scenes
// are sampled, and which image model embeds the keyframes. They are read once when a run starts
// and hold for the whole run; a change made meanwhile counts from the next run. Nothing here fails:
// whatever cannot be read gives the defaults (video understanding on, sound events off, speech
// emotions on, scenes sampled at 10 frames per second).
//
// Thread-safety: pure apart from the store read; any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "media/index_progress.hpp"
#include "settings/app_paths.hpp"
#include "settings/settings_records.hpp"

namespace tamrix::media {

// The model that embeds keyframes while indexing and the shot search's query.
inline constexpr std::string_view INDEXING_IMAGE_MODEL_FILE = "WeMM-Embedding-2B-Q4_K_M.gguf";
// Scene detection reads at most this many frames per second unless "precise" is chosen.
inline constexpr std::uint32_t SCENE_DETECTION_SAMPLE_FPS = 10;

struct IndexingRunSettings {
  IndexSwitches switches;
  // Nothing means every frame is read.
  std::optional<std::uint32_t> scene_detection_sample_fps = SCENE_DETECTION_SAMPLE_FPS;
  bool operator==(const IndexingRunSettings&) const = default;
};

IndexingRunSettings indexing_run_settings(const settings::IndexingSettings& stored);
// "settings.indexing" read once; a store that cannot be read counts as no value.
IndexingRunSettings read_indexing_run_settings(const settings::AppPaths& app);

// Points the process-wide model folder at "settings.local_model_directory", else "models" in the
// local data folder, else at nothing; the last call wins.
void local_model_directory(const settings::AppPaths& app);

}  // namespace tamrix::media
