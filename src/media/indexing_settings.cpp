#include "media/indexing_settings.hpp"

#include "settings/model_paths.hpp"

namespace tamrix::media {

IndexingRunSettings indexing_run_settings(const settings::IndexingSettings& stored) {
  IndexingRunSettings out;
  out.switches = {stored.auto_video_understanding, stored.auto_analyze_sound_events,
                  stored.auto_recognize_speaker_emotions};
  if (stored.precise_scene_detection) out.scene_detection_sample_fps.reset();
  return out;
}

IndexingRunSettings read_indexing_run_settings(const settings::AppPaths& app) {
  auto stored = settings::load_indexing_settings(app);
  return indexing_run_settings(stored ? *stored : settings::IndexingSettings{});
}

void local_model_directory(const settings::AppPaths& app) {
  settings::set_local_model_dir_override(settings::local_model_dir_setting(app));
}

}  // namespace tamrix::media
