// Sound events: the compiled-in catalogue and its categories, the store on real workspace
// databases, the listing command, and the recognition pass against the scripted fake sidecar.
#include "analysis/sound_event_labels.hpp"
#include "analysis/sound_event_recognition.hpp"
#include "analysis/sound_event_records.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <limits>
#include <map>

#include "records/record.hpp"
#include "testing/workspace_fixtures.hpp"
#include "workspace/media_files.hpp"

namespace tamrix::workspace::testing {
namespace {

using analysis::SoundEventOptions;
using workspace::SoundEvent;

// Exercises sound events from the label table up to a full recognition run. Catalogue and record
// tests need no database, while the store fixture opens one and the pass fixture extends it with a
// model file, an environment variable and generated audio. Events enter through
// replace_video_sound_events, which filters them against the sound_event_labels rows, and are read
// back through load_video_sound_events or straight from the soundevents table. In the recognition
// tests a scripted process answers in place of the model, and the audio file's name or a JSON file
// beside it decides the answer.
const std::filesystem::path FAKE = std::filesystem::path(TAMRIX_SOURCE_DIR) / "tests/sidecar/fake_sidecar.py";
// Serves as an event's end time below. Each ordered comparison with NaN is false, so a check that
// merely looks for end <= start would let it through.
constexpr double NaN = std::numeric_limits<double>::quiet_NaN();

TEST(SoundEventCatalogue, HoldsTheClassesInModelOrderWithTheirCategories) {
  auto catalog = records::read_text<analysis::SoundEventLabelCatalog>(analysis::sound_event_label_catalogue_text());
  ASSERT_TRUE(catalog) << catalog.error();
  ASSERT_EQ(catalog->labels.size(), analysis::SOUND_EVENT_LABEL_COUNT);
  std::map<std::string, int> counts;
  for (std::size_t i = 0; i < catalog->labels.size(); ++i) {
    const auto& seed = catalog->labels[i];
    // Position and model index must agree, because the sample rows further down pick a label by
    // using its index as a subscript.
    EXPECT_EQ(seed.index, static_cast<std::int64_t>(i));
    EXPECT_FALSE(seed.zh.empty()) << seed.en;
    ++counts[std::string(analysis::sound_event_category(seed.en))];
  }
  // The counts add up to 527, the number of rows that seeding writes. Comparing whole maps also
  // catches a category name that is not in this list.
  const std::map<std::string, int> expected{{"other", 294}, {"music", 81},  {"vehicle", 35},   {"human", 27},
                                            {"animal", 17}, {"nature", 17}, {"household", 14}, {"machine", 13},
                                            {"alarm", 12},  {"speech", 9},  {"crowd", 4},      {"impact", 4}};
  EXPECT_EQ(counts, expected);
  const std::vector<std::tuple<std::int64_t, std::string, std::string, std::string>> telling{
      {0, "/m/09x0r", "Speech", "语音"},
      {1, "/m/05zppz", "Male speech, man speaking", "男性语音"},
      {16, "/m/01j3sz", "Laughter", "笑声"},
      {74, "/m/0bt9lr", "Dog", "狗"},
      {137, "/m/04rlf", "Music", "音乐"},
      {500, "/m/028v0c", "Silence", "静音"},
      {526, "/m/07hvw1", "Field recording", "现场录音"}};
  for (const auto& [index, id, en, zh] : telling) {
    const auto& seed = catalog->labels[static_cast<std::size_t>(index)];
    // Tuples of references compare id, English name and Chinese name in one go, so a row shifted
    // by one place fails even if its index is right.
    EXPECT_EQ(std::tie(seed.event_id, seed.en, seed.zh), std::tie(id, en, zh));
  }
}

// A name can hold keywords of several categories, and then the order in which categories are tried
// decides. Laughter and Belly laugh both give human, although "laugh" inside "laughter" is not a
// whole word, so the two forms have to match separately.
TEST(SoundEventCatalogue, CategoryKeywordsMatchOnlyWholeWords) {
  const std::vector<std::pair<std::string, std::string>> cases{
      {"Bicycle bell", "vehicle"},                         // vehicle comes before alarm
      {"Wind instrument, woodwind instrument", "nature"},  // no music keyword stands alone
      {"Children shouting", "other"},                      // "shout" is followed by a letter
      {"Hubbub, speech noise, speech babble", "speech"},
      {"Laughter", "human"},
      {"Belly laugh", "human"},
      {"Telephone", "other"},
      {"Tapping (guitar technique)", "music"},  // brackets bound a word
      {"Rattle (instrument)", "other"},         // "rat" inside "rattle" is not a rat
      {"Chain SAW", "machine"},                 // case is ignored
      {"Bird2", "animal"},                      // a digit bounds a word
  };
  for (const auto& [name, category] : cases) EXPECT_EQ(analysis::sound_event_category(name), category) << name;
}

TEST(SoundEventRecords, ReplyLinesReadByTheirRules) {
  auto only_id = records::read_text<analysis::SidecarResponse>(R"({"id":"a"})");
  ASSERT_TRUE(only_id) << only_id.error();
  // A reply with neither result nor error still reads as a record. It is refused later, in
  // recognition, as the neither.wav case shows.
  EXPECT_FALSE(only_id->result || only_id->error);
  auto number_id = records::read_text<analysis::SidecarResponse>(R"({"id":7,"error":"x"})");
  ASSERT_TRUE(number_id) << number_id.error();
  EXPECT_TRUE(number_id->id.is_number());
  auto empty = records::read_text<analysis::SidecarResponse>(R"({"id":"a","result":{"audioPath":"p","events":[]}})");
  ASSERT_TRUE(empty && empty->result) << empty.error();
  EXPECT_TRUE(empty->result->events.empty());
  // An event may also come as an array, but it then needs all six values, and this one has five.
  // An index written as 3.0 is refused even though its value is whole.
  const std::vector<std::pair<std::string, std::string>> refused{
      {R"({"result":null})", "missing field `id`"},
      {R"({"id":"a","result":{"audioPath":"p"}})", "missing field `events`"},
      {R"({"id":"a","result":{"audioPath":"p","events":[[0,1,"/m/04rlf",137,"Music"]]}})",
       "invalid length 5, expected struct SoundEvent with 6 elements"},
      {R"({"id":"a","result":{"audioPath":"p","events":[{"startTime":0,"endTime":1,"eventId":"x","eventIndex":3.0,"label":"l","confidence":1}]}})",
       "floating point"},
  };
  for (const auto& [line, text] : refused) {
    auto read = records::read_text<analysis::SidecarResponse>(line);
    ASSERT_FALSE(read) << line;
    EXPECT_NE(read.error().find(text), std::string::npos) << read.error();
  }
  // Comparing the full text pins the key order as well as the default options: 10 second windows,
  // 5 classes and a threshold written as exactly 0.55.
  EXPECT_EQ(analysis::write_sound_event_request("i", "/a.wav", SoundEventOptions{}),
            R"({"id":"i","audioPath":"/a.wav","windowSeconds":10,"topK":5,"confidenceThreshold":0.55})");
}

// A workspace database with media file 1.
class SoundEventStore : public TempFolder {
 protected:
  // The base class goes first because the database path is built from root(). The project space is
  // inserted before the media file that refers to it.
  void SetUp() override {
    TempFolder::SetUp();
    conn_.emplace(fixture_database(root() / ".tamrix" / "db.sqlite"));
    exec_or_fail(conn(),
                 "INSERT INTO project_spaces (id, name, local_path) VALUES (1, 'w', '/w');"
                 "INSERT INTO media_files (id, project_space_id, file_path, file_name, media_type) "
                 "VALUES (1, 1, '/w/a.mp4', 'a.mp4', 'video')");
  }
  db::Connection& conn() { return *conn_; }
  std::string rows_text() {
    return text_of(conn(),
                   "SELECT COALESCE(group_concat(event_index || ':' || event_id || ':' || label || '@' || "
                   "start_time, ' '), '') FROM (SELECT * FROM soundevents ORDER BY id)");
  }

