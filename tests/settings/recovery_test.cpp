/*
 * Tests the recovery store, which keeps named JSON documents as separate files in a recovery
 * folder. A save checks the name and the size of the text before a file appears, and a load
 * reports a missing, unreadable or malformed document as a distinct error record. Cleanup deletes
 * by age, against a clock the test can supply. The concurrency tests require complete documents
 * after racing or killed saves, and a lasting refusal once saves have been stopped for an
 * application.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <atomic>
#include <thread>
#include <vector>

#include "kill_during_save.hpp"
#include "records/record.hpp"
#include "settings/recovery.hpp"
#include "settings_fixture.hpp"
#include "support/fs.hpp"

using namespace tamrix;
using namespace tamrix::settings;
using Json = nlohmann::json;
using tamrix::settings::testing::put_file;
using tamrix::settings::testing::TempApp;

namespace {

std::filesystem::path folder(const TempApp& t) { return t.roaming() / "recovery"; }

const std::string INVALID_NAME =
    "Invalid filename: only alphanumeric characters, dashes, underscores, and dots allowed";

// A name may hold one dot with text on both sides. The part after it is stricter: "state.v2"
// passes, but "report.v-2" fails because of the dash. The length limit is inclusive, so 100
// characters pass and 101 fail.
TEST(Recovery, FilenameRules) {
  struct Case {
    std::string name, error;
  };
  const std::vector<Case> cases = {
      {"", "Filename cannot be empty"},
      {std::string(101, 'a'), "Filename too long (max 100 characters)"},
      {std::string(100, 'a'), ""},
      {"a.b.c", INVALID_NAME},
      {"a b", INVALID_NAME},
      {"../x", INVALID_NAME},
      {".json", INVALID_NAME},
      {"x.", INVALID_NAME},
      {"report.v-2", INVALID_NAME},
      {"\xC3\xA4", INVALID_NAME},
      {"crash-1718000000000", ""},
      {"notes_2", ""},
      {"state.v2", ""},
  };
  for (const auto& c : cases) {
    auto st = validate_recovery_filename(c.name);
    // An empty error text marks a name that must be accepted.
    if (c.error.empty()) {
      EXPECT_TRUE(st) << c.name;
    } else {
      ASSERT_FALSE(st) << c.name;
      EXPECT_EQ(st.error(), c.error) << c.name;
    }
  }
}

TEST(Recovery, SaveWritesSortedPrettyTextAndLoadsItBack) {
  TempApp t;
  Json doc = Json::object();
  // Inserted in reverse order on purpose: the JSON object keeps its keys sorted, so "a" comes
  // first in the file.
  doc["b"] = 1;
  doc["a"] = Json::array({1, 2});
  ASSERT_TRUE(save_emergency_data(t.app(), "state.v2", doc));
  // The ending is appended and does not replace what follows the dot, so "state.v2" becomes
  // "state.v2.json".
  EXPECT_EQ(*fs::read_file(folder(t) / "state.v2.json"), "{\n  \"a\": [\n    1,\n    2\n  ],\n  \"b\": 1\n}");
  EXPECT_EQ(*load_emergency_data(t.app(), "state.v2"), doc);
  // Only the document is left in the folder: no temporary file.
  int entries = 0;
  for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(folder(t))) ++entries;
  EXPECT_EQ(entries, 1);

  // A document need not be an object; a bare string is stored with its quotes.
  ASSERT_TRUE(save_emergency_data(t.app(), "scalar", "just text"));
  EXPECT_EQ(*fs::read_file(folder(t) / "scalar.json"), "\"just text\"");
  EXPECT_EQ(*load_emergency_data(t.app(), "scalar"), Json("just text"));
}

TEST(Recovery, SizeLimitAtItsBoundary) {
  TempApp t;
  // A JSON string's text is its content plus two quotes.
  const Json exact = std::string(RECOVERY_MAX_BYTES - 2, 'x');
  ASSERT_EQ(recovery_document_text(exact)->size(), RECOVERY_MAX_BYTES);
  ASSERT_TRUE(save_emergency_data(t.app(), "exact", exact));
  // One character more than the exact case: RECOVERY_MAX_BYTES - 1 plus two quotes is one byte
  // over the limit.
  const Json over = std::string(RECOVERY_MAX_BYTES - 1, 'x');
  auto r = save_emergency_data(t.app(), "over", over);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), RecoveryError(recovery_error::DataTooLarge{}));
  // Comparing JSON objects ignores the order of their members, so this checks the values and
  // leaves the order to the text comparison below.
  EXPECT_EQ(records::write(r.error()), (Json{{"type", "DataTooLarge"}, {"max_bytes", 10485760}}));
  // The tag comes first when the record leaves the process as text.
  EXPECT_EQ(records::write_text(r.error()), R"({"type":"DataTooLarge","max_bytes":10485760})");
  // The size is judged on the finished text before the target file is created.
  EXPECT_FALSE(std::filesystem::exists(folder(t) / "over.json"));
}

// Each failure kind is provoked separately, because callers tell them apart by the record's type
// and not just by its message.
TEST(Recovery, FailureRecords) {
  TempApp t;
  auto missing = load_emergency_data(t.app(), "never");
  ASSERT_FALSE(missing);
  EXPECT_EQ(records::write(missing.error()), (Json{{"type", "FileNotFound"}}));

  auto invalid = save_emergency_data(t.app(), "a.b.c", 1);
  ASSERT_FALSE(invalid);
  EXPECT_EQ(records::write(invalid.error()), (Json{{"type", "ValidationError"}, {"message", INVALID_NAME}}));

  put_file(folder(t) / "broken.json", "{\"a\": ");
  auto broken = load_emergency_data(t.app(), "broken");
  ASSERT_FALSE(broken);
  EXPECT_TRUE(std::holds_alternative<recovery_error::ParseError>(broken.error()));
  // The message must carry the parser's position, so that a damaged document can be located.
  EXPECT_NE(std::get<recovery_error::ParseError>(broken.error()).message.find("line 1"), std::string::npos);

  // The path exists but is no file, so the answer is an I/O error and not FileNotFound.
  std::filesystem::create_directories(folder(t) / "dir.json");
  auto dir = load_emergency_data(t.app(), "dir");
  ASSERT_FALSE(dir);
  EXPECT_TRUE(std::holds_alternative<recovery_error::IoError>(dir.error()));

  // A lone 0xE9 byte is not valid UTF-8. On loading this counts as a failure to read text, so it
  // is an IoError; the same kind of fault in a value being saved is a ParseError.
  put_file(folder(t) / "latin1.json", "\"\xE9\"");
  auto latin1 = load_emergency_data(t.app(), "latin1");
  ASSERT_FALSE(latin1);
  EXPECT_TRUE(std::holds_alternative<recovery_error::IoError>(latin1.error()));

  // Text that is not UTF-8 cannot be serialised.
  auto bad_text = save_emergency_data(t.app(), "bad", Json("\xFF"));
  ASSERT_FALSE(bad_text);
  EXPECT_TRUE(std::holds_alternative<recovery_error::ParseError>(bad_text.error()));

  auto unresolved = cleanup_old_recovery_files(AppPaths::fixed("", ""));
  ASSERT_FALSE(unresolved);
  EXPECT_TRUE(std::holds_alternative<recovery_error::IoError>(unresolved.error()));
  EXPECT_TRUE(
      std::get<recovery_error::IoError>(unresolved.error()).message.starts_with("Failed to get app data directory: "));
}

// Sets access and modification time to the same whole second. A failed assertion here leaves just
// this helper; the calling test carries on.
void set_mtime(const std::filesystem::path& p, std::int64_t seconds) {
  struct timespec times[2] = {{seconds, 0}, {seconds, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, p.c_str(), times, 0), 0);
}

TEST(Recovery, CleanupRemovesOnlyJsonFilesOlderThanSevenDays) {
  TempApp t;
  // This variant takes no time argument; the check below passes its own, so the ages there do not
  // depend on the day the test runs.
  EXPECT_EQ(*cleanup_old_recovery_files(t.app()), 0u);  // creates the folder
  EXPECT_TRUE(std::filesystem::is_directory(folder(t)));

  const std::int64_t now = 1'800'000'000;
  const auto old = now - RECOVERY_MAX_AGE_SECONDS - 1;
  struct Entry {
    std::string name;
    std::int64_t mtime;
    bool removed;
  };
  // The age limit is exclusive: a file exactly RECOVERY_MAX_AGE_SECONDS old stays, and one second
  // more removes it. The ending is matched with its case, so "upper.JSON" stays however old it is.
  const std::vector<Entry> entries = {
      {"kept.json", now - RECOVERY_MAX_AGE_SECONDS, false},
      {"gone.json", old, true},
      {"upper.JSON", old, false},
      {"stale.tmp", old, false},
      {"noext", old, false},
  };
  for (const auto& e : entries) {
    put_file(folder(t) / e.name, "{}");
    // The time is set after writing, since writing would make the file new again.
    set_mtime(folder(t) / e.name, e.mtime);
  }
  // An old folder with a matching name must survive and must not be counted.
  std::filesystem::create_directories(folder(t) / "x.json");
  set_mtime(folder(t) / "x.json", old);

  auto removed = cleanup_recovery_files_at(t.app(), now);
  ASSERT_TRUE(removed);
  EXPECT_EQ(*removed, 1u);
  for (const auto& e : entries) EXPECT_EQ(std::filesystem::exists(folder(t) / e.name), !e.removed) << e.name;
  EXPECT_TRUE(std::filesystem::is_directory(folder(t) / "x.json"));
}

TEST(Recovery, ConcurrentSavesUnderOneNameNeverMix) {
  TempApp t;
  // The lengths differ by 100,000 characters, so a short text written over a long one would leave
  // a visible tail.
  const Json a = Json{{"writer", std::string(200000, 'a')}};
  const Json b = Json{{"writer", std::string(300000, 'b')}};
  std::vector<std::thread> writers;
  for (int i = 0; i < 4; ++i)
    writers.emplace_back([&, i] {
      for (int n = 0; n < 5; ++n) EXPECT_TRUE(save_emergency_data(t.app(), "shared", i % 2 ? a : b));
    });
  for (auto& w : writers) w.join();
  auto loaded = load_emergency_data(t.app(), "shared");
  ASSERT_TRUE(loaded);
  EXPECT_TRUE(*loaded == a || *loaded == b);
  int entries = 0;
  for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(folder(t))) ++entries;
  // Twenty saves went through one name; a single entry shows that the writers left no temporary
  // files.
  EXPECT_EQ(entries, 1);
}

TEST(Recovery, KilledSaveLeavesAWholeFile) {
  TempApp t;
  const Json before = Json{{"version", "before"}};
  // 4 << 20 is 4,194,304 characters, long enough to be interrupted yet below the 10,485,760 byte
  // limit, so the save is not refused for its size.
  const Json during = Json{{"version", "during"}, {"payload", std::string(4 << 20, 'p')}};
  ASSERT_TRUE(save_emergency_data(t.app(), "doc", before));
  // Several moments, so that some kills land while the text is being written rather than built.
  for (useconds_t after_us : {20000u, 150000u, 400000u}) {
    tamrix::settings::testing::kill_while_saving([&] { (void)save_emergency_data(t.app(), "doc", during); }, after_us);
    auto loaded = load_emergency_data(t.app(), "doc");
    ASSERT_TRUE(loaded);
    // An earlier round may already have stored the new document, so both values stay valid in each
    // round.
    EXPECT_TRUE(*loaded == before || *loaded == during);
  }
}

// Saves racing the end of the session (a page's periodic save while the program exits): whichever
// order they come in, no save gets through once the saves are stopped, the session snapshot is there
// until it is removed and stays gone afterwards, and the other documents are left as they were.
TEST(Recovery, StoppedSavesTakeNoMoreAndTheSnapshotGoesOnlyWhenRemoved) {
  TempApp t;
  const std::string session(SESSION_RECOVERY_FILENAME);
  // The record a save must return once saves have been stopped; inside the threads it is the one
  // failure accepted.
  const Json exiting = {{"type", "IoError"}, {"message", "the application is exiting"}};
  // About 1 MiB of text makes each save last long enough to overlap with the stop.
  const Json snapshot = Json{{"slots", Json{{"editor", std::string(1 << 20, 's')}}}};
  ASSERT_TRUE(save_emergency_data(t.app(), "notes", Json{{"kept", true}}));
  ASSERT_TRUE(save_emergency_data(t.app(), session, snapshot));
  std::atomic<bool> ended = false;
  std::atomic<int> saved = 0;
  std::vector<std::thread> pages;
  for (int i = 0; i < 3; ++i)
    pages.emplace_back([&] {
      while (!ended.load()) {
        if (auto st = save_emergency_data(t.app(), session, snapshot)) ++saved;
        else EXPECT_EQ(records::write(st.error()), exiting);
      }
    });
  // The end comes while the saves are going on.
  while (saved.load() < 3) std::this_thread::yield();
  // Saves are stopped before the flag is raised, so pages still looping can run into the refusal.
  stop_recovery_saves(t.app());
  ended = true;
  for (auto& p : pages) p.join();
  // Stopping must not delete anything: the last complete snapshot is still readable.
  EXPECT_EQ(*load_emergency_data(t.app(), session), snapshot);
  // Removal comes after the stop. In the other order, a save still under way could bring the
  // snapshot back.
  remove_session_snapshot(t.app());
  EXPECT_EQ(records::write(load_emergency_data(t.app(), session).error()), (Json{{"type", "FileNotFound"}}));
  // The refusal outlasts the removal, so a late save cannot recreate the file.
  auto late = save_emergency_data(t.app(), session, snapshot);
  ASSERT_FALSE(late);
  EXPECT_EQ(records::write(late.error()), exiting);
  EXPECT_FALSE(std::filesystem::exists(folder(t) / (session + ".json")));
  EXPECT_EQ(*load_emergency_data(t.app(), "notes"), (Json{{"kept", true}}));
  // Ending a session that saved nothing is no failure, and another program's folder is not affected.
  TempApp other;
  // Nothing was ever saved under this root, so both calls have to cope with a snapshot that does
  // not exist.
  stop_recovery_saves(other.app());
  remove_session_snapshot(other.app());
  TempApp third;
  // This application was not stopped and can still save, so the stop applies to one application's
  // folder and not to the whole process.
  EXPECT_TRUE(save_emergency_data(third.app(), session, snapshot));
}

}  // namespace
