// Choosing workspaces in the selector, against registered workspaces on real folders watched through
// inotify: a workspace chosen earlier stays watched after another is chosen, up to the bound.
#include "files/workspace_selection.hpp"

#include <gtest/gtest.h>

#include <algorithm>

#include "testing/files_fixtures.hpp"

namespace tamrix::files {
namespace {

namespace stdfs = std::filesystem;
using namespace std::chrono_literals;
using testing::put_clip;
using workspace::testing::headless_app;
using workspace::testing::registered_workspace;

class WorkspaceSelection : public testing::TempFolder {
 protected:
  void SetUp() override {
    TempFolder::SetUp();
    sink_ = std::make_shared<tamrix::testing::RecordingSink>();
    watchers_.emplace(
        sink_,
        [this](std::int32_t id, std::string_view, std::string_view, const std::string& params) -> Status {
          {
            std::lock_guard lock(mutex_);
            indexed_.emplace_back(id, nlohmann::json::parse(params)["relativePath"].get<std::string>());
          }
          cv_.notify_all();
          return {};
        },
        300ms);
  }
  void TearDown() override { watchers_.reset(); }

  std::int32_t workspace_in(const std::string& name) { return registered_workspace(make_folder(name)).id; }
  Status choose(std::int32_t id) { return complete_workspace_selection(*app_, *watchers_, id, false); }

  std::unique_ptr<shell::App> app_ = headless_app(true);
  std::shared_ptr<tamrix::testing::RecordingSink> sink_;
  std::optional<DirectoryWatcherState> watchers_;
  std::mutex mutex_;
  std::condition_variable cv_;
  std::vector<std::pair<std::int32_t, std::string>> indexed_;
};

TEST_F(WorkspaceSelection, AWorkspaceChosenEarlierKeepsItsWatcherUpToTheBound) {
  const std::int32_t a = workspace_in("A");
  const std::int32_t b = workspace_in("B");
  ASSERT_TRUE(choose(a));
  ASSERT_TRUE(choose(b));
  auto watched = watchers_->watched_workspaces();
  std::sort(watched.begin(), watched.end());
  EXPECT_EQ(watched, (std::vector<std::int32_t>{a, b}));

  // A video copied into A while B is shown reaches A's tree and is queued for indexing.
  put_clip(root() / "A" / "late.mp4");
  EXPECT_TRUE(sink_->wait([&](const auto& events) {
    return std::any_of(events.begin(), events.end(), [&](const auto& e) {
      const auto p = e.payload();
      return e.event == "workspace-tree-changed" && p["workspaceId"] == a && p["changeType"] == "upsert" &&
             p["relativePath"] == "late.mp4";
    });
  }));
  EXPECT_TRUE(testing::wait_for(mutex_, cv_, [&] {
    return std::find(indexed_.begin(), indexed_.end(), std::pair<std::int32_t, std::string>{a, "late.mp4"}) !=
           indexed_.end();
  }));

  // Choosing more workspaces than the bound stops the one watched longest, and only that one.
  std::vector<std::int32_t> chosen{a, b};
  while (chosen.size() <= MAX_WATCHED_WORKSPACES) {
    chosen.push_back(workspace_in("W" + std::to_string(chosen.size())));
    ASSERT_TRUE(choose(chosen.back()));
  }
  watched = watchers_->watched_workspaces();
  std::sort(watched.begin(), watched.end());
  EXPECT_EQ(watched, std::vector<std::int32_t>(chosen.begin() + 1, chosen.end()));
}

}  // namespace
}  // namespace tamrix::files
