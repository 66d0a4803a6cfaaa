// Tests platform/shell/scope.cpp, acl.cpp, plugins.cpp and paths.cpp.
#include <gtest/gtest.h>

#include <filesystem>

#include "platform/shell/acl.hpp"
#include "platform/shell/app.hpp"
#include "platform/shell/headless_frontend.hpp"
#include "platform/shell/plugins.hpp"
#include "platform/shell/scope.hpp"
#include "support/fs.hpp"

using namespace tamrix;

TEST(ShellGlob, MatchesStarsAcrossAndWithinFolders) {
  struct Case {
    const char* pattern;
    const char* text;
    bool match;
  };
  const Case cases[] = {
      {"http://*:*", "http://example.com:8080", true},
      {"https://*:*", "http://example.com:1", false},
      {"/home/u/**", "/home/u/a/b/c.mp4", true},
      {"/home/u/*", "/home/u/a/b", false},
      {"/home/u/*", "/home/u/a", true},
      {"mailto:*", "mailto:a@b.c", true},
      {"http://*", "file:///etc/passwd", false},
      {"main", "main", true},
      {"main", "Main", false},
      {"C:/**", "/C:/x", false},
  };
  for (const auto& c : cases) EXPECT_EQ(shell::glob_match(c.pattern, c.text), c.match) << c.pattern << " ~ " << c.text;
}

TEST(ShellScope, AllowsFoldersRecursivelyAndNotThroughLinksOut) {
  auto tmp = fs::PrivateTempDir::create("tamrix-scope-");
  ASSERT_TRUE(tmp);
  auto ws = tmp->path() / "ws";
  auto outside = tmp->path() / "outside";
  std::filesystem::create_directories(ws / "sub");
  std::filesystem::create_directories(outside);
  // The name lies in `ws` but leads to its sibling, so "escape/secret" has to be judged as
  // outside/secret.
  std::filesystem::create_symlink(outside, ws / "escape");
  shell::PathScope scope;
  ASSERT_TRUE(scope.allow_directory(ws, true));
  EXPECT_TRUE(scope.is_allowed(ws));
  // The clip is never created: a path that does not exist yet can still be judged, as is needed
  // before a new file is written.
  EXPECT_TRUE(scope.is_allowed(ws / "sub" / "clip.mp4"));
  EXPECT_FALSE(scope.is_allowed(ws / "escape" / "secret"));
  EXPECT_FALSE(scope.is_allowed(ws / ".." / "outside" / "x"));
  EXPECT_FALSE(scope.is_allowed("relative/path"));
  EXPECT_EQ(scope.allowed_patterns(), std::vector<std::string>{std::filesystem::canonical(ws).string() + "/**"});
}

TEST(ShellScope, BaseFolderPatternsResolveAndUnknownVariablesAdmitNothing) {
  auto tmp = fs::PrivateTempDir::create("tamrix-scope-");
  ASSERT_TRUE(tmp);
  // Set before the resolver and the scope are built, so "$HOME" leads to the temporary folder
  // whichever of them reads it.
  setenv("HOME", tmp->path().c_str(), 1);
  std::filesystem::create_directories(tmp->path() / "Downloads");
  shell::PathResolver paths("com.norva.tamrix");
  shell::PathScope scope(paths, {"$HOME/Downloads/**", "$USERPROFILE/**", "C:/**"});
  EXPECT_TRUE(scope.is_allowed(tmp->path() / "Downloads" / "a.mov"));
  EXPECT_FALSE(scope.is_allowed(tmp->path() / "Other" / "a.mov"));
  EXPECT_FALSE(scope.is_allowed("/etc/passwd"));
}

TEST(ShellAccelerator, ParsesModifiersAndKeys) {
  struct Case {
    const char* text;
    const char* binding;
  };
  // Modifiers are read without regard to case, a letter key is lowered ("K" gives "k") and
  // punctuation gets its key name ("." gives "period"). In "Ctrl++" the first plus separates and
  // the second is the key.
  const Case good[] = {{"Ctrl+Shift+.", "<Control><Shift>period"},
                       {"ctrl+alt+K", "<Control><Alt>k"},
                       {"Super+F12", "<Super>F12"},
                       {"CommandOrControl+Space", "<Control>space"},
                       {"Ctrl++", "<Control>plus"}};
  for (const auto& c : good) {
    auto a = shell::parse_accelerator(c.text);
    ASSERT_TRUE(a) << c.text << ": " << a.error();
    EXPECT_EQ(a->binding, c.binding);
  }
  // In order: nothing at all, no key after the plus, modifiers only, an unknown modifier and an
  // unknown key.
  for (const char* bad : {"", "Ctrl+", "Ctrl+Shift", "Hyper+K", "Ctrl+NoSuchKey"})
    EXPECT_FALSE(shell::parse_accelerator(bad)) << bad;
}

