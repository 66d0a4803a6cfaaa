// Tests the field tables of every record the commands use (records/record.hpp over each area's records).
// The JSON forms of the interface records: what the writer produces (keys in table order, keys left
// out only where a field may be absent), what the reader accepts, and that reading what was written
// gives the same value back for every record.
#include <gtest/gtest.h>

#include "ai/duplicate_records.hpp"
#include "analysis/shot_understanding_run.hpp"
#include "analysis/subtitle_embedding.hpp"
#include "analysis/subtitle_search.hpp"
#include "commands/commands.hpp"
#include "commands/groups.hpp"
#include "db/row_mapping.hpp"
#include "export/davinci_commands.hpp"
#include "export/export_request.hpp"
#include "files/media_player.hpp"
#include "media/index_records.hpp"
#include "records/ai.hpp"
#include "records/events.hpp"
#include "records/export.hpp"
#include "records/files.hpp"
#include "records/record.hpp"
#include "records/transcript.hpp"
#include "settings/app_paths.hpp"
#include "settings/env.hpp"
#include "settings/hot_words.hpp"
#include "settings/preferences.hpp"
#include "settings/recovery.hpp"
#include "support/fs.hpp"
#include "tasks/task_list_item.hpp"
#include "transcript/stored_transcript.hpp"
#include "workspace/highlights.hpp"
#include "workspace/media_files.hpp"
#include "workspace/media_views.hpp"
#include "workspace/sound_events.hpp"
#include "workspace/speakers.hpp"
#include "workspace/transcript_marks.hpp"
#include "workspace/transcripts.hpp"
#include "workspace/vad_commands.hpp"
#include "workspace/vads.hpp"
#include "workspace/video_shots.hpp"
#include "workspace/workspace_commands.hpp"
#include "workspace/workspace_store.hpp"

