#include "workspace/workspace_paths.hpp"

#include <gtest/gtest.h>

#include <fstream>

#include "testing/workspace_fixtures.hpp"

namespace tamrix::workspace {
namespace {

namespace stdfs = std::filesystem;
using testing::TempFolder;
using Kind = ResolvedWorkspaceEntry::Kind;

TEST(RelativePathRule, TrimsAndRefusesAsTheTextSays) {
  struct Case {
    std::string input;
    std::optional<std::string> accepted;  // nothing: refused with `error`
    std::string error;
  };
  const std::string empty = "Workspace relative path cannot be empty";
  const std::string invalid = "Workspace relative path contains invalid segments";
  const Case cases[] = {
      {"", {}, empty},
      {"   ", {}, empty},
      {"/", {}, empty},
      {"///", {}, empty},
      {" / ", {}, empty},
      {"\xC2\xA0\xE3\x80\x80", {}, empty},  // no-break and ideographic spaces
      {"../a.mov", {}, invalid},
      {"clips/../a.mov", {}, invalid},
      {"clips/..", {}, invalid},
      {"./a.mov", {}, invalid},
      {".", {}, invalid},
      {"C:/a.mov", {}, invalid},
      {"C:a.mov", {}, invalid},
      {"\\a.mov", {}, invalid},
      {"\\\\server\\share\\a.mov", {}, invalid},
      {"clips\\..\\a.mov", {}, invalid},
      {"clips//a.mov", "clips//a.mov", ""},
      {"clips/./a.mov", "clips/./a.mov", ""},
      {"clips\\a.mov", "clips\\a.mov", ""},
      {"clips/a.mov\\", "clips/a.mov\\", ""},
      {" /clips/a.mov/ ", "clips/a.mov", ""},
      {"//clips/a.mov", "clips/a.mov", ""},
      {"\xE3\x80\x80"
       "clips/a.mov",
       "clips/a.mov", ""},
      {"clips/C:x.mov", "clips/C:x.mov", ""},  // a colon later in the path is part of a name
      {"...", "...", ""},
  };
  for (const auto& c : cases) {
    auto r = validate_workspace_relative_path(c.input);
    if (c.accepted) {
      ASSERT_TRUE(r) << c.input << ": " << r.error();
      EXPECT_EQ(*r, *c.accepted) << c.input;
      // A view into the caller's text, not a rebuilt copy.
      EXPECT_GE(r->data(), c.input.data());
      EXPECT_LE(r->data() + r->size(), c.input.data() + c.input.size());
    } else {
      ASSERT_FALSE(r) << c.input << " accepted as " << *r;
      EXPECT_EQ(r.error(), c.error) << c.input;
    }
  }
  EXPECT_EQ(relative_path_components("a//b\\./c\\"), (std::vector<std::string>{"a", "b", "c"}));
}

class WorkspacePaths : public TempFolder {
 protected:
  void SetUp() override {
    TempFolder::SetUp();
    ws_ = make_folder("work");
    outside_ = make_folder("outside");
    stdfs::create_directories(ws_ / "clips");
    write(ws_ / "clips" / "a.mov");
    write(outside_ / "b.mov");
    write(root() / "work2" / "c.mov");
  }
  static void write(const stdfs::path& p) {
    stdfs::create_directories(p.parent_path());
    std::ofstream(p) << "x";
  }
  stdfs::path ws_, outside_;
};

TEST_F(WorkspacePaths, RootIsCanonicalAndMustBeAnExistingFolder) {
  stdfs::create_directory_symlink(ws_, root() / "link-to-work");
  auto through_link = resolve_workspace_dir(root() / "link-to-work/./clips/..");
  ASSERT_TRUE(through_link) << through_link.error();
  EXPECT_EQ(*through_link, ws_);
  EXPECT_EQ(*resolve_workspace_database_path(root() / "link-to-work"), ws_ / ".tamrix" / "db.sqlite");
  EXPECT_EQ(*resolve_workspace_vector_database_path(ws_), ws_ / ".tamrix" / "vec.sqlite");
  EXPECT_FALSE(stdfs::exists(ws_ / ".tamrix"));  // naming the files creates nothing

  const auto gone = root() / "gone";
  for (auto r : {resolve_workspace_dir(gone), resolve_workspace_database_path(gone),
                 resolve_workspace_vector_database_path(gone)}) {
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "Failed to resolve workspace directory " + gone.string() + ": No such file or directory");
  }
  auto file = resolve_workspace_dir(ws_ / "clips" / "." / "a.mov");
  ASSERT_FALSE(file);
  EXPECT_EQ(file.error(), "Workspace path must point to a directory: " + (ws_ / "clips" / "a.mov").string());
}

TEST_F(WorkspacePaths, MediaFileStaysInsideTheRoot) {
  stdfs::create_directory_symlink(outside_, ws_ / "escape");
  stdfs::create_symlink(ws_ / "clips" / "a.mov", ws_ / "inner.mov");
  struct Case {
    std::string relative;
    std::string expected;  // a path below the temp folder, or the failure text with <root> in place of it
  };
  const std::string r = root().string();
  const Case cases[] = {
      {"clips/a.mov", r + "/work/clips/a.mov"},
      {"clips\\a.mov", r + "/work/clips/a.mov"},
      {"clips/a.mov\\", r + "/work/clips/a.mov"},
      {"clips/./a.mov", r + "/work/clips/a.mov"},
      {"inner.mov", r + "/work/clips/a.mov"},  // a link that stays inside resolves to its target
      {"escape/b.mov", "Workspace media file escapes the workspace root: " + r + "/outside/b.mov"},
      {"clips", "Workspace media path must point to a file: " + r + "/work/clips"},
      {"clips/none.mov",
       "Failed to resolve workspace media file " + r + "/work/clips/none.mov: No such file or directory"},
      {"../work2/c.mov", "Workspace relative path contains invalid segments"},
      {" ", "Workspace relative path cannot be empty"},
  };
  for (const auto& c : cases) {
    auto got = resolve_workspace_media_file(ws_, c.relative);
    EXPECT_EQ(got ? got->string() : got.error(), c.expected) << c.relative;
  }
}

TEST_F(WorkspacePaths, RootSharingATextPrefixDoesNotContain) {
  EXPECT_FALSE(is_inside_root(ws_, root() / "work2" / "c.mov"));
  EXPECT_TRUE(is_inside_root(ws_, ws_));
  EXPECT_TRUE(is_inside_root(ws_, ws_ / "clips" / "a.mov"));
  stdfs::create_directory_symlink(root() / "work2", ws_ / "sibling");
  auto r = resolve_workspace_media_file(ws_, "sibling/c.mov");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "Workspace media file escapes the workspace root: " + (root() / "work2" / "c.mov").string());
}