TEST(ShellAcl, DeniedTableWinsAndUnknownWindowsGetNothing) {
  shell::Acl acl;
  acl.grants["plugin:window|hide"].push_back({{"quick-pane"}, {}, true, std::nullopt});
  EXPECT_TRUE(shell::resolve_grants(acl, "plugin:window|hide", "quick-pane", "quick-pane", true));
  // Only the last argument differs from the granted call above, so this grant depends on it as
  // well as on the label.
  EXPECT_FALSE(shell::resolve_grants(acl, "plugin:window|hide", "quick-pane", "quick-pane", false));
  EXPECT_FALSE(shell::resolve_grants(acl, "plugin:window|hide", "other", "other", true));
  // A command without an entry in the table is refused, even for a window that holds other grants.
  EXPECT_FALSE(shell::resolve_grants(acl, "plugin:shell|execute", "quick-pane", "quick-pane", true));
  // The grant stays in place and the same entry is added to the denied table, so the refusal below
  // shows which table wins.
  acl.denied["plugin:window|hide"].push_back({{"quick-pane"}, {}, true, std::nullopt});
  EXPECT_FALSE(shell::resolve_grants(acl, "plugin:window|hide", "quick-pane", "quick-pane", true));
  EXPECT_EQ(shell::acl_refusal("plugin:window|hide"), "Command plugin:window|hide not allowed by ACL");
}

TEST(ShellKvStore, KeepsValuesAcrossOpens) {
  auto tmp = fs::PrivateTempDir::create("tamrix-kv-");
  ASSERT_TRUE(tmp);
  // The folder "nested" does not exist, so the store has to make it on the way to a successful
  // save.
  auto file = tmp->path() / "nested" / "config.store.json";
  {
    auto s = shell::KvStore::open(file);
    ASSERT_TRUE(s);
    (*s)->set("ui.language.current", "zh");
    ASSERT_TRUE((*s)->save());
  }
  // The first store is gone by now, so the value can only come from the file.
  auto again = shell::KvStore::open(file);
  ASSERT_TRUE(again);
  EXPECT_EQ((*again)->get("ui.language.current"), nlohmann::json("zh"));
  // A store that is not an object is set aside, bytes kept, and the store starts empty.
  ASSERT_TRUE(fs::atomic_write(file, "[1,2]"));
  // "[1,2]" is valid JSON, so this tests the check for an object and not a parse error. Opening
  // still succeeds, and the old bytes go to "config.store.json.unreadable" beside the file.
  auto fresh = shell::KvStore::open(file);
  ASSERT_TRUE(fresh);
  EXPECT_EQ((*fresh)->get("ui.language.current"), std::nullopt);
  EXPECT_EQ(fs::read_file(std::filesystem::path(file.string() + ".unreadable")).value_or(""), "[1,2]");
}

TEST(ShellNotification, AMissingNotificationServiceIsAFailureWithItsText) {
  // A session bus that does not exist: the notification service cannot be reached.
  setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/tamrix-bus", 1);
  unsetenv("DISPLAY");
  shell::NotificationPlugin plugin;
  // Shows a title with no body; the failure must come back as a result with a text, not as an
  // exception or a crash.
  auto st = plugin.show({"Title", std::nullopt});
  ASSERT_FALSE(st);
  EXPECT_FALSE(st.error().empty());
}

namespace {
// An application that is built but never run: plug-ins and scopes work without an event loop.
Result<std::unique_ptr<shell::App>> built_app(std::vector<std::unique_ptr<shell::Plugin>> plugins) {
  shell::AppContext context;
  context.identifier = "com.norva.tamrix";
  context.product_name = "tamrix";
  context.version = "2.7.2";
  shell::AppBuilder builder;
  // Each plug-in moves into the builder, so the vector holds only empty pointers afterwards.
  for (auto& p : plugins) builder.plugin(std::move(p));
  return builder.build(std::move(context), shell::make_headless_frontend({}));
}
}  // namespace

