// The highlight store and the highlight commands on fixture workspace databases.
#include "workspace/highlights.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "i18n/messages.hpp"
#include "testing/workspace_fixtures.hpp"
#include "workspace/highlight_commands.hpp"

namespace tamrix::workspace::testing {
namespace {

constexpr double NaN = std::numeric_limits<double>::quiet_NaN();

HighlightRowValues row(double start, double end, double score = 0.5) {
  HighlightRowValues r;
  r.start_time = start;
  r.end_time = end;
  r.score = score;
  r.highlight_type = "insight";
  r.reason = "llm_highlight";
  return r;
}

// Workspace 1 with videos 1 (a.mp4), 2 (B.mp4) and 3 (b.mp4); 2 and 3 differ only in case.
class Highlights : public TempFolder {
 protected:
  void SetUp() override {
    TempFolder::SetUp();
    conn_.emplace(fixture_database(root() / ".tamrix" / "db.sqlite"));
    exec_or_fail(conn(),
                 "INSERT INTO project_spaces (id, name, local_path) VALUES (1, 'w', '/w'), (2, 'v', '/v');"
                 "INSERT INTO media_files (id, project_space_id, file_path, file_name, media_type) VALUES "
                 "(1, 1, '/w/a.mp4', 'a.mp4', 'video'), (2, 1, '/w/B.mp4', 'B.mp4', 'video'), "
                 "(3, 1, '/w/b.mp4', 'b.mp4', 'video'), (4, 2, '/v/c.mp4', 'c.mp4', 'video');"
                 "INSERT INTO media_file_metadata (media_file_id, metadata_key, metadata_value) VALUES "
                 "(1, 'relative_path', 'clips/a.mp4')");
  }
  db::Connection& conn() { return *conn_; }
  // A row of another origin and an unselected automatic one, written as other code would.
  void add_foreign_rows(std::int64_t video) {
    exec_or_fail(conn(),
                 "INSERT INTO highlights (video_id, start_time, end_time, score, highlight_type, source, selected) "
                 "VALUES (" +
                     std::to_string(video) + ", 1, 2, 0.5, 'x', 'manual', 1), (" + std::to_string(video) +
                     ", 3, 4, 0.5, 'x', 'auto', 0)");
  }
  std::string stored(std::int64_t video) {
    return text_of(conn(),
                   "SELECT COALESCE(group_concat(start_time || '-' || end_time || ':' || source || ':' || "
                   "selected, ' '), '') FROM (SELECT * FROM highlights WHERE video_id = " +
                       std::to_string(video) + " ORDER BY start_time, id)");
  }

