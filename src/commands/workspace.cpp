// Commands of the workspace registry, the workspace tree, indexing, media views, playback and selection.
// One line per command; see ipc/command_table.hpp for how a line becomes a dispatcher entry.
#include "analysis/shot_queries.hpp"
#include "analysis/sound_event_labels.hpp"
#include "commands/groups.hpp"
#include "files/playback_path.hpp"
#include "files/tree_commands.hpp"
#include "files/workspace_selection.hpp"
#include "indexing/batch_index.hpp"
#include "indexing/file_index.hpp"
#include "indexing/index_queries.hpp"
#include "indexing/lightweight_index.hpp"
#include "ipc/invoke.hpp"
#include "media/waveform.hpp"
#include "platform/shell/app.hpp"
#include "workspace/category_videos.hpp"
#include "workspace/highlight_commands.hpp"
#include "workspace/vad_commands.hpp"
#include "workspace/workspace_commands.hpp"

namespace tamrix::commands {

// Registers the commands for the life of a workspace, from creating and opening it, through its
// file tree and indexes, to queries on shots, highlights, sounds and playback. The functions come
// from several namespaces, so a command's name does not tell where its code lives. Most take
// workspace_id and, for a single file, relative_path. Commands that need live application objects
// list app, paths or watchers before the other arguments. The order of the lines is also the order
// in the bindings module.
void bind_workspace(ipc::CommandTable& table) {
  using namespace ipc;
  bind(table, {"list_workspaces", Task, " Lists all registered workspaces ordered by most recently opened."}, params(),
       &workspace::list_workspaces);
  // The name and the parent folder arrive separately here, while open_workspace takes one complete
  // local_path.
  bind(table,
       {"create_workspace", Task,
        " Creates a workspace, or opens it when the selected directory already contains `.tamrix`."},
       params("app", "name", "parent_path"), &workspace::create_workspace);
  bind(table,
       {"open_workspace", Task,
        " Registers an existing local directory as a workspace and marks it as recently opened."},
       params("app", "local_path"), &workspace::open_workspace);
  // Activation refreshes the timestamp that list_workspaces sorts by, so it also changes the order
  // of that list. For example, activating the third workspace listed moves it to the front.
  bind(table,
       {"activate_workspace", Task,
        " Marks a workspace as the current active workspace by refreshing its last-opened timestamp."},
       params("app", "workspace_id"), &workspace::activate_workspace);
  // Changes only the display name, so paths into the workspace stay valid. Renaming something on
  // disk is the job of rename_workspace_tree_entry.
  bind(table,
       {"rename_workspace", Task, " Renames a workspace display name without changing its underlying local directory."},
       params("workspace_id", "next_name"), &workspace::rename_workspace);
  // The record is archived, not erased. The function comes from files and takes watchers, unlike
  // the other registry commands around it.
  bind(table, {"delete_workspace", Task, " Archives a workspace record so it no longer appears in the workspace list."},
       params("watchers", "workspace_id"), &files::delete_workspace);
  // The counterpart is complete_workspace_selection at the end of the table, which swaps the two
  // windows back.
  bind(table,
       {"show_workspace_selector", Task, " Shows the workspace selector window and hides the main editor window."},
       params("app"), &files::show_workspace_selector);
  // The listing takes watchers, but the search below does not.
  bind(table,
       {"list_workspace_tree", Task, " Returns the current workspace file tree snapshot for explorer rendering."},
       params("watchers", "workspace_id"), &files::list_workspace_tree);
  bind(table,
       {"search_workspace_tree", Task,
        " Searches the current workspace file tree and returns a filtered snapshot with matching paths."},
       params("workspace_id", "query"), &files::search_workspace_tree);
  // Renaming, deleting and moving each return the refreshed tree, so the caller needs no separate
  // list_workspace_tree call afterwards.
  bind(table,
       {"rename_workspace_tree_entry", Task,
        " Renames a file or directory inside the current workspace and returns the refreshed tree."},
       params("workspace_id", "relative_path", "next_name"), &files::rename_workspace_tree_entry);
  bind(table,
       {"delete_workspace_tree_entry", Task,
        " Deletes a file or directory inside the current workspace and returns the refreshed tree."},
       params("workspace_id", "relative_path"), &files::delete_workspace_tree_entry);
  // The target directory and the target name are separate arguments, and both follow the source
  // path. Keep this order equal to the function's parameters, since similar types would let a swap
  // compile unnoticed.
  bind(table,
       {"move_workspace_tree_entry", Task,
        " Moves a file or directory into another workspace directory and returns the refreshed tree."},
       params("workspace_id", "source_relative_path", "target_directory_relative_path", "target_name"),
       &files::move_workspace_tree_entry);
  // Covers only files that have no index yet. To renew an existing index, use
  // create_workspace_file_index, which also refreshes.
  bind(table,
       {"create_workspace_indexes", Task,
        " Creates media indexes for supported workspace files that are not indexed yet."},
       params("app", "paths", "workspace_id"), &indexing::create_workspace_indexes);
  bind(table,
       {"create_workspace_file_index", Task,
        " Creates or refreshes media index data for a single supported workspace file."},
       params("app", "paths", "workspace_id", "relative_path"), &indexing::create_workspace_file_index);
  // Works without the task queue and takes a list of paths, but not the paths argument of the two
  // commands above. The piece holding only \n leaves a blank line between the two paragraphs of
  // the description.
  bind(table,
       {"create_workspace_lightweight_indexes", Task,
        " Quickly prepares selected media files for playback without enqueueing a task.\n"
        "\n"
        " This records media information, derived video audio, and waveform peaks only."},
       params("app", "workspace_id", "relative_paths"), &indexing::create_workspace_lightweight_indexes);
  bind(table,
       {"list_indexed_workspace_media_paths", Task,
        " Returns the relative paths of media files that already have index rows."},
       params("workspace_id"), &indexing::list_indexed_workspace_media_paths);
  bind(table,
       {"get_workspace_media_index_asset", Task, " Returns indexed asset paths for a specific workspace media file."},
       params("workspace_id", "relative_path"), &indexing::get_workspace_media_index_asset);
  // The ranges are in seconds of the source media, so a caller cutting a clip that starts at 10
  // must subtract 10 to get positions within the clip.
  bind(table,
       {"get_workspace_media_vad_ranges", Task,
        " Speech intervals for pre-export clip preparation, in source-media seconds."},
       params("workspace_id", "relative_path"), &workspace::get_workspace_media_vad_ranges);
  bind(table, {"list_workspace_category_videos", Task}, params("workspace_id"),
       &workspace::list_workspace_category_videos);
  bind(table, {"list_workspace_video_shots", Task, " Returns analyzed shots for a specific indexed workspace video."},
       params("workspace_id", "relative_path"), &analysis::list_workspace_video_shots);
  bind(table, {"list_workspace_video_highlights", Task}, params("workspace_id", "relative_path"),
       &workspace::list_workspace_video_highlights);
  bind(table, {"list_workspace_highlight_files", Task}, params("workspace_id"),
       &workspace::list_workspace_highlight_files);
  // Takes highlight_ids, whereas the shot commands below take shot_ids. Removing the mark from a
  // shot goes through unmark_workspace_video_shots_highlighted.
  bind(table, {"delete_workspace_video_highlights", Task}, params("workspace_id", "relative_path", "highlight_ids"),
       &workspace::delete_workspace_video_highlights);
  // Marking and unmarking take the same three arguments, so a selection can be sent to either
  // command unchanged.
  bind(table,
       {"mark_workspace_video_shots_highlighted", Task,
        " Marks selected shots as highlights in a specific indexed workspace video."},
       params("workspace_id", "relative_path", "shot_ids"), &analysis::mark_workspace_video_shots_highlighted);
  bind(table,
       {"search_workspace_video_shots", Task, " Searches indexed shots by visual and spoken-content similarity."},
       params("workspace_id", "relative_path", "query"), &analysis::search_workspace_video_shots);
  bind(table,
       {"unmark_workspace_video_shots_highlighted", Task,
        " Removes the highlight mark from selected shots in a specific indexed workspace video."},
       params("workspace_id", "relative_path", "shot_ids"), &analysis::unmark_workspace_video_shots_highlighted);
  bind(table,
       {"list_workspace_sound_events", Task,
        " Returns detected sound-event time ranges for a specific indexed media file."},
       params("workspace_id", "relative_path"), &analysis::list_workspace_sound_events);
  bind(table,
       {"list_workspace_emotion_clips", Task,
        " Returns voice segments with recognized emotions for a specific indexed media file."},
       params("workspace_id", "relative_path"), &workspace::list_workspace_emotion_clips);
  bind(table,
       {"get_workspace_media_waveform", Task,
        " Returns the normalized waveform payload for a specific indexed workspace media file."},
       params("workspace_id", "relative_path"), &media::get_workspace_media_waveform);
  // The only command in this group that takes media_file_path; its neighbours take relative_path.
  // The argument name must not be changed to match them without changing the callers too.
  bind(table, {"get_workspace_media_duration_seconds", Task}, params("workspace_id", "media_file_path"),
       &files::resolve_workspace_media_duration_seconds);
  bind(table,
       {"get_workspace_video_playback_path", Task,
        " Returns the most compatible local playback path for a workspace video file."},
       params("app", "workspace_id", "relative_path"), &files::get_workspace_video_playback_path);
  // One command serves both the root and a single item, and relative_path is the only argument
  // that can tell the two cases apart.
  bind(table,
       {"open_workspace_in_file_manager", Task,
        " Opens the workspace root directory or reveals a workspace item in the system file manager."},
       params("workspace_id", "relative_path"), &files::open_workspace_in_file_manager);
  // Takes both app and watchers, as it ends the selection for a given workspace_id;
  // open_first_media is passed along with it.
  bind(table, {"complete_workspace_selection", Task, " Closes the selector window and reveals the main editor window."},
       params("app", "watchers", "workspace_id", "open_first_media"), &files::complete_workspace_selection);
}

}  // namespace tamrix::commands
