// Timeline export end to end on media made by ffmpeg: the request's checks in their order, the
// output path, each format's file (XML through xmllint, OTIO read back, the JianYing package
// unpacked), what failures leave behind, and the DRT route through a scripted fake script host that
// runs the export's Lua against a fake Resolve.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "export/drt_export.hpp"
#include "export/jianying_draft.hpp"
#include "export/timeline_export.hpp"
#include "support/fs.hpp"
#include "support/json_reader.hpp"
#include "testing/export_fixtures.hpp"
#include "timeline_fixtures.hpp"

namespace tamrix::exporting {
namespace {

namespace stdfs = std::filesystem;
using namespace testing;

std::string read_text(const stdfs::path& file) {
  // A function that returns a value cannot use ASSERT, so a failed read is recorded with EXPECT
  // and empty text is handed back for the caller to go on with.
  auto text = fs::read_file(file);
  EXPECT_TRUE(text) << text.error();
  return text ? *text : std::string();
}

std::vector<std::string> folder_names(const stdfs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : stdfs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
  // Directory iteration has no defined order; sorting lets callers compare the result with a fixed
  // list. Folders are listed by name like files, without their contents.
  std::sort(names.begin(), names.end());
  return names;
}

class TimelineExportTest : public MediaTest {
 protected:
  // A copy of a fixture in this test's folder, so default outputs land here.
  stdfs::path media(const stdfs::path& fixture, const std::string& name) {
    const stdfs::path copy = root() / "media" / name;
    stdfs::create_directories(copy.parent_path());
    // Overwriting allows the same name to be copied twice within a test, as happens when the DRT
    // tests call run once per failure mode.
    stdfs::copy_file(fixture, copy, stdfs::copy_options::overwrite_existing);
    return copy;
  }
  // The default segments keep 2 s and 4 s, so tests can expect 6 s in total: 150 frames at 25 fps
  // or 6000000 microseconds. The title is padded with spaces to show that documents receive it
  // trimmed.
  static ExportTimelineRequest request(const stdfs::path& media, std::optional<stdfs::path> output, std::string format,
                                       ExportMode mode = ExportMode::Highlight,
                                       std::vector<ExportSegmentInput> segments = {{"1", "3"}, {"5", "9"}}) {
    return {media.string(),      output ? std::optional<std::string>(output->string()) : std::nullopt,
            " Rough cut ",       mode,
            std::move(segments), std::move(format)};
  }
};

TEST_F(TimelineExportTest, EveryFormatWritesItsDocumentBesideTheMedia) {
  const stdfs::path clip = media(ten_second_clip(), "talk.mov");
  struct Case {
    std::string format;
    std::string id;
    std::string file;
  };
  // The format text is trimmed, stripped of leading dots and compared without regard to case. The
  // result reports the plain identifier, and the file's extension follows the format, with "zip"
  // for jianying.
  for (const Case& c : std::vector<Case>{{" .OTIO ", "otio", "talk.otio"},
                                         {"FCPXML", "fcpxml", "talk.fcpxml"},
                                         {"..xml", "xml", "talk.xml"},
                                         {"JianYing", "jianying", "talk.zip"}}) {
    SCOPED_TRACE(c.format);
    auto result = run_timeline_export(request(clip, std::nullopt, c.format));
    ASSERT_TRUE(result) << result.error();
    EXPECT_EQ(result->format, c.id);
    // With no output given, the document takes the media's stem and goes beside the media's
    // canonical path. The expectation resolves links too, since the temporary folder may itself be
    // reached through one.
    EXPECT_EQ(result->output_file_path, (stdfs::canonical(clip.parent_path()) / c.file).string());
    EXPECT_TRUE(stdfs::is_regular_file(result->output_file_path));
  }
  // Nothing but the media and the four documents: no temporary file stayed.
  EXPECT_EQ(folder_names(clip.parent_path()),
            (std::vector<std::string>{"talk.fcpxml", "talk.mov", "talk.otio", "talk.xml", "talk.zip"}));

  const stdfs::path folder = clip.parent_path();
  const std::string url = "file://" + stdfs::canonical(clip).string();
  // The second segment starts at 5 s, which reduces from 125/25 to 5/1. Width and sampling rate
  // come from probing the real file, not from the request.
  EXPECT_EQ(
      fcpxml_file_check(folder / "talk.fcpxml",
                        {"string(//project/@name)", "count(//asset-clip)", "string(//asset-clip[2]/@start)",
                         "string(//asset/media-rep/@src)", "string(//format/@width)", "string(//asset/@audioRate)"}),
      (std::vector<std::string>{"Rough cut", "2", "5/1s", url, "160", "48k"}));
  // 6 s at 25 fps make the 150 frames. Two kept ranges give two picture items, and with a sound
  // track per channel of the stereo clip, four sound items.
  EXPECT_EQ(xml_file_check(folder / "talk.xml", {"string(//sequence/duration)", "count(//video//clipitem)",
                                                 "count(//audio//clipitem)", "string(//file/pathurl)"}),
            (std::vector<std::string>{"150", "2", "4", "file://localhost" + stdfs::canonical(clip).string()}));

  auto otio = tamrix::json::parse(read_text(folder / "talk.otio"));
  ASSERT_TRUE(otio) << otio.error();
  const auto& clips = (*otio)["tracks"]["children"].at(0)["children"];
  ASSERT_EQ(clips.size(), 2u);
  EXPECT_EQ(clips[0]["name"], "talk_01");
  // The second segment runs from 5 s to 9 s: 5 × 25 = 125 frames in, 4 × 25 = 100 frames long.
  EXPECT_DOUBLE_EQ(clips[1]["source_range"]["start_time"]["value"].get<double>(), 125.0);
  EXPECT_DOUBLE_EQ(clips[1]["source_range"]["duration"]["value"].get<double>(), 100.0);

  const stdfs::path zip = folder / "talk.zip";
  EXPECT_EQ(zip_entries(zip), (std::vector<std::string>{"draft_content.json", "draft_meta_info.json"}));
  auto content = tamrix::json::parse(zip_entry(zip, "draft_content.json"));
  auto meta = tamrix::json::parse(zip_entry(zip, "draft_meta_info.json"));
  ASSERT_TRUE(content && meta);
  EXPECT_EQ((*content)["name"], "Rough cut");
  EXPECT_EQ((*content)["duration"], 6000000);
  EXPECT_EQ((*content)["canvas_config"]["ratio"], "original");
  EXPECT_EQ((*content)["materials"]["videos"].at(0)["path"], stdfs::canonical(clip).string());
  // The package's two documents are tied together by this shared draft id.
  EXPECT_EQ((*content)["id"], (*meta)["draft_id"]);
  EXPECT_EQ((*meta)["tm_duration"], 6000000);
}

TEST_F(TimelineExportTest, JianyingEntriesAreDeflatedWithoutFoldersOrCover) {
  const stdfs::path clip = media(ten_second_clip(), "talk.mov");
  // An output path given by the caller is used as it stands: no ".zip" is appended to "draft".
  const stdfs::path zip = root() / "out" / "draft";
  auto result = run_timeline_export(request(clip, zip, "jianying", ExportMode::Delete, {}));
  ASSERT_TRUE(result) << result.error();
  EXPECT_EQ(result->output_file_path, zip.string());
  const std::string listing = run_tool({"zipinfo", zip.string()});
  // One line per entry, each deflated ("def" and the level's letter), no folder, no cover image.
  EXPECT_NE(listing.find("draft_content.json"), std::string::npos);
  EXPECT_EQ(listing.find("draft_cover.jpg"), std::string::npos);
  std::size_t deflated = 0;
  // Counting the method column shows how many entries are compressed. The leading space keeps the
  // search from matching "def" inside a name, and each search resumes one past the last hit. The
  // entry count of two below then proves that no entry was merely stored.
  for (std::size_t at = listing.find(" def"); at != std::string::npos; at = listing.find(" def", at + 1)) ++deflated;
  EXPECT_EQ(deflated, 2u);
  EXPECT_EQ(zip_entries(zip).size(), 2u);
  auto content = tamrix::json::parse(zip_entry(zip, "draft_content.json"));
  ASSERT_TRUE(content);
  // "delete" with no segments keeps the whole media as one segment.
  EXPECT_EQ((*content)["tracks"].at(0)["segments"].size(), 1u);
  // Comparing with the material's own length avoids fixing the exact duration that ffmpeg gave the
  // clip.
  EXPECT_EQ((*content)["duration"], (*content)["materials"]["videos"].at(0)["duration"]);
  EXPECT_EQ(folder_names(zip.parent_path()), std::vector<std::string>{"draft"});
}

TEST_F(TimelineExportTest, AudioOnlyAndSilentMedia) {
  const stdfs::path tone = media(audio_wav(), "tone.wav");
  // Media without a picture has no frame rate of its own, so the documents count at 30 fps. The
  // kept second is then 30 frames. A single clip takes the plain media name, without "_01".
  auto otio = run_timeline_export(request(tone, std::nullopt, "otio", ExportMode::Highlight, {{"0.5", "1.5"}}));
  ASSERT_TRUE(otio) << otio.error();
  auto doc = tamrix::json::parse(read_text(otio->output_file_path));
  ASSERT_TRUE(doc);
  const auto& track = (*doc)["tracks"]["children"].at(0);
  EXPECT_EQ(track["kind"], "Audio");
  EXPECT_DOUBLE_EQ(track["children"].at(0)["source_range"]["duration"]["rate"].get<double>(), 30.0);
  EXPECT_EQ(track["children"].at(0)["name"], "tone");

  // FCPXML needs a format on its sequence even for sound alone. It is therefore declared with
  // nothing but the 1/30 s frame, while the asset states that it has no picture.
  auto fcpxml = run_timeline_export(request(tone, std::nullopt, "fcpxml", ExportMode::Highlight, {{"0.5", "1.5"}}));
  ASSERT_TRUE(fcpxml) << fcpxml.error();
  EXPECT_EQ(xml_file_check(fcpxml->output_file_path, {"string(//sequence/@format)", "string(//format/@frameDuration)",
                                                      "string(//asset/@hasVideo)", "string(//asset/@audioRate)",
                                                      "string(//asset-clip/@duration)"}),
            (std::vector<std::string>{"r1", "1/30s", "0", "44.1k", "1/1s"}));

  const stdfs::path silent = media(silent_video(), "silent.mp4");
  // Without a sound stream the document has no audio element at all, rather than an empty one. The
  // missing segments in delete mode keep the whole media as one item.
  auto xml = run_timeline_export(request(silent, std::nullopt, "xml", ExportMode::Delete, {}));
  ASSERT_TRUE(xml) << xml.error();
  EXPECT_EQ(xml_file_check(xml->output_file_path, {"count(//audio)", "count(//video//clipitem)", "string(//width)"}),
            (std::vector<std::string>{"0", "1", "320"}));
}

// Sound of 2.05 s counts 61.5 frames at the 30 fps of media without a picture, a product that as
// a double falls just short of the half: the media and the whole-media clip both end on frame 62.
TEST_F(TimelineExportTest, AClipEndingWithTheMediaEndsOnItsLastFrame) {
  const stdfs::path fixture = media::testing::lazy_fixture(
      "tone-2050ms.wav", {"-f", "lavfi", "-i", "sine=frequency=300:sample_rate=48000:duration=2.05"});
  const stdfs::path tone = media(fixture, "tone.wav");
  // The rest of the test depends on this exact length. 2.05 s at 48000 Hz is a whole 98400
  // samples, so the file can hold it without rounding.
  ASSERT_EQ(probe(tone).duration_ms, 2050);
  auto fcpxml = run_timeline_export(request(tone, std::nullopt, "fcpxml", ExportMode::Delete, {}));
  ASSERT_TRUE(fcpxml) << fcpxml.error();
  // 62 frames at 30 fps reduce to 31/15 s. Were either value rounded down to 61 frames it would
  // read 61/30 s, and the clip could end before or after its asset.
  EXPECT_EQ(
      fcpxml_file_check(fcpxml->output_file_path, {"string(//asset/@duration)", "string(//asset-clip/@duration)"}),
      (std::vector<std::string>{"31/15s", "31/15s"}));
  auto xml = run_timeline_export(request(tone, std::nullopt, "xml", ExportMode::Delete, {}));
  ASSERT_TRUE(xml) << xml.error();
  EXPECT_EQ(xml_file_check(xml->output_file_path, {"string(//file/duration)", "string(//clipitem/out)"}),
            (std::vector<std::string>{"62", "62"}));
}

TEST_F(TimelineExportTest, RefusalsComeInTheOrderOfTheChecks) {
  const stdfs::path clip = media(ten_second_clip(), "talk.mov");
  const std::string canonical = stdfs::canonical(clip).string();
  struct Case {
    std::string name;
    ExportTimelineRequest request;
    std::string error;
  };
  // Several requests break more than one rule, and the error shows which check runs first: media,
  // then format, then segments. The bad format is quoted trimmed, lower-cased and without its dot.
  // Media that cannot be found is named as given, a folder by its canonical path. In the last case
  // the media file stands where the output folder should be, so preparing that folder fails.
  const std::vector<Case> cases = {
      {"missing media before the format", request(root() / "none.mov", std::nullopt, "mp4"),
       "Failed to resolve media file " + (root() / "none.mov").string() + ": No such file or directory"},
      {"a folder is no media", request(root(), std::nullopt, "otio"),
       "Media path must point to a file: " + stdfs::canonical(root()).string()},
      {"format before the segments", request(clip, std::nullopt, " .MP4", ExportMode::Highlight, {}),
       "Unsupported timeline export format: mp4"},
      {"blank format", request(clip, std::nullopt, "  "), "Unsupported timeline export format: "},
      {"highlight without segments", request(clip, std::nullopt, "otio", ExportMode::Highlight, {}),
       "Nothing is highlighted in this file: highlight a part of the transcript, or choose another part to export"},
      {"segment after the end", request(clip, std::nullopt, "otio", ExportMode::Highlight, {{"12", "15"}}),
       "Segment start 12 must be earlier than end 15"},
      {"a file where the output folder should be", request(clip, root() / "media" / "talk.mov" / "cut.otio", "otio"),
       "Failed to prepare output directory " + (root() / "media" / "talk.mov").string() + ": Not a directory"},
  };
  for (const Case& c : cases) {
    auto result = run_timeline_export(c.request);
    ASSERT_FALSE(result) << c.name;
    EXPECT_EQ(result.error(), c.error) << c.name;
  }
  // After the whole round of refusals the folder still holds the media alone: no output and no
  // temporary file.
  EXPECT_EQ(folder_names(clip.parent_path()), std::vector<std::string>{"talk.mov"});
}

TEST_F(TimelineExportTest, MediaPathThatIsNotTextIsRefusedBeforeAnythingIsWritten) {
  // The probe refuses it before a file URL would be made.
  const stdfs::path clip = media(ten_second_clip(), "take\xff.mov");
  auto result = run_timeline_export(request(clip, root() / "cut.otio", "otio"));
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), "Media path is not valid UTF-8: " + fs::path_text(stdfs::canonical(clip)));
  EXPECT_FALSE(stdfs::exists(root() / "cut.otio"));
}

