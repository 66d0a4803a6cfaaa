/*
 * Turns a media file, or one time range of it, into a stored transcript by way of a remote
 * service, then runs the follow-up steps on the stored result. Data flows one way: probed
 * duration, cut MP3 bytes, service reply, segments, document, database, and back from the database
 * as the record returned. The workspace, the options and the service client are settled before
 * ffmpeg runs, and no transcript is saved until the reply has been parsed and post-processed. The
 * transcription reports progress up to 85 and the task's bands carry on from there, so the two
 * sets of numbers must stay in step.
 */
#include "remote/remote_transcription.hpp"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>

#include <nlohmann/json.hpp>

#include "editing/transcript_subtitle_embeddings.hpp"
#include "i18n/messages.hpp"
#include "media/ffmpeg.hpp"
#include "media/probe.hpp"
#include "remote/range_replacement.hpp"
#include "remote/remote_options.hpp"
#include "remote/remote_postprocess.hpp"
#include "remote/remote_result.hpp"
#include "settings/config_store.hpp"
#include "settings/logging.hpp"
#include "settings/settings_records.hpp"
#include "support/fs.hpp"
#include "support/random.hpp"
#include "transcript/stored_transcript.hpp"
#include "transcript/transcript_save.hpp"
#include "workspace/transcript_access.hpp"
#include "workspace/transcripts.hpp"

namespace tamrix::remote {
namespace {

constexpr std::string_view TRANSCRIPTION_LOG_TARGET = "tamrix_core::remote_transcription";
constexpr std::string_view LOCAL_TRANSCRIPTION_KEY = "settings.local_transcription";

// An empty flag counts as never raised, so a caller may pass none.
bool stopped(const StopFlag& stop) { return stop && stop->load(); }
// A pause is returned as a failure, not as a success with an empty record. Its TASK_PAUSED text is
// what tells it from a real error.
Result<transcript::StoredTranscriptRecord> paused() { return failure(std::string(editing::TASK_PAUSED)); }

void report(const ProgressCallback& progress, std::uint32_t percent) {
  if (progress) progress(percent);
}

// A percent of a later step, mapped into its band of the task: base + min(p, 100) / 20.
ProgressCallback band(const ProgressCallback& progress, std::uint32_t base) {
  // Integer division moves the result one percent for every 20 of p: with base 85, p = 19 gives
  // 85, p = 50 gives 87 and p = 100 gives 90. The cap keeps a p above 100 out of the next band.
  // The callback is captured by copy, so the returned function does not depend on the argument's
  // lifetime.
  return [progress, base](std::uint32_t p) { report(progress, base + std::min<std::uint32_t>(p, 100) / 20); };
}

// Holds the whole file in memory. An empty file gives an empty string, not a failure.
Result<std::string> read_whole_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return failure(remote_failure("Failed to open " + path.string() + ": " + std::strerror(errno)));
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) return failure(remote_failure("Failed to read " + path.string()));
  return bytes;
}

}  // namespace

std::vector<std::string> remote_audio_arguments(const std::string& media_file_path, const std::string& output,
                                                const RemoteTranscriptionOptions& options) {
  // Without -y ffmpeg would ask before overwriting an existing output file.
  std::vector<std::string> args = {"-y"};
  // A range needs both ends; with only one set, the arguments cover the whole media.
  // transcribe_range_remotely repeats this test, and the two must agree or the seconds it passes
  // on would not match the clip.
  const bool ranged = options.start_time && options.end_time;
  // Placed before -i, -ss seeks in the input, and the length is then given with -t as a duration,
  // not an end time. A range of 12.5 to 20 becomes -ss 12.5 and -t 7.5.
  if (ranged) args.insert(args.end(), {"-ss", shortest_decimal(*options.start_time)});
  args.insert(args.end(), {"-i", media::file_arg(media_file_path)});
  if (ranged) args.insert(args.end(), {"-t", shortest_decimal(*options.end_time - *options.start_time)});
  // Video is dropped and the sound is mixed down to one channel. At 64 kbit/s the clip takes about
  // 8 kB per second, so ten minutes come to roughly 4.8 MB, which is later held in memory for the
  // upload.
  args.insert(args.end(),
              {"-vn", "-ac", "1", "-ar", "16000", "-codec:a", "libmp3lame", "-b:a", "64k", media::file_arg(output)});
  return args;
}

