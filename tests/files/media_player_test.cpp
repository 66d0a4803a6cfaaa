// The embedded player on the real libmpv with its outputs off, behind a host without a screen that
// records where the video area was put.
#include "files/media_player.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <thread>

#include "testing/files_fixtures.hpp"

namespace tamrix::files {
namespace {

namespace stdfs = std::filesystem;

// Stands in for a windowing host: the label picks the outcome, so "gone" and "unmade" are refused
// and other labels get a surface. The counters and the last rectangle let a test see which calls
// the player made.
class RecordingHost final : public VideoHost {
 public:
  Outcome<shell::VideoSurface, shell::SurfaceRefusal> create_surface(const std::string& label) override {
    if (label == "gone") return failure(shell::SurfaceRefusal::WindowMissing, "window not found");
    // The same words with the other reason: the player must go by the reason.
    if (label == "unmade") return failure(shell::SurfaceRefusal::Unavailable, "window not found");
    // Counted only after the refusals above, so `created` is the number of surfaces handed out; it
    // doubles as the id, the first being 1. The surface carries no native window.
    ++created;
    return shell::VideoSurface{static_cast<std::uint64_t>(created), std::nullopt};
  }
  Result<shell::PhysicalSize> inner_size(const std::string& label) override {
    if (label == "gone") return failure("window not found");
    // A fixed size that differs per axis: a fraction of 0.1 gives 100 across but 50 down, so
    // swapped axes show up in the results.
    return shell::PhysicalSize{1000, 500};
  }
  Status place_surface(std::uint64_t, shell::PhysicalPosition p, shell::PhysicalSize s) override {
    placed = VideoRect{p.x, p.y, static_cast<std::int32_t>(s.width), static_cast<std::int32_t>(s.height)};
    return {};
  }
  void destroy_surface(std::uint64_t) override { ++destroyed; }
  void video_output_changed() override {}
  // Runs the work at once on the calling thread, so these tests need no event loop.
  void on_ui(const std::function<void()>& work) override { work(); }
  int created = 0, destroyed = 0;
  std::optional<VideoRect> placed;
};

// The state once `done` holds, polling the engine for up to 20 s.
template <class Pred>
AvPlayerState state_when(MediaPlayerRegistry& players, const std::string& label, Pred done) {
  // Declared outside the loop so that the last state read can still be returned after a timeout.
  AvPlayerState s;
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  do {
    s = players.read_player_state(label).value();
    if (done(s)) return s;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  } while (std::chrono::steady_clock::now() < until);
  // A fatal assertion cannot be used in a function that returns a value. This one marks the test
  // as failed and lets the caller go on with the last state.
  ADD_FAILURE() << "the player did not reach the expected state";
  return s;
}

class MediaPlayer : public testing::TempFolder {
 protected:
  void SetUp() override {
    TempFolder::SetUp();
    allowed_ = make_folder("work");
  }
  AllowedRoots roots() const {
    // The lambda holds its own copy of the folder path, so the registry does not refer back to the
    // fixture.
    return [dir = allowed_]() -> Result<std::vector<stdfs::path>> { return std::vector<stdfs::path>{dir}; };
  }
  stdfs::path allowed_;
  // GoogleTest builds a new fixture for each test, so the counters start at zero every time.
  std::shared_ptr<RecordingHost> host_ = std::make_shared<RecordingHost>();
};

TEST(VideoArea, MarginsAreFractionsOfTheInnerSize) {
  struct Case {
    VideoMarginRatio ratio;
    VideoRect rect;
  };
  // The ratios are left, right, top, bottom. In the first case left 0.1 of 1000 is x 100, right
  // takes another 100 to leave 800, and bottom 0.2 of 500 leaves 400. An absent or NaN margin
  // counts as 0, others are held to 0 to 1, and margins that overlap give a size of 0, not a
  // negative one. In the last case 0.5 rounds up to 1 while the width 999.5 rounds to 1000, each
  // value by itself.
  const std::vector<Case> cases = {
      {{0.1, 0.1, 0.0, 0.2}, {100, 0, 800, 400}},
      {{}, {0, 0, 1000, 500}},
      {{std::nullopt, 0.25, std::nullopt, std::nullopt}, {0, 0, 750, 500}},
      {{0.7, 0.6, 0.5, 0.6}, {700, 250, 0, 0}},
      {{-1.0, 2.0, NAN, 0.0}, {0, 0, 0, 500}},
      {{0.0005, 0.0, 0.001, 0.0}, {1, 1, 1000, 500}},
  };
  for (const auto& c : cases) EXPECT_EQ(video_rect(c.ratio, {1000, 500}), c.rect);
}

TEST_F(MediaPlayer, ANewPlayerIsPausedAtThreeQuartersVolumeWithNothingLoaded) {
  MediaPlayerRegistry players(roots());
  ASSERT_TRUE(players.create_player(host_, "main"));
  // Set between the two creations, so a player that had been replaced would show by losing this
  // speed.
  ASSERT_TRUE(players.set_player_rate("main", 2.0));
  // A second creation keeps the first player and its speed.
  ASSERT_TRUE(players.create_player(host_, "main"));
  EXPECT_EQ(host_->created, 1);
  auto state = players.read_player_state("main").value();
  EXPECT_EQ(state, (AvPlayerState{false, 0, 0, false, 0.75, 2.0, 0, 0}));

  // Values are clamped into their ranges; non-finite ones are refused before the player is asked.
  struct Setting {
    // An entry has either an error or a check: where `error` is set, `holds` is null and the loop
    // moves on before calling it.
    std::function<Status()> set;
    std::optional<std::string> error;
    std::function<bool(const AvPlayerState&)> holds;
  };
  const std::vector<Setting> settings = {
      {[&] { return players.set_player_volume("main", 1.5); }, {}, [](auto& s) { return s.volume == 1.0; }},
      {[&] { return players.set_player_volume("main", -0.2); }, {}, [](auto& s) { return s.volume == 0.0; }},
      {[&] { return players.set_player_volume("main", NAN); }, "Invalid video volume", nullptr},
      {[&] { return players.set_player_rate("main", 10); }, {}, [](auto& s) { return s.playback_rate == 4.0; }},
      {[&] { return players.set_player_rate("main", 0); }, {}, [](auto& s) { return s.playback_rate == 0.1; }},
      {[&] { return players.set_player_rate("main", INFINITY); }, "Invalid video playback speed", nullptr},
      {[&] { return players.seek_player("main", NAN); }, "Invalid video seek position", nullptr},
  };
  // The entries run in order on the same player, and the index in each message tells which one
  // failed.
  for (std::size_t i = 0; i < settings.size(); ++i) {
    auto st = settings[i].set();
    if (settings[i].error) {
      EXPECT_EQ(st.error(), *settings[i].error) << i;
      continue;
    }
    ASSERT_TRUE(st) << i << ": " << st.error();
    EXPECT_TRUE(settings[i].holds(players.read_player_state("main").value())) << i;
  }

  ASSERT_TRUE(players.place_player_window(host_, "main", {0.1, 0.1, 0.0, 0.2}));
  EXPECT_EQ(host_->placed, (VideoRect{100, 0, 800, 400}));
  // No player has this label either, yet the window is what is reported: its absence is found
  // before the player's. With the window present, the last check of this test gets the player's
  // error instead.
  EXPECT_EQ(players.place_player_window(host_, "gone", {}).error(), "Video window was not found");
  EXPECT_EQ(players.create_player(host_, "gone").error(), "Video window was not found");
  EXPECT_EQ(players.create_player(host_, "unmade").error(), "Could not create the video window");

  ASSERT_TRUE(players.destroy_player("main"));
  // One surface was made and one destroyed; the two refused creations above led to no destroy
  // call.
  EXPECT_EQ(host_->destroyed, 1);
  // Destroying a player that is already gone succeeds.
  ASSERT_TRUE(players.destroy_player("main"));
  const std::string missing = "Video player is not initialized";
  EXPECT_EQ(players.read_player_state("main").error(), missing);
  EXPECT_EQ(players.set_player_playing("main", true).error(), missing);
  EXPECT_EQ(players.set_player_volume("main", 0.5).error(), missing);
  EXPECT_EQ(players.set_player_rate("main", 1).error(), missing);
  EXPECT_EQ(players.seek_player("main", 1).error(), missing);
  EXPECT_EQ(players.place_player_window(host_, "main", {}).error(), missing);
}

TEST_F(MediaPlayer, PlaysSeeksAndReportsAFileInsideAWorkspace) {
  const stdfs::path clip = allowed_ / "clip.mp4";
  auto made = process::run({"ffmpeg", "-nostdin", "-loglevel", "error", "-f", "lavfi", "-i",
                            "testsrc=size=320x240:rate=25:duration=3", "-pix_fmt", "yuv420p", clip.string()});
  ASSERT_TRUE(made && made->exit.success());
  const stdfs::path outside = root() / "outside.mp4";
  // A copy of the playable clip, so its refusal below can come only from where it lies.
  stdfs::copy_file(clip, outside);
  // The link lies inside the allowed folder but its target does not; the refusal below shows that
  // the target decides.
  stdfs::create_symlink(outside, allowed_ / "link.mp4");

  MediaPlayerRegistry players(roots());
  // The file is checked before the player is looked for.
  EXPECT_EQ(players.load_player_media("main", (allowed_ / "none.mp4").string()).error(), "Video file does not exist");
  EXPECT_EQ(players.load_player_media("main", clip.string()).error(), "Video player is not initialized");
  ASSERT_TRUE(players.create_player(host_, "main"));
  for (const auto& refused : {outside, allowed_ / "link.mp4"}) {
    EXPECT_EQ(players.load_player_media("main", refused.string()).error(), "The video file is not inside a workspace");
  }

  // The "." step in the path does not stop the file from being recognised as inside the folder.
  ASSERT_TRUE(players.load_player_media("main", (allowed_ / "." / "clip.mp4").string()));
  auto ready = state_when(players, "main", [](const AvPlayerState& s) { return s.is_ready_to_play; });
  EXPECT_EQ(ready.natural_width, 320);
  EXPECT_EQ(ready.natural_height, 240);
  EXPECT_NEAR(ready.duration_seconds, 3.0, 0.1);
  EXPECT_FALSE(ready.is_playing) << "a loaded file starts paused";

  // Seeking works while paused. At 25 frames a second a frame lasts 0.04 s, so the tolerance of
  // 0.05 allows for landing one frame off.
  ASSERT_TRUE(players.seek_player("main", 1.5));
  auto sought =
      state_when(players, "main", [](const AvPlayerState& s) { return std::abs(s.current_time_seconds - 1.5) < 0.05; });
  EXPECT_FALSE(sought.is_playing);
  // A negative position is taken as the start. The player stood near 1.5 before, so reaching 0
  // proves that it moved.
  ASSERT_TRUE(players.seek_player("main", -5));
  state_when(players, "main", [](const AvPlayerState& s) { return s.current_time_seconds == 0; });

  ASSERT_TRUE(players.set_player_playing("main", true));
  // Playback starts from 0 after the last seek, so a time above 0.2 means that the clock is really
  // advancing.
  auto playing =
      state_when(players, "main", [](const AvPlayerState& s) { return s.is_playing && s.current_time_seconds > 0.2; });
  EXPECT_TRUE(playing.is_ready_to_play);
  ASSERT_TRUE(players.set_player_playing("main", false));
  // Read once without polling: the pause must show in the very next state.
  EXPECT_FALSE(players.read_player_state("main").value().is_playing);
}

TEST_F(MediaPlayer, WithoutTheLibraryNothingIsCreated) {
  // Constructing the registry with a library that cannot be found does not fail; the error comes
  // from creating a player.
  MediaPlayerRegistry players(roots(), "libmpv-absent.so.2");
  EXPECT_EQ(players.create_player(host_, "main").error(), "libmpv.so.2 is missing");
  // The library is needed before the host is asked for a surface, so none is left behind on this
  // failure.
  EXPECT_EQ(host_->created, 0);
}

}  // namespace
}  // namespace tamrix::files
