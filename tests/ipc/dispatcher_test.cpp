// Tests ipc/invoke.hpp (the dispatcher) with ipc/command_table.cpp.
// The dispatcher against bodies bound to real command names: name matching, argument reading and its
// failure texts, injected states, answers, and where each command runs.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>

#include "ai/correction_records.hpp"
#include "ai/duplicate_records.hpp"
#include "commands/groups.hpp"
#include "export/export_request.hpp"
#include "files/media_player.hpp"
#include "ipc/command_table.hpp"
#include "media/index_records.hpp"
#include "records/ai.hpp"
#include "records/transcript.hpp"
#include "settings/app_paths.hpp"
#include "settings/auth_callback.hpp"
#include "settings/env.hpp"
#include "settings/hot_words.hpp"
#include "settings/preferences.hpp"
#include "settings/recovery.hpp"
#include "tasks/task_list_item.hpp"
#include "test_app.hpp"
#include "workspace/media_files.hpp"
#include "workspace/media_views.hpp"
#include "workspace/transcript_marks.hpp"
#include "workspace/vad_commands.hpp"
#include "workspace/workspace_commands.hpp"
#include "workspace/workspace_store.hpp"

namespace tamrix::ipc {
namespace {

// The records of every area, by their bare names, as the interface sees them.
using namespace tamrix::ai;
using namespace tamrix::exporting;
using namespace tamrix::files;
using namespace tamrix::media;
using namespace tamrix::settings;
using namespace tamrix::tasks;
using namespace tamrix::transcript;
using namespace tamrix::workspace;

using nlohmann::json;

// What the bodies saw, for the checks that a body did or did not run and with which values.
struct Seen {
  // Guards calls and thread, which note() writes and which several pool threads can reach at once
  // when task commands overlap. The shortcut and config_value members are written by their bodies
  // outside the lock, so tests read them only after the answer has arrived.
  std::mutex mutex;
  // One entry per body run, in the order the bodies started, as a short tag followed by the
  // arguments joined with colons, for example "import:a.json:{}". An empty list shows that no
  // recording body was reached.
  std::vector<std::string> calls;
  std::optional<std::string> shortcut;
  json config_value;
  std::thread::id thread;
  // Each call overwrites thread, so after several commands it holds the thread of the body that
  // noted last. Bodies call this before they do anything else, which means a body that then fails
  // is recorded as well.
  void note(std::string call) {
    std::lock_guard lock(mutex);
    calls.push_back(std::move(call));
    thread = std::this_thread::get_id();
  }
};
// The bodies below are plain functions passed by address, so they have no parameter through which
// to receive the fixture. They find the current test's record here, and SetUp must point it at
// seen_ before a command is dispatched.
Seen* seen = nullptr;

// The path alone picks the outcome: "missing.json" gives the failure branch, and other paths give
// a text that contains the path, so a test can tell from the answer which argument value arrived.
Result<std::string> read_agent_correction(const std::string& file_path) {
  seen->note("read:" + file_path);
  if (file_path == "missing.json") return failure("Failed to read agent correction: no such file");
  return "content of " + file_path;
}
// Only three fields are set. The remaining ones keep their defaults and still appear in the
// written answer, which the check on the whole JSON text relies on.
Result<CorrectionReview> import_agent_correction(AppHandle&, std::string file_path, std::string content) {
  seen->note("import:" + file_path + ":" + content);
  return CorrectionReview{.task_id = "7", .workspace_id = 1, .media_file_path = file_path};
}
// Stores the argument even when it is absent, so a test can fill seen_.shortcut with a marker
// first and see the marker replaced by nullopt.
Status update_quick_pane_shortcut(AppHandle&, std::optional<std::string> shortcut) {
  seen->note("shortcut");
  seen->shortcut = shortcut;
  return {};
}
// Takes no parameters and records nothing, which makes it the body for checking that a payload is
// ignored when there is nothing to read from it.
std::string get_default_quick_pane_shortcut() { return "CommandOrControl+Shift+."; }
// An empty optional inside a successful result is not a failure: the caller gets ok with the JSON
// text null.
Result<std::optional<std::string>> get_public_env_value(std::string_view key) {
  seen->note("env:" + std::string(key));
  return std::nullopt;
}
Status set_config_value(AppHandle&, std::string key, json value) {
  seen->note("config:" + key);
  seen->config_value = std::move(value);
  return {};
}
// The note comes before the sleep, so the pause delays the answer and not the record. Twenty
// milliseconds give calls sent one after another time to overlap on the pool.
Result<std::vector<std::string>> list_indexed_workspace_media_paths(std::int32_t workspace_id) {
  seen->note("paths:" + std::to_string(workspace_id));
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  return std::vector<std::string>{"a.mp4", "b.wav"};
}
// Hands the limit back as the only element. The parameter is unsigned, so a sent -1 has to be
// refused while the arguments are read and never gets here.
Result<std::vector<std::int32_t>> search_subtitle_segments_by_embedding(std::int32_t, std::string, std::string,
                                                                        std::uint32_t limit) {
  return std::vector<std::int32_t>{static_cast<std::int32_t>(limit)};
}
// An absent left margin is recorded as -1, which keeps it apart from a margin of 0. std::to_string
// writes six decimals, so 0.25 is recorded as "ratio:main:0.250000".
Status set_av_player_margin_ratio(std::string window_label, VideoMarginRatio ratio) {
  seen->note("ratio:" + window_label + ":" + std::to_string(ratio.left.value_or(-1)));
  return {};
}
// Echoes two request fields, so the answer shows that the nested request record was read, without
// a file being written.
Result<ExportMediaResult> export_media(AppHandle&, ExportMediaRequest request) {
  return ExportMediaResult{request.media_file_path, request.format};
}
// The error type here is a record and not a text, which lets the tests check that a typed failure
// is answered as a JSON object.
std::expected<json, RecoveryError> load_emergency_data(AppHandle&, std::string filename) {
  if (filename == "gone.json") return std::unexpected(RecoveryError{recovery_error::FileNotFound{}});
  return json{{"saved", true}};
}

// GoogleTest constructs a new fixture for each test, so every test starts with an empty record,
// its own app and a freshly bound table. Tests send commands through call(), except where the
// moment of the answer or the return value of the handler is itself under test.
class DispatcherTest : public ::testing::Test {
 protected:
  void SetUp() override {
    seen = &seen_;
    // The parameter names are given as the C++ side spells them, while callers send them in camel
    // case: "file_path" is read from the key filePath. Inline or Task decides whether the body
    // runs on the calling thread or on the pool.
    bind(table_, {"read_agent_correction", Inline}, params("file_path"), &read_agent_correction);
    // The names must follow the order of the function's parameters. "app" stands for the
    // AppHandle& parameter, which comes from the call itself and is not looked up among the sent
    // arguments.
    bind(table_, {"import_agent_correction", Inline}, params("app", "file_path", "content"), &import_agent_correction);
    bind(table_, {"update_quick_pane_shortcut", Inline}, params("app", "shortcut"), &update_quick_pane_shortcut);
    bind(table_, {"get_default_quick_pane_shortcut", Inline}, params(), &get_default_quick_pane_shortcut);
    bind(table_, {"take_pending_auth_callback_url", Inline}, params("state"),
         &settings::take_pending_auth_callback_url);
    bind(table_, {"get_public_env_value", Task}, params("key"), &get_public_env_value);
    bind(table_, {"set_config_value", Task}, params("app", "key", "value"), &set_config_value);
    // Registers a signature without a function. Arguments are still read first, so a bad one is
    // reported by name, and only a call with complete arguments gets the "not available in this
    // build yet" failure.
    declare<Result<std::string>(const ai::AiCorrectionTaskArguments&)>(table_, {"enqueue_ai_correction_task", Task},
                                                                       params("arguments"));
    bind(table_, {"list_indexed_workspace_media_paths", Task}, params("workspace_id"),
         &list_indexed_workspace_media_paths);
    bind(table_, {"search_subtitle_segments_by_embedding", Task},
         params("workspace_id", "media_file_path", "query", "limit"), &search_subtitle_segments_by_embedding);
    bind(table_, {"set_av_player_margin_ratio", Task}, params("window_label", "ratio"), &set_av_player_margin_ratio);
    bind(table_, {"export_media", Task}, params("app", "request"), &export_media);
    bind(table_, {"load_emergency_data", Task}, params("app", "filename"), &load_emergency_data);
    declare<Result<std::string>(std::string)>(table_, {"greet", Inline}, params("name"));
  }