 private:
  // Empty until SetUp has run. conn() dereferences it unchecked, so nothing may call it earlier.
  std::optional<db::Connection> conn_;
};

// Takes index and confidence first, unlike the struct, whose order is start, end, id, index,
// label, confidence. The default id and label belong to no catalogue class, so a stored "Laughter"
// can only have come from the label row.
SoundEvent event(std::int64_t index, double confidence, double start = 1, double end = 2, std::string id = "/m/x",
                 std::string label = "x") {
  return {start, end, std::move(id), index, std::move(label), confidence};
}

TEST_F(SoundEventStore, SeedingRefreshesNamesAndKeepsTheUsersSettings) {
  ASSERT_TRUE(analysis::seed_sound_event_labels(conn()));
  EXPECT_EQ(count(conn(), "SELECT COUNT(*) FROM sound_event_labels"), 527);
  // Changes both kinds of column on the Music row: threshold, enabled and searchable, which a user
  // may set, and the names and category, which the catalogue owns.
  exec_or_fail(conn(),
               "UPDATE sound_event_labels SET threshold = 0.8, enabled = 0, searchable = 0, "
               "english_name = 'Noise!', chinese_name = '?', category = 'other' WHERE model_index = 137");
  ASSERT_TRUE(analysis::seed_sound_event_labels(conn()));
  // The second seeding has to update existing rows selectively. Replacing whole rows would lose
  // 0.8 0 0, and skipping existing rows would leave "Noise!" in place.
  EXPECT_EQ(text_of(conn(),
                    "SELECT threshold || ' ' || enabled || ' ' || searchable || ' ' || english_name || ' ' || "
                    "chinese_name || ' ' || category FROM sound_event_labels WHERE model_index = 137"),
            "0.8 0 0 Music 音乐 music");
}

// Once a file's classes are seeded, reading its events writes nothing: beside an edit that holds the
// write lock, a reading that never waits still gets the events, and the edit is stored.
TEST_F(SoundEventStore, ReadingEventsBesideAnEditUnderWayTakesNoWriteLock) {
  // Nothing seeds the labels explicitly here, so this call must do it itself; otherwise index 16
  // would match no class and no event would be stored.
  ASSERT_TRUE(analysis::replace_video_sound_events(conn(), 1, {event(16, 0.9)}));
  const auto file = root() / ".tamrix" / "db.sqlite";
  auto edit = db::Connection::open(file);
  ASSERT_TRUE(edit) << edit.error();
  // IMMEDIATE takes the write lock at once, before the UPDATE, so any write the reader attempted
  // from here on would collide with it.
  exec_or_fail(*edit, "BEGIN IMMEDIATE");
  exec_or_fail(*edit, "UPDATE media_files SET file_name = 'b.mp4' WHERE id = 1");
  db::OpenOptions no_wait;
  // With no busy timeout a lock conflict comes back as an error straight away instead of being
  // hidden by a wait.
  no_wait.busy_timeout = std::chrono::milliseconds(0);
  auto reader = db::Connection::open(file, no_wait);
  ASSERT_TRUE(reader) << reader.error();
  auto rows = analysis::load_video_sound_events(*reader, 1);
  ASSERT_TRUE(rows) << rows.error();
  ASSERT_EQ(rows->size(), 1u);
  EXPECT_EQ(rows->front().event.label, "Laughter");
  exec_or_fail(*edit, "COMMIT");
  // Read through a third connection, which sees the new name only because the edit was really
  // committed.
  EXPECT_EQ(text_of(conn(), "SELECT file_name FROM media_files WHERE id = 1"), "b.mp4");
}

TEST_F(SoundEventStore, KeepsWhatTheCatalogueLetsThroughUnderItsNames) {
  // Written directly, past the catalogue filter, to stand for events from an earlier run. It must
  // be gone after the replacement.
  exec_or_fail(conn(),
               "INSERT INTO soundevents (video_id, start_time, end_time, event_id, event_index, label, "
               "confidence) VALUES (1, 9, 10, '/m/old', 3, 'old', 0.9)");
  ASSERT_TRUE(analysis::seed_sound_event_labels(conn()));
  // Needs the seeding above, since an UPDATE on an empty table would change nothing. The setting
  // survives any seeding done by the replace call.
  exec_or_fail(conn(), "UPDATE sound_event_labels SET enabled = 0 WHERE model_index = 67");
  const std::vector<SoundEvent> events{
      event(137, 0.55, 1, 2, "/m/0bt9lr", "Dog"),  // the row's id and name win; equal to the threshold is kept
      event(16, 0.549),                            // below the threshold
      event(67, 0.99),                             // a disabled class
      event(600, 0.99),                            // no such class
      event(0, 0.99),
      event(500, 0.99),                    // speech and silence, whatever id they carry
      event(137, 0.7, 3, 4, "/m/028v0c"),  // the row's id is checked, not the event's
      event(16, 0.6, 5, 6),
  };
  auto stored = analysis::replace_video_sound_events(conn(), 1, events);
  ASSERT_TRUE(stored) << stored.error();
  // Of the eight events the first, the seventh and the last get through. The seventh carries
  // another class's id, but its index 137 selects the Music row, whose threshold 0.7 passes.
  EXPECT_EQ(*stored, 3u);
  EXPECT_EQ(rows_text(), "137:/m/04rlf:Music@1.0 137:/m/04rlf:Music@3.0 16:/m/01j3sz:Laughter@5.0");

  // An empty list is a valid result, not a request to do nothing: it clears the events stored for
  // the video.
  auto none = analysis::replace_video_sound_events(conn(), 1, {});
  ASSERT_TRUE(none);
  EXPECT_EQ(*none, 0u);
  EXPECT_EQ(rows_text(), "");
}

TEST_F(SoundEventStore, RefusesBadInputAndKeepsThePreviousEvents) {
  ASSERT_TRUE(analysis::replace_video_sound_events(conn(), 1, {event(16, 0.9)}));
  const std::string before = rows_text();
  // The first pair holds two events that are valid one by one and clash only at the table's unique
  // constraint, so keeping the earlier rows takes a rollback of the whole replacement. The others
  // break one rule each: a negative start, an end equal to the start, an end that is not a number,
  // and a confidence above 1.
  const std::vector<std::pair<std::vector<SoundEvent>, std::string>> cases{
      {{event(16, 0.9, 1, 2), event(16, 0.8, 1, 2)}, "Failed to persist sound events: UNIQUE constraint failed"},
      {{event(16, 0.9, -1, 2)}, "Sound-event data is invalid"},
      {{event(16, 0.9, 2, 2)}, "Sound-event data is invalid"},
      {{event(16, 0.9, 1, NaN)}, "Sound-event data is invalid"},
      {{event(16, 1.5)}, "Sound-event data is invalid"},
  };
  for (const auto& [events, text] : cases) {
    auto result = analysis::replace_video_sound_events(conn(), 1, events);
    ASSERT_FALSE(result) << text;
    // Only the beginning is compared, because SQLite appends the names of the columns to its
    // constraint message.
    EXPECT_TRUE(result.error().starts_with(text)) << result.error();
    EXPECT_EQ(rows_text(), before);
  }
  for (const std::int64_t video_id : {0, -3}) {
    auto result = analysis::replace_video_sound_events(conn(), video_id, {});
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), "Sound-event video ID must be greater than zero");
    // Reading applies the same check with the same message, so an invalid id is an error there too
    // and not an empty list.
    EXPECT_EQ(analysis::load_video_sound_events(conn(), video_id).error(), result.error());
  }
}

