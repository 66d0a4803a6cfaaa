// A registered workspace of small generated media for the indexing tests: a video with a tone, a
// sound-only file, a video named in capitals, a truncated (corrupt) video, a text file, a folder and
// a link to a video; plus an event sink that keeps every "workspace-index-progress" payload.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "../media/media_fixtures.hpp"
#include "../workspace/workspace_test_support.hpp"
#include "records/event_sink.hpp"

namespace tamrix::indexing::testing {

namespace stdfs = std::filesystem;

class IndexEvents final : public records::EventSink {
 public:
  Status emit_json_text(std::string_view event, std::string_view payload) override {
    std::lock_guard lock(mutex_);
    if (event == "workspace-index-progress") progress_.push_back(nlohmann::json::parse(payload));
    return {};
  }
  Status emit_json_text_to(std::string_view, std::string_view event, std::string_view payload) override {
    return emit_json_text(event, payload);
  }
  std::vector<nlohmann::json> progress() {
    std::lock_guard lock(mutex_);
    return progress_;
  }
  template <class F>
  std::vector<nlohmann::json> each(F pick) {
    std::vector<nlohmann::json> out;
    for (const auto& p : progress()) out.push_back(pick(p));
    return out;
  }

 private:
  std::mutex mutex_;
  std::vector<nlohmann::json> progress_;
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