Result<transcript::StoredTranscriptRecord> transcribe_range_remotely(const settings::AppPaths& app,
                                                                     const RemoteTranscriptionRequest& request,
                                                                     const ProgressCallback& progress,
                                                                     const StopFlag& stop,
                                                                     const RemoteServiceLimits& limits) {
  const RemoteTranscriptionOptions& options = request.options;
  auto databases = workspace::open_workspace_media(request.workspace_id, request.media_file_path);
  if (!databases) return failure(std::move(databases.error()));
  auto probe = media::probe_media_file(request.media_file_path);
  if (!probe) return failure(std::move(probe.error()));
  // An unknown length goes into the options check as 0.0 and, without a range, also becomes
  // audio_seconds.
  const double duration = media::probed_duration_seconds(*probe).value_or(0.0);
  if (auto st = check_remote_transcription_options(options, duration); !st) return failure(std::move(st.error()));
  const bool ranged = options.start_time && options.end_time;
  // The length of the clip that is sent, not of the media: a range of 12.5 to 20 gives 7.5 even in
  // an hour-long file. The request and the parser of its result both get this number.
  const double audio_seconds = ranged ? *options.end_time - *options.start_time : duration;

  std::vector<std::string> hot_words;
  if (options.hotwords_enabled) {
    auto settings = settings::load_local_transcription_settings(app);
    if (!settings) return failure(std::move(settings.error()));
    // Settings without a word list count as an empty list, whereas settings that cannot be loaded
    // have already ended the call.
    hot_words = settings->hotwords.value_or(std::vector<std::string>{});
  }
  // The client gets the bare flag pointer, which the caller's `stop` keeps alive for the length of
  // this call.
  auto client = make_remote_service_client(request.auth_token, limits, stop.get());
  if (!client) return failure(std::move(client.error()));

  // The folder, and the audio in it, go on every way out of this call.
  auto temp = fs::PrivateTempDir::create("tamrix-remote-");
  if (!temp) return failure(remote_failure(temp.error()));
  const std::filesystem::path audio_path = temp->path() / ("tamrix-remote-" + random_uuid_v4() + ".mp3");
  report(progress, 1);

  auto ffmpeg = media::resolve_ffmpeg_path();
  if (!ffmpeg) return failure(std::move(ffmpeg.error()));
  media::FfmpegRun run;
  run.args = remote_audio_arguments(request.media_file_path, audio_path.string(), options);
  run.expected_output = audio_path;
  run.cancel = stop.get();
  if (auto cut = media::run_ffmpeg(*ffmpeg, run); !cut) {
    // ffmpeg reports a cancelled run as a failure kind of its own, so a stop during the cut
    // becomes a pause and not an error with ffmpeg's detail.
    if (cut.error().kind == media::FfmpegFailure::Kind::Cancelled) return paused();
    return failure(remote_failure(cut.error().detail));
  }
  report(progress, 5);
  auto audio = read_whole_file(audio_path);
  if (!audio) return failure(std::move(audio.error()));
  // The flag may have been raised after ffmpeg finished; checking here keeps a stopped run from
  // starting a task at the service.
  if (stopped(stop)) return paused();

  auto task_id = request_ai_task_start(*client);
  // An exchange cut short by the flag fails with an error of its own, so a raised flag turns the
  // failure into a pause whatever the text says. The same holds for the next three exchanges. The
  // flag is read only after a failure: an exchange that succeeds leads on to the next.
  if (!task_id) return stopped(stop) ? paused() : failure(std::move(task_id.error()));
  auto address = request_upload_address(*client);
  if (!address) return stopped(stop) ? paused() : failure(std::move(address.error()));
  auto upload_key = upload_audio_file(*client, *address, *audio);
  if (!upload_key) return stopped(stop) ? paused() : failure(std::move(upload_key.error()));
  report(progress, 15);
  // Ties the earlier exchanges together: the task id comes from the first, and the upload key from
  // sending the audio to the address given by the second.
  auto result = request_transcription(*client, options, *task_id, *upload_key, audio_seconds, hot_words);
  if (!result) return stopped(stop) ? paused() : failure(std::move(result.error()));
  report(progress, 80);
  // The MP3 is not needed once a result is in. A failed removal is ignored because the temporary
  // folder still takes the file with it when the call returns.
  audio->clear();
  std::error_code ignored;
  std::filesystem::remove(audio_path, ignored);

  auto segments = parse_remote_transcription_result(*result, audio_seconds);
  if (!segments) return failure(std::move(segments.error()));
  // A read error ends the call, but a missing key does not: post-processing then gets a null
  // pointer in place of the settings.
  auto raw_settings = settings::read_config_value(app, LOCAL_TRANSCRIPTION_KEY);
  if (!raw_settings) return failure(std::move(raw_settings.error()));
  auto document =
      postprocess_remote_transcript(std::move(*segments), options, *raw_settings ? &**raw_settings : nullptr);
  if (!document) return failure(std::move(document.error()));
  // The last look at the flag in this function; once storing begins, a stop no longer interrupts
  // it here.
  if (stopped(stop)) return paused();

  db::Connection& conn = databases->main();
  // Stays empty for a whole-media run, even when a transcript exists, which leads to the save
  // below and not to the replacement.
  std::optional<transcript::StoredTranscriptRecord> stored;
  if (ranged) {
    auto loaded = transcript::load_stored_transcript(conn, request.media_file_path);
    if (!loaded) return failure(std::move(loaded.error()));
    stored = std::move(*loaded);
  }
  report(progress, 85);
  if (stored) {
    const TimeRange range{*options.start_time, *options.end_time};
    if (auto st = replace_transcript_range(*databases, *stored, range, document->segments, *document, options.language);
        !st) {
      return failure(std::move(st.error()));
    }
  } else if (auto saved = transcript::save_transcription_result(*databases, request.media_file_path, *document,
                                                                options.language);
             !saved) {
    return failure(std::move(saved.error()));
  }
  // Reading back gives both branches the same kind of result, with the transcript_id that the
  // engine name is filed under.
  auto reloaded = transcript::load_stored_transcript(conn, request.media_file_path);
  if (!reloaded) return failure(std::move(reloaded.error()));
  if (!*reloaded) return failure(i18n::lookup_message("rust.remote_transcription.empty_result"));
  if (auto st = workspace::set_transcript_engine_name(conn, (*reloaded)->transcript_id, REMOTE_ENGINE_NAME); !st) {
    return failure(remote_failure(st.error()));
  }
  log::info(TRANSCRIPTION_LOG_TARGET,
            "Remote transcription stored: segments=" + std::to_string((*reloaded)->segments.size()) +
                (ranged ? " range=" + shortest_decimal(*options.start_time) + "-" + shortest_decimal(*options.end_time)
                        : std::string()));
  return std::move(**reloaded);
}

