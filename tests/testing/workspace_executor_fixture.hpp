// The fixture of the executor tests that work inside a workspace: a real queue, a registered workspace
// with its folder, an event sink, and the user's settings folder kept private to the test (executors
// read the settings from the environment's folders).
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <optional>

#include "testing/job_events.hpp"
#include "testing/scoped_env.hpp"
#include "testing/task_queue_fixture.hpp"
#include "testing/workspace_fixtures.hpp"

namespace tamrix::jobs::testing {

class WorkspaceExecutorTest : public tasks::testing::QueueTest {
 protected:
  void SetUp() override {
    QueueTest::SetUp();
    (void)workspace::testing::storage_folder();
    config_home_.emplace("XDG_CONFIG_HOME", (root() / "config").string());
    folder_ = root() / "ws";
    std::filesystem::create_directories(folder_);
    folder_ = std::filesystem::canonical(folder_);
    workspace_ = workspace::testing::registered_workspace(folder_);
  }
  void TearDown() override {
    QueueTest::TearDown();
    config_home_.reset();
  }

  std::optional<tamrix::testing::ScopedEnv> config_home_;
  std::filesystem::path folder_;
  workspace::WorkspaceRecord workspace_;
  std::shared_ptr<JobEvents> events_ = std::make_shared<JobEvents>();
};

}  // namespace tamrix::jobs::testing
