/*
 * Transcribes one media file and stores the result, letting one run at a time work on a file
 * within this process. The lock class keeps the files in use in one shared set of keys; a caller
 * takes the lock first and holds it while the store function and any follow-up steps run. The
 * store function gathers the media row, speech ranges and settings, calls the worker, saves and
 * reads the saved transcript back. Small helpers reduce the settings to the worker's inputs and
 * build the outcome of a finished task.
 */
#include "jobs/media_transcription.hpp"

#include <condition_variable>
#include <mutex>
#include <set>

#include "analysis/search_repair.hpp"
#include "asr/local_transcription.hpp"
#include "asr/worker_protocol.hpp"
#include "editing/speaker_recognition_for_transcript.hpp"
#include "editing/transcript_subtitle_embeddings.hpp"
#include "i18n/messages.hpp"
#include "records/context.hpp"
#include "settings/logging.hpp"
#include "support/json_reader.hpp"
#include "support/text.hpp"
#include "transcript/stored_transcript.hpp"
#include "transcript/transcript_save.hpp"
#include "workspace/media_files.hpp"
#include "workspace/transcript_access.hpp"
#include "workspace/transcripts.hpp"
#include "workspace/vads.hpp"

namespace tamrix::jobs {
namespace {

// Raising a stop flag does not signal the condition variable, so a waiter wakes at this interval
// to look at it.
constexpr auto LOCK_POLL = std::chrono::milliseconds(100);
constexpr std::string_view LOG_TARGET = "tamrix::jobs::media_transcription";

// The mutex guards the keys; a key in the set means that a run holds that file.
struct HeldMedia {
  std::mutex mutex;
  std::condition_variable released;
  std::set<std::string> keys;
};

// A function-local static is created on first use, thread-safely, and gives all callers the same
// set.
HeldMedia& held_media() {
  static HeldMedia held;
  return held;
}

}  // namespace

Result<MediaTranscriptionLock> MediaTranscriptionLock::acquire(const std::string& media_file_path,
                                                               const std::atomic<bool>* stop) {
  // A path that cannot be resolved keeps its own text as the key; the run then fails on it anyway.
  auto key = workspace::media_file_key(media_file_path);
  std::string held_key = key ? std::move(*key) : media_file_path;
  HeldMedia& held = held_media();
  std::unique_lock lock(held.mutex);
  // Checked again after each wake-up, because a release wakes all waiters: the first to get the
  // mutex takes the key and the others go on waiting.
  while (held.keys.contains(held_key)) {
    if (stop != nullptr && stop->load()) return failure(std::string(asr::TASK_PAUSED));
    // Gives up the mutex while waiting; otherwise the holder could not remove its key.
    held.released.wait_for(lock, LOCK_POLL);
  }
  // Needed as well as the check in the loop, for a stop raised before the call or just as the key
  // became free.
  if (stop != nullptr && stop->load()) return failure(std::string(asr::TASK_PAUSED));
  // Still under the mutex that the loop tested the key with, so no other run can take it in
  // between.
  held.keys.insert(held_key);
  return MediaTranscriptionLock(std::move(held_key));
}

MediaTranscriptionLock::~MediaTranscriptionLock() {
  // An empty key marks an object that holds nothing and so has nothing to release.
  if (key_.empty()) return;
  HeldMedia& held = held_media();
  {
    const std::lock_guard lock(held.mutex);
    held.keys.erase(key_);
  }
  // Signalled after the inner scope has let go of the mutex, so woken waiters need not block on
  // this thread.
  held.released.notify_all();
}

// Replaces a missing model, not a blank one; transcription_driver_inputs turns blank text into a
// missing value first.
std::string transcription_model_or_default(const std::optional<std::string>& model) {
  return model ? *model : std::string(DEFAULT_TRANSCRIPTION_MODEL);
}

// Missing, blank and "auto" all come out as no language, while "en" passes through.
std::optional<std::string> language_unless_auto(const std::optional<std::string>& language) {
  auto given = records::non_blank_text(language);
  if (!given || *given == "auto") return std::nullopt;
  return given;
}

// No value means the hotwords are switched off, an empty list that they are on with none given.
// transcription_driver_inputs folds both into an empty list.
std::optional<std::vector<std::string>> effective_hotwords(const settings::LocalTranscriptionSettings& settings) {
  if (settings.hotwords_enabled == false) return std::nullopt;
  return settings.hotwords.value_or(std::vector<std::string>{});
}

// Looks for the phrases anywhere in the text, so a message that wraps one still matches. Lowering
// is for the English phrase. The task executor completes the task on a match, so a reworded
// message would turn those runs into failures.
bool is_no_transcript_error(std::string_view error) {
  const std::string lowered = text::ascii_lower(error);
  return lowered.find("无转录结果") != std::string::npos || lowered.find("未返回转录结果") != std::string::npos ||
         lowered.find("no transcription result") != std::string::npos;
}

TranscriptionDriverInputs transcription_driver_inputs(const settings::LocalTranscriptionSettings& settings) {
  return {transcription_model_or_default(records::non_blank_text(settings.model)),
          language_unless_auto(settings.language), effective_hotwords(settings).value_or(std::vector<std::string>{}),
          settings.enable_cuda == true};
}

tasks::TaskOutcome transcript_task_outcome(std::int32_t workspace_id, const std::string& media_file_path) {
  nlohmann::json result = {{"mediaFilePath", media_file_path}, {"workspaceId", workspace_id}};
  // Collects the failures of the search check in one place. They are logged and do not reach the
  // outcome, because the transcript is already stored and the task has done its work.
  const auto waiting = [&]() -> Result<bool> {
    auto databases = workspace::WorkspaceDatabases::open(workspace_id);
    if (!databases) return failure(std::move(databases.error()));
    auto key = workspace::media_file_key(media_file_path);
    if (!key) return failure(std::move(key.error()));
    auto media_id = workspace::find_media_file_id(databases->main(), *key);
    if (!media_id) return failure(std::move(media_id.error()));
    // A file without a media row has no search to wait for.
    if (!*media_id) return false;
    auto left = analysis::repair_marked_searches(*databases, **media_id);
    if (!left) return failure(std::move(left.error()));
    return !left->empty();
  }();
  if (!waiting) log::warn(LOG_TARGET, "Could not tell whether the transcript search is current: " + waiting.error());
  if (waiting && *waiting) result["note"] = i18n::lookup_message("rust.transcript.saved_search_rebuilding");
  return tasks::TaskOutcome{1.0, json::dump(result)};
}

// Takes no lock itself: the caller must hold the file's MediaTranscriptionLock. The checks that
// can fail cheaply come before the recognition, and nothing is saved unless it succeeds.
Result<transcript::StoredTranscriptRecord> transcribe_and_store(const MediaTranscriptionRun& run) {
  auto databases = workspace::open_workspace_media(run.workspace_id, run.media_file_path);
  if (!databases) return failure(std::move(databases.error()));
  std::error_code ec;
  const auto canonical = std::filesystem::canonical(run.media_file_path, ec);
  if (ec) return failure("Failed to resolve media file path: " + ec.message());
  auto media_id = workspace::find_media_file_id(databases->main(), text::to_valid_utf8(canonical.string()));
  if (!media_id) return failure(std::move(media_id.error()));
  if (!*media_id) return failure(i18n::lookup_message("rust.transcript.error.media_not_indexed"));
  auto vads = workspace::load_video_vads(databases->main(), **media_id);
  if (!vads) return failure(std::move(vads.error()));
  // Stays without a value when no speech ranges are stored, which keeps "not known" apart from a
  // list of ranges.
  std::optional<std::vector<asr::Span>> ranges;
  if (!vads->empty()) {
    ranges.emplace();
    for (const auto& row : *vads) ranges->emplace_back(row.start_time, row.end_time);
  }
  // A local copy, because the worker input below points at it; it must live until the worker call
  // returns.
  const settings::AppPaths paths = run.paths != nullptr ? *run.paths : settings::AppPaths::from_environment();
  auto settings = settings::load_local_transcription_settings(paths);
  if (!settings) return failure(std::move(settings.error()));
  const TranscriptionDriverInputs inputs = transcription_driver_inputs(*settings);
  // Opened before the recognition, so that a vector database that cannot be opened is reported
  // before the long run rather than losing its result.
  if (auto vector = databases->vector(); !vector) return failure(std::move(vector.error()));

  asr::LocalTranscriptionInput input;
  input.app = run.app;
  input.paths = &paths;
  input.media_path = run.media_file_path;
  input.model = inputs.model;
  input.language = inputs.language;
  input.hot_words = inputs.hot_words;
  input.vad_ranges = std::move(ranges);
  input.progress = run.progress;
  input.stop = run.stop;
  input.enable_cuda = inputs.enable_cuda;
  input.use_gpu = true;
  auto transcript = asr::transcribe_with_crispasr_worker(input);
  if (!transcript) return failure(std::move(transcript.error()));

  if (auto saved = transcript::save_transcription_result(*databases, run.media_file_path, *transcript, inputs.language);
      !saved) {
    return failure(std::move(saved.error()));
  }
  // Read back rather than built from the worker's answer, so the caller gets the segments as they
  // were saved.
  auto record = transcript::load_stored_transcript(databases->main(), run.media_file_path);
  if (!record) return failure(std::move(record.error()));
  if (!*record) return failure(std::string("Transcript row was not found after persistence"));
  return std::move(**record);
}

// The run without a task: no progress and no stop flag, so it waits for the file's lock as long as
// another run holds it. Speaker recognition and vectors run here without asking the settings.
Result<transcript::StoredTranscriptRecord> transcribe_media_file(records::EventSink& app,
                                                                 const settings::AppPaths& paths,
                                                                 std::int32_t workspace_id,
                                                                 std::string media_file_path) {
  auto lock = MediaTranscriptionLock::acquire(media_file_path, nullptr);
  if (!lock) return failure(std::move(lock.error()));
  auto stored = transcribe_and_store({&app, &paths, workspace_id, media_file_path, {}, nullptr});
  if (!stored) return failure(std::move(stored.error()));
  auto audio = editing::resolve_speaker_audio_path(workspace_id, media_file_path);
  if (!audio) return failure(std::move(audio.error()));
  auto recognized = editing::recognize_speakers_for_transcript(paths, workspace_id, media_file_path, *audio,
                                                               stored->segments, {}, {});
  if (!recognized) return failure(std::move(recognized.error()));
  // Uses the segments speaker recognition returned, not those stored before it, and still runs
  // under the lock.
  if (auto vectors = editing::vectorize_transcript_segments(&app, workspace_id, recognized->segments); !vectors) {
    return failure(std::move(vectors.error()));
  }
  return recognized;
}

}  // namespace tamrix::jobs