TEST_F(TimelineExportTest, FailedRenameKeepsTheOutputAndLeavesNoTemporary) {
  const stdfs::path clip = media(ten_second_clip(), "talk.mov");
  const stdfs::path out = root() / "out";
  // Folders already occupy the output paths. Renaming a file onto a folder fails, so these exports
  // get as far as a written temporary file and break at the last step, where the cleanup matters.
  stdfs::create_directories(out / "cut.fcpxml");
  stdfs::create_directories(out / "cut" / "inside");
  stdfs::create_directories(out / "draft.zip" / "inside");
  struct Case {
    stdfs::path output;
    std::string format;
    std::string error_start;
  };
  for (const Case& c : std::vector<Case>{
           {out / "cut.fcpxml", "fcpxml",
            "Failed to finalize the timeline export file " + (out / "cut.fcpxml").string() + ": "},
           {out / "cut", "xml", "Failed to finalize the timeline export file " + (out / "cut").string() + ": "},
           {out / "draft.zip", "jianying", "Failed to create the Jianying draft package: "}}) {
    auto result = run_timeline_export(request(clip, c.output, c.format));
    ASSERT_FALSE(result) << c.format;
    // The text after this start comes from the system or the packaging step, so it is not
    // compared.
    EXPECT_TRUE(result.error().starts_with(c.error_start)) << result.error();
  }
  EXPECT_EQ(folder_names(out), (std::vector<std::string>{"cut", "cut.fcpxml", "draft.zip"}));

  // A second export replaces the first.
  auto first = run_timeline_export(request(clip, out / "again.otio", "otio"));
  ASSERT_TRUE(first) << first.error();
  // The first export holds two clips and this one, keeping the whole media, holds one. The count
  // below therefore tells whether the second document took the first one's place.
  auto second = run_timeline_export(request(clip, out / "again.otio", "otio", ExportMode::Delete, {}));
  ASSERT_TRUE(second) << second.error();
  auto doc = tamrix::json::parse(read_text(out / "again.otio"));
  ASSERT_TRUE(doc);
  EXPECT_EQ((*doc)["tracks"]["children"].at(0)["children"].size(), 1u);
}

