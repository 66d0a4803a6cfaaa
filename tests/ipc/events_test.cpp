// The event contract: names, payload forms, and delivery through the sink.
#include "ipc/events.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <set>

#include "test_app.hpp"

namespace tamrix::ipc {
namespace {

using nlohmann::json;

TEST(Events, NamesAreTheTwentyOfTheContractAndAllPassTheShellsCheck) {
  // A set drops repeated names, so two events sharing a name would lower the count checked next.
  std::set<std::string_view> unique(events::event_names.begin(), events::event_names.end());
  EXPECT_EQ(unique.size(), 20u);
  for (auto name : events::event_names) EXPECT_TRUE(is_valid_event_name(name)) << name;
  // These show what the check refuses: a space, a letter outside ASCII, a dot and an exclamation
  // mark. The accepted names below cover the colon, slash, underscore, hyphen, digits and
  // capitals.
  for (std::string_view bad : {"", "task execution", "tâche", "a.b", "x!"})
    EXPECT_FALSE(is_valid_event_name(bad)) << bad;
  for (std::string_view good : {"a", "plugin:x/y_z-1", "ABC"}) EXPECT_TRUE(is_valid_event_name(good)) << good;
}

TEST(Events, PayloadsAreWrittenInTheirContractForm) {
  testing::TestApp app;
  // The braces fill the event's own payload record in its declared field order, so a reordered
  // record would show up here. The absent progress is still written, as null.
  ASSERT_TRUE(emit(app, events::task_execution_updated, {"42", std::nullopt, "running"}));
  // JSON has no form for NaN, so it is written as null and gives the same text as the absent
  // progress above.
  ASSERT_TRUE(emit(app, events::task_execution_updated, {"42", std::numeric_limits<double>::quiet_NaN(), "running"}));
  ASSERT_TRUE(emit(app, events::task_execution_completed, {"42", "local_transcription", 1, "/w/a.mp4", "a.mp4", {}}));
  // A payload need not be a record: this one is written as a bare number, and the next as a bare
  // JSON string.
  ASSERT_TRUE(emit(app, events::transcription_progress, 57));
  ASSERT_TRUE(emit(app, events::auth_callback_received, std::string("tamrix://auth/callback?code=x")));
  ASSERT_TRUE(emit(app, events::workspace_tree_changed, {1, "remove", "a/b.mp4", std::nullopt, 0.0}));
  ASSERT_TRUE(emit(app, events::agent_highlights_result, {3, std::nullopt, "/w/a.mp4", 1}));
  // Five billion is above 4294967295, the largest unsigned 32-bit value, so the two shot counts
  // come through unchanged only if they are held and written in a wider type.
  ASSERT_TRUE(emit(app, events::shot_export_progress, {100, 5000000000ULL, 5000000000ULL, "done"}));
  ASSERT_TRUE(emit(app, events::davinci_plugin_connection, {exporting::DavinciConnectionStatus::Connected}));
  ASSERT_TRUE(emit(app, events::davinci_plugin_error,
                   {"error", std::nullopt, "import", 7, "append", "boom", std::nullopt, json{{"partial", 1}}}));
  // Event name and exact payload text, in the order of the emits above. Comparing text and not
  // parsed JSON also pins the key order and number forms such as 0.0.
  const std::vector<std::pair<std::string, std::string>> expected{
      {"task-execution-updated", R"({"taskId":"42","progress":null,"status":"running"})"},
      {"task-execution-updated", R"({"taskId":"42","progress":null,"status":"running"})"},
      {"task-execution-completed",
       R"({"taskId":"42","taskType":"local_transcription","workspaceId":1,"mediaFilePath":"/w/a.mp4",)"
       R"("relativePath":"a.mp4","outcome":null})"},
      {"transcription-progress", "57"},
      {"auth-callback-received", R"("tamrix://auth/callback?code=x")"},
      {"workspace-tree-changed",
       R"({"workspaceId":1,"changeType":"remove","relativePath":"a/b.mp4","node":null,"generatedAt":0.0})"},
      {"agent-highlights-result", R"({"count":3,"error":null,"mediaFilePath":"/w/a.mp4","workspaceId":1})"},
      {"shot-export-progress",
       R"({"progressPercent":100,"currentShot":5000000000,"totalShots":5000000000,"message":"done"})"},
      {"davinci-plugin-connection", R"({"status":"connected"})"},
      {"davinci-plugin-error",
       R"({"event":"error","app":null,"stage":"import","id":7,"method":"append","error":"boom","timestamp":null,)"
       R"("result":{"partial":1}})"},
  };
  // Must stop the test on a mismatch, because the loop uses the expected size to index
  // app.emitted.
  ASSERT_EQ(app.emitted.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(app.emitted[i].window, "");
    EXPECT_EQ(app.emitted[i].event, expected[i].first);
    EXPECT_EQ(app.emitted[i].payload, expected[i].second);
  }
}

TEST(Events, EmitterBuiltObjectsKeepAscendingKeysAndOneWindowCanBeTargeted) {
  testing::TestApp app;
  // The AI correction task's own form of the completion: no outcome key at all.
  ASSERT_TRUE(emit_object(app, events::task_execution_completed,
                          json{{"taskType", "ai_correction"},
                               {"taskId", "9"},
                               {"workspaceId", 2},
                               {"mediaFilePath", "/w/a.mp4"},
                               {"relativePath", "a.mp4"}}));
  // Unlike emit, this names the window that is to receive the event, and the sink records that
  // name beside the payload.
  ASSERT_TRUE(emit_to(app, "quick-pane", events::workspace_selection_completed, {true, 4}));
  ASSERT_EQ(app.emitted.size(), 2u);
  // nlohmann::json keeps object keys sorted, so taskType, given first above, comes out after
  // taskId. A payload built from a record follows its field table instead, as the completion event
  // in the previous test does by starting with taskId.
  EXPECT_EQ(app.emitted[0].payload,
            R"({"mediaFilePath":"/w/a.mp4","relativePath":"a.mp4","taskId":"9","taskType":"ai_correction",)"
            R"("workspaceId":2})");
  EXPECT_EQ(app.emitted[1].window, "quick-pane");
  EXPECT_EQ(app.emitted[1].event, "workspace-selection-completed");
  EXPECT_EQ(app.emitted[1].payload, R"({"openFirstMedia":true,"workspaceId":4})");
}

}  // namespace
}  // namespace tamrix::ipc
