// Commands of the embedded media player.
// One line per command; see ipc/command_table.hpp for how a line becomes a dispatcher entry.
#include "commands/groups.hpp"

namespace tamrix::commands {

void bind_av_player(ipc::CommandTable& table) {
  using namespace ipc;
  declare<Result<void>(std::string)>(table, "init_av_player", params("window_label"));
  declare<Result<void>(std::string, std::string)>(table, "load_av_player_media", params("file_path", "window_label"));
  declare<Result<void>(std::string)>(table, "destroy_av_player", params("window_label"));
  declare<Result<void>(std::string, bool)>(table, "set_av_player_playing", params("window_label", "playing"));
  declare<Result<void>(std::string, double)>(table, "seek_av_player", params("window_label", "seconds"));
  declare<Result<void>(std::string, double)>(table, "set_av_player_volume", params("window_label", "volume"));
  declare<Result<void>(std::string, double)>(table, "set_av_player_rate", params("window_label", "rate"));
  declare<Result<void>(std::string, VideoMarginRatio)>(table, "set_av_player_margin_ratio",
                                                       params("window_label", "ratio"));
  declare<Result<AvPlayerState>(std::string)>(table, "get_av_player_state", params("window_label"));
}

}  // namespace tamrix::commands