TEST_F(TimelineExportTest, TemporaryNames) {
  EXPECT_EQ(timeline_temporary_path("/a/cut.otio"), "/a/cut.otio.tmp");
  EXPECT_EQ(timeline_temporary_path("/a/cut"), "/a/cut.tmp.tmp");
  EXPECT_EQ(jianying_temporary_path("/a/draft.zip"), "/a/draft.zip.tmp");
  EXPECT_EQ(jianying_temporary_path("/a/draft"), "/a/draft.zip.tmp");
  EXPECT_EQ(jianying_temporary_path("/a/.draft"), "/a/.draft.zip.tmp");
  // A media stem of nothing but spaces cannot name a file, so "timeline" takes its place.
  EXPECT_EQ(default_timeline_output("/m/   .mov", "jianying"), "/m/timeline.zip");
}

// The DRT route, with the fake host of tests/export (a Lua interpreter and a fake Resolve).
class DrtExportTest : public TimelineExportTest {
 protected:
  void SetUp() override {
    // The base set-up runs first because root() is used by the lines that follow.
    TimelineExportTest::SetUp();
    ten_second_clip();  // made before the temporary folder moves
    // The exchange files go to this test's own temporary folder, where the test can see them.
    temp_ = root() / "tmp";
    stdfs::create_directories(temp_);
    ::setenv("TMPDIR", temp_.c_str(), 1);
    ::setenv("FAKE_RESOLVE_LOG", (root() / "resolve.log").c_str(), 1);
    // The export runs this script in place of Resolve's interpreter. The script learns its mode
    // and log file from environment variables, which a child process inherits.
    options_.script_host.program = stdfs::path(TAMRIX_SOURCE_DIR) / "tests/export/fake_fuscript.sh";
    options_.script_host.time_limit = std::chrono::seconds(20);
  }
  // The environment belongs to the whole test process. Left set, TMPDIR would send the temporary
  // files of later tests to this test's folder.
  void TearDown() override { ::unsetenv("TMPDIR"); }
  Result<ExportTimelineResult> run(const std::string& mode, const stdfs::path& output) {
    ::setenv("FAKE_RESOLVE_MODE", mode.c_str(), 1);
    return run_timeline_export(request(media(ten_second_clip(), "talk.mov"), output, "drt"), options_);
  }
  // A missing log reads as empty text, so a test can still query it when the host was not started.
  std::string log() const { return stdfs::exists(root() / "resolve.log") ? read_text(root() / "resolve.log") : ""; }