TEST_F(SoundEventStore, ReadsInDisplayOrderWithoutSpeechOrSilence) {
  ASSERT_TRUE(analysis::seed_sound_event_labels(conn()));
  // Direct inserts bypass the filter on storing, so the reading itself is tested. The four rows
  // labelled s are speech or silence by id with an ordinary index, or by index with an ordinary
  // id; either one must exclude them.
  exec_or_fail(conn(),
               "INSERT INTO soundevents (video_id, start_time, end_time, event_id, event_index, label, confidence) "
               "VALUES (1, 2, 3, '/m/a', 40, 'a', 0.6), (1, 1, 3, '/m/b', 41, 'b', 0.6), "
               "(1, 1, 4, '/m/c', 39, 'c', 0.6), (1, 1, 5, '/m/d', 42, 'd', 0.9), "
               "(1, 0, 1, '/m/09x0r', 41, 's', 0.9), (1, 0, 2, '/m/028v0c', 41, 's', 0.9), "
               "(1, 0, 3, '/m/e', 0, 's', 0.9), (1, 0, 4, '/m/e', 500, 's', 0.9)");
  auto rows = analysis::load_video_sound_events(conn(), 1);
  ASSERT_TRUE(rows) << rows.error();
  std::string order;
  for (const auto& r : *rows) order += r.event.label;
  // d has the highest confidence and a starts last. c and b share start and confidence, and c,
  // with index 39 against 41, comes first although b ends sooner.
  EXPECT_EQ(order, "dcba");
}

