// What the AI executors' tests share: a saved workspace transcript, the maker's service and a
// supplier of the user's own as loopback peers, application folders of the test's own, and a real
// task queue running one executor. Each test writes its own supplier settings before starting the
// queue.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <utility>

#include "../ai/fake_llm_server.hpp"
#include "../transcript/transcript_fixture.hpp"
#include "db/database.hpp"
#include "job_events.hpp"
#include "settings/app_paths.hpp"
#include "support/fs.hpp"
#include "tasks/task_queue.hpp"
#include "tasks/task_store.hpp"

namespace tamrix::jobs::testing {

class AiExecutorTest : public transcript::testing::SavedWorkspace {
 protected:
  void SetUp() override {
    SavedWorkspace::SetUp();
    auto dir = fs::PrivateTempDir::create("tamrix-ai-executor-");
    ASSERT_TRUE(dir) << dir.error();
    dir_.emplace(std::move(*dir));
    std::filesystem::create_directories(dir_->path() / "roaming");
    std::filesystem::create_directories(dir_->path() / "local");
    app_ = settings::AppPaths::fixed(dir_->path() / "roaming", dir_->path() / "local");
  }
  void TearDown() override { queue_.reset(); }

  // The queue in the test's folder, running `execute` for `task_type`.
  void start_queue(std::string task_type, tasks::TaskHandler execute) {
    tasks::TaskQueueConfig config;
    config.database_path = queue_path();
    auto q = tasks::init_task_queue(config);
    ASSERT_TRUE(q) << q.error();
    queue_ = std::move(*q);
    queue_->register_task_handler(std::move(task_type), std::move(execute));
  }

  // The execution's row once it has ended, or as it stands after a minute.
  tasks::TaskExecution wait(std::int64_t id) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    for (;;) {
      queue_->wait_dispatched();
      auto conn = db::connect_database(queue_path(), db::DatabaseKind::Application);
      auto row = tasks::load_task_execution(*conn, id);
      if ((row && *row && (*row)->status != tasks::TASK_STATUS_PENDING && (*row)->status != tasks::TASK_STATUS_RUNNING) ||
          std::chrono::steady_clock::now() > until)
        return row && *row ? **row : tasks::TaskExecution{};
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }

  std::filesystem::path queue_path() const { return dir_->path() / "queue.sqlite"; }

  tamrix::testing::FakeLlmServer server_;  // the maker's service with its relay
  tamrix::testing::FakeLlmServer llm_;     // a supplier of the user's own, on another origin
  tamrix::testing::ScopedEnv base_{"PUBLIC_API_BASE_URL", server_.url()};
  std::optional<fs::PrivateTempDir> dir_;
  settings::AppPaths app_ = settings::AppPaths::fixed({}, {});
  std::shared_ptr<tasks::TaskQueue> queue_;
  JobEvents events_;
};

}  // namespace tamrix::jobs::testing
