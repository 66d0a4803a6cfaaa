// Commands of export of media, frames, timelines and shots.
// One line per command; see ipc/command_table.hpp for how a line becomes a dispatcher entry.
#include "export/frame_export.hpp"
#include "export/media_export.hpp"
#include "export/shot_export.hpp"
#include "export/timeline_export.hpp"

#include "commands/groups.hpp"

namespace tamrix::commands {

void bind_export(ipc::CommandTable& table) {
  using namespace ipc;
  bind(table, {"export_media", Task}, params("app", "request"), &exporting::export_media);
  bind(table, {"export_video_frame", Task}, params("request"), &exporting::export_frame_image);
  bind(table, {"export_timeline", Task}, params("request"), &exporting::export_timeline);
  bind(table, {"export_shots", Task}, params("app", "request"), &exporting::export_shots);
  bind(table, {"reveal_exported_file_in_file_manager", Task}, params("path"),
       &exporting::reveal_exported_file_in_file_manager);
}

}  // namespace tamrix::commands
