/*
 * Keeps a table of libmpv engines keyed by window label and turns requests into options,
 * properties and commands on them. Small helpers turn negative libmpv codes into failure texts,
 * and the registry's methods look the label up and call the engine under one mutex. Work on native
 * areas goes through the host's on_ui, and the mutex is taken inside that work, not held while
 * waiting for it; otherwise the caller and the UI thread could wait for each other. Each finished
 * player also has an event thread, which must be joined before its engine is terminated.
 */
#include "files/media_player.hpp"

#include <pthread.h>

#include <atomic>
#include <charconv>
#include <clocale>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <system_error>
#include <thread>

#include "db/database_files.hpp"
#include "i18n/messages.hpp"
#include "platform/mpv/libmpv.hpp"
#include "support/fs.hpp"
#include "workspace/workspace_paths.hpp"
#include "workspace/workspace_store.hpp"

namespace tamrix::files {

// Once the event thread runs, a Player must pass through destroy_locked before it is freed:
// destroying a joinable std::thread ends the process, and the raw engine handle does not release
// itself.
struct MediaPlayerRegistry::Player {
  std::unique_ptr<mpv::Library> library;
  mpv_handle* engine = nullptr;
  std::shared_ptr<VideoHost> host;
  shell::VideoSurface surface;
  // The last speed the engine accepted; read_player_state reports this value instead of asking the
  // engine.
  double rate = 1.0;
  // Reads the engine's events and tells the host when its video output opens or closes (a video
  // file loaded, an audio-only one); ended before the engine is.
  std::thread events;
  // Atomic because the destroying thread sets it while the event thread reads it.
  std::atomic<bool> ending{false};
};

namespace {

namespace stdfs = std::filesystem;

std::unexpected<std::string> player_error(std::string_view name) {
  return failure(i18n::lookup_message("rust.video_player.error." + std::string(name)));
}
std::unexpected<std::string> operation_failed(const std::string& detail) {
  return failure(i18n::tr("rust.video_player.error.operation_failed", {{"error", detail}}));
}

// libmpv takes NUL-terminated texts, so a text holding NUL could only be cut short silently.
std::optional<std::string> nul_detail(std::string_view text) {
  // The position counts from zero: a NUL after "ab" is reported at 2.
  const auto at = text.find('\0');
  if (at == std::string_view::npos) return std::nullopt;
  return "nul byte found in provided data at position: " + std::to_string(at);
}

Status checked(int code) {
  // libmpv reports failure with negative codes only, so zero and above count as success.
  if (code < 0) return operation_failed("libmpv error " + std::to_string(code));
  return {};
}

Status set_option(const MediaPlayerRegistry::Player& p, std::string_view name, std::string_view value) {
  if (auto bad = nul_detail(name)) return operation_failed(*bad);
  if (auto bad = nul_detail(value)) return operation_failed(*bad);
  // A string_view need not end in NUL, so both texts are copied; the temporaries live until the
  // call returns.
  return checked(p.library->set_option_string(p.engine, std::string(name).c_str(), std::string(value).c_str()));
}

Status set_flag(const MediaPlayerRegistry::Player& p, const char* name, bool on) {
  // The flag format reads an int through the pointer, so the address of a bool would not do.
  int flag = on ? 1 : 0;
  return checked(p.library->set_property(p.engine, name, MPV_FORMAT_FLAG, &flag));
}

Status set_double(const MediaPlayerRegistry::Player& p, const char* name, double value) {
  return checked(p.library->set_property(p.engine, name, MPV_FORMAT_DOUBLE, &value));
}

Status run_command(const MediaPlayerRegistry::Player& p, const std::vector<std::string>& words) {
  std::vector<const char*> argv;
  for (const auto& w : words) {
    if (auto bad = nul_detail(w)) return operation_failed(*bad);
    // The pointers borrow from `words`, which stays unchanged until the command has returned.
    argv.push_back(w.c_str());
  }
  // libmpv finds the end of the argument list by this null pointer.
  argv.push_back(nullptr);
  return checked(p.library->command(p.engine, argv.data()));
}

// Nothing when the engine has no value to give, such as a duration while no file is loaded;
// read_int and read_flag answer the same way.
std::optional<double> read_double(const MediaPlayerRegistry::Player& p, const char* name) {
  double v = 0;
  if (p.library->get_property(p.engine, name, MPV_FORMAT_DOUBLE, &v) < 0) return std::nullopt;
  return v;
}
std::optional<std::int64_t> read_int(const MediaPlayerRegistry::Player& p, const char* name) {
  std::int64_t v = 0;
  if (p.library->get_property(p.engine, name, MPV_FORMAT_INT64, &v) < 0) return std::nullopt;
  return v;
}
std::optional<bool> read_flag(const MediaPlayerRegistry::Player& p, const char* name) {
  int v = 0;
  if (p.library->get_property(p.engine, name, MPV_FORMAT_FLAG, &v) < 0) return std::nullopt;
  return v != 0;
}

// The shortest decimal text that reads back as the same double ("12.5", "3").
std::string shortest_decimal(double value) {
  char buf[64];
  // to_chars ignores the locale, so the decimal sign is a point whatever the user's language, and
  // the shortest form of a double fits well within the buffer.
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value);
  return ec == std::errc() ? std::string(buf, end) : std::to_string(value);
}

// Casting NaN or an out-of-range double to an integer is undefined, so those cases are settled
// before the cast: 2.5 gives 3, -2.5 gives -3, 3e9 gives 2147483647 and NaN gives 0.
std::int32_t saturated_round(double v) {
  const double r = std::round(v);  // halves away from zero
  if (std::isnan(r)) return 0;
  if (r >= static_cast<double>(std::numeric_limits<std::int32_t>::max()))
    return std::numeric_limits<std::int32_t>::max();
  if (r <= static_cast<double>(std::numeric_limits<std::int32_t>::min()))
    return std::numeric_limits<std::int32_t>::min();
  return static_cast<std::int32_t>(r);
}

// Forwards each request to the application's front end. It holds only a reference, so the
// application must outlive every player that keeps this host.
class ShellVideoHost final : public VideoHost {
 public:
  explicit ShellVideoHost(shell::App& app) : app_(app) {}
  Outcome<shell::VideoSurface, shell::SurfaceRefusal> create_surface(const std::string& label) override {
    return app_.frontend().create_video_surface(label);
  }
  Result<shell::PhysicalSize> inner_size(const std::string& label) override {
    return app_.frontend().inner_size(label);
  }
  Status place_surface(std::uint64_t id, shell::PhysicalPosition position, shell::PhysicalSize size) override {
    return app_.frontend().place_video_surface(id, position, size);
  }
  void destroy_surface(std::uint64_t id) override { app_.frontend().destroy_video_surface(id); }
  void video_output_changed() override { app_.frontend().video_output_changed(); }
  void on_ui(const std::function<void()>& work) override { app_.on_loop(work); }