// The command through the registry: an unindexed path gives an empty list, an indexed one its events.
TEST_F(TempFolder, ListingAWorkspaceFilesSoundEvents) {
  const std::filesystem::path folder = make_folder("ws");
  const WorkspaceRecord ws = registered_workspace(folder);
  auto conn = open_or_die(db::workspace_database_path(folder));
  workspace::MediaFileUpsert file;
  file.project_space_id = ws.id;
  file.file_path = (folder / "a.mp4").string();
  file.file_name = "a.mp4";
  file.media_type = "video";
  file.import_source = "workspace_scan";
  auto id = workspace::upsert_media_file(conn, file);
  ASSERT_TRUE(id) << id.error();
  ASSERT_TRUE(workspace::replace_media_metadata(conn, *id, {{"relative_path", "a.mp4"}}, 1));

  auto unindexed = analysis::list_workspace_sound_events(ws.id, "b.mp4");
  ASSERT_TRUE(unindexed) << unindexed.error();
  EXPECT_TRUE(unindexed->empty());
  // An indexed file without events gives the same successful empty answer as a path that is not
  // indexed.
  auto empty = analysis::list_workspace_sound_events(ws.id, "a.mp4");
  ASSERT_TRUE(empty) << empty.error();
  EXPECT_TRUE(empty->empty());
  ASSERT_TRUE(analysis::replace_video_sound_events(conn, *id, {event(67, 0.8, 0.5, 1.5)}));
  auto listed = analysis::list_workspace_sound_events(ws.id, "a.mp4");
  ASSERT_TRUE(listed) << listed.error();
  ASSERT_EQ(listed->size(), 1u);
  const auto& e = listed->front();
  // The event went in with the id /m/x and comes out with the one from the label row for index 67.
  EXPECT_EQ(std::tie(e.start_time, e.end_time, e.event_id, e.event_index, e.confidence),
            std::make_tuple(0.5, 1.5, std::string("/m/028ght"), 67, 0.8));
  EXPECT_EQ(listed->front().label, "Applause");
  // An unknown workspace is an error, unlike an unknown file within a known one.
  EXPECT_FALSE(analysis::list_workspace_sound_events(ws.id + 1000, "a.mp4"));
}

