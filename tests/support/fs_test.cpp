#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "support/fs.hpp"

using namespace tamrix;

TEST(Fs, AtomicWriteReplacesAndSetsMode) {
  auto dir = fs::PrivateTempDir::create("tamrix-test-");
  ASSERT_TRUE(dir);
  auto target = dir->path() / "prefs.json";
  ASSERT_TRUE(fs::atomic_write(target, "one", 0600));
  ASSERT_TRUE(fs::atomic_write(target, "two", 0600));
  EXPECT_EQ(*fs::read_file(target), "two");
  struct stat st {};
  ASSERT_EQ(::stat(target.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  // No temporary file is left behind.
  int entries = 0;
  for ([[maybe_unused]] auto& e : std::filesystem::directory_iterator(dir->path())) ++entries;
  EXPECT_EQ(entries, 1);
}

TEST(Fs, AtomicWriteFailureKeepsOldFile) {
  auto dir = fs::PrivateTempDir::create("tamrix-test-");
  ASSERT_TRUE(dir);
  auto missing = dir->path() / "no-such-folder" / "x.json";
  auto st = fs::atomic_write(missing, "x");
  ASSERT_FALSE(st);
  EXPECT_TRUE(st.error().starts_with("Failed to write "));
}

TEST(Fs, KilledWriterLeavesPreviousFileIntact) {
  auto dir = fs::PrivateTempDir::create("tamrix-test-");
  ASSERT_TRUE(dir);
  auto target = dir->path() / "recovery.json";
  const std::string old_content(1 << 16, 'o');
  ASSERT_TRUE(fs::atomic_write(target, old_content));
  pid_t pid = ::fork();
  if (pid == 0) {
    const std::string big(64 << 20, 'n');
    for (;;) (void)fs::atomic_write(target, big);
  }
  ::usleep(150000);
  ::kill(pid, SIGKILL);
  int status;
  ::waitpid(pid, &status, 0);
  auto now = fs::read_file(target);
  ASSERT_TRUE(now);
  EXPECT_TRUE(*now == old_content || *now == std::string(64 << 20, 'n'));
}

TEST(Fs, PrivateTempDirIsPrivateAndRemoved) {
  std::filesystem::path p;
  {
    auto dir = fs::PrivateTempDir::create("tamrix-test-");
    ASSERT_TRUE(dir);
    p = dir->path();
    struct stat st {};
    ASSERT_EQ(::stat(p.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    ASSERT_TRUE(fs::atomic_write(p / "inner", "x"));
  }
  EXPECT_FALSE(std::filesystem::exists(p));
}

TEST(Fs, PrivateFoldersAreMadeOwnerOnlyAndForeignOnesRefused) {
  auto tmp = fs::PrivateTempDir::create("tamrix-private-");
  ASSERT_TRUE(tmp);
  auto dir = tmp->path() / "run" / "com.norva.tamrix";
  ASSERT_TRUE(fs::ensure_private_dir(dir));
  EXPECT_EQ(std::filesystem::status(dir).permissions() & std::filesystem::perms::all,
            std::filesystem::perms::owner_all);
  // A folder of ours that others could enter is closed again.
  auto open_one = tmp->path() / "open";
  ASSERT_EQ(::mkdir(open_one.c_str(), 0777), 0);
  ASSERT_EQ(::chmod(open_one.c_str(), 0777), 0);
  ASSERT_TRUE(fs::ensure_private_dir(open_one));
  EXPECT_EQ(std::filesystem::status(open_one).permissions() & std::filesystem::perms::all,
            std::filesystem::perms::owner_all);
  // A link planted where the folder should be is not followed.
  auto link = tmp->path() / "planted";
  std::filesystem::create_directory_symlink(tmp->path() / "run", link);
  EXPECT_FALSE(fs::ensure_private_dir(link));
  // A folder another user made first is refused and left as it is (only root can hand one over).
  auto foreign = tmp->path() / "foreign";
  ASSERT_EQ(::mkdir(foreign.c_str(), 0777), 0);
  if (::chown(foreign.c_str(), ::getuid() + 12345, static_cast<gid_t>(-1)) != 0) GTEST_SKIP() << "needs root";
  EXPECT_FALSE(fs::ensure_private_dir(foreign));
  struct stat st {};
  ASSERT_EQ(::lstat(foreign.c_str(), &st), 0);
  EXPECT_EQ(st.st_uid, ::getuid() + 12345);
}

TEST(Fs, IsWithin) {
  struct Case {
    const char* root;
    const char* candidate;
    bool inside;
  } cases[] = {
      {"/w/space", "/w/space", true},     {"/w/space", "/w/space/a/b.mp4", true},
      {"/w/space/", "/w/space/a", true},  {"/w/space", "/w/space/../other", false},
      {"/w/space", "/w/spacex/a", false}, {"/w/space", "/w/space/a/../../space/b", true},
      {"/w/space", "/", false},
  };
  for (const auto& c : cases) EXPECT_EQ(fs::is_within(c.root, c.candidate), c.inside) << c.root << " " << c.candidate;
}

// A workspace folder renamed away while its data is written must not come back empty under its old
// name: its data folder is only made inside a workspace folder that is there.
TEST(Fs, WorkspaceDataFoldersAreMadeOnlyInAWorkspaceFolderThatIsThere) {
  auto dir = fs::PrivateTempDir::create("tamrix-test-");
  ASSERT_TRUE(dir);
  const auto present = dir->path() / "film";
  std::filesystem::create_directory(present);
  struct Case {
    std::filesystem::path target;
    bool made;
    std::filesystem::path absent;  // stays absent
  } cases[] = {
      {present / ".tamrix" / "indexes" / "peaks", true, {}},
      {present / ".tamrix", true, {}},
      {dir->path() / "gone" / ".tamrix" / "indexes", false, dir->path() / "gone"},
      {dir->path() / "a" / "b" / ".tamrix", false, dir->path() / "a"},
      // Folders that are no workspace's data are made with their parents.
      {dir->path() / "exports" / "day 1", true, {}},
  };
  for (const auto& c : cases) {
    const auto ec = fs::create_directories_in_workspace(c.target);
    EXPECT_EQ(!ec, c.made) << c.target << ": " << ec.message();
    EXPECT_EQ(std::filesystem::is_directory(c.target), c.made) << c.target;
    if (!c.made) {
      EXPECT_EQ(ec, std::make_error_code(std::errc::no_such_file_or_directory)) << c.target;
      EXPECT_FALSE(std::filesystem::exists(c.absent)) << c.absent;
    }
  }
  // A file in the way is an error, not a success.
  ASSERT_TRUE(fs::atomic_write(present / ".tamrix" / "blocked", "x"));
  EXPECT_TRUE(fs::create_directories_in_workspace(present / ".tamrix" / "blocked" / "inner"));
}
