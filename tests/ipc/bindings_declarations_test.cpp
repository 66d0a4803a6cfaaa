// The interface's type declarations, rendered from the whole command table and the event list:
// they cover every command and every event, every type they mention is declared, and the type
// words follow the writers (null for an optional value, "?" only where a key may be absent).
#include "ipc/bindings_declarations.hpp"

#include <gtest/gtest.h>

#include <regex>
#include <set>

#include "commands/commands.hpp"

namespace tamrix::ipc {
namespace {

struct Rendered {
  std::string text;
  std::string commands;  // the body of `interface Commands`
  std::string events;    // the body of `interface EventPayloads`
};

const Rendered& rendered() {
  static const Rendered r = [] {
    records::TypeCollection types;
    const auto signatures = commands::export_command_bindings(types);
    const auto events = describe_events(types);
    Rendered out;
    out.text = render_bindings_declarations(signatures, events, types);
    auto body = [&](std::string_view opening) {
      const auto start = out.text.find(opening);
      EXPECT_NE(start, std::string::npos) << opening;
      return out.text.substr(start, out.text.find("\n}\n", start) - start);
    };
    out.commands = body("export interface Commands {");
    out.events = body("export interface EventPayloads {");
    return out;
  }();
  return r;
}

TEST(BindingsDeclarations, CoverEveryCommandAndEveryEvent) {
  std::size_t methods = 0;
  for (const auto& entry : commands::command_table().entries()) {
    const std::string method = "\n  " + camel_case(entry.info.name) + "(";
    EXPECT_NE(rendered().commands.find(method), std::string::npos) << entry.info.name;
    ++methods;
  }
  EXPECT_EQ(methods, 150u);
  const std::regex member(R"(\n  [a-zA-Z]+\()");
  EXPECT_EQ(std::distance(std::sregex_iterator(rendered().commands.begin(), rendered().commands.end(), member),
                          std::sregex_iterator()),
            150);
  for (const auto name : events::event_names)
    EXPECT_NE(rendered().events.find("\n  \"" + std::string(name) + "\": "), std::string::npos) << name;
}

TEST(BindingsDeclarations, EveryTypeNameTheyUseIsDeclared) {
  const std::string& text = rendered().text;
  std::set<std::string> declared{"Result", "Promise", "ReadonlySet", "Commands", "T", "E"};
  const std::regex declaration(R"(export (?:interface|type) ([A-Za-z0-9_]+))");
  for (auto it = std::sregex_iterator(text.begin(), text.end(), declaration); it != std::sregex_iterator(); ++it)
    declared.insert((*it)[1]);
  // Capitalised words in type positions (after ": ", "<", "| " or ", ") outside comments.
  std::string code;
  for (std::size_t at = 0; at < text.size();) {
    const auto open = text.find("/**", at);
    code += text.substr(at, open - at);
    if (open == std::string::npos) break;
    at = text.find("*/", open) + 2;
  }
  const std::regex used(R"((?:: |<|\| |, |\()([A-Z][A-Za-z0-9_]*))");
  for (auto it = std::sregex_iterator(code.begin(), code.end(), used); it != std::sregex_iterator(); ++it)
    EXPECT_TRUE(declared.contains((*it)[1])) << (*it)[1];
}

TEST(BindingsDeclarations, TypeWordsFollowTheWriters) {
  const std::string& text = rendered().text;
  for (const char* expected : {
           // a record: optional values are null, never left out
           "export interface WorkspaceRecord {\n  id: number;\n  name: string;\n  localPath: string;\n"
           "  description: string | null;\n",
           // a key that may be absent
           "  compact_window_width?: number;\n",
           // a tagged union, tagged by "type"
           "export type RecoveryError =\n  | { type: \"FileNotFound\";\n",
           // the untagged JSON value
           "export type JsonValue =\n  | null\n  | boolean\n  | number\n  | string\n  | JsonValue[]\n"
           "  | { [key: string]: JsonValue };\n",
           // a command that can fail, one that cannot, and trailing optional parameters
           "  listWorkspaces(): Promise<Result<WorkspaceRecord[], string>>;\n",
           "  getDefaultQuickPaneShortcut(): Promise<string>;\n",
           "  updateQuickPaneShortcut(shortcut?: string | null): Promise<Result<null, string>>;\n",
           // bare event payloads
           "  \"transcription-progress\": number;\n",
           "  \"auth-callback-received\": string;\n",
       })
    EXPECT_NE(text.find(expected), std::string::npos) << expected;
}

}  // namespace
}  // namespace tamrix::ipc