TEST(SoundEventOptionsCheck, BoundsOfEachOption) {
  // The threshold range includes both 0 and 1. NaN has to be refused as well, and a window length
  // or class count of zero is invalid.
  const std::vector<std::pair<SoundEventOptions, bool>> cases{
      {{10, 5, 0.55F}, true},  {{10, 5, 0.0F}, true},  {{10, 5, 1.0F}, true},
      {{10, 5, -0.1F}, false}, {{10, 5, 1.1F}, false}, {{10, 5, std::numeric_limits<float>::quiet_NaN()}, false},
      {{0, 5, 0.5F}, false},   {{10, 0, 0.5F}, false},
  };
  for (const auto& [options, valid] : cases) {
    auto checked = analysis::check_sound_event_options(options);
    EXPECT_EQ(checked.has_value(), valid)
        << options.window_seconds << " " << options.top_k << " " << options.confidence_threshold;
    if (!checked) {
      EXPECT_EQ(checked.error(), "Sound-event recognition options are invalid");
    }
  }
}

// Audio, the fake sidecar and the model file in a private folder.
class SoundEventPass : public SoundEventStore {
 protected:
  // The base fixture must run first, since the model file lies under root(). The file holds only a
  // word, as the fake process stands in for real inference.
  void SetUp() override {
    SoundEventStore::SetUp();
    model_ = root() / "ced-base.onnx";
    std::ofstream(model_) << "model";
    ::setenv("TAMRIX_SOUNDEVENTS_MODEL", model_.c_str(), 1);
  }
  // The environment belongs to the whole test process, so a leftover value would point later tests
  // at this fixture's model file.
  void TearDown() override { ::unsetenv("TAMRIX_SOUNDEVENTS_MODEL"); }
  // Makes a 16 kHz sine tone by running ffmpeg, which must be on the path. The -y flag lets a test
  // reuse a name, as the window cases do with t.wav. A failure is reported with EXPECT because
  // ASSERT cannot be used in a function that returns a value.
  std::filesystem::path tone(const std::string& name, double seconds, int channels = 1) {
    const std::filesystem::path path = root() / name;
    const std::string cmd =
        "ffmpeg -nostdin -loglevel error -y -f lavfi -i sine=frequency=440:duration=" + std::to_string(seconds) +
        " -ac " + std::to_string(channels) + " -ar 16000 '" + path.string() + "'";
    EXPECT_EQ(std::system(cmd.c_str()), 0) << cmd;
    return path;
  }
  std::filesystem::path model_;
};