 private:
  std::optional<db::Connection> conn_;
};

TEST_F(Highlights, ReplacingTouchesOnlyAiRowsAndClampsScores) {
  add_foreign_rows(1);
  auto first = row(10, 20, 1.7);
  first.content_score = -0.2;
  first.emotion_score = NaN;
  first.audio_score = 0.25;
  first.title = "kept title";
  ASSERT_TRUE(replace_video_highlights(conn(), 1, {first, row(5, 6)}));
  EXPECT_EQ(stored(1), "1.0-2.0:manual:1 5.0-6.0:llm:1 10.0-20.0:llm:1");
  EXPECT_EQ(text_of(conn(),
                    "SELECT score || ' ' || content_score || ' ' || emotion_score || ' ' || audio_score || ' ' "
                    "|| title FROM highlights WHERE start_time = 10"),
            "1.0 0.0 0.0 0.25 kept title");
  // An empty list deletes the AI rows and inserts nothing.
  ASSERT_TRUE(replace_video_highlights(conn(), 1, {}));
  EXPECT_EQ(stored(1), "1.0-2.0:manual:1");
}

TEST_F(Highlights, FailedReplacementKeepsTheOldRows) {
  ASSERT_TRUE(replace_video_highlights(conn(), 1, {row(1, 2)}));
  auto r = replace_video_highlights(conn(), 1, {row(3, 4), row(6, 5)});
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().starts_with("Failed to open SQLite database ")) << r.error();
  EXPECT_NE(r.error().find("CHECK constraint failed"), std::string::npos) << r.error();
  EXPECT_EQ(stored(1), "1.0-2.0:llm:1");
}

TEST_F(Highlights, VideoListingShowsSelectedAiRowsInTimeOrder) {
  add_foreign_rows(1);
  ASSERT_TRUE(replace_video_highlights(conn(), 1, {row(12.25, 20), row(3, 9), row(3, 4)}));
  ASSERT_TRUE(replace_video_highlights(conn(), 2, {row(0, 1)}));
  exec_or_fail(conn(),
               "INSERT INTO highlights (video_id, start_time, end_time, score, highlight_type, title, reason, "
               "source, selected) VALUES (1, 3, 4, 0.1, 'auto_kind', NULL, NULL, 'auto', 1)");
  auto rows = load_video_highlights(conn(), 1);
  ASSERT_TRUE(rows) << rows.error();
  ASSERT_EQ(rows->size(), 4u);
  EXPECT_EQ((*rows)[0].end_ms, 4000.0);
  EXPECT_EQ((*rows)[1].source, "auto");  // equal start and end: the later id
  EXPECT_FALSE((*rows)[1].title);
  EXPECT_FALSE((*rows)[1].reason);
  EXPECT_EQ((*rows)[1].content_score, 0.0);
  EXPECT_EQ((*rows)[2].end_ms, 9000.0);
  const auto& record = (*rows)[3];
  EXPECT_EQ(record.start_ms, 12250.0);
  EXPECT_EQ(record.end_ms, 20000.0);
  EXPECT_EQ(record.reason, "llm_highlight");
  EXPECT_EQ(record.visual_score, 0.0);

  // An id beyond the interface's 32 bits is a failure, not a wrapped number.
  exec_or_fail(conn(),
               "INSERT INTO highlights (id, video_id, start_time, end_time, score, highlight_type, source, "
               "selected) VALUES (2147483648, 1, 30, 31, 0.5, 'x', 'llm', 1)");
  auto wide = load_video_highlights(conn(), 1);
  ASSERT_FALSE(wide);
  EXPECT_NE(wide.error().find("highlights.id is out of i32 range: 2147483648"), std::string::npos) << wide.error();
}

TEST_F(Highlights, DeletionRemovesOnlyThisVideosAiRows) {
  ASSERT_TRUE(replace_video_highlights(conn(), 1, {row(5, 6), row(7, 8)}));
  ASSERT_TRUE(replace_video_highlights(conn(), 2, {row(5, 6)}));
  add_foreign_rows(1);
  const auto id_of = [&](std::int64_t video, double start, std::string_view source) {
    return count(conn(), "SELECT id FROM highlights WHERE video_id = " + std::to_string(video) + " AND start_time = " +
                             std::to_string(start) + " AND source = '" + std::string(source) + "'");
  };
  const std::int64_t manual = id_of(1, 1, "manual"), unselected = id_of(1, 3, "auto"), a = id_of(1, 5, "llm"),
                     b = id_of(1, 7, "llm"), other_video = id_of(2, 5, "llm");
  struct Case {
    std::vector<std::int64_t> ids;
    std::int64_t deleted;
  };
  const Case cases[] = {
      {{}, 0}, {{manual}, 0}, {{other_video}, 0}, {{9999}, 0}, {{a, a, 9999}, 1}, {{unselected, b, other_video}, 2},
  };
  for (const auto& c : cases) {
    auto n = delete_video_highlights(conn(), 1, c.ids);
    ASSERT_TRUE(n) << n.error();
    EXPECT_EQ(*n, c.deleted);
  }
  EXPECT_EQ(stored(1), "1.0-2.0:manual:1");
  EXPECT_EQ(stored(2), "5.0-6.0:llm:1");
}

TEST_F(Highlights, FileListingGroupsByMediaFileInPathOrder) {
  ASSERT_TRUE(replace_video_highlights(conn(), 3, {row(9, 10), row(1, 2)}));
  ASSERT_TRUE(replace_video_highlights(conn(), 2, {row(4, 5)}));
  ASSERT_TRUE(replace_video_highlights(conn(), 1, {row(0, 1)}));
  ASSERT_TRUE(replace_video_highlights(conn(), 4, {row(0, 1)}));  // another workspace
  auto unselected = row(3, 4);
  unselected.selected = false;
  exec_or_fail(conn(),
               "INSERT INTO media_files (id, project_space_id, file_path, file_name, media_type) "
               "VALUES (5, 1, '/w/z.mp4', 'z.mp4', 'video')");
  ASSERT_TRUE(replace_video_highlights(conn(), 5, {unselected}));

  auto files = load_workspace_highlight_files(conn(), 1);
  ASSERT_TRUE(files) << files.error();
  ASSERT_EQ(files->size(), 3u);
  // "B.mp4" and "b.mp4" compare equal without case, so the media file id decides; "clips/a.mp4"
  // comes from the metadata entry and sorts last.
  EXPECT_EQ((*files)[0].relative_path, "B.mp4");
  EXPECT_EQ((*files)[1].relative_path, "b.mp4");
  EXPECT_EQ((*files)[1].file_path, "/w/b.mp4");
  ASSERT_EQ((*files)[1].highlights.size(), 2u);
  EXPECT_EQ((*files)[1].highlights[0].start_ms, 1000.0);
  EXPECT_EQ((*files)[2].relative_path, "clips/a.mp4");
  EXPECT_EQ((*files)[2].file_name, "a.mp4");

  auto none = load_workspace_highlight_files(conn(), 7);
  ASSERT_TRUE(none);
  EXPECT_TRUE(none->empty());
}

// The commands on a registered workspace whose video is indexed under "clip.mp4".
class HighlightCommands : public TempFolder {};

TEST_F(HighlightCommands, CommandsSeeRowsOfIndexedVideosOnly) {
  const auto folder = make_folder("ws");
  const auto ws = registered_workspace(folder);
  auto conn = open_or_die(db::workspace_database_path(folder));
  exec_or_fail(conn, "INSERT INTO media_files (id, project_space_id, file_path, file_name, media_type) VALUES (7, " +
                         std::to_string(ws.id) +
                         ", 'clip.mp4', 'clip.mp4', 'video');"
                         "INSERT INTO media_file_metadata (media_file_id, metadata_key, metadata_value) VALUES "
                         "(7, 'relative_path', 'clip.mp4'), (7, 'index_status', 'completed')");
  ASSERT_TRUE(replace_video_highlights(conn, 7, {row(2.5, 4), row(1, 2)}));
  const std::string not_indexed = i18n::lookup_message("rust.video_shots.error.media_not_indexed");

  auto listed = list_workspace_video_highlights(ws.id, "clip.mp4");
  ASSERT_TRUE(listed) << listed.error();
  ASSERT_EQ(listed->size(), 2u);
  EXPECT_EQ((*listed)[0].start_ms, 1000.0);
  EXPECT_EQ(list_workspace_video_highlights(ws.id, "CLIP.mp4").error(), not_indexed);

  auto files = list_workspace_highlight_files(ws.id);
  ASSERT_TRUE(files) << files.error();
  ASSERT_EQ(files->size(), 1u);
  EXPECT_EQ((*files)[0].media_file_id, 7);

  EXPECT_EQ(delete_workspace_video_highlights(ws.id, "other.mp4", {(*listed)[0].id}).error(), not_indexed);
  EXPECT_EQ(delete_workspace_video_highlights(ws.id, "clip.mp4", {}), 0);
  EXPECT_EQ(delete_workspace_video_highlights(ws.id, "clip.mp4", {(*listed)[0].id, (*listed)[0].id}), 1);
  EXPECT_EQ(list_workspace_video_highlights(ws.id, "clip.mp4")->size(), 1u);
  EXPECT_FALSE(list_workspace_highlight_files(ws.id + 100));
}

}  // namespace
}  // namespace tamrix::workspace::testing