Result<transcript::StoredTranscriptRecord> run_remote_transcription_task(
    const settings::AppPaths& app, const RemoteTranscriptionRequest& request, const ProgressCallback& progress,
    const StopFlag& stop, const RemoteServiceLimits& limits, records::EventSink* sink) {
  auto record = transcribe_range_remotely(app, request, progress, stop, limits);
  if (!record) return record;
  if (request.options.recognize_speakers) {
    // The temporary MP3 is gone by now and may have covered only a range, while record->segments
    // come from the whole stored transcript, so the audio for the speakers is resolved separately.
    auto audio = editing::resolve_speaker_audio_path(request.workspace_id, request.media_file_path);
    if (!audio) return failure(std::move(audio.error()));
    auto labelled = editing::recognize_speakers_for_transcript(app, request.workspace_id, request.media_file_path,
                                                               *audio, record->segments, band(progress, 85), stop);
    if (!labelled) return labelled;
    // The labelled record takes the place of the first, so the vectors are built from its segments
    // and the caller receives it.
    record = std::move(labelled);
  }
  // The base is fixed, so without speaker recognition progress goes from 85 straight to this band.
  if (auto st = editing::vectorize_transcript_segments(sink, request.workspace_id, record->segments, band(progress, 90),
                                                       stop);
      !st) {
    return failure(std::move(st.error()));
  }
  return record;
}

}  // namespace tamrix::remote
