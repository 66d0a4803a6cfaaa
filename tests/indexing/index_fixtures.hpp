// A registered workspace of small generated media for the indexing tests: a video with a tone, a
// sound-only file, a video named in capitals, a truncated (corrupt) video, a text file, a folder and
// a link to a video; plus the recording sink's view of the "workspace-index-progress" payloads.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "testing/media_fixtures.hpp"
#include "testing/recording_sink.hpp"
#include "testing/workspace_fixtures.hpp"

namespace tamrix::indexing::testing {

namespace stdfs = std::filesystem;

// The recording sink's view of "workspace-index-progress".
class IndexEvents final : public tamrix::testing::RecordingSink {
 public:
  std::vector<nlohmann::json> progress() const { return named("workspace-index-progress"); }
  template <class F>
  std::vector<nlohmann::json> each(F pick) const {
    std::vector<nlohmann::json> out;
    for (const auto& p : progress()) out.push_back(pick(p));
    return out;
  }
};

class RegisteredWorkspace : public workspace::testing::TempFolder {
 protected:
  void SetUp() override {
    TempFolder::SetUp();
    ws_ = make_folder("ws");
    record_ = workspace::testing::registered_workspace(ws_);
    stdfs::create_directories(ws_ / "sub");
    stdfs::copy_file(media::testing::video_with_audio(), ws_ / "clip.mp4");
    stdfs::copy_file(media::testing::audio_wav(), ws_ / "talk.wav");
    stdfs::copy_file(media::testing::video_with_audio(), ws_ / "sub" / "CLIP.MP4");
    stdfs::copy_file(media::testing::truncated_video(), ws_ / "broken.mp4");
    std::ofstream(ws_ / "notes.txt") << "not media";
    stdfs::create_symlink(ws_ / "clip.mp4", ws_ / "link.mp4");
    outside_ = make_folder("outside");
    stdfs::copy_file(media::testing::video_with_audio(), outside_ / "away.mp4");
  }
  db::Connection conn() { return workspace::testing::open_or_die(db::workspace_database_path(ws_)); }
  std::string meta(std::int64_t id, const std::string& key) {
    auto c = conn();
    auto v = c.query_optional<std::string>(
        "SELECT metadata_value FROM media_file_metadata WHERE media_file_id = ? AND metadata_key = ?", id, key);
    EXPECT_TRUE(v) << v.error();
    return v && *v ? **v : std::string("<none>");
  }

  stdfs::path ws_;
  stdfs::path outside_;
  workspace::WorkspaceRecord record_;
};

}  // namespace tamrix::indexing::testing