 private:
  shell::App& app_;
};

}  // namespace

std::shared_ptr<VideoHost> shell_video_host(shell::App& app) { return std::make_shared<ShellVideoHost>(app); }

// With an inner size of 1000 by 500, left and right 0.25, top 0.1 and no bottom, the area is x
// 250, y 50, width 500, height 450. Margins that overlap, such as left 0.7 and right 0.6, would
// give a width of -300, which becomes 0.
VideoRect video_rect(const VideoMarginRatio& ratio, shell::PhysicalSize inner) {
  const auto part = [](const std::optional<double>& v) {
    // NaN is tested first because clamp would hand it through unchanged; it counts as an absent
    // margin.
    return v && !std::isnan(*v) ? std::clamp(*v, 0.0, 1.0) : 0.0;
  };
  const double left = part(ratio.left), right = part(ratio.right), top = part(ratio.top), bottom = part(ratio.bottom);
  const double w = inner.width, h = inner.height;
  return VideoRect{saturated_round(left * w), saturated_round(top * h),
                   std::max(saturated_round((1.0 - left - right) * w), 0),
                   std::max(saturated_round((1.0 - top - bottom) * h), 0)};
}

Result<std::vector<stdfs::path>> registered_workspace_roots() {
  auto records = workspace::list_workspace_records(db::app_database_path());
  if (!records) return failure(records.error());
  std::vector<stdfs::path> roots;
  for (const auto& r : *records) {
    // A workspace whose folder does not resolve is left out, so it does not block files in the
    // others; only a failure to list the records fails the whole call.
    if (auto root = workspace::resolve_workspace_dir(r.local_path)) roots.push_back(*root);
  }
  return roots;
}

