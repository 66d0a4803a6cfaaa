// Commands of the embedded media player.
// One line per command; see ipc/command_table.hpp for how a line becomes a dispatcher entry.
#include "commands/groups.hpp"
#include "files/media_player.hpp"

namespace tamrix::commands {

// Registers the embedded player's commands by pairing each command name with a function in files
// and the names of that function's arguments. The players argument goes to every function here,
// together with a window_label, so a call always states which window it concerns. Registration
// puts no order between the calls: loading before initialising is not prevented here.
void bind_av_player(ipc::CommandTable& table) {
  using namespace ipc;
  // Only this command and set_av_player_margin_ratio also take app; the others work from players
  // and the window label.
  bind(table, {"init_av_player", Task}, params("app", "players", "window_label"), &files::init_av_player);
  bind(table, {"load_av_player_media", Task}, params("players", "file_path", "window_label"),
       &files::load_av_player_media);
  bind(table, {"destroy_av_player", Task}, params("players", "window_label"), &files::destroy_av_player);
  bind(table, {"set_av_player_playing", Task}, params("players", "window_label", "playing"),
       &files::set_av_player_playing);
  bind(table, {"seek_av_player", Task}, params("players", "window_label", "seconds"), &files::seek_av_player);
  bind(table, {"set_av_player_volume", Task}, params("players", "window_label", "volume"),
       &files::set_av_player_volume);
  bind(table, {"set_av_player_rate", Task}, params("players", "window_label", "rate"), &files::set_av_player_rate);
  bind(table, {"set_av_player_margin_ratio", Task}, params("app", "players", "window_label", "ratio"),
       &files::set_av_player_margin_ratio);
  bind(table, {"get_av_player_state", Task}, params("players", "window_label"), &files::get_av_player_state);
}

}  // namespace tamrix::commands
