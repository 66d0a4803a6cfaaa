// The embedded media player: one libmpv engine per window of the desktop shell, rendering into a
// native area laid over the part of the page that the interface reserves for the video.
//
// Per window label: absent -> create_player -> present (paused, volume 75, nothing loaded, its
// video area hidden) -> place_player_window shows and sizes the area -> load_player_media opens a
// file paused -> play, pause, seek, volume and speed as asked -> destroy_player -> absent. Creating
// twice keeps the first player; destroying an absent one succeeds. On a front end without a screen
// the engine runs with video and audio output off ("vo=null", "ao=null"), so the commands and the
// state behave the same.
//
// The engine opens only a plain local file that lies inside a registered workspace (its proxies
// and previews live there too): the path is resolved to its canonical form and checked against the
// workspace roots, and the engine runs with network helpers ("ytdl"), unsafe playlists and
// references to other files off, so a file cannot lead it to the network or elsewhere on disk.
//
// Failures are the catalogue's rust.video_player.error.* texts in the current language; every
// negative libmpv code is "libmpv error <code>" inside operation_failed.
//
// Thread-safety: one mutex serialises every operation of the process, libmpv calls included.
// Creating, placing and destroying touch native windows and run on the shell's UI thread while the
// caller waits; the other operations call libmpv from the caller's thread.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/shell/app.hpp"
#include "records/fields.hpp"
#include "support/result.hpp"

namespace tamrix::files {

inline constexpr double PLAYER_MIN_RATE = 0.1;
inline constexpr double PLAYER_MAX_RATE = 4.0;
inline constexpr double PLAYER_START_VOLUME = 75.0;

// Readies the process for the player's engine; called once at start, before any other thread runs.
// The engine tries its audio outputs in turn (when a file with sound opens, and again while none
// works), SDL's among them, and SDL catches SIGINT and SIGTERM for the time it is tried unless told
// not to: a request to end the program (a logout, a kill) that came in then would be swallowed and
// the program would go on running.
void prepare_player_process();

struct VideoMarginRatio {
  std::optional<double> left;
  std::optional<double> right;
  std::optional<double> top;
  std::optional<double> bottom;
  bool operator==(const VideoMarginRatio&) const = default;
};

struct AvPlayerState {
  bool is_ready_to_play = false;
  double duration_seconds = 0;
  double current_time_seconds = 0;
  bool is_playing = false;
  double volume = 0;
  double playback_rate = 0;
  double natural_width = 0;
  double natural_height = 0;
  bool operator==(const AvPlayerState&) const = default;
};

// What the player needs of the desktop shell: windows' inner sizes and native video areas, and a
// way to run work on the UI thread.
class VideoHost {
 public:
  virtual ~VideoHost() = default;
  virtual Outcome<shell::VideoSurface, shell::SurfaceRefusal> create_surface(const std::string& label) = 0;
  virtual Result<shell::PhysicalSize> inner_size(const std::string& label) = 0;
  virtual Status place_surface(std::uint64_t id, shell::PhysicalPosition position, shell::PhysicalSize size) = 0;
  virtual void destroy_surface(std::uint64_t id) = 0;
  // From the engine's own thread, whenever its video output opened or closed; returns at once.
  virtual void video_output_changed() = 0;
  // Runs `work` on the UI thread and returns when it has run.
  virtual void on_ui(const std::function<void()>& work) = 0;
};

// The host over the shell application's front end.
std::shared_ptr<VideoHost> shell_video_host(shell::App& app);

// The video area for margins given as fractions of the inner size: x = round(left * W),
// y = round(top * H), width = max(round((1 - left - right) * W), 0), likewise the height; each
// fraction clamped to 0..1, absent counting as 0, rounding half away from zero.
struct VideoRect {
  std::int32_t x = 0, y = 0, width = 0, height = 0;
  bool operator==(const VideoRect&) const = default;
};
VideoRect video_rect(const VideoMarginRatio& ratio, shell::PhysicalSize inner);

// The folders the player may open files from; by default the roots of the registered workspaces.
using AllowedRoots = std::function<Result<std::vector<std::filesystem::path>>()>;
Result<std::vector<std::filesystem::path>> registered_workspace_roots();

class MediaPlayerRegistry {
 public:
  // `library` is the name the system loader opens libmpv by.
  explicit MediaPlayerRegistry(AllowedRoots allowed_roots = registered_workspace_roots, std::string library = {});
  ~MediaPlayerRegistry();
  MediaPlayerRegistry(const MediaPlayerRegistry&) = delete;
  MediaPlayerRegistry& operator=(const MediaPlayerRegistry&) = delete;