void prepare_player_process() { ::setenv("SDL_NO_SIGNAL_HANDLERS", "1", 1); }

// An empty name selects the default library name.
MediaPlayerRegistry::MediaPlayerRegistry(AllowedRoots allowed_roots, std::string library)
    : allowed_roots_(std::move(allowed_roots)), library_(library.empty() ? std::string(mpv::MPV_LIBRARY) : library) {}

// Goes through each host's on_ui, so the hosts must still be able to run work when the registry
// ends.
MediaPlayerRegistry::~MediaPlayerRegistry() { destroy_all(); }

// The callers hold the mutex and run on the UI thread. It also takes a half-made player: without
// an event thread or an engine, the matching step is skipped.
void MediaPlayerRegistry::destroy_locked(std::unique_ptr<Player> player) {
  if (player->events.joinable()) {
    // The flag is set before the wake-up, so the thread sees it as soon as wait_event returns. A
    // wake-up sent while the thread is not waiting makes its next wait return at once, so it
    // cannot be lost.
    player->ending = true;
    player->library->wakeup(player->engine);
    // The UI thread blocks here with the mutex held, so the event thread must not wait for either;
    // this is why video_output_changed has to return at once.
    player->events.join();
  }
  // The engine goes before the surface because it may still be drawing into that native area.
  if (player->engine != nullptr) player->library->terminate_destroy(player->engine);
  player->engine = nullptr;
  if (player->host) player->host->destroy_surface(player->surface.id);
}