TEST(ShellPersistedScope, FoldersAllowedInOneRunAreAllowedAgainAtTheNextBuild) {
  auto tmp = fs::PrivateTempDir::create("tamrix-persist-");
  ASSERT_TRUE(tmp);
  // Set before the first build, so both runs keep their stored scope under the temporary folder
  // and not in the user's own data.
  setenv("XDG_DATA_HOME", (tmp->path() / "data").c_str(), 1);
  auto workspace = tmp->path() / "Footage";
  std::filesystem::create_directories(workspace / ".tamrix");
  {
    std::vector<std::unique_ptr<shell::Plugin>> plugins;
    plugins.push_back(shell::make_persisted_scope_plugin());
    auto app = built_app(std::move(plugins));
    ASSERT_TRUE(app) << app.error();
    // Establishes that a new app does not allow the folder, so the same question answered with yes
    // in the second run must come from what was stored.
    EXPECT_FALSE((*app)->fs_scope().is_allowed(workspace / "a.mp4"));
    ASSERT_TRUE((*app)->fs_scope().allow_directory(workspace, true));
    ASSERT_TRUE((*app)->asset_scope().allow_directory(workspace, true));
  }
  // The first app and its plug-in ended with the block above, as at a restart. Nothing asked for a
  // save, so the plug-in has to store grants on its own.
  std::vector<std::unique_ptr<shell::Plugin>> plugins;
  plugins.push_back(shell::make_persisted_scope_plugin());
  auto again = built_app(std::move(plugins));
  ASSERT_TRUE(again) << again.error();
  EXPECT_TRUE((*again)->fs_scope().is_allowed(workspace / "a.mp4"));
  // The two scopes are restored separately, and the recursive grant still reaches a sub-folder;
  // the sibling checked next shows that no more than the granted folder came back.
  EXPECT_TRUE((*again)->asset_scope().is_allowed(workspace / "sub" / "b.mov"));
  EXPECT_FALSE((*again)->asset_scope().is_allowed(tmp->path() / "other.mov"));
  auto stored = fs::read_file(tmp->path() / "data" / "com.norva.tamrix" / ".persisted-scope");
  ASSERT_TRUE(stored);
}

// Labels and paths end up inside an inline <script>; nothing in them may end the element or the line.
TEST(ShellBridgeScript, TextsAreSafeInsideAScriptElement) {
  struct Case {
    std::string text, literal;
  } cases[] = {
      {"main", "\"main\""},
      {"</script><script>alert(1)</script>",
       "\"\\u003c/script\\u003e\\u003cscript\\u003ealert(1)\\u003c/script\\u003e\""},
      {"a&b<!--", "\"a\\u0026b\\u003c!--\""},
      {"line\xE2\x80\xA8sep\xE2\x80\xA9", "\"line\\u2028sep\\u2029\""},
      {"quote\"back\\slash\n", "\"quote\\\"back\\\\slash\\n\""},
  };
  for (const auto& c : cases) EXPECT_EQ(shell::script_string_literal(c.text), c.literal) << c.text;
  // The label is the hostile text here; the script must not contain the closing tag anywhere, so
  // whoever embeds it adds that tag.
  EXPECT_EQ(shell::bridge_script("</script>", "post(m)", "/a").find("</script>"), std::string::npos);
}

TEST(ShellScope, ForbiddenFoldersAndNulPathsStayRefusedButAnExemptSubFolderOpensToAGrant) {
  auto tmp = fs::PrivateTempDir::create("tamrix-scope-");
  ASSERT_TRUE(tmp);
  auto own = tmp->path() / "own";
  std::filesystem::create_directories(own);
  shell::PathScope scope;
  scope.forbid_directory(own);
  // Grants the parent of the forbidden folder, so each refusal under `own` below is the ban
  // overriding a matching grant.
  ASSERT_TRUE(scope.allow_directory(tmp->path(), true));
  EXPECT_TRUE(scope.is_allowed(tmp->path() / "clip.mp4"));
  // "owner.txt" starts with the letters "own", so this fails if the ban compares text and not
  // whole path components.
  EXPECT_TRUE(scope.is_allowed(tmp->path() / "owner.txt"));
  EXPECT_FALSE(scope.is_allowed(own));
  EXPECT_FALSE(scope.is_allowed(own / "salt.txt"));
  EXPECT_FALSE(scope.is_allowed(tmp->path() / "x" / ".." / "own" / "salt.txt"));
  ASSERT_TRUE(scope.allow_directory(own, true));  // a grant does not reopen it
  EXPECT_FALSE(scope.is_allowed(own / "salt.txt"));
  // A C function would stop at the NUL and see clip.mp4, which is allowed, while the full path is
  // another text; such a path is refused outright.
  EXPECT_FALSE(scope.is_allowed(std::filesystem::path(std::string((tmp->path() / "clip.mp4").string() + '\0' + "x"))));

  // An exempt sub-folder opens to a grant, and only it: its parent and a way out of it stay refused.
  std::filesystem::create_directories(own / "models");
  // The earlier grants cover this folder already, so lifting the ban is enough to open it.
  scope.exempt_directory(own / "models");
  EXPECT_TRUE(scope.is_allowed(own / "models" / "a.gguf"));
  EXPECT_TRUE(scope.is_allowed(own / "models"));
  EXPECT_FALSE(scope.is_allowed(own / "models" / ".." / "salt.txt"));
  // Shares the beginning of the exempt name but is another folder, so the ban on `own` still holds
  // for it.
  EXPECT_FALSE(scope.is_allowed(own / "modelsx"));
  // An exemption only lifts the ban and grants nothing: without allow_directory() the folder stays
  // refused.
  shell::PathScope ungranted;
  ungranted.forbid_directory(own);
  ungranted.exempt_directory(own / "models");
  EXPECT_FALSE(ungranted.is_allowed(own / "models" / "a.gguf"));
}
