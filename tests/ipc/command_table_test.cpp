// The application's whole command table: its commands, their order and modes, the signatures that
// the bindings module is generated from, and a body for every command.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <set>

#include "commands/commands.hpp"
#include "records/record.hpp"
#include "settings/app_paths.hpp"
#include "settings/auth_callback.hpp"
#include "support/fs.hpp"
#include "test_app.hpp"

namespace tamrix::ipc {
namespace {

using nlohmann::json;

TEST(CommandList, HoldsTheCommandsOnceWithThirteenInline) {
  const auto& table = commands::command_table();
  // The address check further down works only if entries() hands out a view of the table's own
  // storage; a copied list would hold the same commands at other addresses.
  auto list = table.entries();
  ASSERT_EQ(list.size(), 150u);
  std::set<std::string_view> names;
  std::set<std::string_view> inline_names;
  for (const auto& entry : list) {
    // insert() reports false for a name already in the set, so a command listed twice fails here
    // under its own name.
    EXPECT_TRUE(names.insert(entry.info.name).second) << entry.info.name;
    if (entry.info.mode == CommandMode::Inline) inline_names.insert(entry.info.name);
    EXPECT_EQ(table.find(entry.info.name), &entry);
  }
  // The sets are compared whole, so moving a command into or out of inline mode fails until this
  // list follows. The order in which the names are written does not matter.
  EXPECT_EQ(inline_names, (std::set<std::string_view>{
                              "greet", "read_agent_correction", "cancel_agent_correction", "import_agent_correction",
                              "read_agent_highlights", "cancel_agent_highlights", "take_pending_auth_callback_url",
                              "is_davinci_plugin_installed", "show_quick_pane", "dismiss_quick_pane",
                              "toggle_quick_pane", "get_default_quick_pane_shortcut", "update_quick_pane_shortcut"}));
}

TEST(CommandList, KeepsTheOrderOfTheBindingsModule) {
  // Positions come from subtracting pointers into the table's array, so each name looked up below
  // has to exist in the table for its index to mean anything.
  const auto& table = commands::command_table();
  // The workspace group runs through the registry and tree, then indexing, then playback and selection.
  auto index_of = [&](std::string_view name) { return table.find(name) - table.entries().data(); };
  // Each pair must be direct neighbours, not merely in order: a command inserted between the two
  // fails the check even though their relative order is unchanged.
  EXPECT_EQ(index_of("move_workspace_tree_entry") + 1, index_of("create_workspace_indexes"));
  EXPECT_EQ(index_of("get_workspace_media_waveform") + 1, index_of("get_workspace_media_duration_seconds"));
  EXPECT_EQ(index_of("complete_workspace_selection") + 1, index_of("get_transcript_speaker_recognition_context"));
  // Group boundaries: the last of one group file is followed by the first of the next.
  EXPECT_EQ(index_of("save_preferences") + 1, index_of("identify_duplicate_segments"));
  EXPECT_EQ(index_of("cleanup_old_recovery_files") + 1, index_of("search_workspace_subtitles"));
  // Together with the neighbour checks, this pins both ends of the table, so a command added
  // before the first or after the last is noticed.
  EXPECT_EQ(table.entries().front().info.name, "greet");
  EXPECT_EQ(table.entries().back().info.name, "update_quick_pane_shortcut");
}

// Each underscore is dropped and the letter after it is raised, so "media_file_path" becomes
// "mediaFilePath"; a name without underscores comes back as it was.
TEST(CommandList, CamelCaseKeys) {
  EXPECT_EQ(camel_case("file_path"), "filePath");
  EXPECT_EQ(camel_case("media_file_path"), "mediaFilePath");
  EXPECT_EQ(camel_case("target_directory_relative_path"), "targetDirectoryRelativePath");
  EXPECT_EQ(camel_case("name"), "name");
  EXPECT_EQ(camel_case("list_workspace_tree"), "listWorkspaceTree");
}

TEST(CommandTable, EveryListedCommandHasASignature) {
  const auto entries = commands::command_table().entries();
  records::TypeCollection types;
  auto signatures = commands::export_command_bindings(types);
  ASSERT_EQ(signatures.size(), 150u);
  // Signatures and table entries are matched by position, so the export has to keep the table's
  // order and skip nothing. The size check above keeps the index within the signatures.
  for (std::size_t i = 0; i < signatures.size(); ++i) {
    const auto& s = signatures[i];
    const auto& info = entries[i].info;
    EXPECT_EQ(s.name, info.name);
    // Only commands in Task mode are asynchronous in the signature; the inline ones are described
    // as synchronous.
    EXPECT_EQ(s.is_async, info.mode == CommandMode::Task) << s.name;
    EXPECT_EQ(s.doc, info.doc);
    EXPECT_FALSE(s.deprecation);
    ASSERT_TRUE(s.result) << s.name;
    for (const auto& a : s.arguments) {
      // Injected parameters never reach the signature.
      EXPECT_TRUE(a.name != "app" && a.name != "state" && a.name != "server") << s.name;
      // The flag repeats what the type already says and the two must agree: an argument is
      // optional exactly when its type has the kind "optional". A type without a kind reads as an
      // empty string and so counts as required.
      EXPECT_EQ(a.optional, a.type.value("kind", "") == "optional") << s.name << " " << a.name;
    }
    // "plain" marks a command whose signature has no error type, meaning it cannot fail. The
    // branches below allow that for one command, expect RecoveryError for three, and expect a text
    // error for the rest.
    const std::string error_kind = s.result->error ? s.result->error->dump() : "plain";
    if (s.name == "get_default_quick_pane_shortcut") {
      EXPECT_EQ(error_kind, "plain");
    } else if (s.name == "save_emergency_data" || s.name == "load_emergency_data" ||
               s.name == "cleanup_old_recovery_files") {
      EXPECT_EQ(s.result->error->value("name", ""), "RecoveryError") << s.name;
    } else {
      EXPECT_EQ(error_kind, R"({"kind":"primitive","type":"text"})") << s.name;
    }
  }
}

TEST(CommandTable, SignaturesDescribeArgumentsAndResults) {
  records::TypeCollection types;
  auto signatures = commands::export_command_bindings(types);
  // Returns a copy of the signature, so the chained calls below can read from it directly. The
  // name must be in the list, because the search result is dereferenced without a check.
  auto find = [&](std::string_view name) {
    return *std::find_if(signatures.begin(), signatures.end(), [&](const auto& s) { return s.name == name; });
  };
  auto move = find("move_workspace_tree_entry");
  ASSERT_EQ(move.arguments.size(), 4u);
  EXPECT_EQ(move.arguments[2].name, "target_directory_relative_path");
  // The type is compared as its complete JSON text, so extra keys or a different key order would
  // fail as well. An optional type wraps the inner one under "of".
  EXPECT_EQ(move.arguments[3].type.dump(), R"({"kind":"optional","of":{"kind":"primitive","type":"text"}})");
  EXPECT_EQ(move.result->success.value("name", ""), "WorkspaceTreeSnapshot");
  // A command that succeeds without a value is described as a tuple with no elements.
  EXPECT_EQ(find("delete_workspace").result->success.dump(), R"({"elements":[],"kind":"tuple"})");
  // Each range is a pair of numbers, described as a tuple of two float64 elements inside a list.
  EXPECT_EQ(find("get_workspace_media_vad_ranges").result->success.dump(),
            R"({"kind":"list","of":{"elements":[{"kind":"primitive","type":"float64"},)"
            R"({"kind":"primitive","type":"float64"}],"kind":"tuple"}})");
  EXPECT_EQ(find("get_public_env_value").arguments[0].type.dump(), R"({"kind":"primitive","type":"text"})");
  EXPECT_EQ(find("search_subtitle_segments_by_embedding").arguments[3].type.dump(),
            R"({"kind":"primitive","type":"uint32"})");
  // An arguments record is described as the separate arguments it holds.
  auto correction = find("enqueue_ai_correction_task");
  std::vector<std::string> names;
  for (const auto& a : correction.arguments) names.push_back(a.name);
  // The fields appear as arguments in this exact order, with no trace of the record that holds
  // them.
  EXPECT_EQ(names, (std::vector<std::string>{"workspace_id", "media_file_path", "auth_token", "model", "language",
                                             "supplier_id", "manuscript"}));
  EXPECT_EQ(correction.arguments[0].type.dump(), R"({"kind":"primitive","type":"int32"})");
  EXPECT_EQ(correction.arguments[6].type.dump(), R"({"kind":"primitive","type":"text"})");
  EXPECT_FALSE(correction.arguments[6].optional);
  EXPECT_TRUE(find("list_workspaces").arguments.empty());
  EXPECT_TRUE(find("take_pending_auth_callback_url").arguments.empty());
}

TEST(CommandTable, RegistersEveryNamedRecordOnce) {
  records::TypeCollection types;
  commands::export_command_bindings(types);
  const std::set<std::string> expected{
      // workspaces, views and tree
      "WorkspaceRecord", "CreateWorkspaceResult", "WorkspaceVideoShot", "WorkspaceVideoHighlight",
      "WorkspaceHighlightFile", "WorkspaceCategoryVideo", "WorkspaceSoundEvent", "WorkspaceEmotionClip",
      "WorkspaceTreeNode", "WorkspaceTreeSnapshot", "WorkspaceTreeSearchResult",
      // transcripts, speakers and faces
      "StoredTranscriptWord", "StoredTranscriptSegment", "StoredTranscriptRecord", "StoredSpeakerRecord",
      "SubtitleSemanticSearchResult", "SpeakerRecognitionContext", "SmartRemoveTranscriptWordsResult",
      "TranscriptTextRangeRecord", "TranscriptTextRangeInput", "TranscriptTimelineRegionTime",
      "RemoteTranscriptionOptions", "RegisteredSpeakerProfile", "WorkspaceSpeakerRecord", "WorkspaceFaceClusterRecord",
      // indexing, tasks, search and embeddings
      "IndexingFailure", "IndexedMediaFile", "IndexedMediaAsset", "WaveformPeaksPayload", "BatchIndexResult",
      "ShotVisualAnalysisMode", "TaskExecutionListItem", "WorkspaceSubtitleSearchRequest",
      "WorkspaceSubtitleSearchAudioEvent", "WorkspaceSubtitleSearchResult", "WorkspaceSubtitleSearchSpeakerFacet",
      "WorkspaceSubtitleSearchValueFacet", "WorkspaceSubtitleSearchFacets", "SubtitleTextEmbedding",
      "SubtitleVectorizationResult",
      // AI assistance
      "CorrectionReviewRow", "CorrectionReview", "AiDuplicateSegmentInput", "IdentifyDuplicateSegmentsRequest",
      "IdentifyDuplicateSegmentsResult", "AiDuplicateTextRange",
      // export and DaVinci Resolve
      "ExportMode", "ExportSegmentInput", "ExportMediaRequest", "ExportMediaResult", "ExportTimelineRequest",
      "ExportTimelineResult", "ExportShotInput", "ExportShotsRequest", "ExportShotsResult", "ExportVideoFrameRequest",
      "DavinciConnectionStatus", "DavinciSubtitle", "DavinciClip", "DavinciInsertClipsRequest",
      "DavinciTimelineHighlight", "DavinciCreateTimelineRequest", "SocketSendResult", "DavinciPluginInstallation",
      // preferences, recovery, environment and player
      "AppPreferences", "RecoveryError", "AppEnvSnapshot", "ZentikHotwordSyncResult", "VideoMarginRatio",
      "AvPlayerState",
      // the facility's own
      "JsonValue"};
  // Guards the list above: a name typed twice would collapse in the set and leave fewer than 71.
  ASSERT_EQ(expected.size(), 71u);
  std::set<std::string> registered;
  for (const auto& named : types.to_json()) registered.insert(named.at("name").get<std::string>());
  // Equality works both ways, catching a type that is no longer registered as well as a new one
  // not yet listed. Because the set would hide a name registered twice, the collection's own size
  // is compared too.
  EXPECT_EQ(registered, expected);
  EXPECT_EQ(types.size(), expected.size());

  // The tree node refers to itself through its children.
  const json* node = types.find("WorkspaceTreeNode");
  ASSERT_NE(node, nullptr);
  // The field is taken by position, so adding or removing a field ahead of "children" shifts it
  // and this index has to follow. Its element type refers to the node by name, which is what lets
  // a recursive type be described without nesting forever.
  const auto& children = node->at("definition").at("fields").at(8);
  EXPECT_EQ(children.at("key"), "children");
  EXPECT_EQ(children.at("type").at("of").at("name"), "WorkspaceTreeNode");
  // Fields that may be left out are flagged, others are not.
  const json* shot = types.find("WorkspaceVideoShot");
  ASSERT_NE(shot, nullptr);
  int absent = 0;
  for (const auto& f : shot->at("definition").at("fields")) absent += f.at("mayBeAbsent").get<bool>() ? 1 : 0;
  EXPECT_EQ(absent, 8);
  // Fourteen fields of the whole surface may be left out, the eight above among them.
  int all_absent = 0;
  for (const auto& named : types.to_json()) {
    const auto& definition = named.at("definition");
    // Other kinds of definition need not have a "fields" key, and at() throws when a key is
    // missing.
    if (definition.at("kind") != "record") continue;
    for (const auto& f : definition.at("fields")) all_absent += f.at("mayBeAbsent").get<bool>() ? 1 : 0;
  }
  // With eight of these in WorkspaceVideoShot, the other records share six. A field that becomes
  // omittable anywhere in the interface changes this total.
  EXPECT_EQ(all_absent, 14);
  // The only documented types; their texts belong to the settings stores that own them.
  EXPECT_NE(types.find("AppPreferences")->at("docs").get<std::string>().find("Application preferences"),
            std::string::npos);
  EXPECT_NE(types.find("RecoveryError")->at("docs").get<std::string>().find("Error types for recovery"),
            std::string::npos);
  // Internal representation puts the tag inside the object itself, as in the
  // {"type":"FileNotFound"} answer checked further down.
  EXPECT_EQ(types.find("RecoveryError")->at("definition").at("representation"), "internal");
}

// Each named type of the interface's bindings says where its table is declared: the file exists and
// the line given, or the one before it, names the type.
TEST(CommandTable, EveryNamedTypeSaysWhereItIsDeclared) {
  records::TypeCollection types;
  commands::export_command_bindings(types);
  for (const auto& named : types.to_json()) {
    const auto name = named.at("name").get<std::string>();
    const auto location = named.at("location").get<std::string>();
    SCOPED_TRACE(name + " at \"" + location + "\"");
    // A location reads file:line:1. Starting the backward search three characters from the end
    // skips the final ":1" and finds the colon before the line number. For "a/b.hpp:42:1", 12
    // characters long, the search starts at index 9 and stops at index 7, leaving "a/b.hpp" as the
    // file.
    const auto line_at = location.rfind(':', location.size() - 3);
    ASSERT_TRUE(location.ends_with(":1") && line_at != std::string::npos && line_at > 0) << "no location";
    const std::string file = location.substr(0, line_at);
    // The text passed here still ends in ":1", but stoi stops at the first character that is not a
    // digit, so "42:1" gives 42.
    const int line = std::stoi(location.substr(line_at + 1));
    std::ifstream in(std::filesystem::path(TAMRIX_SOURCE_DIR) / file);
    ASSERT_TRUE(in) << "no such file";
    std::string previous, text;
    for (int i = 0; i < line && std::getline(in, text); ++i)
      if (i + 1 < line) previous = text;
    // The quotes keep a name from matching inside a longer one, as CorrectionReview would inside
    // CorrectionReviewRow.
    const std::string quoted = "\"" + name + "\"";
    EXPECT_TRUE(text.find(quoted) != std::string::npos || previous.find(quoted) != std::string::npos)
        << previous << "\n"
        << text;
  }
}

TEST(CommandTable, RecoveryResultRegistersJsonValueThenRecoveryError) {
  records::TypeCollection types;
  // Describing a single command registers just the types it mentions, in the order they are met:
  // the success type comes before the error type.
  commands::command_table().find("load_emergency_data")->describe(types);
  auto all = types.to_json();
  ASSERT_EQ(all.size(), 2u);
  EXPECT_EQ(all[0].at("name"), "JsonValue");
  EXPECT_EQ(all[1].at("name"), "RecoveryError");
  // A separate collection is needed, since the first already holds both names and would hide what
  // this command registers.
  records::TypeCollection fresh;
  commands::command_table().find("save_emergency_data")->describe(fresh);
  // Its `data` argument is described before the result, so JsonValue comes first here too.
  EXPECT_EQ(fresh.to_json().size(), 2u);
}

// Every listed command is bound to its owner's body: none answers that it is not available.
TEST(CommandTable, EveryListedCommandHasABody) {
  // Comparing against an empty list, rather than checking a count, makes a failure print the names
  // of the commands concerned.
  EXPECT_EQ(commands::command_table().without_body(), std::vector<std::string_view>{});
}

TEST(CommandTable, EnvironmentCommandsAreBound) {
  const auto& table = commands::command_table();
  testing::TestApp app;
  settings::PendingAuthCallbackState state;
  app.manage(state);
  // Sends one call and waits for its answer, so calls made through this helper run strictly one
  // after another. The Answers object is local, and the answer is copied out before it goes away.
  auto run = [&](std::string name, json args) {
    testing::Answers answers;
    EXPECT_TRUE(invoke_handler(table, Call{std::move(name), std::move(args), &app, "main", answers.reply()}));
    return answers.wait(1).front();
  };
  Answer version = run("get_app_version", json::object());
  EXPECT_TRUE(version.ok);
  // An answer carries JSON text rather than a plain value, so a string result includes its own
  // quotes.
  EXPECT_EQ(version.json, "\"2.7.2\"");
  Answer env = run("get_public_env", json::object());
  ASSERT_TRUE(env.ok) << env.json;
  // Searching backwards from position 0 can match only at the start, which makes this a prefix
  // test; the values after it are left unchecked.
  EXPECT_EQ(env.json.rfind(R"({"profile":"production","values":{)", 0), 0u) << env.json;
  // A key with the PUBLIC_ prefix but no value answers null, while a key without the prefix is
  // refused with an error text.
  EXPECT_EQ(run("get_public_env_value", json{{"key", "PUBLIC_NOT_SET_BY_ANY_BUILD"}}).json, "null");
  EXPECT_EQ(run("get_public_env_value", json{{"key", "SENTRY_DSN"}}).json,
            "\"Frontend env keys must start with PUBLIC_\"");
  EXPECT_EQ(run("take_pending_auth_callback_url", json::object()).json, "null");
}

// The settings stores take the application's folders as managed state; the commands reach real files.
TEST(CommandTable, SettingsCommandsRunAgainstTheApplicationFolders) {
  auto dir = fs::PrivateTempDir::create("tamrix-ipc-");
  ASSERT_TRUE(dir) << dir.error();
  // Both folders lie inside the temporary directory, so the commands below read and write real
  // files without touching the user's own settings.
  auto paths = settings::AppPaths::fixed(dir->path() / "roaming", dir->path() / "local");
  testing::TestApp app;
  app.manage(paths);
  auto run = [&](std::string name, json args) {
    testing::Answers answers;
    EXPECT_TRUE(invoke_handler(commands::command_table(),
                               Call{std::move(name), std::move(args), &app, "main", answers.reply()}));
    return answers.wait(1).front();
  };
  EXPECT_EQ(run("greet", json{{"name", "Ada"}}).json.rfind("\"Hello, Ada! ", 0), 0u);
  // Nothing has been saved in the new folders yet, so these are the defaults.
  EXPECT_EQ(run("load_preferences", json::object()).json,
            R"({"theme":"dark","compact_window_width":500,"quick_pane_shortcut":null,"language":null})");
  // Only two of the four preferences are sent. Reading them back shows the absent ones filled in:
  // the width is 500 and the shortcut null.
  Answer saved = run("save_preferences", json{{"preferences", {{"theme", "light"}, {"language", "en"}}}});
  EXPECT_TRUE(saved.ok) << saved.json;
  EXPECT_EQ(run("load_preferences", json::object()).json,
            R"({"theme":"light","compact_window_width":500,"quick_pane_shortcut":null,"language":"en"})");
  EXPECT_EQ(run("get_config_value", json{{"key", "ui.language.current"}}).json, "null");
  EXPECT_TRUE(run("set_config_value", json{{"key", "ui.language.current"}, {"value", "zh"}}).ok);
  EXPECT_EQ(run("get_config_value", json{{"key", "ui.language.current"}}).json, "\"zh\"");
  // This has to run before the save below, since it relies on draft.json not existing yet. The
  // error is a JSON object, not a text, and here it holds nothing but its tag.
  Answer missing = run("load_emergency_data", json{{"filename", "draft.json"}});
  EXPECT_FALSE(missing.ok);
  EXPECT_EQ(missing.json, R"({"type":"FileNotFound"})");
  EXPECT_TRUE(run("save_emergency_data", json{{"filename", "draft.json"}, {"data", {{"cuts", {1, 2}}}}}).ok);
  EXPECT_EQ(run("load_emergency_data", json{{"filename", "draft.json"}}).json, R"({"cuts":[1,2]})");

  // With no folders managed, the call is still accepted and the handler returns true; the failure
  // arrives through the reply, naming both the parameter and the command.
  testing::TestApp bare;
  testing::Answers answers;
  ASSERT_TRUE(invoke_handler(commands::command_table(),
                             Call{"load_preferences", json::object(), &bare, "main", answers.reply()}));
  EXPECT_EQ(answers.wait(1).front().json,
            "\"state for parameter `app` of command `load_preferences` is not registered\"");
}

}  // namespace
}  // namespace tamrix::ipc