// The library is loaded on the caller's thread, before the UI thread is involved. A missing
// library is therefore reported even when the label already has a player, while any other load
// error is reported only for a new label.
Status MediaPlayerRegistry::create_player(const std::shared_ptr<VideoHost>& host, const std::string& label) {
  auto library = mpv::Library::load(library_);
  if (!library && library.error().missing) return player_error("dll_missing");
  Status answer;
  host->on_ui([&] {
    std::lock_guard lock(mutex_);
    // The answer is still success here, so a second creation changes nothing and reports no error.
    if (players_.contains(label)) return;
    if (!library) {
      answer = operation_failed(library.error().text);
      return;
    }
    auto surface = host->create_surface(label);
    if (!surface) {
      answer = surface.error().code == shell::SurfaceRefusal::WindowMissing ? player_error("window_missing")
                                                                            : player_error("window_create_failed");
      return;
    }
    auto player = std::make_unique<Player>();
    player->library = std::move(*library);
    player->host = host;
    player->surface = *surface;
    // libmpv refuses to start unless numbers are formatted the C way; the toolkit may have set the
    // user's locale.
    std::setlocale(LC_NUMERIC, "C");
    player->engine = player->library->create();
    if (player->engine == nullptr) {
      // No engine and no thread exist yet, so giving back the surface is all the cleanup needed.
      host->destroy_surface(surface->id);
      answer = player_error("context_create_failed");
      return;
    }
    // Options are set between create and initialize, because some, such as load-scripts, take
    // effect while the engine starts.
    std::vector<std::pair<std::string, std::string>> options;
    if (surface->native_window) {
      // A software renderer (no GPU, or a virtual display) is taken rather than showing nothing.
      // Without a sound device an audio-only file would end at once; it plays silently instead, so
      // its play head and length still work.
      options = {{"wid", std::to_string(*surface->native_window)},
                 {"vo", "gpu"},
                 {"gpu-sw", "yes"},
                 {"audio-fallback-to-null", "yes"}};
    } else {
      options = {{"vo", "null"}, {"ao", "null"}};
    }
    // With "keep-open" the engine pauses at the end of a file instead of unloading it, so length
    // and position stay readable and is_playing turns false. The protocol whitelist holds the
    // demuxer to local files.
    options.insert(options.end(), {{"hwdec", "auto-safe"},
                                   {"keep-open", "yes"},
                                   {"ytdl", "no"},
                                   {"load-unsafe-playlists", "no"},
                                   {"access-references", "no"},
                                   {"load-scripts", "no"},
                                   {"input-default-bindings", "no"},
                                   {"demuxer-lavf-o", "protocol_whitelist=file"}});
    // The first failure skips the remaining steps and is the one reported; engine and surface are
    // then released in one place below.
    Status made;
    for (const auto& [name, value] : options) {
      if (made = set_option(*player, name, value); !made) break;
    }
    if (made) made = checked(player->library->initialize(player->engine));
    if (made) made = set_flag(*player, "pause", true);
    if (made) made = set_double(*player, "volume", PLAYER_START_VOLUME);
    if (!made) {
      destroy_locked(std::move(player));
      answer = made;
      return;
    }
    // Started only after every step that can report a failure. The references point into the
    // heap-held Player, which does not move when its unique_ptr goes into the map, and they stay
    // valid until destroy_locked has joined the thread.
    player->events = std::thread(
        [&library = *player->library, engine = player->engine, host = player->host, &ending = player->ending] {
          // Linux allows thread names of at most 15 characters.
          pthread_setname_np(pthread_self(), "tamrix-player");
          while (!ending) {
            // A timeout of -1 waits without limit, so only an event or the wake-up from
            // destroy_locked ends the wait. The event belongs to the engine and is valid until the
            // next wait.
            const mpv_event* event = library.wait_event(engine, -1);
            if (event->event_id == MPV_EVENT_SHUTDOWN) return;
            // Other events are read and dropped, which keeps the engine's bounded queue from
            // filling up.
            if (event->event_id == MPV_EVENT_VIDEO_RECONFIG) host->video_output_changed();
          }
        });
    players_.emplace(label, std::move(player));
  });
  return answer;
}

// The disk and workspace checks run before the mutex is taken, so a slow disk does not hold up
// other players. A bad path is therefore reported even when the label has no player.
Status MediaPlayerRegistry::load_player_media(const std::string& label, const std::string& file_path) {
  std::error_code ec;
  if (file_path.empty() || !stdfs::exists(stdfs::status(file_path, ec))) return player_error("file_missing");
  // The engine gets the canonical path, which is what the workspace check looked at: a link or a
  // ".." cannot lead it elsewhere, and an absolute path is never read as a protocol.
  const stdfs::path canonical = stdfs::canonical(file_path, ec);
  // Folders, pipes and devices are refused here along with paths that fail to resolve.
  if (ec || !stdfs::is_regular_file(canonical, ec)) return player_error("file_missing");
  auto roots = allowed_roots_();
  if (!roots) return operation_failed(roots.error());
  // One containing root is enough; with no roots at all every file is refused.
  bool inside = false;
  for (const auto& root : *roots) inside = inside || workspace::is_inside_root(root, canonical);
  if (!inside) return player_error("file_outside_workspace");

  std::lock_guard lock(mutex_);
  auto it = players_.find(label);
  if (it == players_.end()) return player_error("not_initialized");
  // Paused before loading, so the new file does not start by itself; if this fails, the current
  // file stays loaded.
  if (auto st = set_flag(*it->second, "pause", true); !st) return st;
  // Success means the engine accepted the command. Opening goes on in the background, so length
  // and picture size may still read 0 just after this returns.
  return run_command(*it->second, {"loadfile", canonical.string(), "replace"});
}

