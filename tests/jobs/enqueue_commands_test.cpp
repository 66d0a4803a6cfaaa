/*
 * Checks the commands that put jobs on the task queue by what they store or refuse, not by what
 * the jobs do. An accepted call returns an id, which row() uses to read the stored execution back
 * over a separate connection; a refused call is judged by its error text and by rows() staying the
 * same. Login tokens take another path: they go to the credential store under paths_, and neither
 * a stored row nor a listing may show them. The application database is shared by the tests of the
 * process, so counts are compared with one taken earlier in the same test and never with a fixed
 * number.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>

#include <unistd.h>

#include "db/database.hpp"
#include "db/database_files.hpp"
#include "jobs/enqueue_commands.hpp"
#include "jobs/task_credentials.hpp"
#include "jobs/task_queue_setup.hpp"
#include "records/record.hpp"
#include "settings/config_store.hpp"
#include "settings/sensitive_store.hpp"
#include "support/fs.hpp"
#include "support/text.hpp"
#include "tasks/task_store.hpp"
#include "testing/recording_sink.hpp"
#include "testing/temp_folder.hpp"
#include "testing/workspace_fixtures.hpp"
#include "workspace/workspace_store.hpp"

namespace tamrix::jobs {
namespace {

// The storage directory is fixed once per process: every test of the program shares one application
// database, the one the workspace test helpers fix.
using workspace::testing::storage_folder;

// Every test starts with a fresh folder that holds one registered workspace with a single file in
// it, and with a queue of its own. What earlier tests stored in the shared application database
// may still be there.
class EnqueueTest : public tamrix::testing::TempFolderTest {
 protected:
  EnqueueTest() : TempFolderTest("tamrix-jobs-test-") {}
  // The storage directory has to be fixed before app_database_path() is used further down, so
  // storage_folder() comes before anything else.
  void SetUp() override {
    (void)storage_folder();
    // A fatal failure inside the base set-up returns from that function alone. The wrapper ends
    // this one too, so nothing below works on a missing folder.
    ASSERT_NO_FATAL_FAILURE(TempFolderTest::SetUp());
    std::filesystem::create_directories(root() / "ws" / "clips");
    std::filesystem::create_directories(root() / "roaming");
    std::filesystem::create_directories(root() / "local");
    paths_ = settings::AppPaths::fixed(root() / "roaming", root() / "local");
    // The content is plain text, which is enough for commands that do not look inside the file.
    // The remote transcription test relies on it being refused as media.
    std::ofstream(root() / "ws" / "clips" / "a.mp4") << "not really a video";
    auto ws = workspace::register_workspace(db::app_database_path(), (root() / "ws").string());
    ASSERT_TRUE(ws) << ws.error();
    workspace_ = ws->id;
    // The expected JSON and messages are built from this resolved path, so a symbolic link on the
    // way to the temporary folder does not make them differ.
    media_ = std::filesystem::canonical(root() / "ws" / "clips" / "a.mp4").string();
    auto queue = tasks::init_task_queue();
    ASSERT_TRUE(queue) << queue.error();
    state_.queue = std::move(*queue);
  }
  void TearDown() override { state_.queue.reset(); }

  // Ids are handed out as decimal text. For a refused command the lookup uses -1 instead: the test
  // records its failures and gets an empty execution back, so a single bad case does not stop the
  // others from being checked.
  tasks::TaskExecution row(const Result<std::string>& id) {
    EXPECT_TRUE(id) << id.error();
    auto conn = db::connect_database(db::app_database_path(), db::DatabaseKind::Application);
    EXPECT_TRUE(conn) << conn.error();
    auto r = tasks::load_task_execution(*conn, id ? std::stoll(*id) : -1);
    EXPECT_TRUE(r && *r);
    return r && *r ? **r : tasks::TaskExecution{};
  }
  // A listing that fails gives -1, which no real count can equal.
  std::int64_t rows() {
    auto listed = state_.queue->list_executions();
    EXPECT_TRUE(listed) << listed.error();
    return listed ? static_cast<std::int64_t>(listed->size()) : -1;
  }

  // Holds empty paths until SetUp points it at the test's own folders, because the type is built
  // through fixed().
  settings::AppPaths paths_ = settings::AppPaths::fixed({}, {});
  std::int32_t workspace_ = 0;
  std::string media_;
  tasks::AppTaskQueueState state_;
};

TEST_F(EnqueueTest, EachCommandStoresItsTypeEngineAndRecord) {
  exporting::ExportMediaRequest media_request;
  media_request.media_file_path = media_;
  media_request.output_file_path = "/tmp/out.mp4";
  media_request.segments = {{"0", "1"}};
  media_request.format = "mp4";
  exporting::ExportShotsRequest shots_request{media_, "/tmp/out", "clip", false, {{0, 0, 1000}}};
  const std::string ws = std::to_string(workspace_);
  // The export commands wrap the request unchanged, so the expectation uses the same writer. This
  // pins the wrapper around the request, not the fields within it.
  const std::string request_json = records::write_text(media_request);
  struct Case {
    const char* name;
    Result<std::string> id;
    std::string task_type, engine, parameters;
  };
  // The commands run while this list is built, and a braced list is evaluated from left to right.
  // The highlight command therefore stores its token after the duplicate command has. Some inputs
  // are changed on the way in: "  keep takes \n" is stored as "keep takes" and " funny " as
  // "funny", and a shot analysis without a mode becomes "deep", which shows in both the engine
  // name and the parameters.
  const std::vector<Case> cases = {
      {"local", enqueue_local_transcription_task(state_, workspace_, media_, false, false), "local_transcription",
       "crispasr",
       R"({"workspaceId":)" + ws + R"(,"mediaFilePath":")" + media_ +
           R"(","runPostTranscriptionAudioAnalysis":false})"},
      {"speakers", enqueue_speaker_recognition_task(state_, workspace_, media_), "speaker_recognition",
       "speaker_embedding", R"({"workspaceId":)" + ws + R"(,"mediaFilePath":")" + media_ + R"("})"},
      {"duplicates",
       enqueue_ai_duplicate_detection_task(state_, paths_, workspace_, media_, "tok-1", "  keep takes \n"),
       "ai_duplicate_detection", "llm",
       R"({"manuscript":"keep takes","workspaceId":)" + ws + R"(,"mediaFilePath":")" + media_ + R"(","authToken":""})"},
      {"highlights", enqueue_ai_highlight_detection_task(state_, paths_, workspace_, media_, "tok-2", " funny "),
       "ai_highlight_detection", "llm",
       R"({"workspaceId":)" + ws + R"(,"mediaFilePath":")" + media_ +
           R"(","authToken":"","customHighlightRules":"funny"})"},
      {"index", enqueue_workspace_index_task(state_, workspace_, std::nullopt, true), "workspace_index",
       "workspace-indexer", R"({"workspaceId":)" + ws + R"(,"relativePath":null,"lightweight":true})"},
      {"emotions", enqueue_speaker_emotion_recognition_task(state_, workspace_, media_, "clips/a.mp4"),
       "speaker_emotion_recognition", "wav2vec2-superb-er",
       R"({"workspaceId":)" + ws + R"(,"mediaFilePath":")" + media_ +
           R"(","relativePath":"clips/a.mp4","recognizeEmotions":true,"recognizeAudioEvents":true})"},
      {"shots deep", enqueue_shot_visual_understanding_task(state_, workspace_, "clips/a.mp4", std::nullopt),
       "shot_visual_understanding", "lfm2.5-vl-3b-deep",
       R"({"workspaceId":)" + ws + R"(,"relativePath":"clips/a.mp4","analysisMode":"deep"})"},
      {"shots light",
       enqueue_shot_visual_understanding_task(state_, workspace_, "clips/a.mp4",
                                              analysis::ShotVisualAnalysisMode::Light),
       "shot_visual_understanding", "lfm2.5-vl-3b-light",
       R"({"workspaceId":)" + ws + R"(,"relativePath":"clips/a.mp4","analysisMode":"light"})"},
      {"faces", enqueue_face_recognition_task(state_, workspace_, "clips/a.mp4"), "face_recognition", "scrfd-auraface",
       R"({"workspaceId":)" + ws + R"(,"relativePath":"clips/a.mp4"})"},
      {"selection export", enqueue_transcript_selection_export_task(state_, workspace_, media_request),
       "transcript_selection_export", "ffmpeg", R"({"workspaceId":)" + ws + R"(,"request":)" + request_json + "}"},
      {"composition", enqueue_clip_composition_task(state_, workspace_, media_request), "clip_composition", "ffmpeg",
       R"({"workspaceId":)" + ws + R"(,"request":)" + request_json + "}"},
      {"multiple export", enqueue_clip_multiple_export_task(state_, workspace_, shots_request), "clip_multiple_export",
       "ffmpeg", R"({"workspaceId":)" + ws + R"(,"request":)" + records::write_text(shots_request) + "}"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto r = row(c.id);
    EXPECT_EQ(r.task_type, c.task_type);
    EXPECT_EQ(r.engine_name, c.engine);
    // Compared as text, so the order of the keys counts as well, and an absent relative path must
    // be written as null and not left out.
    EXPECT_EQ(r.parameters_json, c.parameters);
    EXPECT_EQ(r.project_space_id, workspace_);
    // The file is identified by the path in the parameters; the row's media id stays unset even
    // though a media path was given.
    EXPECT_EQ(r.media_file_id, std::nullopt);
  }
  // The token never reaches a row; the store holds the latest one.
  auto token = task_auth_token(paths_, 0, "");
  ASSERT_TRUE(token) << token.error();
  // The duplicate command stored "tok-1" first and the highlight command then replaced it.
  EXPECT_EQ(*token, "tok-2");
}

TEST_F(EnqueueTest, BadArgumentsAndUnusableWorkspacesQueueNothing) {
  // This request is valid in itself, so a refusal can only come from the workspace id passed with
  // it.
  exporting::ExportMediaRequest media_request{media_, "/tmp/x.mp4", exporting::ExportMode::Delete, {}};
  media_request.format = "mp4";
  // One valid shot export, from which each broken copy below differs in a single field. That way
  // each message can be traced to one cause.
  exporting::ExportShotsRequest shots{media_, "/tmp/out", "clip", false, {{0, 0, 1000}}};
  exporting::ExportShotsRequest no_shots = shots;
  no_shots.shots.clear();
  exporting::ExportShotsRequest no_folder = shots;
  no_folder.output_directory = " ";
  exporting::ExportShotsRequest no_name = shots;
  no_name.file_name = "";
  const std::string invalid = "The task parameters are invalid. Choose a workspace and a media file.";
  // 424242 is a well-formed id that no workspace has, so it gets past the argument check and fails
  // at the lookup. Zero and negative ids are refused earlier, with the other message.
  const std::string missing = "Workspace 424242 does not exist or has been archived";
  // Taken before the list, because building the list is what calls the commands.
  const auto before = rows();
  // /etc/hostname lies outside the workspace, so that case tests the boundary. Where two things
  // could be refused, the message shows which is looked at first: the media path given with
  // workspace 424242 is a real file, and the answer is about the workspace.
  const std::vector<std::pair<Result<std::string>, std::string>> cases = {
      {enqueue_shot_visual_understanding_task(state_, 0, "clips/a.mp4", std::nullopt), invalid},
      {enqueue_shot_visual_understanding_task(state_, -3, "clips/a.mp4", std::nullopt), invalid},
      {enqueue_face_recognition_task(state_, workspace_, " \t "), invalid},
      {enqueue_transcript_selection_export_task(state_, 0, media_request), invalid},
      {enqueue_clip_composition_task(state_, 424242, media_request), missing},
      // Shots are refused as an export now refuses them, before anything is made.
      {enqueue_clip_multiple_export_task(state_, workspace_, no_shots), "Select at least one shot to export"},
      {enqueue_clip_multiple_export_task(state_, workspace_, no_folder), "An output directory is required"},
      {enqueue_clip_multiple_export_task(state_, workspace_, no_name), "Enter a valid export file name"},
      {enqueue_clip_multiple_export_task(state_, 0, shots), invalid},
      {enqueue_speaker_recognition_task(state_, 424242, media_), missing},
      {enqueue_local_transcription_task(state_, 424242, media_, false, true), missing},
      {enqueue_ai_highlight_detection_task(state_, paths_, 424242, media_, "t", ""), missing},
      {enqueue_local_transcription_task(state_, workspace_, "/etc/hostname", true, true),
       "Media file /etc/hostname is outside workspace " + std::filesystem::canonical(root() / "ws").string()},
  };
  for (const auto& [result, text] : cases) {
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), text);
  }
  // One comparison covers all the cases, since any row stored by any of them would raise the
  // count.
  EXPECT_EQ(rows(), before);
  // An archived workspace is refused like a missing one.
  auto conn = db::connect_database(db::app_database_path(), db::DatabaseKind::Application);
  ASSERT_TRUE(conn);
  // The flag is set directly in the database while the queue is open, so the command has to look
  // the workspace up afresh for each call.
  ASSERT_TRUE(conn->execute("UPDATE project_spaces SET is_archived = 1 WHERE id = ?", workspace_));
  auto archived = enqueue_face_recognition_task(state_, workspace_, "clips/a.mp4");
  ASSERT_FALSE(archived);
  EXPECT_EQ(archived.error(), "Workspace " + std::to_string(workspace_) + " does not exist or has been archived");
}

// A media export is queued with the choices an export now takes and refused in its words: an edit
// with nothing deleted keeps the whole file, an output left empty is named beside the source.
TEST_F(EnqueueTest, MediaExportsAreQueuedAsAnExportNowWouldRunThem) {
  // Builds a request around the fixture's file, so that a case states just what sets it apart. The
  // format is taken as written, including its letter case.
  const auto req = [&](exporting::ExportMode mode, std::vector<exporting::ExportSegmentInput> segments,
                       std::optional<std::string> output, std::string format = "mp4") {
    exporting::ExportMediaRequest r{media_, std::move(output), mode, std::move(segments)};
    r.format = std::move(format);
    return r;
  };
  using enum exporting::ExportMode;
  // The name starts with the source's stem, "a" for a.mp4. What follows "-export-" is left open,
  // and only the extension is checked after it.
  const std::string beside = std::filesystem::path(media_).parent_path().string() + "/a-export-";
  // The "out" folder does not exist yet, which lets the test see that the command creates it.
  const auto named = (root() / "out" / "cut.wav").string();
  struct Case {
    const char* name;
    exporting::ExportMediaRequest request;
    std::string output_or_error;  // the stored output (a prefix ending in "-export-"), or the refusal
  };
  // The two modes treat an empty list of parts differently: Delete with nothing deleted is a
  // complete export, while Highlight with nothing highlighted has nothing to write and is refused.
  // An output of spaces counts as no output at all.
  const std::vector<Case> cases = {
      {"nothing deleted, named output", req(Delete, {}, named, "wav"), named},
      {"nothing deleted, no output", req(Delete, {}, std::nullopt), beside},
      {"output of spaces", req(Delete, {{"1", "2"}}, "  "), beside},
      {"highlights kept", req(Highlight, {{"0", "1"}}, std::nullopt, "WAV"), beside},
      {"no highlight", req(Highlight, {}, std::nullopt),
       "Nothing is highlighted in this file: highlight a part of the transcript, or choose another part to export"},
      {"reversed part", req(Delete, {{"2", "1"}}, named), "Segment start 2 must be earlier than end 1"},
      {"bad time", req(Delete, {{"x", "1"}}, named), "Invalid segment time: x"},
      {"unknown format", req(Delete, {}, std::nullopt, "avi"), "Unsupported export format: avi"},
      // (/proc: even root cannot create a file there, and the system says so in other words to root.)
      {"folder that takes no file", req(Delete, {}, "/proc/out.mp4"),
       "Cannot export to /proc/out.mp4: cannot write into /proc: " +
           std::string(::geteuid() == 0 ? "the folder does not accept new files" : "Permission denied")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto before = rows();
    // Both commands take the same request and must settle or refuse it alike, so each case goes
    // through both.
    for (const bool composition : {false, true}) {
      auto id = composition ? enqueue_clip_composition_task(state_, workspace_, c.request)
                            : enqueue_transcript_selection_export_task(state_, workspace_, c.request);
      // Expected outputs are absolute paths and refusals are sentences, so the first character
      // tells the two kinds of case apart. The /proc refusal also begins with a word.
      if (!c.output_or_error.starts_with("/")) {
        ASSERT_FALSE(id);
        EXPECT_EQ(id.error(), c.output_or_error);
        EXPECT_EQ(rows(), before);
        continue;
      }
      auto stored = records::read_text<TranscriptSelectionExportTaskParameters>(row(id).parameters_json.value_or(""));
      ASSERT_TRUE(stored) << stored.error();
      // The expectation is the original request with just the output path taken over from the row.
      // Comparing the whole then shows that no other field was changed, for example that the
      // format "WAV" keeps its capitals in the row.
      exporting::ExportMediaRequest want = c.request;
      want.output_file_path = stored->request.output_file_path;
      EXPECT_EQ(stored->request, want) << "only the output is settled";
      const std::string output = stored->request.output_file_path.value_or("");
      if (c.output_or_error.ends_with("-export-")) {
        EXPECT_TRUE(output.starts_with(c.output_or_error)) << output;
        // The extension is in lower case even when the format is not: "WAV" gives a name that ends
        // in ".wav".
        EXPECT_TRUE(output.ends_with("." + text::ascii_lower(c.request.format))) << output;
      } else {
        EXPECT_EQ(output, c.output_or_error);
        EXPECT_TRUE(std::filesystem::is_directory(root() / "out")) << "its folder is made, as an export now makes it";
      }
    }
  }
  // A missing source is named as the export names it.
  auto gone = req(Delete, {}, named);
  // The parent folder exists and only the file is missing, so the message has to be about the
  // file.
  gone.media_file_path = (root() / "ws" / "gone.mp4").string();
  auto refused = enqueue_transcript_selection_export_task(state_, workspace_, gone);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "Failed to resolve media file " + gone.media_file_path + ": No such file or directory");
}

TEST_F(EnqueueTest, ReplacingRemovesOnlyTheNewestTranscriptBeforeTheTaskIsQueued) {
  // The workspace database is opened through the resolved path, and the same path is stored as the
  // workspace's location.
  const auto ws = std::filesystem::canonical(root() / "ws");
  {
    // The block closes this connection before the command opens the database for itself.
    auto conn = db::connect_database(db::workspace_database_path(ws), db::DatabaseKind::Workspace);
    ASSERT_TRUE(conn) << conn.error();
    // The workspace may already have its row in this database, so an existing one is left as it
    // is.
    ASSERT_TRUE(conn->execute("INSERT OR IGNORE INTO project_spaces (id, name, local_path) VALUES (?, 'w', ?)",
                              workspace_, ws.string()));
    ASSERT_TRUE(conn->execute(
        "INSERT INTO media_files (id, project_space_id, file_path, file_name, media_type, created_at, updated_at) "
        "VALUES (1, ?, ?, 'a.mp4', 'video', 1, 1)",
        workspace_, media_));
    // Both transcripts belong to the same file and were created at the same time. Transcript 2 was
    // updated at 5 and transcript 1 at 1, so 2 is the newest.
    ASSERT_TRUE(conn->execute(
        "INSERT INTO transcripts (id, project_space_id, media_file_id, task_type, created_at, updated_at) VALUES "
        "(1, ?1, 1, 'transcription', 1, 1), (2, ?1, 1, 'transcription', 1, 5)",
        workspace_));
    // Each transcript gets a segment, and the newest also gets a deleted range, so the test can
    // see whether dependent rows go together with their transcript.
    ASSERT_TRUE(conn->exec(
        "INSERT INTO transcript_segments (id, transcript_id, segment_index, start_ms, end_ms, text, created_at, updated_at) "
        "VALUES (10, 1, 0, 0, 1000, 'old', 1, 1), (20, 2, 0, 0, 1000, 'new', 1, 1);"
        "INSERT INTO transcript_deleted_text_ranges (transcript_id, segment_id, start_offset, end_offset, text, created_at, updated_at) "
        "VALUES (2, 20, 0, 1, 'n', 1, 1);"));
  }
  // Counted after the seeding and before the first command; the later comparisons with before + 3
  // start from here.
  const auto before = rows();
  auto id = enqueue_local_transcription_task(state_, workspace_, media_, true, true);
  ASSERT_TRUE(id) << id.error();
  // A new connection, which is kept open for the rest of the test to look at the database between
  // the commands.
  auto conn = db::connect_database(db::workspace_database_path(ws), db::DatabaseKind::Workspace);
  ASSERT_TRUE(conn);
  EXPECT_EQ(conn->query_one<std::int64_t>("SELECT COUNT(*) FROM transcripts WHERE id = 2"), 0);
  EXPECT_EQ(conn->query_one<std::int64_t>("SELECT COUNT(*) FROM transcript_segments WHERE transcript_id = 2"), 0);
  EXPECT_EQ(conn->query_one<std::int64_t>("SELECT COUNT(*) FROM transcript_deleted_text_ranges"), 0);
  // The older transcript and the media row must remain: replacing takes away one transcript, not
  // the file's whole history.
  EXPECT_EQ(conn->query_one<std::int64_t>("SELECT COUNT(*) FROM transcripts WHERE id = 1"), 1);
  EXPECT_EQ(conn->query_one<std::int64_t>("SELECT COUNT(*) FROM media_files"), 1);
  EXPECT_EQ(row(id).task_type, "local_transcription");

  // Replacing again removes the older transcript, then finds none: the job is still queued.
  EXPECT_TRUE(enqueue_local_transcription_task(state_, workspace_, media_, true, true));
  // With transcript 2 gone, transcript 1 had become the newest, so the second call removed that
  // one.
  EXPECT_EQ(conn->query_one<std::int64_t>("SELECT COUNT(*) FROM transcripts"), 0);
  EXPECT_TRUE(enqueue_local_transcription_task(state_, workspace_, media_, true, true));
  // One row for each of the three calls, including the last, which had nothing left to remove.
  EXPECT_EQ(rows(), before + 3);

  // A removal that fails queues nothing and keeps the transcript: no job ever waits behind the failure.
  ASSERT_TRUE(conn->exec(
      "INSERT INTO transcripts (id, project_space_id, media_file_id, task_type, created_at, updated_at) VALUES "
      "(3, " +
      std::to_string(workspace_) +
      ", 1, 'transcription', 1, 9);"
      "INSERT INTO transcript_segments (id, transcript_id, segment_index, start_ms, end_ms, text, created_at, updated_at) "
      "VALUES (30, 3, 0, 0, 1000, 'kept', 1, 1);"));
  // A directory cannot be opened as a database file, so the removal fails at the vectors. Whatever
  // stands at that path is removed first, because the directory could not be created over an
  // existing file.
  const auto vectors = db::vector_database_path(ws);
  std::filesystem::remove(vectors);
  std::filesystem::create_directory(vectors);  // a folder where the vector database should be
  auto refused = enqueue_local_transcription_task(state_, workspace_, media_, true, true);
  ASSERT_FALSE(refused);
  EXPECT_EQ(rows(), before + 3);
  // The transcript is still there after the failure at the vector database, so a replacement must
  // not leave the workspace with half of its data removed.
  EXPECT_EQ(conn->query_one<std::int64_t>("SELECT COUNT(*) FROM transcripts WHERE id = 3"), 1);
}

TEST_F(EnqueueTest, TokensLeftInOldRowsMoveToTheStoreAndListingsNeverShowThem) {
  auto conn = db::connect_database(db::app_database_path(), db::DatabaseKind::Application);
  ASSERT_TRUE(conn);
  // The row is written straight to the store, past the commands that would have kept the token out
  // of it. This is the only way to get the kind of row the migration is for.
  auto old = tasks::insert_task_execution(
      *conn, {workspace_, std::nullopt, "remote_transcription", "qwen", R"({"workspaceId":1,"authToken":"secret-1"})"},
      9);
  ASSERT_TRUE(old);
  // The listing is read before the migration, while the row still holds the token. Hiding it is
  // therefore the listing's own work and does not depend on the migration having run.
  auto listed = tasks::list_task_executions(state_);
  ASSERT_TRUE(listed);
  for (const auto& item : *listed) {
    ASSERT_TRUE(item.parameters_json);
    EXPECT_EQ(item.parameters_json->find("secret-1"), std::string::npos) << *item.parameters_json;
  }
  ASSERT_TRUE(migrate_task_auth_tokens(paths_, *state_.queue));
  auto stored = tasks::load_task_execution(*conn, *old);
  ASSERT_TRUE(stored && *stored);
  // Just the token's value is taken out; the key and the remaining parameters stay as they were.
  EXPECT_EQ((*stored)->parameters_json, R"({"workspaceId":1,"authToken":""})");
  // The moved token is asked for with the id of the row it came from.
  auto token = task_auth_token(paths_, *old, "");
  ASSERT_TRUE(token) << token.error();
  EXPECT_EQ(*token, "secret-1");
  ASSERT_TRUE(migrate_task_auth_tokens(paths_, *state_.queue)) << "a second run finds nothing to move";
}

// The listing says of every row whether the queue would pause it running, from the type's
// registration: the executors that look only at the abort flag are listed as not pausable, and a
// type without a handler is not refused by its type.
TEST_F(EnqueueTest, EveryListedExecutionSaysWhetherItsTypePausesWhileRunning) {
  // Whether a type can be paused comes from its registration, so the handlers have to be
  // registered before the listing is read.
  register_task_handlers(*state_.queue, std::make_shared<tamrix::testing::RecordingSink>());
  // The last entry has no handler and is expected to be listed as pausable, which makes it the one
  // type here whose answer does not come from a registration.
  const std::map<std::string, bool> pausable{
      {"local_transcription", true},
      {"remote_transcription", true},
      {"speaker_recognition", true},
      {"face_recognition", true},
      {"ai_correction", false},
      {"ai_duplicate_detection", false},
      {"ai_highlight_detection", false},
      {"workspace_index", false},
      {"speaker_emotion_recognition", false},
      {"shot_visual_understanding", false},
      {"transcript_selection_export", false},
      {"clip_composition", false},
      {"clip_multiple_export", false},
      {"no_such_type", true},
  };
  auto conn = db::connect_database(db::app_database_path(), db::DatabaseKind::Application);
  ASSERT_TRUE(conn) << conn.error();
  // Stored rows only: nothing is queued, so nothing runs.
  std::map<std::string, std::string> types_by_id;
  for (const auto& [type, _] : pausable) {
    auto id = tasks::insert_task_execution(*conn, {workspace_, std::nullopt, type, std::nullopt, "{}"}, 9);
    ASSERT_TRUE(id) << id.error();
    // The listing gives ids as text, so the numeric id is converted here to serve as the key for
    // the lookup.
    types_by_id[std::to_string(*id)] = type;
  }
  auto listed = tasks::list_task_executions(state_);
  ASSERT_TRUE(listed) << listed.error();
  std::map<std::string, bool> seen;
  // Rows left by other tests in the shared database are skipped, as they could carry the same
  // types or others.
  for (const auto& item : *listed)
    if (types_by_id.contains(item.id)) seen[item.task_type] = item.pausable;
  // Comparing the whole maps also catches a type that is missing from the listing, not just one
  // with the wrong flag.
  EXPECT_EQ(seen, pausable);
  // The rows go again because the database outlives this test, and their empty parameters would be
  // of no use to any handler.
  for (const auto& [id, _] : types_by_id) EXPECT_TRUE(tasks::delete_task_execution(state_, id));
}

TEST_F(EnqueueTest, RemoteTranscriptionChecksSuppliersDurationAndRangeBeforeStoring) {
  const auto tone = root() / "ws" / "clips" / "tone.wav";
  // A real two-second recording is needed, as the command measures the duration before it accepts
  // a range. The test needs ffmpeg on the path.
  ASSERT_EQ(std::system(
                ("ffmpeg -nostdin -loglevel error -y -f lavfi -i sine=frequency=440:duration=2 '" + tone.string() + "'")
                    .c_str()),
            0);
  const std::string media = std::filesystem::canonical(tone).string();
  // The range runs from 0.5 to 2.0 seconds. Its end is exactly the length of the tone, and the
  // last case shows that this is still accepted.
  RemoteTranscriptionOptions options{"zh", 20, false, false, 0.5, 2.0};
  const auto before = rows();
  const std::string required = "Enable norva and select qwen-audio-3.1-asr in model settings";
  const std::string range = "The transcription range must be within the media duration";
  RemoteTranscriptionOptions past_end = options;
  // Half a second past the end of the tone, with everything else left valid.
  past_end.end_time = 2.5;
  EXPECT_EQ(enqueue_remote_transcription_task(state_, paths_, workspace_, media, past_end, "t").error(), range);
  EXPECT_EQ(enqueue_remote_transcription_task(state_, paths_, workspace_, "/etc/hostname", options, "t").error(),
            "Media file must belong to the active workspace");
  // The fixture's file lies in the workspace, so it passes the check that /etc/hostname fails, and
  // is then refused because its text cannot be read as media.
  EXPECT_EQ(enqueue_remote_transcription_task(state_, paths_, workspace_, media_, options, "t").error(),
            "Media file is unsupported, corrupt, or incomplete: " + media_);
  // The right supplier with another model selected is refused with the same message as a supplier
  // that is switched off.
  ASSERT_TRUE(settings::set_config_value(paths_, "action_model_settings",
                                         {{"remote_transcription", {{"supplier_id", "norva"}, {"model", "other"}}}}));
  EXPECT_EQ(enqueue_remote_transcription_task(state_, paths_, workspace_, media, options, "t").error(), required);
  // The model choice is cleared first, so the next refusal can only come from the disabled
  // supplier.
  ASSERT_TRUE(settings::set_config_value(paths_, "action_model_settings", nlohmann::json::object()));
  ASSERT_TRUE(settings::set_config_value(
      paths_, "model_supplier",
      nlohmann::json::array({{{"supplier_id", "norva"}, {"enabled", false}, {"api_url", ""}, {"api_key", ""}}})));
  EXPECT_EQ(enqueue_remote_transcription_task(state_, paths_, workspace_, media, options, "t").error(), required);
  // Covers all the refusals above at once, both those about the file and those about the settings.
  EXPECT_EQ(rows(), before) << "nothing refused is stored";

  // With no supplier entry and no model choice stored, the command is accepted. Missing settings
  // therefore fall back to usable defaults, and only an explicit other model or a disabled
  // supplier blocks the task.
  ASSERT_TRUE(settings::set_config_value(paths_, "model_supplier", nlohmann::json::array()));
  auto stored = row(enqueue_remote_transcription_task(state_, paths_, workspace_, media, options, "secret-token"));
  EXPECT_EQ(stored.task_type, "remote_transcription");
  // The engine name of this task is the speech model itself, the same one that the refusal asks
  // the user to select.
  EXPECT_EQ(stored.engine_name, "qwen-audio-3.1-asr");
  ASSERT_TRUE(stored.parameters_json);
  // The token is searched for in the whole parameter text, so it would be found under any key.
  EXPECT_EQ(stored.parameters_json->find("secret-token"), std::string::npos);
}

}  // namespace
}  // namespace tamrix::jobs