TEST_F(SoundEventPass, MeasuresFromTheHeaderAlone) {
  struct Case {
    double seconds;
    int channels;
    std::uint64_t windows;
  };
  // The last window may be partial: 25 seconds in windows of 10 make 3, and half a second still
  // makes 1. Exactly 10 seconds must give 1, with no empty window after it.
  for (const Case c : {Case{25, 1, 3}, Case{0.5, 2, 1}, Case{10, 1, 1}}) {
    auto m = analysis::measure_sound_event_audio(tone("t.wav", c.seconds, c.channels), 10.0);
    ASSERT_TRUE(m) << m.error();
    EXPECT_NEAR(m->duration_seconds, c.seconds, 0.01);
    EXPECT_EQ(m->window_count, c.windows) << c.seconds;
  }
  // A header with one sample of a two-channel file: no complete frame.
  const std::filesystem::path stereo = tone("short.wav", 1, 2);
  std::string bytes = *fs::read_file(stereo);
  const std::size_t data = bytes.find("data");
  // Keeps the chunk name and size, 8 bytes, plus 2 bytes of audio. That is one 16-bit sample,
  // while a stereo frame takes 4 bytes.
  bytes.resize(data + 8 + 2);
  const std::uint32_t size = 2;
  // The size field follows the name directly and is set to 2 to agree with the shortened file, so
  // the error comes from the missing frame and not from a mismatch.
  bytes.replace(data + 4, 4, reinterpret_cast<const char*>(&size), 4);
  std::ofstream(stereo, std::ios::binary | std::ios::trunc) << bytes;
  auto empty = analysis::measure_sound_event_audio(stereo, 10.0);
  ASSERT_FALSE(empty);
  EXPECT_EQ(empty.error(), "Audio is empty and sound-event recognition cannot run: " + stereo.string());
  std::ofstream(root() / "not.wav") << "text";
  auto bad = analysis::measure_sound_event_audio(root() / "not.wav", 10.0);
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error(), "Failed to load audio for sound-event recognition from " + (root() / "not.wav").string() +
                             ": not a RIFF WAVE file");
}