Status MediaPlayerRegistry::set_player_playing(const std::string& label, bool playing) {
  std::lock_guard lock(mutex_);
  auto it = players_.find(label);
  if (it == players_.end()) return player_error("not_initialized");
  // The engine knows only "pause", hence the inversion.
  return set_flag(*it->second, "pause", !playing);
}

// Takes 0 to 1 where the engine counts to 100: 0.4 becomes 40 and 1.7 becomes 100. Infinity and
// NaN are refused, not clamped, and that check comes before the label is looked up.
Status MediaPlayerRegistry::set_player_volume(const std::string& label, double volume) {
  if (!std::isfinite(volume)) return player_error("invalid_volume");
  std::lock_guard lock(mutex_);
  auto it = players_.find(label);
  if (it == players_.end()) return player_error("not_initialized");
  return set_double(*it->second, "volume", std::clamp(volume, 0.0, 1.0) * 100.0);
}

Status MediaPlayerRegistry::set_player_rate(const std::string& label, double rate) {
  if (!std::isfinite(rate)) return player_error("invalid_rate");
  std::lock_guard lock(mutex_);
  auto it = players_.find(label);
  if (it == players_.end()) return player_error("not_initialized");
  // A speed of 0.05 becomes 0.1 and 8 becomes 4.
  const double accepted = std::clamp(rate, PLAYER_MIN_RATE, PLAYER_MAX_RATE);
  // Only a speed the engine took is reported back as the one in effect.
  if (auto st = set_double(*it->second, "speed", accepted); !st) return st;
  it->second->rate = accepted;
  return {};
}

Status MediaPlayerRegistry::seek_player(const std::string& label, double seconds) {
  if (!std::isfinite(seconds)) return player_error("invalid_seek");
  std::lock_guard lock(mutex_);
  auto it = players_.find(label);
  if (it == players_.end()) return player_error("not_initialized");
  // Negative times go to the start, while the end is left to the engine. "exact" lands on the
  // requested time instead of a nearby keyframe.
  return run_command(*it->second, {"seek", shortest_decimal(std::max(seconds, 0.0)), "absolute", "exact"});
}

// Each property is a separate query and playback goes on meanwhile, so the values can stem from
// slightly different moments.
Result<AvPlayerState> MediaPlayerRegistry::read_player_state(const std::string& label) {
  std::lock_guard lock(mutex_);
  auto it = players_.find(label);
  if (it == players_.end()) return player_error("not_initialized");
  const Player& p = *it->second;
  // Absent, infinite, NaN and negative values all become 0, so callers need no separate case for a
  // file that is not open yet.
  const auto positive = [](std::optional<double> v) { return v && std::isfinite(*v) && *v > 0 ? *v : 0.0; };
  const auto pixels = [](std::optional<std::int64_t> v) { return v && *v >= 1 ? static_cast<double>(*v) : 0.0; };
  AvPlayerState state;
  state.duration_seconds = positive(read_double(p, "duration"));
  state.current_time_seconds = positive(read_double(p, "time-pos"));
  const auto volume = read_double(p, "volume");
  // Back to the 0 to 1 scale that set_player_volume takes; without an answer the starting volume
  // is reported, 0.75.
  state.volume = volume ? *volume / 100.0 : PLAYER_START_VOLUME / 100.0;
  state.playback_rate = p.rate;
  state.natural_width = pixels(read_int(p, "video-params/w"));
  state.natural_height = pixels(read_int(p, "video-params/h"));
  const auto idle = read_flag(p, "idle-active");
  const auto paused = read_flag(p, "pause");
  // If the engine does not say whether it is idle, it counts as idle, and both flags below are
  // false.
  const bool active = idle && !*idle;
  // Ready requires a picture, so a sound file without one can be playing and still not be ready.
  state.is_ready_to_play = state.natural_width >= 1 && state.natural_height >= 1 && active;
  state.is_playing = paused && !*paused && active;
  return state;
}

