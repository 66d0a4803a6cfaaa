// Workspace subtitle search and its facets over a real workspace: an English and a Chinese
// transcript saved through the real save path, their vectors stored through the one subtitle-vector
// path, and the emotions, sound events and highlights the other analyses would leave, written as rows.
#include "analysis/subtitle_search.hpp"
#include "analysis/subtitle_embedding.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <fstream>
#include <future>
#include <mutex>
#include <nlohmann/json.hpp>
#include <thread>

#include "db/lock_watch.hpp"
#include "editing/transcript_subtitle_embeddings.hpp"
#include "records/record.hpp"
#include "settings/app_paths.hpp"
#include "testing/segments.hpp"
#include "testing/workspace_fixtures.hpp"
#include "transcript/stored_transcript.hpp"
#include "transcript/transcript_save.hpp"
#include "workspace/subtitle_embeddings.hpp"
#include "workspace/transcript_search_refresh.hpp"
#include "workspace/workspace_databases.hpp"

namespace tamrix::analysis {
namespace {

using transcript::testing::segment;
using workspace::testing::exec_or_fail;

class SubtitleSearch : public workspace::testing::TempFolder {
 protected:
  void SetUp() override {
    TempFolder::SetUp();
    folder_ = make_folder("ws");
    workspace_ = workspace::testing::registered_workspace(folder_);
    transcript::Transcript en;
    en.segments = {
        segment("Alice", 0, 2, "The ferry leaves at noon"), segment("Bob", 2, 4, "We had lunch by the harbour"),
        segment("Alice", 4, 6, "The ferry was late again"), segment("Bob", 6, 8, "Thank you all for coming")};
    en.vad_segments = {{0, 2}, {2, 4}, {4, 6}, {6, 8}};
    transcript::Transcript zh;
    zh.segments = {segment("小明", 0, 3, "我们明天去北京看长城"), segment("小明", 3, 6, "今天的午饭很好吃"),
                   segment("Bob", 6, 9, "渡轮中午出发")};
    zh.vad_segments = {{0, 3}, {3, 6}, {6, 9}};
    en_ = save("talk/en.mp4", en, "en");
    zh_ = save("zh.mp4", zh, "zh");

    auto conn = workspace::testing::open_or_die(db::workspace_database_path(folder_));
    // Emotions as the emotion pass stores them (raw labels, one not canonical); Alice's voice profile.
    exec_or_fail(conn,
                 "UPDATE vads SET emotion = CASE segment_index WHEN 0 THEN 'eu' WHEN 1 THEN 'hap' WHEN 2 THEN 'neu'"
                 " ELSE 'fear' END WHERE video_id = " +
                     std::to_string(en_.media_file_id));
    exec_or_fail(conn, "UPDATE vads SET emotion = 'ANG' WHERE video_id = " + std::to_string(zh_.media_file_id) +
                           " AND segment_index = 1");
    exec_or_fail(conn, "UPDATE speakers SET voice_profile_json = '{\"v\":1}' WHERE display_name = 'Alice'");
    exec_or_fail(conn, "UPDATE speakers SET voice_profile_json = '  ' WHERE display_name = 'Bob'");
    exec_or_fail(conn, "INSERT INTO media_file_metadata (media_file_id, metadata_key, metadata_value) VALUES (" +
                           std::to_string(en_.media_file_id) + ", 'relative_path', 'talk/en.mp4')");
    // Sound events: laughter over the second English segment (and the first Chinese one), music over
    // the last, speech everywhere (never reported).
    const auto en_id = std::to_string(en_.media_file_id);
    const auto zh_id = std::to_string(zh_.media_file_id);
    exec_or_fail(
        conn,
        "INSERT INTO soundevents (video_id, start_time, end_time, event_id, event_index, label, confidence) VALUES"
        " (" +
            en_id +
            ", 2.5, 3.0, '/m/01j3sz', 16, 'Laughter', 0.9),"
            " (" +
            en_id +
            ", 6.0, 7.0, '/m/04rlf', 137, 'Music', 0.8),"
            " (" +
            en_id +
            ", 0.0, 8.0, '/m/09x0r', 0, 'Speech', 0.99),"
            " (" +
            zh_id + ", 1.0, 2.0, '/m/01j3sz', 16, 'Laughter', 0.7)");
    // A selected highlight over the first English segment, an unselected one over the third.
    exec_or_fail(conn,
                 "INSERT INTO highlights (video_id, start_time, end_time, score, highlight_type, selected) VALUES"
                 " (" +
                     en_id + ", 0.5, 1.5, 0.8, 'quote', 1), (" + en_id + ", 4.5, 5.0, 0.9, 'quote', 0)");
  }