TEST_F(SoundEventPass, StoresWhatTheSidecarFoundAndReportsEachStep) {
  const std::filesystem::path audio = tone("crash-clip.wav", 25);
  // The fake answers with these events for this audio file. Their confidences of 0.9, 0.99 and 0.3
  // send each one a different way.
  std::ofstream(audio.string() + ".events.json")
      << R"([{"startTime":0.5,"endTime":1.5,"eventId":"/m/028ght","eventIndex":67,"label":"Applause","confidence":0.9},
            {"startTime":0,"endTime":10,"eventId":"/m/09x0r","eventIndex":0,"label":"Speech","confidence":0.99},
            {"startTime":2,"endTime":3,"eventId":"/m/01j3sz","eventIndex":16,"label":"Laughter","confidence":0.3}])";
  analysis::SoundEventSidecarClient client(FAKE, std::chrono::seconds(20));
  std::vector<std::pair<std::uint32_t, std::string>> steps;
  // The fake crashes on the first request for this file: one restart, then the answer.
  auto stored = analysis::analyze_video_sound_events(
      1, audio, conn(), [&](std::uint32_t p, const std::string& m) { steps.emplace_back(p, m); }, client);
  ASSERT_TRUE(stored) << stored.error();
  // Speech is left out by the pass; laughter is kept but below its class's threshold, so not stored.
  EXPECT_EQ(stored->recognized, 3u);
  EXPECT_EQ(stored->kept, 2u);
  EXPECT_EQ(rows_text(), "67:/m/028ght:Applause@0.5");
  // 25 seconds make three windows, yet recognition is reported once, at the last window and with
  // the full time range. The restart after the crash adds no step of its own.
  const std::vector<std::pair<std::uint32_t, std::string>> expected{
      {5, "Loading audio"},
      {15, "Loading sound-event recognition model"},
      {95, "Recognizing sound events in window 3 / 3 (0.00-25.00 seconds)"},
      {98, "Saving sound events"},
      {100, "Sound-event recognition completed"}};
  EXPECT_EQ(steps, expected);
}

TEST_F(SoundEventPass, FailuresOfTheSidecarBecomeTheirMessages) {
  // Kept short because the hang.wav case waits for the whole timeout. The same client serves every
  // case in the loop, so it has to go on working after an error reply.
  analysis::SoundEventSidecarClient client(FAKE, std::chrono::milliseconds(1500));
  const SoundEventOptions options;
  struct Case {
    std::string file;
    std::string text;
  };
  const std::vector<Case> cases{
      {"error.wav", "Sound-event recognition failed for window 1 / 1: model failed on error.wav"},
      {"neither.wav",
       "The sound-event recognition process returned an invalid response: response has neither result "
       "nor error"},
      {"hang.wav", "The sound-event recognition process timed out."},
  };
  for (const Case& c : cases) {
    auto events = analysis::recognize_sound_events(client, tone(c.file, 1), model_, options);
    ASSERT_FALSE(events) << c.file;
    EXPECT_EQ(events.error(), c.text);
  }
  // Creating a client for a program that does not exist succeeds; the failure appears only when
  // the first request tries to start it.
  analysis::SoundEventSidecarClient missing("/nonexistent/vek-onnx", std::chrono::seconds(5));
  auto start = analysis::recognize_sound_events(missing, tone("plain.wav", 1), model_, options);
  ASSERT_FALSE(start);
  EXPECT_EQ(start.error(),
            "Failed to start the sound-event recognition process: Failed to start "
            "/nonexistent/vek-onnx: No such file or directory");
  ::unsetenv("TAMRIX_SOUNDEVENTS_MODEL");
  // Uses the full pass because it looks up the model itself, whereas recognize_sound_events is
  // handed a path. An empty progress callback is accepted.
  auto no_model = analysis::analyze_video_sound_events(1, tone("plain.wav", 1), conn(), {}, client);
  ASSERT_FALSE(no_model);
  EXPECT_EQ(no_model.error(), "Sound-event recognition model was not found. Download ced-base.onnx first.");
}

}  // namespace
}  // namespace tamrix::workspace::testing
