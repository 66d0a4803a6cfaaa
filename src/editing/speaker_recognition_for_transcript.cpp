/*
 * Assigns speakers to a transcript that is already stored. recognize_speakers_for_transcript
 * checks the request, rebuilds a document from the segments the caller passes in, runs the
 * recognition over the audio, saves the labelled document and returns the record as read back from
 * the database. recognize_transcript_speakers wraps it and then computes the subtitle vectors for
 * the returned segments. A separate entry point tells a caller which audio to use, preferring
 * derived audio to the media file. The grouping helpers serve the log, where the result is
 * summarised once as recognised and once as stored.
 */
#include "editing/speaker_recognition_for_transcript.hpp"

#include <cstdio>

#include "editing/transcript_subtitle_embeddings.hpp"
#include "i18n/messages.hpp"
#include "settings/config_store.hpp"
#include "settings/logging.hpp"
#include "speakers/speaker_embedding.hpp"
#include "speakers/speaker_library.hpp"
#include "support/fs.hpp"
#include "support/media_time.hpp"
#include "support/text.hpp"
#include "support/time.hpp"
#include "transcript/stored_transcript.hpp"
#include "transcript/transcript_save.hpp"
#include "workspace/media_files.hpp"
#include "workspace/transcript_access.hpp"
#include "workspace/transcripts.hpp"
#include "workspace/vads.hpp"
#include "workspace/workspace_databases.hpp"
#include "workspace/workspace_paths.hpp"
#include "workspace/workspace_store.hpp"

