// Commands of export of media, frames, timelines and shots.
// One line per command; see ipc/command_table.hpp for how a line becomes a dispatcher entry.
#include "commands/groups.hpp"

namespace tamrix::commands {

void bind_export(ipc::CommandTable& table) {
  using namespace ipc;
  declare<Result<ExportMediaResult>(ExportMediaRequest)>(table, "export_media", params("request"));
  declare<Result<std::string>(ExportVideoFrameRequest)>(table, "export_video_frame", params("request"));
  declare<Result<ExportTimelineResult>(ExportTimelineRequest)>(table, "export_timeline", params("request"));
  declare<Result<ExportShotsResult>(ExportShotsRequest)>(table, "export_shots", params("request"));
  declare<Result<void>(std::string)>(table, "reveal_exported_file_in_file_manager", params("path"));
}

}  // namespace tamrix::commands
