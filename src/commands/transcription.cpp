// Commands of transcripts, their edits, subtitle embeddings, speakers and faces.
// One line per command; see ipc/command_table.hpp for how a line becomes a dispatcher entry.
#include "commands/groups.hpp"
#include "editing/smart_removal.hpp"
#include "editing/speaker_recognition_for_transcript.hpp"
#include "editing/transcript_subtitle_embeddings.hpp"
#include "editing/voice_profile_from_segment.hpp"
#include "jobs/media_transcription.hpp"
#include "speakers/registered_profiles.hpp"
#include "transcript/segment_edits.hpp"
#include "transcript/stored_transcript.hpp"
#include "workspace/face_cluster_commands.hpp"
#include "workspace/speaker_commands.hpp"
#include "workspace/timeline_commands.hpp"

namespace tamrix::commands {

// Registers the commands that read and edit transcripts, search subtitles by embedding and manage
// speakers and faces. Most functions find their transcript through workspace_id and
// media_file_path, then take the ids, ranges or keys to change. Speakers come in two families:
// registered profiles, changed by name and model, and workspace speakers, changed by id. Every
// command is a Task, so edits may run on pool threads, and nothing in this table puts two of them
// in order.
void bind_transcription(ipc::CommandTable& table) {
  using namespace ipc;
  bind(table, {"get_transcript_speaker_recognition_context", Task}, params("workspace_id", "media_file_path"),
       &editing::get_transcript_speaker_recognition_context);
  // The command name differs from the function it calls. The quoted name is what the bindings
  // expose, so the C++ function can be renamed without changing the interface.
  bind(table, {"get_media_transcript", Task}, params("workspace_id", "media_file_path"),
       &transcript::load_workspace_media_transcript);
  // The event names in this description are plain text that the compiler does not check. If the
  // events are renamed in the vectorizing code, this text has to be changed by hand.
  bind(table,
       {"vectorize_subtitle_texts", Task,
        " Vectorizes subtitle passages with multilingual-e5-small. Consumers can\n"
        " subscribe to `subtitle-vectorization-progress` and\n"
        " `subtitle-vectorization-log` for live execution updates."},
       params("app", "subtitle_texts"), &editing::vectorize_subtitle_texts);
  // The search is limited to one media file, as both workspace_id and media_file_path are passed,
  // and limit travels with the query.
  bind(table, {"search_subtitle_segments_by_embedding", Task},
       params("workspace_id", "media_file_path", "query", "limit"), &editing::search_subtitle_segments_by_embedding);
  bind(table, {"list_workspace_speakers", Task}, params("workspace_id"), &workspace::list_workspace_speakers);
  bind(table, {"list_workspace_face_clusters", Task}, params("workspace_id"), &workspace::list_workspace_face_clusters);
  bind(table, {"assign_face_cluster_speaker", Task}, params("workspace_id", "video_id", "cluster_id", "speaker_id"),
       &workspace::assign_face_cluster_speaker);
  // The two profile listings differ in their first argument: app here, workspace_id in the next.
  // Both take speaker_model.
  bind(table, {"list_registered_speaker_profiles", Task}, params("app", "speaker_model"),
       &speakers::list_registered_speaker_profiles);
  bind(table, {"list_workspace_registered_speaker_profiles", Task}, params("workspace_id", "speaker_model"),
       &speakers::list_workspace_registered_speaker_profiles);
  // The old name comes before the new one. If both parameters have the same type, swapping the two
  // names here would still compile and reverse the rename.
  bind(table, {"rename_registered_speaker", Task}, params("app", "old_name", "new_name", "speaker_model"),
       &speakers::rename_registered_speaker);
  bind(table, {"delete_registered_speaker", Task}, params("app", "speaker_name", "speaker_model"),
       &speakers::delete_registered_speaker);
  bind(table, {"create_workspace_speaker", Task}, params("workspace_id", "display_name"),
       &workspace::create_workspace_speaker);
  // Unlike create_workspace_speaker, which needs only a display name, this one also names a media
  // file and a segment to create the speaker from, and it takes app.
  bind(table, {"create_workspace_speaker_from_segment", Task},
       params("app", "workspace_id", "media_file_path", "segment_id", "display_name"),
       &editing::create_workspace_speaker_from_segment);
  bind(table, {"rename_workspace_speaker", Task}, params("workspace_id", "speaker_id", "next_name"),
       &speakers::rename_workspace_speaker);
  bind(table, {"delete_workspace_speaker", Task}, params("workspace_id", "speaker_id"),
       &speakers::delete_workspace_speaker);
  // Takes the same four arguments as the next command, so a caller that picks the wrong name gets
  // no argument error to reveal it.
  bind(table, {"assign_transcript_segment_speaker", Task},
       params("workspace_id", "media_file_path", "segment_id", "speaker_name"),
       &transcript::assign_transcript_segment_speaker);
  bind(table, {"assign_transcript_speaker_from_segment", Task},
       params("workspace_id", "media_file_path", "segment_id", "speaker_name"),
       &transcript::assign_transcript_speaker_from_segment);
  // A word_id is enough to split, while merging needs both segment ids, passed left before right.
  bind(table, {"split_transcript_segment_at_word", Task}, params("workspace_id", "media_file_path", "word_id"),
       &transcript::split_transcript_segment_at_word);
  bind(table, {"merge_transcript_segments", Task},
       params("workspace_id", "media_file_path", "left_segment_id", "right_segment_id"),
       &transcript::merge_transcript_segments);
  bind(table, {"get_transcript_deleted_gap_keys", Task}, params("workspace_id", "media_file_path"),
       &workspace::get_transcript_deleted_gap_keys);
  bind(table, {"get_transcript_timeline_region_times", Task}, params("workspace_id", "media_file_path"),
       &workspace::get_transcript_timeline_region_times);
  // Text ranges are marked and unmarked by transcript functions, whereas gaps are handled by
  // workspace functions and identified by gap_keys. Each mark command has an unmark partner with
  // the same arguments, so a caller can undo a mark by sending the same values to the partner.
  bind(table, {"mark_transcript_text_ranges_deleted", Task}, params("workspace_id", "media_file_path", "ranges"),
       &transcript::mark_transcript_text_ranges_deleted);
  bind(table, {"unmark_transcript_text_ranges_deleted", Task}, params("workspace_id", "media_file_path", "ranges"),
       &transcript::unmark_transcript_text_ranges_deleted);
  bind(table, {"mark_transcript_gaps_deleted", Task}, params("workspace_id", "media_file_path", "gap_keys"),
       &workspace::mark_transcript_gaps_deleted);
  bind(table, {"unmark_transcript_gaps_deleted", Task}, params("workspace_id", "media_file_path", "gap_keys"),
       &workspace::unmark_transcript_gaps_deleted);
  bind(table, {"mark_transcript_text_ranges_highlighted", Task}, params("workspace_id", "media_file_path", "ranges"),
       &transcript::mark_transcript_text_ranges_highlighted);
  bind(table, {"unmark_transcript_text_ranges_highlighted", Task}, params("workspace_id", "media_file_path", "ranges"),
       &transcript::unmark_transcript_text_ranges_highlighted);
  bind(table, {"update_transcript_timeline_region_times", Task}, params("workspace_id", "media_file_path", "regions"),
       &workspace::update_transcript_timeline_region_times);
  bind(table, {"smart_remove_transcript_words", Task}, params("app", "workspace_id", "media_file_path"),
       &editing::smart_remove_transcript_words);
  // This calls the transcription function directly and passes no queue state. The queued route is
  // enqueue_local_transcription_task, bound in bind_task_queue.
  bind(table, {"transcribe_media_file", Task}, params("app", "paths", "workspace_id", "media_file_path"),
       &jobs::transcribe_media_file);
  // The caller supplies audio_path and segments in addition to the ids of the media file.
  bind(table, {"recognize_transcript_speakers", Task},
       params("app", "paths", "workspace_id", "media_file_path", "audio_path", "segments"),
       &editing::recognize_transcript_speakers);
}

}  // namespace tamrix::commands
