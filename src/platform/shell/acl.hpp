// The permission check of plug-in operations: a table fixed when the application context is built
// grants each operation (by its full name, "plugin:<kind>|<operation>") to window labels, with
// optional command scopes; global scopes apply to every operation of a kind. The program's own
// commands are not checked. Immutable after construction, so safe from any thread.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace tamrix::shell {

struct CommandGrant {
  std::vector<std::string> windows;   // glob patterns over the calling window's label
  std::vector<std::string> webviews;  // glob patterns over the calling web view's label
  bool local_origin_only = true;      // only pages served from the embedded assets
  std::optional<std::uint64_t> scope_id;
};

struct ScopeLists {
  std::vector<nlohmann::json> allow;
  std::vector<nlohmann::json> deny;
};

struct Acl {
  std::map<std::string, std::vector<CommandGrant>, std::less<>> grants;
  std::map<std::string, std::vector<CommandGrant>, std::less<>> denied;
  std::map<std::uint64_t, ScopeLists> command_scopes;
  std::map<std::string, ScopeLists, std::less<>> global_scopes;  // by plug-in kind
  bool check_own_commands = false;
};

// The grants that let window `window` (web view `webview`) call `operation`; nothing when the call
// is refused. `local_origin` tells whether the calling page came from the embedded assets.
std::optional<std::vector<const CommandGrant*>> resolve_grants(const Acl& acl, std::string_view operation,
                                                               std::string_view window, std::string_view webview,
                                                               bool local_origin);

// "Command <operation> not allowed by ACL".
std::string acl_refusal(std::string_view operation);

// Glob match of '*' (any run of characters but '/'), '**' (any run) and '?' (one character).
bool glob_match(std::string_view pattern, std::string_view text);

}  // namespace tamrix::shell