namespace tamrix::ipc {
namespace {

// The records of every area, by their bare names, as the interface sees them.
using namespace tamrix::ai;
using namespace tamrix::analysis;
using namespace tamrix::exporting;
using namespace tamrix::files;
using namespace tamrix::media;
using namespace tamrix::settings;
using namespace tamrix::speakers;
using namespace tamrix::tasks;
using namespace tamrix::transcript;
using namespace tamrix::workspace;

using nlohmann::json;

// Owners' records need not compare equal, so a value is compared by what it writes.
template <class T>
void expect_written(const T& value, std::string_view text) {
  EXPECT_EQ(records::write_text(value), text);
  auto back = records::read_text<T>(text);
  ASSERT_TRUE(back) << back.error();
  EXPECT_EQ(records::write_text(*back), text);
}

TEST(InterfaceRecords, WorkspaceViewsAndTree) {
  expect_written(WorkspaceRecord{3, "Trip", "/home/u/trip", std::nullopt, 1700000000456.0, 1700000000123.0},
                 R"({"id":3,"name":"Trip","localPath":"/home/u/trip","description":null,)"
                 R"("createdAt":1700000000456.0,"updatedAt":1700000000123.0})");
  // The eight understanding fields are left out when empty; asrText and thumbnailPath are null.
  expect_written(WorkspaceVideoShot{.id = 1, .shot_index = 0, .start_ms = 0, .end_ms = 900},
                 R"({"id":1,"shotIndex":0,"startMs":0,"endMs":900,"asrText":null,"isHighlighted":false,)"
                 R"("thumbnailPath":null,"faceClusterIds":[]})");
  expect_written(WorkspaceVideoShot{.id = 1, .summary = "a dog", .visual_model = "m", .face_cluster_ids = {4, 5}},
                 R"({"id":1,"shotIndex":0,"startMs":0,"endMs":0,"asrText":null,"isHighlighted":false,)"
                 R"("summary":"a dog","visualModel":"m","thumbnailPath":null,"faceClusterIds":[4,5]})");
  WorkspaceTreeNode leaf{"b", "b.mp4", "a/b.mp4", "/w/a/b.mp4", false, 10.0, std::nullopt, std::nullopt, {}};
  WorkspaceTreeNode dir{"a", "a", "a", "/w/a", true, std::nullopt, 5.0, 6.0, {leaf}};
  expect_written(dir, R"({"id":"a","name":"a","relativePath":"a","absolutePath":"/w/a","isDirectory":true,)"
                      R"("size":null,"createdAt":5.0,"modifiedAt":6.0,"children":[{"id":"b","name":"b.mp4",)"
                      R"("relativePath":"a/b.mp4","absolutePath":"/w/a/b.mp4","isDirectory":false,"size":10.0,)"
                      R"("modifiedAt":null,"children":[]}]})");
  expect_written(WorkspaceEmotionClip{2, 1.5, 2.5, "happy", 0.9, 0.1, std::nullopt, std::nullopt},
                 R"({"id":2,"startTime":1.5,"endTime":2.5,"emotion":"happy","confidence":0.9,"valence":0.1,)"
                 R"("arousal":null,"dominance":null})");
}

TEST(InterfaceRecords, TranscriptsAndMarks) {
  // A highlighted range has no removal type and no key for it; a deleted one carries it.
  expect_written(TranscriptTextRangeRecord{1, 2, 0, 4, "well", std::nullopt},
                 R"({"id":1,"segmentId":2,"startOffset":0,"endOffset":4,"text":"well"})");
  expect_written(TranscriptTextRangeRecord{1, 2, 0, 4, "well", "filler"},
                 R"({"id":1,"segmentId":2,"startOffset":0,"endOffset":4,"text":"well","removalType":"filler"})");
  StoredTranscriptSegment segment{.id = 9, .segment_index = 0, .text = "hi"};
  expect_written(segment, R"({"id":9,"segmentIndex":0,"speakerId":null,"speakerName":null,"startMs":0,"endMs":0,)"
                          R"("text":"hi","words":null,"deletedRanges":[],"highlightedRanges":[]})");
  segment.words.emplace();
  expect_written(segment, R"({"id":9,"segmentIndex":0,"speakerId":null,"speakerName":null,"startMs":0,"endMs":0,)"
                          R"("text":"hi","words":[],"deletedRanges":[],"highlightedRanges":[]})");
  // Read back as sent by the interface: optional keys may be left out, range lists may not.
  auto read = records::read<StoredTranscriptSegment>(json{
      {"id", 9}, {"segmentIndex", 0}, {"startMs", 0}, {"endMs", 1}, {"text", ""}, {"deletedRanges", json::array()}});
  ASSERT_FALSE(read);
  EXPECT_EQ(read.error(), "missing field `highlightedRanges`");
  auto range = records::read<TranscriptTextRangeInput>(
      json{{"id", 1}, {"segmentId", 2}, {"startOffset", 5}, {"endOffset", 3}, {"text", "x"}, {"removalType", "m"}});
  ASSERT_TRUE(range) << range.error();
  EXPECT_EQ(records::write_text(*range), R"({"segmentId":2,"startOffset":5,"endOffset":3,"text":"x"})");
}

TEST(InterfaceRecords, IndexingTasksAndSearch) {
  expect_written(IndexedMediaAsset{1, "a.mp4", "video", std::nullopt, std::nullopt, std::nullopt, {}},
                 R"({"mediaFileId":1,"relativePath":"a.mp4","mediaType":"video","durationMs":null,)"
                 R"("derivedAudioPath":null,"peaksJsonPath":null,"metadata":{}})");
  expect_written(ShotVisualAnalysisMode::Deep, R"("deep")");
  expect_written(ShotVisualAnalysisMode::Light, R"("light")");
  expect_written(TaskExecutionListItem{.id = "9007199254740993",
                                       .task_type = "workspace_index",
                                       .status = "pending",
                                       .progress = 0.5,
                                       .created_at = 1,
                                       .updated_at = 2},
                 R"({"id":"9007199254740993","projectSpaceId":null,"taskType":"workspace_index",)"
                 R"("status":"pending","engineName":null,"parametersJson":null,"resultJson":null,)"
                 R"("errorMessage":null,"progress":0.5,"queuedAt":null,"startedAt":null,"completedAt":null,)"
                 R"("createdAt":1,"updatedAt":2,"pausable":true})");
  auto request = records::read<WorkspaceSubtitleSearchRequest>(json{{"workspaceId", 1}, {"query", "q"}});
  ASSERT_FALSE(request);
  EXPECT_EQ(request.error(), "missing field `onlyHighlights`");
}

TEST(InterfaceRecords, AiExportAndDavinci) {
  expect_written(CorrectionReview{"12", 1, "/w/a.mp4", "a.mp4", {}, 10, 20},
                 R"({"taskId":"12","workspaceId":1,"mediaFilePath":"/w/a.mp4","relativePath":"a.mp4","rows":[],)"
                 R"("inputTokens":10,"outputTokens":20})");
  expect_written(ExportMode::Delete, R"("delete")");
  expect_written(DavinciConnectionStatus::Connected, R"("connected")");
  // Segment bounds are texts: a number is refused.
  auto segment = records::read<ExportSegmentInput>(json{{"start", 0}, {"end", "1"}});
  ASSERT_FALSE(segment);
  EXPECT_EQ(segment.error(), "invalid type: integer `0`, expected a string");
  // The three defaulted DaVinci fields.
  auto clips = records::read<DavinciInsertClipsRequest>(
      json{{"sourceFilePath", "a.mp4"}, {"clips", {{{"startSeconds", 3}, {"endSeconds", 4.5}, {"text", "t"}}}}});
  ASSERT_TRUE(clips) << clips.error();
  EXPECT_TRUE(clips->compact_timeline);
  EXPECT_FALSE(clips->auto_add_subtitles);
  EXPECT_EQ(clips->clips.at(0).start_seconds, 3.0);
  EXPECT_TRUE(clips->clips.at(0).subtitles.empty());
  auto null_default = records::read<DavinciInsertClipsRequest>(
      json{{"sourceFilePath", "a.mp4"}, {"clips", json::array()}, {"compactTimeline", nullptr}});
  ASSERT_FALSE(null_default);
  EXPECT_EQ(null_default.error(), "invalid type: null, expected a boolean");
  auto shots = records::read<ExportShotsRequest>(
      json{{"mediaFilePath", "a"}, {"outputDirectory", "o"}, {"fileName", "f"}, {"shots", json::array()}});
  ASSERT_FALSE(shots);
  EXPECT_EQ(shots.error(), "missing field `mergeShots`");
}

TEST(InterfaceRecords, PreferencesRecoveryEnvironmentAndPlayer) {
  expect_written(AppPreferences{}, R"({"theme":"dark","compact_window_width":500,"quick_pane_shortcut":null,)"
                                   R"("language":null})");
  auto light = records::read<AppPreferences>(json{{"theme", "light"}});
  ASSERT_TRUE(light) << light.error();
  EXPECT_EQ(light->compact_window_width, 500u);
  auto no_theme = records::read<AppPreferences>(json{{"compact_window_width", 600}});
  ASSERT_FALSE(no_theme);
  EXPECT_EQ(no_theme.error(), "missing field `theme`");

  expect_written(RecoveryError{recovery_error::FileNotFound{}}, R"({"type":"FileNotFound"})");
  expect_written(RecoveryError{recovery_error::DataTooLarge{10485760}},
                 R"({"type":"DataTooLarge","max_bytes":10485760})");
  expect_written(RecoveryError{recovery_error::IoError{"disk full"}}, R"({"type":"IoError","message":"disk full"})");

  expect_written(AppEnvSnapshot{"production", {{"PUBLIC_B", "2"}, {"PUBLIC_A", "1"}}},
                 R"({"profile":"production","values":{"PUBLIC_A":"1","PUBLIC_B":"2"}})");
  auto ratio = records::read<VideoMarginRatio>(json::object());
  ASSERT_TRUE(ratio);
  EXPECT_EQ(*ratio, VideoMarginRatio{});
}

template <class T>
void expect_round_trip(const T& value) {
  const std::string text = records::write_text(value);
  auto back = records::read_text<T>(text);
  ASSERT_TRUE(back) << text << ": " << back.error();
  EXPECT_EQ(records::write_text(*back), text);
}

// Every named type that a command's arguments or result or an event's payload reaches, found through
// the command table and the event list: its default value reads back as it was written.
TEST(InterfaceRecords, EveryRecordOfTheCommandsAndEventsReadsBackItsDefault) {
  records::TypeCollection types;
  (void)commands::export_command_bindings(types);
  std::apply(
      [&](const auto&... event) {
        (records::describe<typename std::remove_cvref_t<decltype(event)>::payload_type>(types), ...);
      },
      events::every_event);
  const auto round_trips = types.round_trips();
  EXPECT_GT(round_trips.size(), 80u);
  for (const auto& [name, round_trip] : round_trips) {
    if (auto wrong = round_trip()) ADD_FAILURE() << name << ": " << *wrong;
  }
  for (std::string_view reached : {"TaskExecutionUpdatedEvent", "DavinciPluginErrorEvent", "AppPreferences",
                                   "RecoveryError", "WorkspaceTreeNode", "IndexedMediaAsset"}) {
    EXPECT_NE(types.find(reached), nullptr) << reached;
  }
}

// Filled values of the records whose defaults leave most of their reading untried.
TEST(InterfaceRecords, FilledRecordsReadBackWhatTheyWrote) {
  // Every kind of member filled: optionals, nested lists, maps, enums and the float32s.
  expect_round_trip(StoredTranscriptRecord{1,
                                           2,
                                           "en",
                                           "done",
                                           "hi there",
                                           {{3, "Ann"}},
                                           {{.id = 9,
                                             .segment_index = 0,
                                             .speaker_id = 3,
                                             .speaker_name = "Ann",
                                             .start_ms = 0,
                                             .end_ms = 900,
                                             .text = "hi there",
                                             .words = std::vector<StoredTranscriptWord>{{1, "hi", 0, 400, 0.75}},
                                             .deleted_ranges = {{1, 9, 0, 2, "hi", "manual"}},
                                             .highlighted_ranges = {{2, 9, 3, 8, "there", {}}}}},
                                           1700000000});
  expect_round_trip(SubtitleVectorizationResult{"m.gguf", 2, 5, {{"t", {0.5f, -1.25f}}}});
  expect_round_trip(ExportTimelineRequest{"a.mp4", "o.otio", "T", ExportMode::Delete, {{"0", "1"}}, "otio"});
  expect_round_trip(IndexedMediaAsset{1, "a", "audio", 5, "d.wav", "p.json", {{"codec", "aac"}}});
  expect_round_trip(RecoveryError{recovery_error::ParseError{"bad"}});
}

// A value of the member's type that differs from its default and from the other members' values.
template <class M>
M sample_value(int seed) {
  if constexpr (is_optional_v<M>) {
    return sample_value<typename M::value_type>(seed);
  } else if constexpr (std::same_as<M, bool>) {
    return true;
  } else if constexpr (std::same_as<M, std::string>) {
    return "text " + std::to_string(seed);
  } else if constexpr (std::same_as<M, std::vector<std::int32_t>>) {
    return {seed, seed + 1};
  } else if constexpr (std::floating_point<M>) {
    return seed + 0.25;
  } else {
    return static_cast<M>(seed + 1000);
  }
}

// A member as the column it is derived from holds it; an id list as the text GROUP_CONCAT gives.
template <class M>
void bind_sample(db::Statement& statement, int index, const M& value) {
  if constexpr (std::same_as<M, std::vector<std::int32_t>>) {
    std::string text;
    for (auto v : value) text += (text.empty() ? "" : ",") + std::to_string(v);
    statement.bind(index, text);
  } else {
    statement.bind(index, value);
  }
}

// Writes a filled value of T as a row of a table holding every derived column (computed ones
// under their alias), reads that row back through T's mapping and compares what the two write.
template <class T>
void expect_row_round_trip(db::Connection& conn) {
  T value{};
  const auto& plan = db::detail::planned_columns<T>();
  std::string columns, names;
  for (const auto& c : plan) {
    columns += (columns.empty() ? "" : ", ") + c.name;
    names += (names.empty() ? "" : ", ") + (c.expression.empty() || !c.written ? c.name : c.expression);
  }
  const std::string table(db::detail::table_of<T>().empty() ? db::detail::label_of<T>() : db::detail::table_of<T>());
  ASSERT_TRUE(conn.exec("DROP TABLE IF EXISTS " + table + "; CREATE TABLE " + table + " (" + columns + ")"));
  int seed = 0;
  db::detail::for_each_column(value, [&]<class Rule>(auto& member, Rule) {
    using Member = std::remove_cvref_t<decltype(member)>;
    if constexpr (Rule::value.integer_stored) {
      member = static_cast<double>(seed + 1000);  // an integer column holds whole numbers
    } else {
      member = sample_value<Member>(seed);
    }
    ++seed;
  });

  // The written columns through the store's own insert, then the computed ones as plain values.
  auto insert = conn.prepare(db::insert_sql_into<T>(table));
  ASSERT_TRUE(insert) << insert.error();
  db::bind_row(*insert, value);
  ASSERT_TRUE(insert->run());
  std::size_t at = 0;
  db::detail::for_each_column(value, [&]<class Rule>(const auto& member, Rule) {
    const auto& column = plan[at++];
    if (column.written) return;
    auto update = conn.prepare("UPDATE " + table + " SET " + column.name + " = ?");
    ASSERT_TRUE(update) << update.error();
    bind_sample(*update, 1, member);
    ASSERT_TRUE(update->run());
  });

  auto select = conn.prepare("SELECT " + names + " FROM " + table);
  ASSERT_TRUE(select) << select.error();
  auto step = select->step();
  ASSERT_TRUE(step && *step);
  auto back = db::read_row<T>(*select);
  ASSERT_TRUE(back) << records::Fields<T>::name << ": " << back.error();
  // Members that are no column keep their default on both sides.
  EXPECT_EQ(records::write_text(*back), records::write_text(value)) << records::Fields<T>::name;
}

// Every record a store maps through its field table: a written row reads back as the same value.
TEST(InterfaceRecords, MappedRecordsReadBackTheRowsTheyWrote) {
  auto dir = fs::PrivateTempDir::create("tamrix-rows-");
  ASSERT_TRUE(dir) << dir.error();
  db::OpenOptions options;
  options.create_if_missing = true;
  auto conn = db::Connection::open(dir->path() / "rows.sqlite", options);
  ASSERT_TRUE(conn) << conn.error();
  expect_row_round_trip<workspace::HighlightRowValues>(*conn);
  expect_row_round_trip<workspace::WorkspaceVideoHighlight>(*conn);
  expect_row_round_trip<workspace::WorkspaceHighlightFile>(*conn);
  expect_row_round_trip<workspace::WorkspaceVideoShot>(*conn);
  expect_row_round_trip<workspace::ShotRow>(*conn);
  expect_row_round_trip<workspace::KeyframeRow>(*conn);
  expect_row_round_trip<workspace::ShotThumbnails>(*conn);
  expect_row_round_trip<workspace::ShotUnderstandingRow>(*conn);
  expect_row_round_trip<workspace::WorkspaceRecord>(*conn);
  expect_row_round_trip<workspace::IndexedMediaAsset>(*conn);
  expect_row_round_trip<workspace::VadWire>(*conn);
  expect_row_round_trip<workspace::WorkspaceSpeakerRecord>(*conn);
  expect_row_round_trip<transcript::StoredSpeakerRecord>(*conn);
  expect_row_round_trip<transcript::TranscriptTextRangeRecord>(*conn);
  expect_row_round_trip<workspace::TranscriptTimelineRegionTime>(*conn);
  expect_row_round_trip<workspace::SoundEventRow>(*conn);
  expect_row_round_trip<workspace::MediaProxySource>(*conn);
  expect_row_round_trip<workspace::TranscriptRow>(*conn);
  expect_row_round_trip<workspace::SegmentRow>(*conn);
  expect_row_round_trip<workspace::SegmentValues>(*conn);
  expect_row_round_trip<workspace::TranscriptionSource>(*conn);
}

}  // namespace
}  // namespace tamrix::ipc