  stdfs::path temp_;
  TimelineExportOptions options_;
};

TEST_F(DrtExportTest, ResolveImportsTheXmemlAndWritesTheOutput) {
  // The space in the folder name checks that the path survives its way through the script and the
  // process call. The folder does not exist yet, so the export has to create it.
  const stdfs::path output = root() / "out dir" / "cut.drt";
  auto result = run("ok", output);
  ASSERT_TRUE(result) << result.error();
  EXPECT_EQ(result->format, "drt");
  // The fake's DRT is the xmeml it was given.
  EXPECT_EQ(xml_file_check(output, {"string(//sequence/name)", "count(//video//clipitem)"}),
            (std::vector<std::string>{"Rough cut", "2"}));
  const std::string calls = log();
  EXPECT_NE(calls.find("ImportTimelineFromFile " + temp_.string() + "/tamrix-"), std::string::npos) << calls;
  // The order matters: the user's previous timeline becomes current again before the imported one
  // is deleted, so the project is left as it was found.
  EXPECT_NE(calls.find(" EXPORT_DRT\nSetCurrentTimeline Previous\nDeleteTimelines 1 Imported\n"), std::string::npos)
      << calls;
  EXPECT_TRUE(folder_names(temp_).empty());
  EXPECT_EQ(folder_names(output.parent_path()), std::vector<std::string>{"cut.drt"});
}

