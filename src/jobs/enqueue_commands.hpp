// The commands that put one job into the task queue. Each checks its arguments, writes the task's
// parameter record (jobs/task_parameters.hpp) and stores a pending execution; none does any of
// the work, and none looks for a job of the same file already waiting: the lanes keep the
// local-model jobs apart. The result is the new task id in decimal.
//
// Every command refuses a workspace that does not exist or is archived before anything is stored,
// so no job is left behind that could only fail. Tokens for the maker's service go to the
// sensitive store, never into the row (jobs/task_credentials.hpp).
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "jobs/task_parameters.hpp"
#include "settings/app_paths.hpp"
#include "support/result.hpp"
#include "tasks/task_commands.hpp"

namespace tamrix::jobs {

using tasks::AppTaskQueueState;

Result<std::string> enqueue_local_transcription_task(AppTaskQueueState& state, std::int32_t workspace_id,
                                                     const std::string& media_file_path, bool replace_existing,
                                                     bool run_post_transcription_audio_analysis);
// Checks the remote supplier settings, the media's probed duration and the options before anything
// is stored; the token goes to the sensitive store, never into the row.
Result<std::string> enqueue_remote_transcription_task(AppTaskQueueState& state, const settings::AppPaths& app,
                                                      std::int32_t workspace_id, const std::string& media_file_path,
                                                      const RemoteTranscriptionOptions& options,
                                                      const std::string& auth_token);
Result<std::string> enqueue_speaker_recognition_task(AppTaskQueueState& state, std::int32_t workspace_id,
                                                     const std::string& media_file_path);
Result<std::string> enqueue_ai_duplicate_detection_task(AppTaskQueueState& state, const settings::AppPaths& app,
                                                        std::int32_t workspace_id, const std::string& media_file_path,
                                                        const std::string& auth_token, const std::string& custom_rules);
Result<std::string> enqueue_ai_highlight_detection_task(AppTaskQueueState& state, const settings::AppPaths& app,
                                                        std::int32_t workspace_id, const std::string& media_file_path,
                                                        const std::string& auth_token,
                                                        const std::string& custom_highlight_rules);
// For the relay the model must be one of its two correction models; the media file must have a
// transcript with segments. The token is kept for the new execution alone and forgotten when it ends.
Result<std::string> enqueue_ai_correction_task(AppTaskQueueState& state, const settings::AppPaths& app,
                                               const ai::AiCorrectionTaskArguments& arguments);
// Deletes the execution, then the login token kept for it (a token that cannot be removed is
// logged; the execution is gone either way).
Status delete_task_execution(AppTaskQueueState& state, const settings::AppPaths& app, const std::string& task_id);
Result<std::string> enqueue_workspace_index_task(AppTaskQueueState& state, std::int32_t workspace_id,
                                                 const std::optional<std::string>& relative_path, bool lightweight);
Result<std::string> enqueue_speaker_emotion_recognition_task(AppTaskQueueState& state, std::int32_t workspace_id,
                                                             const std::string& media_file_path,
                                                             const std::string& relative_path);
Result<std::string> enqueue_shot_visual_understanding_task(AppTaskQueueState& state, std::int32_t workspace_id,
                                                           const std::string& relative_path,
                                                           const std::optional<ShotVisualAnalysisMode>& analysis_mode);
Result<std::string> enqueue_face_recognition_task(AppTaskQueueState& state, std::int32_t workspace_id,
                                                  const std::string& relative_path);
// The two media exports store the request as exporting::settle_queued_media_export settles it (the
// output named beside the source when none is given) and refuse what it refuses, in its words.
Result<std::string> enqueue_transcript_selection_export_task(AppTaskQueueState& state, std::int32_t workspace_id,
                                                             const ExportMediaRequest& request);
Result<std::string> enqueue_clip_composition_task(AppTaskQueueState& state, std::int32_t workspace_id,
                                                  const ExportMediaRequest& request);
Result<std::string> enqueue_clip_multiple_export_task(AppTaskQueueState& state, std::int32_t workspace_id,
                                                      const ExportShotsRequest& request);

}  // namespace tamrix::jobs