  Status create_player(const std::shared_ptr<VideoHost>& host, const std::string& label);
  Status load_player_media(const std::string& label, const std::string& file_path);
  Status set_player_playing(const std::string& label, bool playing);
  Status set_player_volume(const std::string& label, double volume);
  Status set_player_rate(const std::string& label, double rate);
  Status seek_player(const std::string& label, double seconds);
  Result<AvPlayerState> read_player_state(const std::string& label);
  Status place_player_window(const std::shared_ptr<VideoHost>& host, const std::string& label,
                             const VideoMarginRatio& ratio);
  Status destroy_player(const std::string& label);
  // Every player, as at exit.
  void destroy_all();

  struct Player;

 private:
  void destroy_locked(std::unique_ptr<Player> player);

  AllowedRoots allowed_roots_;
  std::string library_;
  std::mutex mutex_;
  std::map<std::string, std::unique_ptr<Player>> players_;
};

// The commands' bodies: the registry of the application and, where native windows are touched, the
// application's front end.
Status init_av_player(shell::App& app, MediaPlayerRegistry& players, const std::string& window_label);
Status load_av_player_media(MediaPlayerRegistry& players, const std::string& file_path,
                            const std::string& window_label);
Status set_av_player_playing(MediaPlayerRegistry& players, const std::string& window_label, bool playing);
Status seek_av_player(MediaPlayerRegistry& players, const std::string& window_label, double seconds);
Status set_av_player_volume(MediaPlayerRegistry& players, const std::string& window_label, double volume);
Status set_av_player_rate(MediaPlayerRegistry& players, const std::string& window_label, double rate);
Status set_av_player_margin_ratio(shell::App& app, MediaPlayerRegistry& players, const std::string& window_label,
                                  const VideoMarginRatio& ratio);
Result<AvPlayerState> get_av_player_state(MediaPlayerRegistry& players, const std::string& window_label);
Status destroy_av_player(MediaPlayerRegistry& players, const std::string& window_label);

}  // namespace tamrix::files

template <>
struct tamrix::records::Fields<tamrix::files::VideoMarginRatio> {
  using T = tamrix::files::VideoMarginRatio;
  static constexpr std::string_view name = "VideoMarginRatio";
  static constexpr std::string_view location = TAMRIX_DECLARED_AT("src/files/media_player.hpp");
  static constexpr auto list = std::tuple{
      field("left", &T::left),
      field("right", &T::right),
      field("top", &T::top),
      field("bottom", &T::bottom),
  };
};

template <>
struct tamrix::records::Fields<tamrix::files::AvPlayerState> {
  using T = tamrix::files::AvPlayerState;
  static constexpr std::string_view name = "AvPlayerState";
  static constexpr std::string_view location = TAMRIX_DECLARED_AT("src/files/media_player.hpp");
  static constexpr auto list = std::tuple{
      field("isReadyToPlay", &T::is_ready_to_play),
      field("durationSeconds", &T::duration_seconds),
      field("currentTimeSeconds", &T::current_time_seconds),
      field("isPlaying", &T::is_playing),
      field("volume", &T::volume),
      field("playbackRate", &T::playback_rate),
      field("naturalWidth", &T::natural_width),
      field("naturalHeight", &T::natural_height),
  };
};