TEST_F(DrtExportTest, FailuresCarryTheHostsOutputAndLeaveNothingBehind) {
  const stdfs::path output = root() / "cut.drt";
  {
    // The inner block closes the stream, so the older file's bytes are on disk before the first
    // export runs.
    std::ofstream older(output);
    older << "older export";
  }
  struct Case {
    std::string mode;
    std::string error_start;
    std::string error_contains;
  };
  // The middle four texts of the first modes are markers that the export's script prints for each
  // stage that can fail. They reach the user through the host's output, appended to the common
  // opening words.
  for (const Case& c : std::vector<Case>{
           {"no_resolve", "DaVinci Resolve could not export the DRT timeline: ", "TAMRIX_RESOLVE_UNAVAILABLE"},
           {"no_project", "DaVinci Resolve could not export the DRT timeline: ", "TAMRIX_RESOLVE_PROJECT_UNAVAILABLE"},
           {"import_fails", "DaVinci Resolve could not export the DRT timeline: ", "TAMRIX_RESOLVE_XML_IMPORT_FAILED"},
           {"export_fails", "DaVinci Resolve could not export the DRT timeline: ", "TAMRIX_RESOLVE_DRT_EXPORT_FAILED"},
           // Success reported, nothing written: the older file at the output does not count.
           {"silent", "DaVinci Resolve could not export the DRT timeline: ", ""},
           {"crash", "DaVinci Resolve could not export the DRT timeline: host crashed", "host crashed"}}) {
    SCOPED_TRACE(c.mode);
    auto result = run(c.mode, output);
    ASSERT_FALSE(result);
    EXPECT_TRUE(result.error().starts_with(c.error_start)) << result.error();
    EXPECT_NE(result.error().find(c.error_contains), std::string::npos) << result.error();
    EXPECT_TRUE(folder_names(temp_).empty());
    // Checked after each mode: a failure at any of these stages leaves the earlier export's
    // content untouched.
    EXPECT_EQ(read_text(output), "older export");
  }
  // Even a failed export deletes the imported timeline and restores the current one.
  EXPECT_NE(log().find("Export " + root().string() + "/.cut.drt-"), std::string::npos);
  // Restoring and deleting are expected in the log even though the export call itself did not
  // succeed.
  EXPECT_NE(log().find("SetCurrentTimeline Previous\nDeleteTimelines 1 Imported\n"), std::string::npos);
  // The expected names are the older output, the copied media, the log and the temporary folder. A
  // leftover hidden file such as ".cut.drt-…" from the export step would show up here.
  EXPECT_EQ(folder_names(root()), (std::vector<std::string>{"cut.drt", "media", "resolve.log", "tmp"}));
}