  // Dispatches one call and waits for its answer, wherever it runs.
  Answer call(std::string name, CallArguments args, AppHandle* app = nullptr) {
    testing::Answers answers;
    // A null app selects the fixture's own app_. Passing another one lets a test dispatch against
    // an app with different managed states.
    Call c{std::move(name), std::move(args), app == nullptr ? &app_ : app, "main", answers.reply()};
    // EXPECT_TRUE is used because the ASSERT macros return without a value and so cannot be used
    // in a function that returns an Answer.
    EXPECT_TRUE(invoke_handler(table_, std::move(c)));
    // Works for both kinds of command: an inline one has already answered by now, and a task
    // answers later from the pool.
    return answers.wait(1).front();
  }

  // Declared first and therefore destroyed last, after app_ and table_.
  Seen seen_;
  testing::TestApp app_;
  CommandTable table_;
};

TEST_F(DispatcherTest, NamesMatchExactlyAndUnknownCallsAreLeftToTheShell) {
  for (std::string name : {"Greet", "read_agent_correction ", " read_agent_correction", "plugin:dialog|open", "nope",
                           "readAgentCorrection", ""}) {
    bool answered = false;
    // The reply only sets a flag, so the test can tell a call that was left alone from one that
    // was answered with a failure.
    Call c{name, json::object(), &app_, "main", [&](Answer) { answered = true; }};
    // std::move only permits the handler to take the call. Reading c afterwards is meaningful
    // because a handler that returns false must leave the name and the reply in place.
    EXPECT_FALSE(invoke_handler(table_, std::move(c))) << name;
    // The call was not consumed: the shell still holds the reply channel to answer "not found".
    EXPECT_EQ(c.command, name);
    ASSERT_TRUE(static_cast<bool>(c.reply));
    EXPECT_FALSE(answered);
  }
  EXPECT_TRUE(seen_.calls.empty());
}

// One failing call and its expected message. The text is kept without JSON quoting, which is added
// when it is compared.
struct FailureCase {
  const char* command;
  json args;
  const char* text;
};

TEST_F(DispatcherTest, ArgumentFailuresUseTheFixedTextsAndTheBodyDoesNotRun) {
  const FailureCase cases[] = {
      {"read_agent_correction", json::object(),
       "invalid args `filePath` for command `read_agent_correction`: command read_agent_correction missing required "
       "key filePath"},
      {"read_agent_correction", json::array({"a.json"}),
       "invalid args `filePath` for command `read_agent_correction`: command read_agent_correction missing required "
       "key filePath"},
      {"read_agent_correction", json{{"filePath", 5}},
       "invalid args `filePath` for command `read_agent_correction`: invalid type: integer `5`, expected a string"},
      {"read_agent_correction", json{{"filePath", nullptr}},
       "invalid args `filePath` for command `read_agent_correction`: invalid type: null, expected a string"},
      {"read_agent_correction", json{{"filepath", "a.json"}},
       "invalid args `filePath` for command `read_agent_correction`: command read_agent_correction missing required "
       "key filePath"},
      // The first sent parameter in declaration order that fails is the one named.
      {"import_agent_correction", json{{"content", "x"}},
       "invalid args `filePath` for command `import_agent_correction`: command import_agent_correction missing "
       "required key filePath"},
      {"import_agent_correction", json{{"filePath", "a.json"}, {"content", false}},
       "invalid args `content` for command `import_agent_correction`: invalid type: boolean `false`, expected a "
       "string"},
      {"search_subtitle_segments_by_embedding",
       json{{"workspaceId", 1}, {"mediaFilePath", "a"}, {"query", "q"}, {"limit", -1}},
       "invalid args `limit` for command `search_subtitle_segments_by_embedding`: invalid value: integer `-1`, "
       "expected u32"},
      {"search_subtitle_segments_by_embedding",
       json{{"workspaceId", 1.0}, {"mediaFilePath", "a"}, {"query", "q"}, {"limit", 1}},
       "invalid args `workspaceId` for command `search_subtitle_segments_by_embedding`: invalid type: floating point "
       "`1.0`, expected i32"},
      // An arguments record: each field is an argument of its own, read in declared order.
      {"enqueue_ai_correction_task", json{{"workspaceId", 1}, {"mediaFilePath", "a.mp4"}},
       "invalid args `authToken` for command `enqueue_ai_correction_task`: command enqueue_ai_correction_task missing "
       "required key authToken"},
      {"enqueue_ai_correction_task",
       json{{"workspaceId", 1},
            {"mediaFilePath", "a.mp4"},
            {"authToken", ""},
            {"model", "m"},
            {"language", "en"},
            {"supplierId", 7},
            {"manuscript", ""}},
       "invalid args `supplierId` for command `enqueue_ai_correction_task`: invalid type: integer `7`, expected a "
       "string"},
      {"enqueue_ai_correction_task",
       json{{"workspaceId", 1},
            {"mediaFilePath", "a.mp4"},
            {"authToken", ""},
            {"model", "m"},
            {"language", "en"},
            {"supplierId", "s"},
            {"manuscript", ""}},
       "Command enqueue_ai_correction_task is not available in this build yet"},
      {"set_config_value", json{{"key", "k"}},
       "invalid args `value` for command `set_config_value`: command set_config_value missing required key value"},
      {"export_media",
       json{{"request", {{"mediaFilePath", "a.mp4"}, {"mode", "cut"}, {"segments", json::array()}, {"format", "mp4"}}}},
       "invalid args `request` for command `export_media`: unknown variant `cut`, expected `highlight` or `delete`"},
      {"export_media", json{{"request", {{"mediaFilePath", "a.mp4"}, {"mode", "delete"}, {"format", "mp4"}}}},
       "invalid args `request` for command `export_media`: missing field `segments`"},
  };
  for (const auto& c : cases) {
    // The cases share one fixture, so the record is emptied before each one; otherwise a body run
    // by an earlier case would be blamed on this one.
    seen_.calls.clear();
    Answer answer = call(c.command, c.args);
    EXPECT_FALSE(answer.ok) << c.command << " " << c.args.dump();
    // Failures travel as JSON texts, so the expected message goes through dump() to gain its
    // surrounding quotes and any escapes.
    EXPECT_EQ(answer.json, json(c.text).dump()) << c.args.dump();
    EXPECT_TRUE(seen_.calls.empty()) << c.command;
  }
}

TEST_F(DispatcherTest, BytesPayloadFailsOnlyCommandsWithSentParameters) {
  // A bytes payload has no keys to look up, so the message differs from the one for a missing key
  // in an object.
  Answer answer = call("read_agent_correction", Bytes{1, 2, 3});
  EXPECT_FALSE(answer.ok);
  EXPECT_EQ(answer.json,
            json("invalid args `filePath` for command `read_agent_correction`: command read_agent_correction "
                 "expected a value for key filePath but the IPC call used a bytes payload")
                .dump());
  Answer plain = call("get_default_quick_pane_shortcut", Bytes{1});
  EXPECT_TRUE(plain.ok);
  EXPECT_EQ(plain.json, "\"CommandOrControl+Shift+.\"");
}

TEST_F(DispatcherTest, OptionalArgumentsAreAbsentWhenMissingNullOrNotAnObject) {
  for (json args : {json::object(), json{{"shortcut", nullptr}}, json::array(), json(nullptr)}) {
    // The marker proves that the body really ran and stored an absent value. Without it, a value
    // left over from the previous round would also pass.
    seen_.shortcut = "stale";
    Answer answer = call("update_quick_pane_shortcut", args);
    EXPECT_TRUE(answer.ok) << args.dump();
    EXPECT_EQ(answer.json, "null");
    EXPECT_EQ(seen_.shortcut, std::nullopt) << args.dump();
  }
  // The unrelated key is ignored; only declared parameters are looked up.
  call("update_quick_pane_shortcut", json{{"shortcut", "Alt+Space"}, {"unrelated", 1}});
  EXPECT_EQ(seen_.shortcut, "Alt+Space");
  // Absent and wrongly typed are different cases: a number is refused with a message and is not
  // treated as if the shortcut had been left out.
  Answer wrong = call("update_quick_pane_shortcut", json{{"shortcut", 1}});
  EXPECT_EQ(wrong.json, json("invalid args `shortcut` for command `update_quick_pane_shortcut`: invalid type: "
                             "integer `1`, expected a string")
                            .dump());
}

TEST_F(DispatcherTest, AnswersCarryResultsAndFailuresAsJson) {
  EXPECT_EQ(call("read_agent_correction", json{{"filePath", "a.json"}, {"extra", {1, 2}}}).json,
            "\"content of a.json\"");
  Answer failed = call("read_agent_correction", json{{"filePath", "missing.json"}});
  EXPECT_FALSE(failed.ok);
  EXPECT_EQ(failed.json, "\"Failed to read agent correction: no such file\"");
  // A record answers with its keys in declared order.
  Answer review = call("import_agent_correction", json{{"filePath", "a.json"}, {"content", "{}"}});
  EXPECT_TRUE(review.ok);
  EXPECT_EQ(review.json,
            R"({"taskId":"7","workspaceId":1,"mediaFilePath":"a.json","relativePath":"","rows":[],"inputTokens":0,)"
            R"("outputTokens":0})");
  Answer absent = call("get_public_env_value", json{{"key", "PUBLIC_NOPE"}});
  EXPECT_TRUE(absent.ok);
  EXPECT_EQ(absent.json, "null");
  // A typed failure is its own JSON form.
  Answer gone = call("load_emergency_data", json{{"filename", "gone.json"}});
  EXPECT_FALSE(gone.ok);
  EXPECT_EQ(gone.json, R"({"type":"FileNotFound"})");
  EXPECT_EQ(call("load_emergency_data", json{{"filename", "x.json"}}).json, R"({"saved":true})");
  // The braces around segments build an array with one object in it. Its bounds are texts, as the
  // segment record requires.
  Answer exported = call("export_media", json{{"request",
                                               {{"mediaFilePath", "a.mp4"},
                                                {"mode", "highlight"},
                                                {"segments", {{{"start", "0"}, {"end", "1.5"}}}},
                                                {"format", "mp4"}}}});
  EXPECT_EQ(exported.json, R"({"outputFilePath":"a.mp4","format":"mp4"})");
}

TEST_F(DispatcherTest, JsonValueArgumentsPassUnchanged) {
  for (json value : {json(nullptr), json(true), json(3.5), json(-7), json("text"), json::array({1, "a"}),
                     json{{"nested", {{"k", nullptr}}}}}) {
    Answer answer = call("set_config_value", json{{"key", "k"}, {"value", value}});
    EXPECT_TRUE(answer.ok) << answer.json;
    // The null round matters most: a value that is present but null reaches the body, while a
    // missing key is a failure even though the parameter accepts every kind of JSON.
    EXPECT_EQ(seen_.config_value, value);
  }
}

TEST_F(DispatcherTest, RecordArgumentsAreReadByTheirFieldTables) {
  EXPECT_TRUE(call("set_av_player_margin_ratio", json{{"windowLabel", "main"}, {"ratio", json::object()}}).ok);
  EXPECT_TRUE(call("set_av_player_margin_ratio",
                   json{{"windowLabel", "main"},
                        {"ratio", {{"left", nullptr}, {"right", nullptr}, {"top", nullptr}, {"bottom", nullptr}}}})
                  .ok);
  EXPECT_TRUE(call("set_av_player_margin_ratio", json{{"windowLabel", "main"}, {"ratio", {{"left", 0.25}}}}).ok);
  // The three calls were made one after another, each waiting for its answer, so the last entry
  // belongs to the call with left set to 0.25.
  EXPECT_EQ(seen_.calls.back(), "ratio:main:0.250000");
}

TEST_F(DispatcherTest, ManagedStatesAreInjectedByTypeAndMissingOnesNamed) {
  testing::TestApp bare;  // registers nothing
  Answer unregistered = call("take_pending_auth_callback_url", json::object(), &bare);
  EXPECT_FALSE(unregistered.ok);
  EXPECT_EQ(unregistered.json,
            "\"state for parameter `state` of command `take_pending_auth_callback_url` is not registered\"");

  settings::PendingAuthCallbackState state;
  app_.manage(state);
  // The URL is stored after manage(), so the next call finds it only if the app gives the body
  // this live state and not a snapshot taken at registration.
  ASSERT_TRUE(state.store("tamrix://auth/callback?code=1"));
  EXPECT_EQ(call("take_pending_auth_callback_url", json::object()).json, "\"tamrix://auth/callback?code=1\"");
  // The first call took the URL out of the state, so the same command now succeeds with null.
  EXPECT_EQ(call("take_pending_auth_callback_url", json::object()).json, "null");
}

TEST_F(DispatcherTest, InlineCommandsAnswerBeforeReturningOnTheCallingThread) {
  testing::Answers answers;
  Call c{"read_agent_correction", json{{"filePath", "a.json"}}, &app_, "main", answers.reply()};
  ASSERT_TRUE(invoke_handler(table_, std::move(c)));
  // Checked without waiting, which is why this test does not use call(): waiting would hide an
  // answer that came after the handler returned.
  EXPECT_EQ(answers.size(), 1u);
  EXPECT_EQ(seen_.thread, std::this_thread::get_id());
}

TEST_F(DispatcherTest, TaskCommandsRunOnThePoolAndMayAnswerInAnyOrder) {
  testing::Answers answers;
  for (int id : {1, 2, 3}) {
    Call c{"list_indexed_workspace_media_paths", json{{"workspaceId", id}}, &app_, "main", answers.reply()};
    ASSERT_TRUE(invoke_handler(table_, std::move(c)));
  }
  // A missing argument is reported from the task too, after the handler has returned.
  Call bad{"list_indexed_workspace_media_paths", json::object(), &app_, "main", answers.reply()};
  ASSERT_TRUE(invoke_handler(table_, std::move(bad)));
  // Answers are collected in order of arrival, which may differ from the order of sending. The
  // loop therefore sorts them by their ok flag and counts the successes instead of relying on
  // positions.
  auto all = answers.wait(4);
  int ok = 0;
  for (const auto& a : all) {
    if (a.ok) {
      ++ok;
      EXPECT_EQ(a.json, R"(["a.mp4","b.wav"])");
    } else {
      EXPECT_EQ(a.json, json("invalid args `workspaceId` for command `list_indexed_workspace_media_paths`: command "
                             "list_indexed_workspace_media_paths missing required key workspaceId")
                            .dump());
    }
  }
  EXPECT_EQ(ok, 3);
  // The call with the missing argument never reaches its body, so this thread was noted by one of
  // the three successful runs.
  EXPECT_NE(seen_.thread, std::this_thread::get_id());
}

TEST_F(DispatcherTest, ACommandWithoutABodyAnswersAFailureNamingIt) {
  // The argument is valid, so reading it succeeds and the lack of a body is the only reason left
  // for the failure.
  Answer answer = call("greet", json{{"name", "Ada"}});
  EXPECT_FALSE(answer.ok);
  EXPECT_EQ(answer.json, "\"Command greet is not available in this build yet\"");
}

// The shell's call and responder, as its command handler receives them.
struct ShellCall {
  // This type is local to the file, so invoke_from_shell can know it only as a template argument
  // and depends on the member names used here.
  std::string name;
  json args = json::object();
  std::string window_label;
};
struct ShellResponder {
  // Held by shared pointer so that copies of the responder add to the list the test reads. It also
  // lets the methods be const, since they change the list and not the pointer.
  std::shared_ptr<std::vector<std::pair<bool, std::string>>> answers =
      std::make_shared<std::vector<std::pair<bool, std::string>>>();
  void resolve_json_text(std::string text) const { answers->emplace_back(true, std::move(text)); }
  void reject_json_text(std::string text) const { answers->emplace_back(false, std::move(text)); }
};

TEST_F(DispatcherTest, ShellCallsReachTheTableAndUnknownNamesAreLeftToTheShell) {
  ShellResponder responder;
  EXPECT_TRUE(
      invoke_from_shell(table_, app_, ShellCall{"read_agent_correction", {{"filePath", "a"}}, "main"}, responder));
  EXPECT_TRUE(invoke_from_shell(table_, app_, ShellCall{"read_agent_correction", json::object(), "main"}, responder));
  EXPECT_FALSE(invoke_from_shell(table_, app_, ShellCall{"Greet", json::object(), "main"}, responder));
  // Two answers for three calls: the unknown name produced none. The list can be read at once
  // because read_agent_correction is an inline command.
  ASSERT_EQ(responder.answers->size(), 2u);
  EXPECT_EQ(responder.answers->at(0), std::make_pair(true, std::string("\"content of a\"")));
  EXPECT_FALSE(responder.answers->at(1).first);
}

}  // namespace
}  // namespace tamrix::ipc
