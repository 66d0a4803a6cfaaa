// The workspace speaker store on a real workspace database.
#include "workspace/speakers.hpp"

#include <gtest/gtest.h>

#include "i18n/messages.hpp"
#include "testing/workspace_fixtures.hpp"

namespace tamrix::workspace {
namespace {

using testing::count;
using testing::exec_or_fail;

// Checks the speaker store on a fresh workspace database per test, looking at returned records and
// error texts and, where those do not tell enough, at the rows themselves. SetUp builds two
// workspaces and, in the first, a transcript to which segment_with_speaker() attaches segments.
// Speakers are mostly made through ensure_workspace_speaker, whose ids then feed the list, rename
// and delete calls. The second workspace shows that names and ids count within one workspace only.
class SpeakerStore : public testing::TempFolder {
 protected:
  void SetUp() override {
    TempFolder::SetUp();
    conn_.emplace(testing::fixture_database(root() / "db.sqlite"));
    // Parents go in before children: the transcript refers to the media file, and both refer to
    // workspace 1.
    exec_or_fail(conn(),
                 "INSERT INTO project_spaces (id, name, local_path) VALUES (1, 'a', '/a'), (2, 'b', '/b');"
                 "INSERT INTO media_files (id, project_space_id, file_path, file_name, media_type) "
                 "VALUES (1, 1, '/a/x.mp4', 'x.mp4', 'video');"
                 "INSERT INTO transcripts (id, project_space_id, media_file_id) VALUES (1, 1, 1);");
  }
  db::Connection& conn() { return *conn_; }
  // Callers pass a different index each time, giving every segment its own place in transcript 1;
  // the times and text do not matter here.
  void segment_with_speaker(std::int64_t index, std::int64_t speaker) {
    exec_or_fail(conn(),
                 "INSERT INTO transcript_segments (transcript_id, speaker_id, segment_index, start_ms, end_ms, "
                 "text) VALUES (1, " +
                     std::to_string(speaker) + ", " + std::to_string(index) + ", 0, 1, 't')");
  }

 private:
  std::optional<db::Connection> conn_;
};

TEST_F(SpeakerStore, NamesAreTrimmedOnEveryRoadAndBlankNamesRefused) {
  auto first = ensure_workspace_speaker(conn(), 1, "Alice");
  ASSERT_TRUE(first) << first.error();
  // Trimming covers the tab and the ideographic space U+3000, not just ASCII blanks, so this finds
  // the existing speaker.
  auto padded = ensure_workspace_speaker(conn(), 1, " \tAlice\u3000");
  ASSERT_TRUE(padded) << padded.error();
  EXPECT_EQ(*padded, *first);
  for (std::string_view blank : {"", "  ", "\t\u3000"}) {
    auto r = ensure_workspace_speaker(conn(), 1, blank);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "Speaker name cannot be empty");
  }
  auto created = create_workspace_speaker_record(conn(), 1, " alice ");
  ASSERT_TRUE(created) << created.error();  // case matters: another speaker
  EXPECT_EQ(created->display_name, "alice");
  // Creating refuses a taken name where ensure returns its id, and the comparison is made after
  // trimming.
  auto again = create_workspace_speaker_record(conn(), 1, "Alice ");
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error(), SPEAKER_NAME_ALREADY_EXISTS);
  EXPECT_TRUE(create_workspace_speaker_record(conn(), 2, "Alice")) << "another workspace";
  // Only the exact store text is exchanged for the localized message; one extra full stop is
  // enough to let a text pass through unchanged.
  EXPECT_EQ(speaker_name_exists_message(again.error()), i18n::lookup_message("rust.speaker.error.name_already_exists"));
  EXPECT_EQ(speaker_name_exists_message("Speaker name already exists."), "Speaker name already exists.");
}