TEST_F(DrtExportTest, HostThatNeverEndsIsStoppedAtTheTimeLimit) {
  // The fixture is built anew for each test, so this short limit does not carry over to the
  // others. It is given in milliseconds, and the message repeats it in that unit.
  options_.script_host.time_limit = std::chrono::milliseconds(300);
  auto result = run("hang", root() / "cut.drt");
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(),
            "DaVinci Resolve could not export the DRT timeline: the script host did not finish within 300 ms");
  EXPECT_TRUE(folder_names(temp_).empty());
  EXPECT_FALSE(stdfs::exists(root() / "cut.drt"));
}

TEST_F(DrtExportTest, NoHostNoFiles) {
  // The host is looked for before the exchange file is written, so a missing interpreter leaves
  // the temporary folder empty.
  options_.script_host.program = root() / "no" / "fuscript";
  auto result = run("ok", root() / "cut.drt");
  ASSERT_FALSE(result);
  EXPECT_EQ(
      result.error(),
      "DaVinci Resolve's script interpreter was not found. Install DaVinci Resolve before exporting a DRT timeline.");
  EXPECT_TRUE(folder_names(temp_).empty());

  // A temporary folder that cannot be written: the xmeml's path in the failure, nothing left.
  options_.script_host.program = stdfs::path(TAMRIX_SOURCE_DIR) / "tests/export/fake_fuscript.sh";
  ::setenv("TMPDIR", (root() / "missing").c_str(), 1);
  result = run("ok", root() / "cut.drt");
  ASSERT_FALSE(result);
  // The part of the file name after "tamrix-" differs from run to run, so the message is compared
  // at its start and at its end.
  EXPECT_TRUE(result.error().starts_with("Failed to write the timeline temporary file " +
                                         (root() / "missing").string() + "/tamrix-"))
      << result.error();
  EXPECT_TRUE(result.error().ends_with(".xml: No such file or directory")) << result.error();
}

