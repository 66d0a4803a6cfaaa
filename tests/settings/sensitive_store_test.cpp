/*
 * Runs the sensitive store's set, get and delete calls against real files under a temporary
 * application, so one test's salt and snapshot are out of another's reach. A set or delete writes
 * the encrypted snapshot, and opening it again takes the password together with the salt file
 * beside it. A get has two layers: the outer result fails when the store cannot be opened, and the
 * inner optional is empty when the key is not there. The later tests damage, remove or interrupt
 * the files and check that the store reports an error or keeps a readable state instead of
 * starting afresh.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <thread>
#include <vector>

#include "kill_during_save.hpp"
#include "settings/sensitive_store.hpp"
#include "settings_fixture.hpp"
#include "support/fs.hpp"

using namespace tamrix;
using namespace tamrix::settings;
using tamrix::settings::testing::TempApp;
using tamrix::settings::testing::wide_chars;

namespace {

std::filesystem::path store_dir(const TempApp& t) { return t.local() / SENSITIVE_STORE_DIR; }

TEST(SensitiveStore, KeyAndValueLimits) {
  TempApp t;
  struct Case {
    std::string key, value, error;
  };
  // Both limits count characters, not bytes. The 129 wide characters make 387 bytes but are
  // refused for being one over 128, and one space before 128 wide characters also makes 129.
  const std::vector<Case> cases = {
      {"", "v", "Sensitive store key cannot be empty"},
      {" \t\xE3\x80\x80", "v", "Sensitive store key cannot be empty"},  // ideographic space is white space
      {wide_chars(129), "v", "Sensitive store key too long (max 128 characters)"},
      {" " + wide_chars(128), "v", "Sensitive store key too long (max 128 characters)"},  // counted untrimmed
      {"k", std::string(16385, 'x'), "Sensitive store value too long (max 16384 characters)"},
      {"k", wide_chars(16385), "Sensitive store value too long (max 16384 characters)"},
      {"", std::string(16385, 'x'), "Sensitive store key cannot be empty"},  // the key is checked first
  };
  for (const auto& c : cases) {
    // The cases share one application, so the check for the local folder after the loop covers
    // them together.
    auto st = set_sensitive_value(t.app(), "pw", c.key, c.value);
    ASSERT_FALSE(st) << c.key;
    EXPECT_EQ(st.error(), c.error);
  }
  // Get and delete apply the same key check as set. The two spaces count as empty although the
  // string is not.
  EXPECT_EQ(get_sensitive_value(t.app(), "pw", "  ").error(), "Sensitive store key cannot be empty");
  EXPECT_EQ(delete_sensitive_value(t.app(), "pw", "").error(), "Sensitive store key cannot be empty");
  // None of the refused requests touched the disk.
  EXPECT_FALSE(std::filesystem::exists(t.local()));

  // Exactly at the limits: 128 characters are 384 bytes and 16384 are 49152 bytes, so a check that
  // counted bytes would refuse both.
  ASSERT_TRUE(set_sensitive_value(t.app(), "pw", wide_chars(128), wide_chars(16384)));
  // An empty value is a stored value: the get below returns an optional that holds "", not an
  // empty optional.
  ASSERT_TRUE(set_sensitive_value(t.app(), "pw", "empty", ""));
  EXPECT_EQ(**get_sensitive_value(t.app(), "pw", wide_chars(128)), wide_chars(16384));
  EXPECT_EQ(**get_sensitive_value(t.app(), "pw", "empty"), "");
}

TEST(SensitiveStore, RoundTripOverwriteDeleteAndUntrimmedKeys) {
  TempApp t;
  ASSERT_TRUE(set_sensitive_value(t.app(), "", "api", "first"));  // the empty password is a password
  ASSERT_TRUE(set_sensitive_value(t.app(), "", "api", "second"));
  // White space matters only to the emptiness check. The key is stored as given, so " api" and
  // "api" are two records, and deleting one leaves the other.
  ASSERT_TRUE(set_sensitive_value(t.app(), "", " api", "spaced"));
  EXPECT_EQ(**get_sensitive_value(t.app(), "", "api"), "second");
  EXPECT_EQ(**get_sensitive_value(t.app(), "", " api"), "spaced");
  EXPECT_EQ(*delete_sensitive_value(t.app(), "", "api"), true);
  // A missing key is a success with an empty optional, so callers must not treat it as a failure.
  EXPECT_FALSE(get_sensitive_value(t.app(), "", "api")->has_value());
  EXPECT_EQ(**get_sensitive_value(t.app(), "", " api"), "spaced");
  // The second delete finds nothing and answers false, again without an error.
  EXPECT_EQ(*delete_sensitive_value(t.app(), "", "api"), false);
}

TEST(SensitiveStore, FreshStoreFilesAndModes) {
  TempApp t;
  // Reading a fresh store already creates the salt, but no snapshot, since there is nothing to
  // save yet.
  auto got = get_sensitive_value(t.app(), "pw", "never");
  ASSERT_TRUE(got) << got.error();
  EXPECT_FALSE(got->has_value());
  EXPECT_EQ(std::filesystem::file_size(store_dir(t) / SENSITIVE_SALT_FILE), 32u);
  EXPECT_FALSE(std::filesystem::exists(store_dir(t) / SENSITIVE_SNAPSHOT_FILE));

  // A delete of a missing key still writes the snapshot.
  EXPECT_EQ(*delete_sensitive_value(t.app(), "pw", "never"), false);
  for (auto name : {SENSITIVE_SNAPSHOT_FILE, SENSITIVE_SALT_FILE}) {
    struct stat st {};
    ASSERT_EQ(::stat((store_dir(t) / name).c_str(), &st), 0);
    // The mask drops the file type bits that st_mode also carries, leaving owner read and write
    // only.
    EXPECT_EQ(st.st_mode & 0777, 0600u) << name;
  }
}

TEST(SensitiveStore, SnapshotHidesValuesAndOpensOnlyWithItsPassword) {
  TempApp t;
  ASSERT_TRUE(set_sensitive_value(t.app(), "right", "token", "secret-value-123"));
  auto raw = fs::read_file(store_dir(t) / SENSITIVE_SNAPSHOT_FILE);
  ASSERT_TRUE(raw);
  EXPECT_EQ(raw->find("secret-value-123"), std::string::npos);
  // Key names are hidden as well as values.
  EXPECT_EQ(raw->find("token"), std::string::npos);

  const std::string vault = (store_dir(t) / SENSITIVE_SNAPSHOT_FILE).string();
  auto wrong = get_sensitive_value(t.app(), "wrong", "token");
  ASSERT_FALSE(wrong);
  EXPECT_TRUE(wrong.error().starts_with("Failed to open vault snapshot " + vault + ": ")) << wrong.error();
  // A failed set leaves the snapshot as it was.
  EXPECT_FALSE(set_sensitive_value(t.app(), "wrong", "token", "other"));
  // Compared byte for byte, so even a rewrite with the same records under the same password would
  // show if it changed the file.
  EXPECT_EQ(*fs::read_file(store_dir(t) / SENSITIVE_SNAPSHOT_FILE), *raw);

  // A damaged snapshot fails the same way and is not replaced.
  std::string damaged = *raw;
  // One flipped bit keeps the length, so the error has to come from checking the content. The cut
  // to 12 bytes below covers a file that ends too early.
  damaged[damaged.size() / 2] ^= 0x01;
  ASSERT_TRUE(fs::atomic_write(store_dir(t) / SENSITIVE_SNAPSHOT_FILE, damaged, 0600));
  auto bad = get_sensitive_value(t.app(), "right", "token");
  ASSERT_FALSE(bad);
  EXPECT_TRUE(bad.error().starts_with("Failed to open vault snapshot ")) << bad.error();
  ASSERT_TRUE(fs::atomic_write(store_dir(t) / SENSITIVE_SNAPSHOT_FILE, raw->substr(0, 12), 0600));
  auto truncated = get_sensitive_value(t.app(), "right", "token");
  ASSERT_FALSE(truncated);
  EXPECT_TRUE(truncated.error().starts_with("Failed to open vault snapshot ")) << truncated.error();
}

TEST(SensitiveStore, MissingSaltBesideSnapshotFailsWithoutWritingANewSalt) {
  TempApp t;
  ASSERT_TRUE(set_sensitive_value(t.app(), "pw", "k", "v"));
  const auto salt = store_dir(t) / SENSITIVE_SALT_FILE;
  std::filesystem::remove(salt);
  // The second round shows that the first failure left no salt behind. A new salt could not open
  // the old snapshot and would hide the real cause.
  for (int attempt = 0; attempt < 2; ++attempt) {
    auto got = get_sensitive_value(t.app(), "pw", "k");
    ASSERT_FALSE(got);
    EXPECT_TRUE(got.error().starts_with("Failed to open vault snapshot ")) << got.error();
    EXPECT_NE(got.error().find("salt"), std::string::npos);
    EXPECT_FALSE(std::filesystem::exists(salt));
  }
}

TEST(SensitiveStore, SaltOfWrongLengthFails) {
  TempApp t;
  // One byte short of the 32 the store writes itself. No snapshot exists here, so the salt's
  // length is checked even when there is nothing to open.
  tamrix::settings::testing::put_file(store_dir(t) / SENSITIVE_SALT_FILE, std::string(31, 's'));
  auto got = get_sensitive_value(t.app(), "pw", "k");
  ASSERT_FALSE(got);
  EXPECT_NE(got.error().find("expected 32 bytes, found 31"), std::string::npos) << got.error();
}

TEST(SensitiveStore, UnresolvableFolderFails) {
  auto app = AppPaths::fixed("", "");
  auto got = get_sensitive_value(app, "pw", "k");
  ASSERT_FALSE(got);
  EXPECT_TRUE(got.error().starts_with("Failed to resolve app local data directory: ")) << got.error();
}

// The records share one snapshot file. If two sets read it before either wrote, the later write
// would drop the other's key.
TEST(SensitiveStore, OverlappingWritesKeepEveryRecord) {
  TempApp t;
  std::vector<std::thread> writers;
  // The index is captured by value because the loop goes on changing it while the threads run.
  for (int i = 0; i < 4; ++i)
    writers.emplace_back([&, i] { EXPECT_TRUE(set_sensitive_value(t.app(), "pw", "k" + std::to_string(i), "v")); });
  for (auto& w : writers) w.join();
  for (int i = 0; i < 4; ++i) EXPECT_TRUE(get_sensitive_value(t.app(), "pw", "k" + std::to_string(i))->has_value());
}

TEST(SensitiveStore, KilledSetLeavesAReadableSnapshot) {
  TempApp t;
  ASSERT_TRUE(set_sensitive_value(t.app(), "pw", "k", "before"));
  const std::string big(16384, 'n');
  tamrix::settings::testing::kill_while_saving([&] { (void)set_sensitive_value(t.app(), "pw", "k", big); }, 250000);
  auto got = get_sensitive_value(t.app(), "pw", "k");
  ASSERT_TRUE(got) << got.error();
  ASSERT_TRUE(got->has_value());
  // Either value may win, but it must be whole: a mix of the two, a missing key or an unreadable
  // file fails the test.
  EXPECT_TRUE(**got == "before" || **got == big);
}

TEST(SensitiveStore, SupplierKeyNamesPassTheKeyCheck) {
  EXPECT_EQ(supplier_api_key_name("norva"), "model_supplier.norva.api_key");
  // The built name has to pass the store's own check, or a supplier's key could not be saved under
  // it.
  EXPECT_TRUE(validate_sensitive_key(supplier_api_key_name("norva")));
}

}  // namespace