TEST_F(SpeakerStore, ListCountsSegmentsAndOrdersByFoldedNameThenId) {
  // Bob comes first in creation but last in the list. The two spellings of alice fold to the same
  // name, so the lower id decides; plain byte order would put "ALICE" ahead.
  const auto bob = *ensure_workspace_speaker(conn(), 1, "Bob");
  const auto alice = *ensure_workspace_speaker(conn(), 1, "alice");
  const auto upper = *ensure_workspace_speaker(conn(), 1, "ALICE");
  segment_with_speaker(0, bob);
  segment_with_speaker(1, bob);
  segment_with_speaker(2, upper);
  auto listed = list_workspace_speaker_records(conn(), 1);
  ASSERT_TRUE(listed) << listed.error();
  // A speaker without segments is still listed, with a count of 0.
  const std::vector<WorkspaceSpeakerRecord> expected = {
      {static_cast<std::int32_t>(alice), "alice", 0},
      {static_cast<std::int32_t>(upper), "ALICE", 1},
      {static_cast<std::int32_t>(bob), "Bob", 2},
  };
  EXPECT_EQ(*listed, expected);
  auto empty = list_workspace_speaker_records(conn(), 2);
  ASSERT_TRUE(empty);
  EXPECT_TRUE(empty->empty());
}

TEST_F(SpeakerStore, RenameDeleteAndProfileFollowTheirRules) {
  const auto alice = *ensure_workspace_speaker(conn(), 1, "Alice");
  const auto bob = *ensure_workspace_speaker(conn(), 1, "Bob");
  segment_with_speaker(0, bob);
  // Setting the time back to 1 makes a later refresh visible however quickly the test runs.
  exec_or_fail(conn(), "UPDATE speakers SET updated_at = 1");
  // A speaker's own name is no clash, and the rename still renews updated_at.
  auto same = rename_workspace_speaker_record(conn(), 1, alice, " Alice ");
  ASSERT_TRUE(same) << same.error();
  EXPECT_GT(count(conn(), "SELECT updated_at FROM speakers WHERE id = " + std::to_string(alice)), 1);
  auto clash = rename_workspace_speaker_record(conn(), 1, alice, "Bob");
  ASSERT_FALSE(clash);
  EXPECT_EQ(clash.error(), SPEAKER_NAME_ALREADY_EXISTS);
  const std::string missing = "Speaker " + std::to_string(alice) + " was not found";
  // Through workspace 2 the id is reported as not found, with the same text as an id that does not
  // exist.
  auto elsewhere = rename_workspace_speaker_record(conn(), 2, alice, "Carol");
  ASSERT_FALSE(elsewhere);
  EXPECT_EQ(elsewhere.error(), missing);

  auto gone = delete_workspace_speaker_record(conn(), 1, bob);
  ASSERT_TRUE(gone) << gone.error();
  // Deleting a speaker keeps the segment and only clears its speaker_id.
  EXPECT_EQ(count(conn(), "SELECT COUNT(*) FROM transcript_segments WHERE speaker_id IS NULL"), 1);
  auto twice = delete_workspace_speaker_record(conn(), 1, bob);
  ASSERT_FALSE(twice);
  EXPECT_EQ(twice.error(), "Speaker " + std::to_string(bob) + " was not found");

  // An existing name keeps its id and gains the profile, while the unknown "Dora" below is
  // created. Bob is already gone, so the two codes counted are theirs.
  auto profiled = save_speaker_voice_profile(conn(), 1, "Alice", "spk-1", "{}");
  ASSERT_TRUE(profiled) << profiled.error();
  EXPECT_EQ(profiled->id, alice);
  auto fresh = save_speaker_voice_profile(conn(), 1, "Dora", "spk-2", "{}");
  ASSERT_TRUE(fresh) << fresh.error();
  EXPECT_EQ(count(conn(), "SELECT COUNT(*) FROM speakers WHERE speaker_code IS NOT NULL"), 2);
}

TEST_F(SpeakerStore, CountsBeyond32BitsAreRefusedWithTheirLabel) {
  // 4294967296 is 2^32, which would become 0 if cut to 32 bits; one such row fails the whole list.
  exec_or_fail(conn(), "INSERT INTO speakers (id, project_space_id, display_name) VALUES (4294967296, 1, 'Big')");
  auto listed = list_workspace_speaker_records(conn(), 1);
  ASSERT_FALSE(listed);
  EXPECT_EQ(listed.error(), "speaker.id is out of i32 range: 4294967296");
}

}  // namespace
}  // namespace tamrix::workspace