namespace tamrix::editing {
namespace {

constexpr std::string_view LOG_TARGET = "tamrix_lib::commands::transcription";
constexpr std::size_t DETAIL_SEGMENTS = 12;

// The callback may be empty, as it is when recognize_transcript_speakers starts the run.
void report(const ProgressCallback& progress, std::uint32_t percent) {
  if (progress) progress(percent);
}

// The media file's path below the workspace root, "/" between its names.
Result<std::string> workspace_relative_media_path(const std::filesystem::path& root,
                                                  const std::filesystem::path& media) {
  std::error_code ec;
  // Both paths are resolved before they are compared, so symbolic links and ".." cannot make an
  // outside file look like an inside one. canonical also needs the file to exist, so a missing
  // media file fails here.
  const auto canonical_root = std::filesystem::canonical(root, ec);
  if (ec) return failure("Failed to resolve workspace root: " + ec.message());
  const auto canonical_media = std::filesystem::canonical(media, ec);
  if (ec) return failure("Failed to resolve media file path: " + ec.message());
  if (!workspace::is_inside_root(canonical_root, canonical_media)) {
    return failure("Media file " + canonical_media.string() + " is outside workspace " + canonical_root.string());
  }
  // With the root at /w and the media at /w/clips/a.mp4 this gives "clips/a.mp4". generic_string
  // keeps the "/" on Windows too.
  const std::string rest = canonical_media.lexically_relative(canonical_root).generic_string();
  // The result is used as the lookup key for the media asset, so a name that is not valid Unicode
  // is refused instead of being altered into a key that might not match.
  if (!text::is_valid_utf8(rest)) {
    return failure("Failed to convert media path to workspace-relative path: the path is not valid Unicode");
  }
  return rest;
}

// The audio must be a file of the workspace (the media itself or its derived audio under .tamrix).
Status check_audio_in_workspace(const std::filesystem::path& root, const std::string& audio_path) {
  std::error_code ec;
  const auto canonical_root = std::filesystem::canonical(root, ec);
  const auto canonical_audio = std::filesystem::canonical(audio_path, ec);
  // An audio path that cannot be resolved gets the same message as one that lies outside the
  // workspace.
  if (ec || !workspace::is_inside_root(canonical_root, canonical_audio)) {
    return failure(i18n::tr("rust.speaker.error.audio_outside_workspace",
                            {{"path", audio_path}, {"workspace", fs::path_text(root)}}));
  }
  return {};
}

// Describes at most the first DETAIL_SEGMENTS segments, so that a long transcript does not flood
// the log. Numbers start at 1, and an entry begins like "#1 0.00-1.50s unassigned", followed by an
// excerpt of the text.
std::string detail_line(const transcript::Transcript& t) {
  std::string out;
  for (std::size_t i = 0; i < t.segments.size() && i < DETAIL_SEGMENTS; ++i) {
    const auto& s = t.segments[i];
    if (i > 0) out += " | ";
    out += "#" + std::to_string(i + 1) + " ";
    out += text::format_fixed(s.start, 2) + "-" + text::format_fixed(s.end, 2) + "s " +
           s.speaker_id.value_or("unassigned") + " " + transcript::segment_text_excerpt(s.text);
  }
  return out;
}

std::string two_decimals(double v) { return text::format_fixed(v, 2); }

// A run of neighbouring segments that share a speaker name. Start and end carry whatever unit the
// caller reads them in, seconds or milliseconds; joined has to be told which.
struct Group {
  std::string name;
  double start = 0, end = 0;
  std::size_t segments = 0;
};

// Only neighbours are merged, so the order of the segments matters: speakers A, A, B, A give three
// groups with 2, 1 and 1 segments. The accessors let the same loop serve the document, which
// counts in seconds, and the stored record, which counts in milliseconds.
template <class Segments, class Name, class Start, class End>
std::vector<Group> groups_of(const Segments& segments, Name name, Start start, End end) {
  std::vector<Group> groups;
  for (const auto& s : segments) {
    const std::string n = name(s);
    if (groups.empty() || groups.back().name != n) {
      // The count starts at 0 because the increment below also runs for the segment that opens the
      // group.
      groups.push_back({n, start(s), end(s), 0});
    }
    // Segments may overlap, and a later one may end first: 0 to 5 followed by 2 to 3 keeps the end
    // at 5. The start stays that of the first segment.
    groups.back().end = std::max(groups.back().end, end(s));
    ++groups.back().segments;
  }
  return groups;
}

// The flag millis picks the format and converts nothing: two segments of A up to five seconds read
// "#1 0-5000ms A segments=2" or "#1 0.00-5.00s A segments=2", depending on the unit the groups
// were built in.
std::string joined(const std::vector<Group>& groups, bool millis) {
  std::string out;
  for (std::size_t i = 0; i < groups.size(); ++i) {
    const auto& g = groups[i];
    if (i > 0) out += " | ";
    const std::string range = millis ? std::to_string(static_cast<std::int64_t>(g.start)) + "-" +
                                           std::to_string(static_cast<std::int64_t>(g.end)) + "ms"
                                     : two_decimals(g.start) + "-" + two_decimals(g.end) + "s";
    out += "#" + std::to_string(i + 1) + " " + range + " " + g.name + " segments=" + std::to_string(g.segments);
  }
  return out;
}

}  // namespace

// Turns stored rows back into the document form that recognition works on, with times in seconds:
// a start_ms of 1500 becomes 1.5. Only the segments, the voice spans and the update time are
// filled in; the language is not among them, so the caller passes it separately when saving.
transcript::Transcript transcript_from_stored_segments(const std::vector<transcript::StoredTranscriptSegment>& segments,
                                                       std::vector<transcript::VadSegment> vad_spans,
                                                       std::string last_updated) {
  transcript::Transcript out;
  for (const auto& stored : segments) {
    transcript::Segment segment;
    segment.text = stored.text;
    // The document's speaker_id takes the stored speaker's name, not a database id. A segment
    // without a speaker stays without one.
    segment.speaker_id = stored.speaker_name;
    segment.start = media_time::ms_to_seconds(stored.start_ms);
    segment.end = media_time::ms_to_seconds(stored.end_ms);
    // A missing word list stays missing, and an empty one stays present but empty.
    if (stored.words) {
      segment.words.emplace();
      for (const auto& w : *stored.words) {
        segment.words->push_back(
            {w.word, media_time::ms_to_seconds(w.start_ms), media_time::ms_to_seconds(w.end_ms),
             w.confidence ? std::optional<float>(static_cast<float>(*w.confidence)) : std::nullopt});
      }
    }
    out.segments.push_back(std::move(segment));
  }
  out.vad_segments = std::move(vad_spans);
  out.last_updated = std::move(last_updated);
  return out;
}

// Being unable to read the setting is not an error: a failed read, a missing value, a value that
// is not a string and a blank one all count as "no directory configured", and the model lookup
// goes on without it.
std::optional<std::filesystem::path> configured_local_model_dir(const settings::AppPaths& app) {
  auto stored = settings::read_config_value(app, settings::KEY_LOCAL_MODEL_DIRECTORY);
  if (!stored || !stored->has_value() || !(*stored)->is_string()) return std::nullopt;
  const std::string_view trimmed = text::trim((*stored)->get_ref<const std::string&>());
  if (trimmed.empty()) return std::nullopt;
  return std::filesystem::path(std::string(trimmed));
}

// The setting may name no model, in which case locate_speaker_model receives an empty optional
// along with the configured directory.
Result<std::string> resolve_speaker_model_path(const settings::AppPaths& app, std::optional<std::string> model) {
  auto path = speakers::locate_speaker_model(model, configured_local_model_dir(app));
  if (!path) return failure(path.error());
  return path->string();
}

// Starts from the library's defaults and overrides only what the settings or the workspace decide.
// Automatic speaker counting and voiceprints are switched on when the user has never set them,
// while an unset speaker_count stays unset.
speakers::SpeakerRecognitionOptions speaker_recognition_options(const settings::SpeakerRecognitionSettings& settings,
                                                                std::string model_path,
                                                                std::filesystem::path library_dir) {
  auto options = speakers::default_speaker_recognition_options();
  options.speaker_model = std::move(model_path);
  options.library_dir = std::move(library_dir);
  options.speaker_count = settings.speaker_count;
  options.auto_speaker_count = settings.auto_speaker_count.value_or(true);
  options.enable_voiceprint = settings.enable_voiceprint.value_or(true);
  return options;
}

std::string speaker_settings_log_line(const speakers::SpeakerRecognitionOptions& options) {
  const auto flag = [](bool b) { return b ? std::string("true") : std::string("false"); };
  return "Speaker recognition settings: model=" + options.speaker_model.value_or("") +
         " auto_speaker_count=" + flag(options.auto_speaker_count) +
         " speaker_count=" + (options.speaker_count ? std::to_string(*options.speaker_count) : std::string("none")) +
         " enable_voiceprint=" + flag(options.enable_voiceprint);
}

// group_count receives the number of runs, not of different speakers: A, B, A counts as 3. A count
// far above the number of speakers therefore means that the labels alternate often.
std::string speaker_groups_of(const transcript::Transcript& transcript, std::size_t& group_count) {
  const auto groups = groups_of(
      transcript.segments, [](const transcript::Segment& s) { return s.speaker_id.value_or("unassigned"); },
      [](const transcript::Segment& s) { return s.start; }, [](const transcript::Segment& s) { return s.end; });
  group_count = groups.size();
  return joined(groups, false);
}

// The same summary for the stored record, in milliseconds. The command logs both, so the labels
// before and after saving can be compared.
std::string speaker_groups_of(const transcript::StoredTranscriptRecord& record, std::size_t& group_count) {
  const auto groups = groups_of(
      record.segments,
      [](const transcript::StoredTranscriptSegment& s) { return s.speaker_name.value_or("unassigned"); },
      [](const transcript::StoredTranscriptSegment& s) { return static_cast<double>(s.start_ms); },
      [](const transcript::StoredTranscriptSegment& s) { return static_cast<double>(s.end_ms); });
  group_count = groups.size();
  return joined(groups, true);
}

Result<std::string> resolve_speaker_audio_path(std::int32_t workspace_id, const std::string& media_file_path) {
  auto databases = workspace::open_workspace_media(workspace_id, media_file_path);
  if (!databases) return failure(std::move(databases.error()));
  // Assets are looked up by their path below the workspace root, so a media file outside the
  // workspace fails here.
  auto relative = workspace_relative_media_path(databases->root(), media_file_path);
  if (!relative) return failure(std::move(relative.error()));
  auto asset = workspace::load_indexed_media_asset(databases->main(), workspace_id, *relative);
  if (!asset) return failure(std::move(asset.error()));
  // Derived audio is used only while its file is still on disk. When there is no indexed asset, no
  // derived path or no such file, or the file cannot be examined, the answer is the media file
  // itself.
  if (*asset && (*asset)->derived_audio_path) {
    std::error_code ec;
    if (std::filesystem::is_regular_file(*(*asset)->derived_audio_path, ec)) return *(*asset)->derived_audio_path;
  }
  return media_file_path;
}

Result<SpeakerRecognitionContext> get_transcript_speaker_recognition_context(std::int32_t workspace_id,
                                                                             std::string media_file_path) {
  auto audio = resolve_speaker_audio_path(workspace_id, media_file_path);
  if (!audio) return failure(std::move(audio.error()));
  // The path is made valid UTF-8 before it goes into the context.
  return SpeakerRecognitionContext{text::to_valid_utf8(*audio)};
}

Result<transcript::StoredTranscriptRecord> recognize_speakers_for_transcript(
    const settings::AppPaths& app, std::int32_t workspace_id, const std::string& media_file_path,
    const std::string& audio_path, const std::vector<transcript::StoredTranscriptSegment>& segments,
    const ProgressCallback& progress, const StopFlag& stop) {
  // The stop flag is looked at between stages, here before any database is opened.
  if (stop_requested(stop)) return failure(std::string(TASK_PAUSED));
  auto databases = workspace::open_workspace_media(workspace_id, media_file_path);
  if (!databases) return failure(std::move(databases.error()));
  report(progress, 0);

  auto key = workspace::media_file_key(media_file_path);
  if (!key) return failure(std::move(key.error()));
  auto source = workspace::load_transcription_source(databases->main(), *key);
  if (!source) return failure(std::move(source.error()));
  // A media file without a transcription and a call without segments get the same answer, since
  // there is nothing to label in either case.
  if (!*source || segments.empty()) return failure(std::string(TRANSCRIPTION_REQUIRED));
  if (!(*source)->raw_result_json) {
    return failure("Failed to deserialize transcript JSON: the transcript has no stored document");
  }
  // The document is parsed even when the database has voice spans of its own, so an unreadable one
  // ends the run here. Only its voice spans are used further on.
  auto stored_document = transcript::read_transcript_text(*(*source)->raw_result_json);
  if (!stored_document) return failure("Failed to deserialize transcript JSON: " + stored_document.error());
  report(progress, 3);

  std::error_code ec;
  // Tested before the workspace check, so that a missing file gets a message of its own and is not
  // reported as lying outside the workspace.
  if (!std::filesystem::exists(audio_path, ec)) return failure("说话人识别音频不存在: " + audio_path);
  if (auto inside = check_audio_in_workspace(databases->root(), audio_path); !inside) return failure(inside.error());
  if (stop_requested(stop)) return failure(std::string(TASK_PAUSED));

  auto vads = workspace::load_video_vads(databases->main(), (*source)->media_file_id);
  if (!vads) return failure(std::move(vads.error()));
  std::vector<transcript::VadSegment> spans;
  for (const auto& row : *vads) spans.push_back({row.start_time, row.end_time});
  // Spans stored in the database come first; those in the document are used only when the table
  // has none for this media file.
  if (spans.empty()) spans = stored_document->vad_segments;
  // The text and times come from the caller's segments, not from the stored document, so
  // recognition works on the transcript as the caller holds it.
  const transcript::Transcript document =
      transcript_from_stored_segments(segments, std::move(spans), time::rfc3339_utc(time::now()));
  report(progress, 12);

  auto settings = settings::load_speaker_recognition_settings(app);
  if (!settings) return failure(std::move(settings.error()));
  // The speaker library belongs to the workspace, so its directory is derived from the workspace
  // root and not from the application's settings.
  const std::filesystem::path library = speakers::speaker_library_dir(databases->root());
  auto model = resolve_speaker_model_path(app, settings->speaker_model);
  if (!model) return failure(std::move(model.error()));
  auto options = speaker_recognition_options(*settings, *model, library);
  log::info(LOG_TARGET, speaker_settings_log_line(options));

  // Passes the recogniser's own percentage on unchanged and holds progress by reference, so it
  // must not be kept beyond this call.
  const speakers::SpeakerProgressCallback forward = [&progress](const speakers::SpeakerRecognitionProgress& p) {
    log::debug(LOG_TARGET, "Speaker recognition progress: " + std::to_string(p.percent) + "% " + p.message);
    report(progress, p.percent);
  };
  auto labelled = speakers::recognize_speakers(audio_path, document, options, forward);
  if (!labelled) return failure(std::move(labelled.error()));
  std::size_t groups = 0;
  const std::string summary = speaker_groups_of(*labelled, groups);
  log::info(LOG_TARGET,
            "Speaker recognition recognized transcript: segments=" + std::to_string(labelled->segments.size()) +
                " speakers=" + std::to_string(labelled->speakers.size()) + " groups=" + std::to_string(groups) +
                " result=" + summary);
  log::info(LOG_TARGET, "Speaker recognition recognized transcript detail: " + detail_line(*labelled));
  // recognize_speakers is not given the stop flag, so a stop raised while it runs takes effect
  // here. This is the last check: the labels are dropped before anything is saved, and from here
  // on the run goes through to the end.
  if (stop_requested(stop)) return failure(std::string(TASK_PAUSED));

  // The labels change no word: the transcription keeps its language, on its row and its segments.
  if (auto saved = transcript::save_transcription_result(*databases, media_file_path, *labelled, (*source)->language);
      !saved) {
    return failure(std::move(saved.error()));
  }
  // Read back instead of being built from the labelled document, so the caller gets the ids and
  // names that the database really holds.
  auto record = transcript::load_stored_transcript(databases->main(), media_file_path);
  if (!record) return failure(std::move(record.error()));
  if (!*record) return failure("Transcript row was not found after speaker recognition");
  // Overwrites groups, which until now held the count for the recognised document.
  const std::string persisted = speaker_groups_of(**record, groups);
  log::info(LOG_TARGET,
            "Speaker recognition persisted record: transcript_id=" + std::to_string((*record)->transcript_id) +
                " media_file_id=" + std::to_string((*record)->media_file_id) + " segments=" +
                std::to_string((*record)->segments.size()) + " speakers=" + std::to_string((*record)->speakers.size()) +
                " groups=" + std::to_string(groups) + " result=" + persisted);
  report(progress, 100);
  return std::move(**record);
}

Result<transcript::StoredTranscriptRecord> recognize_transcript_speakers(
    records::EventSink& events, const settings::AppPaths& app, std::int32_t workspace_id, std::string media_file_path,
    std::string audio_path, std::vector<transcript::StoredTranscriptSegment> segments) {
  // The two empty arguments mean no progress reports and no way to stop the run.
  auto record = recognize_speakers_for_transcript(app, workspace_id, media_file_path, audio_path, segments, {}, {});
  if (!record) return record;
  // Works on the segments of the record just read back, so the vectors belong to the stored rows.
  // The labels are already saved by then: a failure here is reported, but does not take them back.
  if (auto vectors = vectorize_transcript_segments(&events, workspace_id, record->segments); !vectors)
    return failure(std::move(vectors.error()));
  return record;
}

}  // namespace tamrix::editing
