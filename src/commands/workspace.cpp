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

void bind_workspace(ipc::CommandTable& table) {
  using namespace ipc;
  bind(table, "list_workspaces", params(), &workspace::list_workspaces);
  bind(table, "create_workspace", params("app", "name", "parent_path"), &workspace::create_workspace);
  bind(table, "open_workspace", params("app", "local_path"), &workspace::open_workspace);
  bind(table, "activate_workspace", params("app", "workspace_id"), &workspace::activate_workspace);
  bind(table, "rename_workspace", params("workspace_id", "next_name"), &workspace::rename_workspace);
  bind(table, "delete_workspace", params("watchers", "workspace_id"), &files::delete_workspace);
  bind(table, "show_workspace_selector", params("app"), &files::show_workspace_selector);
  bind(table, "list_workspace_tree", params("watchers", "workspace_id"), &files::list_workspace_tree);
  bind(table, "search_workspace_tree", params("workspace_id", "query"), &files::search_workspace_tree);
  bind(table, "rename_workspace_tree_entry", params("workspace_id", "relative_path", "next_name"),
       &files::rename_workspace_tree_entry);
  bind(table, "delete_workspace_tree_entry", params("workspace_id", "relative_path"),
       &files::delete_workspace_tree_entry);
  bind(table, "move_workspace_tree_entry",
       params("workspace_id", "source_relative_path", "target_directory_relative_path", "target_name"),
       &files::move_workspace_tree_entry);
  bind(table, "create_workspace_indexes", params("app", "paths", "workspace_id"), &indexing::create_workspace_indexes);
  bind(table, "create_workspace_file_index", params("app", "paths", "workspace_id", "relative_path"),
       &indexing::create_workspace_file_index);
  bind(table, "create_workspace_lightweight_indexes", params("app", "workspace_id", "relative_paths"),
       &indexing::create_workspace_lightweight_indexes);
  bind(table, "list_indexed_workspace_media_paths", params("workspace_id"),
       &indexing::list_indexed_workspace_media_paths);
  bind(table, "get_workspace_media_index_asset", params("workspace_id", "relative_path"),
       &indexing::get_workspace_media_index_asset);
  bind(table, "get_workspace_media_vad_ranges", params("workspace_id", "relative_path"),
       &workspace::get_workspace_media_vad_ranges);
  bind(table, "list_workspace_category_videos", params("workspace_id"), &workspace::list_workspace_category_videos);
  bind(table, "list_workspace_video_shots", params("workspace_id", "relative_path"),
       &analysis::list_workspace_video_shots);
  bind(table, "list_workspace_video_highlights", params("workspace_id", "relative_path"),
       &workspace::list_workspace_video_highlights);
  bind(table, "list_workspace_highlight_files", params("workspace_id"), &workspace::list_workspace_highlight_files);
  bind(table, "delete_workspace_video_highlights", params("workspace_id", "relative_path", "highlight_ids"),
       &workspace::delete_workspace_video_highlights);
  bind(table, "mark_workspace_video_shots_highlighted", params("workspace_id", "relative_path", "shot_ids"),
       &analysis::mark_workspace_video_shots_highlighted);
  bind(table, "search_workspace_video_shots", params("workspace_id", "relative_path", "query"),
       &analysis::search_workspace_video_shots);
  bind(table, "unmark_workspace_video_shots_highlighted", params("workspace_id", "relative_path", "shot_ids"),
       &analysis::unmark_workspace_video_shots_highlighted);
  bind(table, "list_workspace_sound_events", params("workspace_id", "relative_path"),
       &analysis::list_workspace_sound_events);
  bind(table, "list_workspace_emotion_clips", params("workspace_id", "relative_path"),
       &workspace::list_workspace_emotion_clips);
  bind(table, "get_workspace_media_waveform", params("workspace_id", "relative_path"),
       &media::get_workspace_media_waveform);
  bind(table, "get_workspace_media_duration_seconds", params("workspace_id", "media_file_path"),
       &files::resolve_workspace_media_duration_seconds);
  bind(table, "get_workspace_video_playback_path", params("app", "workspace_id", "relative_path"),
       &files::get_workspace_video_playback_path);
  bind(table, "open_workspace_in_file_manager", params("workspace_id", "relative_path"),
       &files::open_workspace_in_file_manager);
  bind(table, "complete_workspace_selection", params("app", "watchers", "workspace_id", "open_first_media"),
       &files::complete_workspace_selection);
}

}  // namespace tamrix::commands