  struct Saved {
    std::int64_t media_file_id = 0;
    std::vector<transcript::StoredTranscriptSegment> segments;
  };
  Saved save(const std::string& relative, const transcript::Transcript& t, const std::string& language) {
    const auto media = folder_ / relative;
    std::filesystem::create_directories(media.parent_path());
    std::ofstream(media) << "media bytes";
    auto databases = workspace::WorkspaceDatabases::open(workspace_.id);
    EXPECT_TRUE(databases) << databases.error();
    auto saved = transcript::save_transcription_result(*databases, media.string(), t, language);
    EXPECT_TRUE(saved) << saved.error();
    auto stored = transcript::load_stored_transcript(databases->main(), media.string());
    EXPECT_TRUE(stored && *stored);
    auto vectors = editing::vectorize_transcript_segments(nullptr, workspace_.id, (*stored)->segments);
    EXPECT_TRUE(vectors) << vectors.error();
    return {saved->media_file_id, (*stored)->segments};
  }

  WorkspaceSubtitleSearchRequest request(std::string query) const {
    WorkspaceSubtitleSearchRequest r;
    r.workspace_id = workspace_.id;
    r.query = std::move(query);
    return r;
  }
  std::vector<WorkspaceSubtitleSearchResult> search_or_fail(const WorkspaceSubtitleSearchRequest& r) {
    auto found = search_workspace_subtitles(settings::AppPaths::from_environment(), r);
    EXPECT_TRUE(found) << found.error();
    return found ? *found : std::vector<WorkspaceSubtitleSearchResult>{};
  }
  static std::vector<std::string> texts(const std::vector<WorkspaceSubtitleSearchResult>& results) {
    std::vector<std::string> out;
    for (const auto& r : results) out.push_back(r.text);
    return out;
  }

