// A workspace with one media file for the AI executors' tests: a supplier ("aliyun-bailian", key
// "sk-ali", or the test's own settings) and the maker's service on loopback peers of their own, a real
// task queue with the executor under test, and a recording event sink. `run_task` and `wait` wait for
// the execution's end. `register_as_the_application` puts the executor's own registration in place of
// the fixture's handler.
#pragma once

#include <gtest/gtest.h>

#include <functional>

#include "jobs/task_credentials.hpp"
#include "records/event_sink.hpp"
#include "settings/app_paths.hpp"
#include "settings/config_store.hpp"
#include "settings/sensitive_store.hpp"
#include "support/fs.hpp"
#include "tasks/task_queue.hpp"
#include "tasks/task_store.hpp"
#include "testing/fake_llm_server.hpp"
#include "testing/job_events.hpp"
#include "testing/saved_workspace.hpp"
#include "testing/scoped_env.hpp"

namespace tamrix::jobs::testing {

using Executor = std::function<Result<tasks::TaskOutcome>(const tasks::TaskExecutionContext&, records::EventSink&,
                                                          const settings::AppPaths&)>;

class AiExecutorFixture : public transcript::testing::SavedWorkspace {
 protected:
  // The supplier serves `action` of the action settings with its own `model`.
  void set_up_executor(std::string task_type, std::string_view action, std::string_view model, Executor executor) {
    set_up_settings_folders();
    ASSERT_TRUE(settings::write_config_value(app_, "model_supplier",
                                             nlohmann::json::array({{{"supplier_id", "aliyun-bailian"},
                                                                     {"enabled", true},
                                                                     {"api_url", llm_.url("/v1/chat/completions")},
                                                                     {"api_key", ""},
                                                                     {"model", model}}})));
    ASSERT_TRUE(settings::write_config_value(app_, "action_model_settings",
                                             {{std::string(action), {{"supplier_id", "aliyun-bailian"}}}}));
    ASSERT_TRUE(settings::write_sensitive_value(app_, BACKEND_VAULT_PASSWORD,
                                                settings::supplier_api_key_name("aliyun-bailian"), "sk-ali"));
    start_queue(std::move(task_type), std::move(executor));
  }
  // The workspace and the user's private settings folders, before the test writes its settings.
  void set_up_settings_folders() {
    SavedWorkspace::SetUp();
    auto dir = fs::PrivateTempDir::create("tamrix-ai-executor-");
    ASSERT_TRUE(dir) << dir.error();
    dir_.emplace(std::move(*dir));
    // Laid out as the environment's folders would be, so that the application's own registration
    // finds the same settings.
    const auto roaming = dir_->path() / "config" / settings::APP_IDENTIFIER;
    const auto local = dir_->path() / "data" / settings::APP_IDENTIFIER;
    std::filesystem::create_directories(roaming);
    std::filesystem::create_directories(local);
    app_ = settings::AppPaths::fixed(roaming, local);
  }
  // A queue of its own that runs `executor` for `task_type`.
  void start_queue(std::string task_type, Executor executor) {
    tasks::TaskQueueConfig config;
    config.database_path = queue_file();
    auto q = tasks::init_task_queue(config);
    ASSERT_TRUE(q) << q.error();
    queue_ = std::move(*q);
    task_type_ = std::move(task_type);
    queue_->register_task_handler(task_type_, [this, executor](const tasks::TaskExecutionContext& context) {
      return executor(context, events_, app_);
    });
  }
  // The executor as the application registers it (its pausability included), reading the settings
  // from the environment's folders, which now are this test's.
  void register_as_the_application(
      const std::function<void(tasks::TaskQueue&, std::shared_ptr<records::EventSink>)>& register_executor) {
    config_home_.emplace("XDG_CONFIG_HOME", (dir_->path() / "config").string());
    data_home_.emplace("XDG_DATA_HOME", (dir_->path() / "data").string());
    register_executor(*queue_, std::shared_ptr<records::EventSink>(std::shared_ptr<void>(), &events_));
  }
  void TearDown() override { queue_.reset(); }

  std::int64_t enqueue_task(const nlohmann::json& parameters) {
    auto id = queue_->enqueue_task_execution({std::nullopt, std::nullopt, task_type_, "llm", parameters.dump()});
    EXPECT_TRUE(id) << id.error();
    return id.value_or(0);
  }
  tasks::TaskExecution run_task(const nlohmann::json& parameters) { return wait(enqueue_task(parameters)); }
  // The execution's row once it has ended, or as it is after a minute.
  tasks::TaskExecution wait(std::int64_t id) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    for (;;) {
      queue_->wait_dispatched();
      auto conn = db::connect_database(queue_file(), db::DatabaseKind::Application);
      auto row = tasks::load_task_execution(*conn, id);
      if ((row && *row && (*row)->status != tasks::TaskStatus::Pending &&
           (*row)->status != tasks::TaskStatus::Running) ||
          std::chrono::steady_clock::now() > until)
        return row && *row ? **row : tasks::TaskExecution{};
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }
  std::filesystem::path queue_file() const { return dir_->path() / "queue.sqlite"; }
  // The maker's service starts every AI task as `task_id` and accepts every end report.
  void serve_accounting(int task_id = 5) {
    server_.responder([task_id](const tamrix::testing::RecordedRequest& req) {
      if (req.path == "/api/task/start_v2")
        return tamrix::testing::ScriptedReply{200,
                                              R"({"success":true,"result":{"id":)" + std::to_string(task_id) + "}}"};
      return tamrix::testing::ScriptedReply{200, R"({"success":true})"};
    });
  }

  tamrix::testing::FakeLlmServer server_;  // the maker's service
  tamrix::testing::FakeLlmServer llm_;     // the supplier, on another origin
  tamrix::testing::ScopedEnv base_{"PUBLIC_API_BASE_URL", server_.url()};
  std::optional<fs::PrivateTempDir> dir_;
  settings::AppPaths app_ = settings::AppPaths::fixed({}, {});
  std::optional<tamrix::testing::ScopedEnv> config_home_, data_home_;
  std::shared_ptr<tasks::TaskQueue> queue_;
  JobEvents events_;

 private:
  std::string task_type_;
};

}  // namespace tamrix::jobs::testing
