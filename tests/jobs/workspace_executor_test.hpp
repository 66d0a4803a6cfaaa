// The fixture of the executor tests that work inside a workspace: a real queue, a registered workspace
// with its folder, an event sink, and the user's settings folder kept private to the test (executors
// read the settings from the environment's folders).
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "../tasks/task_test_support.hpp"
#include "../workspace/workspace_test_support.hpp"
#include "job_events.hpp"

namespace tamrix::jobs::testing {

class WorkspaceExecutorTest : public tasks::testing::QueueTest {
 protected:
  void SetUp() override {
    QueueTest::SetUp();
    (void)workspace::testing::storage_folder();
    if (const char* config = std::getenv("XDG_CONFIG_HOME")) saved_config_home_ = config;
    ::setenv("XDG_CONFIG_HOME", (dir_->path() / "config").c_str(), 1);
    folder_ = dir_->path() / "ws";
    std::filesystem::create_directories(folder_);
    folder_ = std::filesystem::canonical(folder_);
    workspace_ = workspace::testing::registered_workspace(folder_);
  }
  void TearDown() override {
    QueueTest::TearDown();
    if (saved_config_home_) {
      ::setenv("XDG_CONFIG_HOME", saved_config_home_->c_str(), 1);
    } else {
      ::unsetenv("XDG_CONFIG_HOME");
    }
  }

  std::optional<std::string> saved_config_home_;
  std::filesystem::path folder_;
  workspace::WorkspaceRecord workspace_;
  std::shared_ptr<JobEvents> events_ = std::make_shared<JobEvents>();
};

}  // namespace tamrix::jobs::testing
