#include "jobs/enqueue_commands.hpp"

#include "ai/correction_store.hpp"
#include "ai/correction_text.hpp"
#include "db/database.hpp"
#include "db/database_files.hpp"
#include "export/media_export.hpp"
#include "export/shot_export.hpp"
#include "files/workspace_selection.hpp"
#include "i18n/messages.hpp"
#include "jobs/model_supplier_choice.hpp"
#include "jobs/task_credentials.hpp"
#include "records/record.hpp"
#include "remote/remote_options.hpp"
#include "settings/config_store.hpp"
#include "settings/logging.hpp"
#include "settings/settings_records.hpp"
#include "support/text.hpp"
#include "transcript/stored_transcript.hpp"
#include "workspace/subtitle_embeddings.hpp"
#include "workspace/transcript_access.hpp"
#include "workspace/transcripts.hpp"
#include "workspace/workspace_databases.hpp"
#include "workspace/workspace_store.hpp"

namespace tamrix::jobs {
namespace {

std::string invalid_task_parameters() { return i18n::tr("rust.shot_comprehend_to_vec.error.invalid_task_parameters"); }

bool non_blank(std::string_view text) { return !text::trim(text).empty(); }

Status require_live_workspace(std::int32_t workspace_id) {
  auto conn = db::connect_database(db::app_database_path(), db::DatabaseKind::Application);
  if (!conn) return failure(conn.error());
  auto live = workspace::workspace_is_live(*conn, workspace_id);
  if (!live) return failure(live.error());
  if (!*live)
    return failure(i18n::tr("rust.task.error.workspace_unavailable", {{"workspace_id", std::to_string(workspace_id)}}));
  return {};
}

// The shared tail of every command: the workspace must be usable, then the row is stored.
template <class Parameters>
Result<std::string> enqueue(AppTaskQueueState& state, std::int32_t workspace_id, std::string_view task_type,
                            std::string_view engine_name, const Parameters& parameters) {
  if (auto st = require_live_workspace(workspace_id); !st) return failure(st.error());
  auto id = state.queue->enqueue_task_execution(
      {workspace_id, std::nullopt, std::string(task_type), std::string(engine_name), records::write_text(parameters)});
  if (!id) return failure(id.error());
  return std::to_string(*id);
}

// Remote transcription runs only through the maker's relay: an entry that switches it off, or an
// action choice naming anything else, refuses the job. Unreadable supplier lists count as empty.
Status require_remote_transcription_supplier(const settings::AppPaths& app) {
  const auto required = [] { return failure(i18n::tr("rust.remote_transcription.supplier_required")); };
  auto suppliers = settings::read_config_value(app, settings::KEY_MODEL_SUPPLIER);
  if (!suppliers) return failure(suppliers.error());
  if (*suppliers) {
    if (auto list = records::read<std::vector<settings::StoredModelSupplierConfig>>(**suppliers)) {
      for (const auto& supplier : *list) {
        if (supplier.supplier_id == "norva" && !supplier.enabled) return required();
      }
    }
  }
  auto actions = settings::read_config_value(app, settings::KEY_ACTION_MODEL_SETTINGS);
  if (!actions) return failure(actions.error());
  if (*actions && (*actions)->is_object() && (*actions)->contains("remote_transcription")) {
    const nlohmann::json& choice = (**actions)["remote_transcription"];
    const auto text_is = [&](const char* key, std::string_view want) {
      return choice.contains(key) && choice[key].is_string() && choice[key].get_ref<const std::string&>() == want;
    };
    if (!choice.is_object() || !text_is("supplier_id", "norva") || !text_is("model", "qwen-audio-3.1-asr")) {
      return required();
    }
  }
  return {};
}

// A media export is queued only as the export now would run it: refused in the export's own words
// (no highlight to keep, no such file, ...), and stored with the output it will write. The workspace
// comes first: settling creates the output's folder, which a refused export should not leave behind.
Result<std::string> enqueue_media_export_task(AppTaskQueueState& state, std::int32_t workspace_id,
                                              const ExportMediaRequest& request, std::string_view task_type) {
  if (workspace_id <= 0) return failure(invalid_task_parameters());
  if (auto st = require_live_workspace(workspace_id); !st) return failure(st.error());
  auto settled = exporting::settle_queued_media_export(request);
  if (!settled) return failure(settled.error());
  return enqueue(state, workspace_id, task_type, "ffmpeg",
                 TranscriptSelectionExportTaskParameters{workspace_id, std::move(*settled)});
}

// The newest transcript of the file goes, with its marks, segments and subtitle vectors, so that
// the new run starts from nothing. Older transcripts, the media row and voice activity stay.
Status remove_previous_transcript(workspace::WorkspaceDatabases& databases, const std::string& media_file_path) {
  auto transcript = workspace::find_latest_transcript_id(databases.main(), media_file_path);
  if (!transcript) return failure(transcript.error());
  if (!*transcript) return {};
  auto segments = workspace::transcript_segment_ids(databases.main(), **transcript);
  if (!segments) return failure(segments.error());
  if (!segments->empty()) {
    auto vectors = databases.vector();
    if (!vectors) return failure(vectors.error());
    if (auto st = workspace::delete_subtitle_embeddings(**vectors, *segments); !st) return st;
  }
  return workspace::delete_transcript(databases.main(), **transcript);
}

}  // namespace

Result<std::string> enqueue_local_transcription_task(AppTaskQueueState& state, std::int32_t workspace_id,
                                                     const std::string& media_file_path, bool replace_existing,
                                                     bool run_post_transcription_audio_analysis) {
  // The old transcript goes before the job is stored: a failed removal queues nothing, and no job
  // can start on the transcript it is about to replace. A store that fails afterwards leaves the
  // replacement the user asked for done and no job; the retry finds nothing to remove.
  if (replace_existing) {
    auto databases = workspace::open_workspace_media(workspace_id, media_file_path);
    if (!databases) return failure(databases.error());
    if (auto st = remove_previous_transcript(*databases, media_file_path); !st) return failure(st.error());
  }
  return enqueue(
      state, workspace_id, "local_transcription", "crispasr",
      LocalTranscriptionTaskParameters{workspace_id, media_file_path, run_post_transcription_audio_analysis});
}

Result<std::string> enqueue_remote_transcription_task(AppTaskQueueState& state, const settings::AppPaths& app,
                                                      std::int32_t workspace_id, const std::string& media_file_path,
                                                      const RemoteTranscriptionOptions& options,
                                                      const std::string& auth_token) {
  if (auto st = require_remote_transcription_supplier(app); !st) return failure(st.error());
  auto duration = files::resolve_workspace_media_duration_seconds(workspace_id, media_file_path);
  if (!duration) return failure(duration.error());
  if (auto st = remote::check_remote_transcription_options(options, *duration); !st) return failure(st.error());
  if (auto st = store_user_auth_token(app, auth_token); !st) return failure(st.error());
  return enqueue(state, workspace_id, "remote_transcription", "qwen-audio-3.1-asr",
                 RemoteTranscriptionTaskParameters{workspace_id, media_file_path, options, ""});
}

Result<std::string> enqueue_speaker_recognition_task(AppTaskQueueState& state, std::int32_t workspace_id,
                                                     const std::string& media_file_path) {
  return enqueue(state, workspace_id, "speaker_recognition", "speaker_embedding",
                 SpeakerRecognitionTaskParameters{workspace_id, media_file_path});
}

Result<std::string> enqueue_ai_duplicate_detection_task(AppTaskQueueState& state, const settings::AppPaths& app,
                                                        std::int32_t workspace_id, const std::string& media_file_path,
                                                        const std::string& auth_token,
                                                        const std::string& custom_rules) {
  if (auto st = require_live_workspace(workspace_id); !st) return failure(st.error());
  if (auto st = store_user_auth_token(app, auth_token); !st) return failure(st.error());
  return enqueue(
      state, workspace_id, "ai_duplicate_detection", "llm",
      AiDuplicateDetectionTaskParameters{std::string(text::trim(custom_rules)), workspace_id, media_file_path, ""});
}

Result<std::string> enqueue_ai_highlight_detection_task(AppTaskQueueState& state, const settings::AppPaths& app,
                                                        std::int32_t workspace_id, const std::string& media_file_path,
                                                        const std::string& auth_token,
                                                        const std::string& custom_highlight_rules) {
  if (auto st = require_live_workspace(workspace_id); !st) return failure(st.error());
  if (auto st = store_user_auth_token(app, auth_token); !st) return failure(st.error());
  return enqueue(state, workspace_id, "ai_highlight_detection", "llm",
                 AiHighlightDetectionTaskParameters{workspace_id, media_file_path, "",
                                                    std::string(text::trim(custom_highlight_rules))});
}

Result<std::string> enqueue_ai_correction_task(AppTaskQueueState& state, const settings::AppPaths& app,
                                               const ai::AiCorrectionTaskArguments& arguments) {
  if (arguments.supplier_id == RELAY_SUPPLIER_ID && arguments.model != "claude-haiku-5.5" &&
      arguments.model != "qwen3.8-omni-flash")
    return failure(ai::ai_correction_error("invalid"));
  auto loaded = transcript::load_workspace_media_transcript(arguments.workspace_id, arguments.media_file_path);
  if (!loaded) return failure(loaded.error());
  if (!*loaded || (*loaded)->segments.empty()) return failure(ai::ai_correction_error("transcript"));
  // The shared entry covers the moment between storing the row and storing the execution's own.
  if (auto st = store_user_auth_token(app, arguments.auth_token); !st) return failure(st.error());
  const CorrectionParameters parameters{arguments.workspace_id,
                                        arguments.media_file_path,
                                        "",
                                        arguments.model,
                                        std::string(text::trim(arguments.manuscript)),
                                        arguments.language,
                                        arguments.supplier_id};
  auto id = enqueue(state, arguments.workspace_id, "ai_correction", arguments.model, parameters);
  if (!id) return id;
  if (auto st = store_task_auth_token(app, std::stoll(*id), arguments.auth_token); !st)
    log::warn("tamrix_lib::commands::ai_correction", "Failed to keep the task's login token: " + st.error());
  return id;
}

Status delete_task_execution(AppTaskQueueState& state, const settings::AppPaths& app, const std::string& task_id) {
  if (auto st = tasks::delete_task_execution(state, task_id); !st) return st;
  const auto id = ai::parse_decimal_i64(task_id);
  if (!id) return {};
  if (auto st = forget_task_auth_token(app, *id); !st)
    log::warn("tamrix_lib::task_queue", "Failed to forget the login token of task " + task_id + ": " + st.error());
  return {};
}

Result<std::string> enqueue_workspace_index_task(AppTaskQueueState& state, std::int32_t workspace_id,
                                                 const std::optional<std::string>& relative_path, bool lightweight) {
  return enqueue(state, workspace_id, "workspace_index", "workspace-indexer",
                 WorkspaceIndexTaskParameters{workspace_id, relative_path, lightweight});
}

Result<std::string> enqueue_speaker_emotion_recognition_task(AppTaskQueueState& state, std::int32_t workspace_id,
                                                             const std::string& media_file_path,
                                                             const std::string& relative_path) {
  return enqueue(state, workspace_id, "speaker_emotion_recognition", "wav2vec2-superb-er",
                 SpeakerEmotionRecognitionTaskParameters{workspace_id, media_file_path, relative_path, true, true});
}

Result<std::string> enqueue_shot_visual_understanding_task(AppTaskQueueState& state, std::int32_t workspace_id,
                                                           const std::string& relative_path,
                                                           const std::optional<ShotVisualAnalysisMode>& analysis_mode) {
  if (workspace_id <= 0 || !non_blank(relative_path)) return failure(invalid_task_parameters());
  const auto mode = analysis_mode.value_or(ShotVisualAnalysisMode::Deep);
  return enqueue(state, workspace_id, "shot_visual_understanding",
                 mode == ShotVisualAnalysisMode::Light ? "lfm2.5-vl-3b-light" : "lfm2.5-vl-3b-deep",
                 ShotVisualUnderstandingTaskParameters{workspace_id, relative_path, mode});
}

Result<std::string> enqueue_face_recognition_task(AppTaskQueueState& state, std::int32_t workspace_id,
                                                  const std::string& relative_path) {
  if (workspace_id <= 0 || !non_blank(relative_path)) return failure(invalid_task_parameters());
  return enqueue(state, workspace_id, "face_recognition", "scrfd-auraface",
                 FaceRecognitionTaskParameters{workspace_id, relative_path});
}

Result<std::string> enqueue_transcript_selection_export_task(AppTaskQueueState& state, std::int32_t workspace_id,
                                                             const ExportMediaRequest& request) {
  return enqueue_media_export_task(state, workspace_id, request, "transcript_selection_export");
}

Result<std::string> enqueue_clip_composition_task(AppTaskQueueState& state, std::int32_t workspace_id,
                                                  const ExportMediaRequest& request) {
  return enqueue_media_export_task(state, workspace_id, request, "clip_composition");
}

Result<std::string> enqueue_clip_multiple_export_task(AppTaskQueueState& state, std::int32_t workspace_id,
                                                      const ExportShotsRequest& request) {
  if (workspace_id <= 0 || !non_blank(request.media_file_path)) return failure(invalid_task_parameters());
  if (auto st = require_live_workspace(workspace_id); !st) return failure(st.error());
  if (auto st = exporting::check_queued_shot_export(request); !st) return failure(st.error());
  return enqueue(state, workspace_id, "clip_multiple_export", "ffmpeg",
                 MultipleClipExportTaskParameters{workspace_id, request});
}

}  // namespace tamrix::jobs