TEST(DrtScript, PathsBecomeLuaLiterals) {
  EXPECT_EQ(lua_string_literal("C:\\Users\\me\\cut.drt"), "\"C:\\\\Users\\\\me\\\\cut.drt\"");
  // Quotes, tabs and newlines get their short escapes, while UTF-8 text passes through unchanged.
  // Other control characters use Lua's decimal form with three digits, "\001", so that a digit
  // following in the path cannot be read as part of the escape.
  EXPECT_EQ(lua_string_literal("/剪辑/\"a\"\tb\n\x01"), "\"/剪辑/\\\"a\\\"\\tb\\n\\001\"");
  const std::string script = drt_export_script("/tmp/tamrix-1.xml", "/out/a\\b.drt");
  EXPECT_NE(script.find("pool:ImportTimelineFromFile(\"/tmp/tamrix-1.xml\")"), std::string::npos);
  EXPECT_NE(script.find("timeline:Export(\"/out/a\\\\b.drt\", resolve.EXPORT_DRT)"), std::string::npos);
  // A path Lua reads back unchanged, control characters and all.
  auto dir = fs::PrivateTempDir::create("tamrix-lua-");
  ASSERT_TRUE(dir);
  const std::string odd =
      "/a\\b\"c\td\x01\x1f\x7f"
      "é";
  ASSERT_TRUE(fs::atomic_write(dir->path() / "p.lua", "io.write(" + lua_string_literal(odd) + ", \"\\n\")"));
  // A real Lua interpreter judges the literal: it parses the written script and prints the string
  // back. The script adds the final newline itself, hence the one in the expected text.
  EXPECT_EQ(run_tool({"lua5.4", (dir->path() / "p.lua").string()}), odd + "\n");
}

}  // namespace
}  // namespace tamrix::exporting