// The surface id comes from the host the player was created with, so the host given here must
// reach the same front end. A missing window is reported before a missing player.
Status MediaPlayerRegistry::place_player_window(const std::shared_ptr<VideoHost>& host, const std::string& label,
                                                const VideoMarginRatio& ratio) {
  Status answer;
  host->on_ui([&] {
    auto inner = host->inner_size(label);
    if (!inner) {
      answer = player_error("window_missing");
      return;
    }
    std::lock_guard lock(mutex_);
    auto it = players_.find(label);
    if (it == players_.end()) {
      answer = player_error("not_initialized");
      return;
    }
    const VideoRect r = video_rect(ratio, *inner);
    // The casts to unsigned rely on video_rect never returning a negative width or height.
    if (!host->place_surface(it->second->surface.id, {r.x, r.y},
                             {static_cast<std::uint32_t>(r.width), static_cast<std::uint32_t>(r.height)})) {
      answer = player_error("window_position_failed");
    }
  });
  return answer;
}

// Works in two steps: the player leaves the table first, so later calls no longer find it, and is
// then taken down on the UI thread. The mutex is released in between because the work on the UI
// thread locks it again while this caller waits.
Status MediaPlayerRegistry::destroy_player(const std::string& label) {
  std::unique_ptr<Player> player;
  {
    std::lock_guard lock(mutex_);
    auto it = players_.find(label);
    if (it == players_.end()) return {};
    player = std::move(it->second);
    players_.erase(it);
  }
  // A copy, because destroy_locked frees the player and its reference to the host while the host's
  // on_ui is still running.
  const auto host = player->host;
  host->on_ui([&] {
    std::lock_guard lock(mutex_);
    destroy_locked(std::move(player));
  });
  return {};
}

void MediaPlayerRegistry::destroy_all() {
  std::map<std::string, std::unique_ptr<Player>> all;
  {
    std::lock_guard lock(mutex_);
    // Emptying the table in one step makes a repeated call, such as the destructor's after an
    // explicit one, find nothing to do.
    all.swap(players_);
  }
  // Each player is taken down in its own piece of UI work through its own host, with the mutex
  // free between them.
  for (auto& [label, player] : all) {
    const auto host = player->host;
    host->on_ui([&] {
      std::lock_guard lock(mutex_);
      destroy_locked(std::move(player));
    });
  }
}

// The player keeps the host made here until it is destroyed.
Status init_av_player(shell::App& app, MediaPlayerRegistry& players, const std::string& window_label) {
  return players.create_player(shell_video_host(app), window_label);
}
// The path comes before the label here, the reverse of the registry's method; both are strings, so
// the compiler would not notice a swap.
Status load_av_player_media(MediaPlayerRegistry& players, const std::string& file_path,
                            const std::string& window_label) {
  return players.load_player_media(window_label, file_path);
}
Status set_av_player_playing(MediaPlayerRegistry& players, const std::string& window_label, bool playing) {
  return players.set_player_playing(window_label, playing);
}
Status seek_av_player(MediaPlayerRegistry& players, const std::string& window_label, double seconds) {
  return players.seek_player(window_label, seconds);
}
Status set_av_player_volume(MediaPlayerRegistry& players, const std::string& window_label, double volume) {
  return players.set_player_volume(window_label, volume);
}
Status set_av_player_rate(MediaPlayerRegistry& players, const std::string& window_label, double rate) {
  return players.set_player_rate(window_label, rate);
}
Status set_av_player_margin_ratio(shell::App& app, MediaPlayerRegistry& players, const std::string& window_label,
                                  const VideoMarginRatio& ratio) {
  // A new host for each call works because it holds nothing but the reference to the application;
  // the surface id is kept in the player.
  return players.place_player_window(shell_video_host(app), window_label, ratio);
}
Result<AvPlayerState> get_av_player_state(MediaPlayerRegistry& players, const std::string& window_label) {
  return players.read_player_state(window_label);
}
Status destroy_av_player(MediaPlayerRegistry& players, const std::string& window_label) {
  return players.destroy_player(window_label);
}

}  // namespace tamrix::files