  std::filesystem::path folder_;
  workspace::WorkspaceRecord workspace_;
  Saved en_;
  Saved zh_;
};

TEST_F(SubtitleSearch, QueriesFindTheirSegmentsAcrossFilesAndLanguages) {
  auto ferry = search_or_fail(request("  Ferry "));
  ASSERT_GE(ferry.size(), 2U);
  // Both literal matches first, whatever their scores.
  std::vector<std::string> literal = {ferry[0].text, ferry[1].text};
  std::sort(literal.begin(), literal.end());
  EXPECT_EQ(literal, (std::vector<std::string>{"The ferry leaves at noon", "The ferry was late again"}));
  EXPECT_GE(ferry[0].rerank_score, ferry[1].rerank_score);
  const auto& first = ferry[0].start_ms == 0 ? ferry[0] : ferry[1];
  EXPECT_EQ(first.segment_id, en_.segments[0].id);
  EXPECT_EQ(first.relative_path, "talk/en.mp4");
  EXPECT_EQ(first.file_name, "en.mp4");
  EXPECT_EQ(first.start_ms, 0);
  EXPECT_EQ(first.end_ms, 2000);
  EXPECT_EQ(first.speaker_name, "Alice");
  EXPECT_EQ(first.emotions, (std::vector<std::string>{"eu"}));
  EXPECT_TRUE(first.audio_events.empty());

  auto beijing = search_or_fail(request("北京长城"));
  ASSERT_FALSE(beijing.empty());
  EXPECT_EQ(beijing[0].text, "我们明天去北京看长城");
  EXPECT_EQ(beijing[0].relative_path, "zh.mp4");  // not indexed: its file name
  EXPECT_EQ(beijing[0].audio_events, (std::vector<WorkspaceSubtitleSearchAudioEvent>{{"/m/01j3sz", "Laughter"}}));

  auto one = request("ferry");
  one.limit = 1;
  EXPECT_EQ(search_or_fail(one).size(), 1U);
}

TEST_F(SubtitleSearch, LimitsAndEmptyAnswers) {
  auto blank = request(" \t ");
  blank.limit = 0;  // the query is looked at first
  EXPECT_TRUE(search_or_fail(blank).empty());
  for (std::uint32_t bad : {0U, 51U}) {
    auto r = request("ferry");
    r.limit = bad;
    EXPECT_EQ(search_workspace_subtitles(settings::AppPaths::from_environment(), r).error(),
              "Subtitle search failed: invalid result limit");
  }
  auto unknown = request("ferry");
  unknown.workspace_id = 987654;
  EXPECT_FALSE(search_workspace_subtitles(settings::AppPaths::from_environment(), unknown));

  // Without stored vectors nothing is found; an older transcript of a file is never searched.
  auto vectors = workspace::testing::open_or_die(db::vector_database_path(folder_));
  exec_or_fail(vectors, "DELETE FROM subtitle_embeddings");
  EXPECT_TRUE(search_or_fail(request("ferry")).empty());
}

TEST_F(SubtitleSearch, NoCandidatesLoadNoModel) {
  // The model lookup says on standard error which file it took: a search that has nothing to rank
  // never looks.
  const auto looked_up_model = [&](const WorkspaceSubtitleSearchRequest& r) {
    ::testing::internal::CaptureStderr();
    auto found = search_workspace_subtitles(settings::AppPaths::from_environment(), r);
    const std::string said = ::testing::internal::GetCapturedStderr();
    EXPECT_TRUE(found) << found.error();
    return said.find("[subtitle embedding]") != std::string::npos;
  };
  auto nobody = request("ferry");
  nobody.speaker_id = 987654;
  EXPECT_FALSE(looked_up_model(nobody));
  auto silent = request("ferry");
  silent.audio_event_id = "/m/0nothing";
  EXPECT_FALSE(looked_up_model(silent));
  EXPECT_TRUE(looked_up_model(request("ferry")));
}

// The query is ranked outside any read of the workspace database, whose writers' commits wait for
// every reader. The vector database, locked whole by another writer's commit under way, holds the
// ranking up at a known point, after the candidates' read has ended: an edit made then by a
// connection that never waits for a lock is stored, and the segment it deleted is no hit.
TEST_F(SubtitleSearch, AnEditWhileTheQueryIsRankedIsStoredAndWhatItDeletedIsNoHit) {
  auto vectors = workspace::testing::open_or_die(db::vector_database_path(folder_));
  exec_or_fail(vectors, "BEGIN EXCLUSIVE");
  std::mutex mutex;
  std::condition_variable ended;
  bool candidates_read = false;
  db::watch_locks([&](const db::LockHold& hold) {
    if (hold.kind != db::LockKind::Read || !hold.file.ends_with("/.tamrix/db.sqlite") ||
        hold.taken_by.find(" FROM media_files INNER JOIN transcripts AS latest") == std::string_view::npos)
      return;
    const std::lock_guard lock(mutex);
    candidates_read = true;
    ended.notify_all();
  });
  Result<std::vector<WorkspaceSubtitleSearchResult>> found = failure(std::string("not run"));
  std::thread searching(
      [&] { found = search_workspace_subtitles(settings::AppPaths::from_environment(), request("ferry")); });
  {
    std::unique_lock lock(mutex);
    ended.wait_for(lock, std::chrono::minutes(2), [&] { return candidates_read; });
  }
  db::OpenOptions no_wait;
  no_wait.busy_timeout = std::chrono::milliseconds(0);
  auto edit = db::Connection::open(db::workspace_database_path(folder_), no_wait);
  ASSERT_TRUE(edit) << edit.error();
  const Status deleted = edit->exec("DELETE FROM transcript_segments WHERE id = " + std::to_string(en_.segments[2].id));
  exec_or_fail(vectors, "ROLLBACK");
  searching.join();
  db::watch_locks(nullptr);
  ASSERT_TRUE(deleted) << deleted.error();
  ASSERT_TRUE(found) << found.error();
  const auto hits = texts(*found);
  EXPECT_NE(std::find(hits.begin(), hits.end(), "The ferry leaves at noon"), hits.end());
  EXPECT_EQ(std::find(hits.begin(), hits.end(), "The ferry was late again"), hits.end());
}

// A file's search part and a segment's vector wait for a repair while another connection holds the
// vector database (a long write). The search repairs what it can without waiting for the lock: it
// answers from the vectors stored, and the marks stay for later, although the holder lets go before
// a busy wait would have ended. The first search once the database is free stores the vector.
TEST_F(SubtitleSearch, ASearchWhileTheVectorDatabaseIsHeldAnswersWithoutWaitingForIt) {
  auto conn = workspace::testing::open_or_die(db::workspace_database_path(folder_));
  auto vectors = workspace::testing::open_or_die(db::vector_database_path(folder_));
  const auto late = en_.segments[2].id;
  exec_or_fail(vectors, "DELETE FROM subtitle_embeddings WHERE rowid = " + std::to_string(late));
  ASSERT_TRUE(workspace::mark_subtitle_vectors_stale(conn, {late}));
  ASSERT_TRUE(workspace::mark_transcript_search_stale(conn, en_.media_file_id));
  const auto marks = [&] {
    return workspace::testing::count(conn, "SELECT COUNT(*) FROM subtitle_vector_refresh") +
           workspace::testing::count(conn, "SELECT COUNT(*) FROM transcript_search_refresh");
  };

  exec_or_fail(vectors, "BEGIN IMMEDIATE");
  auto searching = std::async(std::launch::async, [&] { return search_or_fail(request("ferry")); });
  // The holder lets go once the search has answered, or well inside the busy timeout of 5 s, so
  // that a repair that waited for the lock would get it and clear the marks.
  searching.wait_for(std::chrono::milliseconds(4000));
  exec_or_fail(vectors, "ROLLBACK");
  const auto held = texts(searching.get());
  EXPECT_EQ(marks(), 2);
  EXPECT_NE(std::find(held.begin(), held.end(), "The ferry leaves at noon"), held.end());
  EXPECT_EQ(std::find(held.begin(), held.end(), "The ferry was late again"), held.end());

  const auto free = texts(search_or_fail(request("ferry")));
  EXPECT_NE(std::find(free.begin(), free.end(), "The ferry was late again"), free.end());
  EXPECT_EQ(marks(), 0);
}

TEST_F(SubtitleSearch, OnlyTheNewestTranscriptOfAFileIsSearched) {
  auto conn = workspace::testing::open_or_die(db::workspace_database_path(folder_));
  const auto en_id = std::to_string(en_.media_file_id);
  exec_or_fail(conn, "INSERT INTO transcripts (id, project_space_id, media_file_id, updated_at) VALUES (9000, " +
                         std::to_string(workspace_.id) + ", " + en_id + ", 1)");
  exec_or_fail(conn,
               "INSERT INTO transcript_segments (id, transcript_id, segment_index, start_ms, end_ms, text)"
               " VALUES (9001, 9000, 0, 0, 1000, 'The ferry of an older transcript')");
  auto vectors = workspace::testing::open_or_die(db::vector_database_path(folder_));
  auto stored_vector = embed_subtitle_passages({"The ferry of an older transcript"});
  ASSERT_TRUE(stored_vector) << stored_vector.error();
  ASSERT_TRUE(workspace::replace_subtitle_embeddings(vectors, {{9001, stored_vector->embeddings[0].embedding}}));
  for (const auto& r : search_or_fail(request("older transcript"))) EXPECT_NE(r.segment_id, 9001);
}

TEST_F(SubtitleSearch, FiltersNarrowTheCandidates) {
  struct Case {
    std::string name;
    std::string query;  // a literal match of segments the filter keeps and of some it drops
    std::function<void(WorkspaceSubtitleSearchRequest&)> set;
    std::vector<std::int32_t> expected;
  };
  const auto& e = en_.segments;
  const auto& z = zh_.segments;
  const auto alice = *e[0].speaker_id;
  const std::vector<Case> cases = {
      {"no filter", "the", [](auto&) {}, {e[0].id, e[1].id, e[2].id}},
      {"blank filters",
       "the",
       [](auto& r) {
         r.emotion = "  ";
         r.audio_event_id = "";
       },
       {e[0].id, e[1].id, e[2].id}},
      {"speaker", "the", [&](auto& r) { r.speaker_id = alice; }, {e[0].id, e[2].id}},
      {"neutral", "the", [](auto& r) { r.emotion = " Neutral "; }, {e[0].id, e[2].id}},
      {"angry", "午饭", [](auto& r) { r.emotion = "angry"; }, {z[1].id}},
      {"fear", "the", [](auto& r) { r.emotion = "fear"; }, {}},
      {"laughter", "the", [](auto& r) { r.audio_event_id = "/m/01j3sz"; }, {e[1].id}},
      {"speech", "the", [](auto& r) { r.audio_event_id = "/m/09x0r"; }, {}},
      {"highlights", "the", [](auto& r) { r.only_highlights = true; }, {e[0].id}},
  };
  for (const auto& c : cases) {
    auto r = request(c.query);
    c.set(r);
    std::vector<std::int32_t> found;
    for (const auto& hit : search_or_fail(r)) found.push_back(hit.segment_id);
    std::sort(found.begin(), found.end());
    EXPECT_EQ(found, c.expected) << c.name;
  }
}

TEST_F(SubtitleSearch, FacetsListWhatTheFiltersCanTake) {
  auto facets = get_workspace_subtitle_search_facets(workspace_.id);
  ASSERT_TRUE(facets) << facets.error();
  ASSERT_EQ(facets->speakers.size(), 1U);  // only Alice has a voice profile
  EXPECT_EQ(facets->speakers[0].label, "Alice");
  EXPECT_EQ(facets->speakers[0].id, *en_.segments[0].speaker_id);
  EXPECT_EQ(facets->emotions,
            (std::vector<WorkspaceSubtitleSearchValueFacet>{{"ang", "ang"}, {"eu", "eu"}, {"hap", "hap"}}));
  EXPECT_EQ(facets->audio_events,
            (std::vector<WorkspaceSubtitleSearchValueFacet>{{"/m/01j3sz", "Laughter"}, {"/m/04rlf", "Music"}}));
  EXPECT_FALSE(get_workspace_subtitle_search_facets(987654));
}

WorkspaceSubtitleSearchResult scored(std::string text, float score, float distance) {
  WorkspaceSubtitleSearchResult r;
  r.text = std::move(text);
  r.rerank_score = score;
  r.vector_distance = distance;
  return r;
}

TEST(SubtitleSearchOrder, LiteralMatchesFirstThenScoreThenDistance) {
  std::vector<WorkspaceSubtitleSearchResult> results = {
      scored("high score", 3.0F, 0.5F), scored("has the QUERY", -2.0F, 0.9F), scored("tie near", 1.0F, 0.1F),
      scored("tie far", 1.0F, 0.2F),    scored("Query again", 0.0F, 0.3F),    scored("tie far twin", 1.0F, 0.2F)};
  order_subtitle_hits(results, "query");
  std::vector<std::string> order;
  for (const auto& r : results) order.push_back(r.text);
  EXPECT_EQ(order, (std::vector<std::string>{"Query again", "has the QUERY", "high score", "tie near", "tie far",
                                             "tie far twin"}));
  // Full Unicode lower-casing, not ASCII only.
  std::vector<WorkspaceSubtitleSearchResult> greek = {scored("other", 2.0F, 0.1F), scored("ΣΟΦΊΑ λέει", 0.0F, 0.5F)};
  order_subtitle_hits(greek, "σοφία");
  EXPECT_EQ(greek[0].text, "ΣΟΦΊΑ λέει");
}

TEST(SubtitleSearchOrder, RelevanceThresholdFollowsTheBestScore) {
  struct Case {
    std::vector<float> scores;  // of "a", "b", "c" and "literal d"
    std::vector<std::string> kept;
  };
  const std::vector<Case> cases = {
      {{2.0F, 1.25F, 1.24F, -5.0F}, {"a", "b", "literal d"}},  // best 2.0: below 1.25 goes unless literal
      {{-3.0F, -3.2F, -4.0F, -9.0F}, {"literal d"}},           // best -3.0: the floor -1.5 applies
      {{-0.5F, -1.5F, -1.6F, 0.0F}, {"a", "literal d"}},       // best 0.0 is the literal one's
  };
  for (const auto& c : cases) {
    std::vector<WorkspaceSubtitleSearchResult> results = {scored("a", c.scores[0], 0), scored("b", c.scores[1], 0),
                                                          scored("c", c.scores[2], 0),
                                                          scored("literal d", c.scores[3], 0)};
    filter_subtitle_hits_by_relevance(results, "Literal");
    std::vector<std::string> kept;
    for (const auto& r : results) kept.push_back(r.text);
    EXPECT_EQ(kept, c.kept) << c.scores[0];
  }
}

TEST(SubtitleSearchRequest, ReadsItsFormsAndRefusesTheRest) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {R"({"workspaceId":1,"query":"","onlyHighlights":false})", ""},
      {R"({"workspaceId":1,"query":"q","speakerId":null,"emotion":null,"audioEventId":null,"onlyHighlights":true,"limit":0})",
       ""},
      {R"([1,"q",3,"eu","/m/01j3sz",false,50])", ""},
      {R"([1,"q",null,null,null,false,null])", ""},
      {R"({"workspaceId":1,"query":"q"})", "missing field `onlyHighlights`"},
      {R"({"workspaceId":1})", "missing field `query`"},
      {R"({"workspaceID":1,"query":"q","onlyHighlights":false})", "missing field `workspaceId`"},
      {R"({"workspaceId":1,"query":"q","onlyHighlights":null})", "invalid type: null"},
      {R"({"workspaceId":1,"query":"q","onlyHighlights":false,"limit":-1})", "-1"},
      {R"({"workspaceId":1,"query":"q","onlyHighlights":false,"speakerId":"3"})", "invalid type: string"},
      {R"([1,"q",null,null,null,false])", "struct WorkspaceSubtitleSearchRequest with 7 elements"},
      {R"("q")", "struct WorkspaceSubtitleSearchRequest"},
  };
  for (const auto& [text, error] : cases) {
    auto read = records::read<WorkspaceSubtitleSearchRequest>(nlohmann::json::parse(text));
    if (error.empty()) {
      EXPECT_TRUE(read) << text << ": " << read.error();
    } else {
      ASSERT_FALSE(read) << text;
      EXPECT_NE(read.error().find(error), std::string::npos) << text << ": " << read.error();
    }
  }
  auto positional =
      records::read<WorkspaceSubtitleSearchRequest>(nlohmann::json::parse(R"([1,"q",3,"eu","x",true,7])"));
  ASSERT_TRUE(positional);
  EXPECT_EQ(*positional, (WorkspaceSubtitleSearchRequest{1, "q", 3, "eu", "x", true, 7}));
}

}  // namespace
}  // namespace tamrix::analysis