TEST_F(WorkspacePaths, EntryIsTheRootAFolderOrAnItem) {
  stdfs::create_directory_symlink(outside_, ws_ / "escape");
  using E = ResolvedWorkspaceEntry;
  EXPECT_EQ(*resolve_workspace_entry(ws_, std::nullopt), (E{Kind::Directory, ws_}));
  EXPECT_EQ(*resolve_workspace_entry(ws_, "clips/"), (E{Kind::Directory, ws_ / "clips"}));
  EXPECT_EQ(*resolve_workspace_entry(ws_, "clips/a.mov"), (E{Kind::Item, ws_ / "clips" / "a.mov"}));

  const std::pair<std::optional<std::string_view>, std::string> failures[] = {
      {"", "Workspace relative path cannot be empty"},
      {"clips/../..", "Workspace relative path contains invalid segments"},
      {"escape", "Workspace path escapes the workspace root: " + outside_.string()},
      {"nope", "Failed to resolve workspace entry " + (ws_ / "nope").string() + ": No such file or directory"},
  };
  for (const auto& [relative, text] : failures) {
    auto got = resolve_workspace_entry(ws_, relative);
    ASSERT_FALSE(got) << *relative;
    EXPECT_EQ(got.error(), text);
  }
  auto no_root = resolve_workspace_entry(root() / "gone", std::nullopt);
  ASSERT_FALSE(no_root);
  EXPECT_TRUE(no_root.error().starts_with("Failed to resolve workspace directory ")) << no_root.error();
}

TEST_F(WorkspacePaths, InvalidUtf8InAPathIsReplacedInTheText) {
  const stdfs::path odd = ws_ / std::string(
                                    "bad\xFF"
                                    "name");
  auto r = resolve_workspace_dir(odd);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "Failed to resolve workspace directory " + ws_.string() +
                           "/bad\xEF\xBF\xBD"
                           "name: No such file or directory");
}

}  // namespace
}  // namespace tamrix::workspace
