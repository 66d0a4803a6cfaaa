/*
 * Checks the plug-in secret at the file level: a secret is created in a private folder, read back
 * and compared. Creating must yield a fresh value in a file only its owner can use, and must
 * refuse when the name is taken, be it by a file or a link. Reading is strict about the form of
 * the text. Each test has its own temporary folder, so the tests share no state.
 */
#include "export/davinci_plugin_secret.hpp"

#include <gtest/gtest.h>

#include <fstream>

#include "support/fs.hpp"

#include <sys/stat.h>

namespace tamrix::davinci {
namespace {

namespace stdfs = std::filesystem;

struct PluginSecretTest : ::testing::Test {
  fs::PrivateTempDir dir = *fs::PrivateTempDir::create("tamrix-secret-test-");
  stdfs::path file() const { return dir.path() / PLUGIN_SECRET_FILE_NAME; }
  void write(std::string_view text) { std::ofstream(file(), std::ios::binary) << text; }
};

TEST_F(PluginSecretTest, CreatedSecretIsPrivateFreshAndReadsBack) {
  auto secret = create_plugin_secret(dir.path());
  ASSERT_TRUE(secret) << secret.error();
  // The secret is hex text, two characters for each random byte.
  EXPECT_EQ(secret->size(), PLUGIN_SECRET_BYTES * 2);
  struct stat st {};
  ASSERT_EQ(::stat(file().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  auto read = read_plugin_secret(dir.path());
  ASSERT_TRUE(read) << read.error();
  EXPECT_EQ(*read, *secret);

  // An existing secret is never replaced: the installer removes the old folder's file first.
  auto again = create_plugin_secret(dir.path());
  ASSERT_FALSE(again);
  EXPECT_NE(again.error().find("Failed to write"), std::string::npos) << again.error();
  EXPECT_EQ(*read_plugin_secret(dir.path()), *secret);

  auto other = fs::PrivateTempDir::create("tamrix-secret-test-");
  // This needs a second folder, since the first already has a secret and would refuse another.
  EXPECT_NE(*create_plugin_secret(other->path()), *secret);
}

TEST_F(PluginSecretTest, ExistingLinkIsNeitherFollowedNorWritten) {
  const stdfs::path target = dir.path() / "elsewhere";
  std::ofstream(target) << "keep";
  stdfs::create_symlink(target, file());
  EXPECT_FALSE(create_plugin_secret(dir.path()));
  // The unchanged target shows that nothing was written through the link.
  EXPECT_EQ(*fs::read_file(target), "keep");
  EXPECT_FALSE(read_plugin_secret(dir.path()));
}

TEST_F(PluginSecretTest, ReadAcceptsOnlyWellFormedSecrets) {
  const std::string good(64, 'a');
  // One line ending, "\n" or "\r\n", may follow the 64 lowercase hex digits, but not two. With "G"
  // at the end the length is right and only the character is wrong.
  const struct {
    std::string text;
    bool ok;
  } cases[] = {
      {good, true},
      {good + "\n", true},
      {good + "\r\n", true},
      {"", false},
      {good.substr(1), false},
      {good + "a", false},
      {good + "\n\n", false},
      {std::string(63, 'a') + "G", false},
      {std::string(64, 'A'), false},
      {std::string(10000, 'a'), false},
  };
  for (const auto& c : cases) {
    write(c.text);
    auto read = read_plugin_secret(dir.path());
    EXPECT_EQ(read.has_value(), c.ok) << c.text.size();
    if (read) {
      // The line ending is not part of the returned secret.
      EXPECT_EQ(*read, good);
    } else {
      EXPECT_NE(read.error().find("Failed to read"), std::string::npos);
    }
  }
  stdfs::remove(file());
  EXPECT_FALSE(read_plugin_secret(dir.path()));
}

// Two empty texts do not count as equal, so an empty secret matches nothing.
TEST(PluginSecretCompare, EqualOnlyForTheSameNonEmptyText) {
  const std::string s(64, 'b');
  EXPECT_TRUE(secrets_equal(s, s));
  EXPECT_FALSE(secrets_equal(s.substr(0, 63), s));
  EXPECT_FALSE(secrets_equal(s + "b", s));
  EXPECT_FALSE(secrets_equal("", s));
  EXPECT_FALSE(secrets_equal("", ""));
  // A difference in only the last or only the first character must be noticed, so the comparison
  // has to cover the whole text.
  std::string last = s;
  last.back() = 'c';
  EXPECT_FALSE(secrets_equal(last, s));
  std::string first = s;
  first.front() = 'c';
  EXPECT_FALSE(secrets_equal(first, s));
}

}  // namespace
}  // namespace tamrix::davinci
