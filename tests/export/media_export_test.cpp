// The media export job on real ffmpeg: what reaches the file, the progress it reports, and what a
// failure or an abort leaves behind.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/file.h>

#include "export/export_runs.hpp"
#include "export/media_export.hpp"
#include "support/fs.hpp"
#include "testing/export_fixtures.hpp"
#include "testing/recording_sink.hpp"
#include "testing/scoped_env.hpp"

namespace tamrix::exporting {
namespace {

namespace stdfs = std::filesystem;
using namespace testing;

// Runs whole exports of short fixture media and inspects the file, the reports and the folders
// they leave. The progress callback is the tests' way into a running job: it records reports,
// refuses one to end the job, raises the abort flag, or puts a rival file in place at a chosen
// phase. A partial file is hidden beside its output and recorded in a locked run folder under the
// temporary directory, so the tests look in both places for leftovers. The last tests cover the
// order of refusals, the command that sends events to a window, and revealing a missing file.
class MediaExportTest : public MediaTest {
 protected:
  // Accepts each report, since an empty Status means success, so the job is never stopped from the
  // callback.
  static Status ignore(const ExportProgress&) { return {}; }
};

TEST_F(MediaExportTest, KeptRangesReachTheFile) {
  struct Case {
    std::string name;
    stdfs::path source;
    ExportMode mode;
    std::vector<ExportSegmentInput> segments;
    std::string format;
    double seconds;
    bool video;
  };
  // Delete drops the listed ranges and Highlight keeps only them, so the first case expects 10 -
  // 0.45 - 1.5 - 0.3 = 7.75 s and the second 0.5 + 2 = 2.5 s. The times mix plain seconds, minutes
  // and hours forms, and the highlights are deliberately out of order.
  const std::vector<Case> cases = {
      // Deleted words and a deleted gap, as the transcript view sends them.
      {"deleted words and gap",
       ten_second_clip(),
       ExportMode::Delete,
       {{"1.20", "1.65"}, {"00:00:04", "00:00:05.5"}, {"7.1", "7.4"}},
       "mp4",
       10 - 0.45 - 1.5 - 0.3,
       true},
      {"highlights only", ten_second_clip(), ExportMode::Highlight, {{"6", "6.5"}, {"2", "4"}}, "mov", 2.5, true},
      {"audio of a video", ten_second_clip(), ExportMode::Highlight, {{"1", "4"}}, "mp3", 3, false},
      {"audio of a sound file", audio_wav(), ExportMode::Delete, {{"0.5", "1"}}, "wav", 2.5, false},
      {"webm", ten_second_clip(), ExportMode::Highlight, {{"0:01", "0:02"}}, "webm", 1, true},
  };
  for (const Case& c : cases) {
    const stdfs::path output = root() / (c.name + "." + c.format);
    auto result = export_media_job(request(c.source, output, c.mode, c.segments, c.format), ignore);
    ASSERT_TRUE(result) << c.name << ": " << result.error();
    EXPECT_EQ(result->output_file_path, output.string());
    const auto probed = probe(output);
    // The duration is dereferenced next, so a missing one must end the test. The allowance grows
    // with the segments: three of them give 0.05 + 0.15 = 0.2 s either way.
    ASSERT_TRUE(probed.duration_ms) << c.name;
    // Each joined piece may round to a whole video frame (40 ms) or audio frame.
    EXPECT_NEAR(static_cast<double>(*probed.duration_ms) / 1000.0, c.seconds, 0.05 + 0.05 * c.segments.size())
        << c.name;
    // A sound format must drop the picture even when the source has one, as in the mp3 case.
    EXPECT_EQ(!probed.video_tracks.empty(), c.video) << c.name;
    EXPECT_FALSE(probed.audio_tracks.empty()) << c.name;
  }
  // Partial files have names starting with a dot, so an empty list means each successful job
  // cleaned up or renamed its own.
  EXPECT_TRUE(hidden_files(root()).empty());
}

TEST_F(MediaExportTest, ResolutionScalesAndPadsASilentSource) {
  // Deleting no ranges keeps the whole source. The format is given with blanks and capitals and
  // must come back as plain mp4.
  ExportMediaRequest r = request(silent_video(), root() / "wide.mp4", ExportMode::Delete, {}, " MP4 ");
  // A capital X separates the sizes just as well as a small one, while blanks around it are
  // refused, as the refusal test shows.
  r.resolution = "400X200";
  auto result = export_media_job(r, ignore);
  ASSERT_TRUE(result) << result.error();
  EXPECT_EQ(result->format, "mp4");
  const auto probed = probe(root() / "wide.mp4");
  ASSERT_EQ(probed.video_tracks.size(), 1u);
  EXPECT_EQ(probed.video_tracks[0].width, 400u);
  EXPECT_EQ(probed.video_tracks[0].height, 200u);
  // A source without sound must still export, and no audio track may be invented for it.
  EXPECT_TRUE(probed.audio_tracks.empty());
}

TEST_F(MediaExportTest, ReportsFivePhasesInOrder) {
  std::vector<ExportProgress> reports;
  const stdfs::path output = root() / "phases.mp4";
  auto result = export_media_job(request(ten_second_clip(), output, ExportMode::Delete, {{"2", "3"}}, "mp4"),
                                 [&](const ExportProgress& p) -> Status {
                                   reports.push_back(p);
                                   return {};
                                 });
  ASSERT_TRUE(result) << result.error();
  // Five reports are the minimum for the three opening ones and the two closing ones to be
  // different entries, and the indexing below relies on that.
  ASSERT_GE(reports.size(), 5u);
  const std::vector<std::pair<int, std::string>> head = {{0, "preparing"}, {5, "probing_media"}, {10, "rendering"}};
  for (std::size_t i = 0; i < head.size(); ++i) {
    EXPECT_EQ(reports[i].progress_percent, head[i].first);
    EXPECT_EQ(reports[i].phase, head[i].second);
    // The output path is first announced with the third report, when rendering starts; the two
    // before it carry none.
    EXPECT_EQ(reports[i].output_file_path.has_value(), i == 2);
  }
  EXPECT_EQ(reports[0].message, "Preparing export");
  EXPECT_EQ(reports[reports.size() - 2].progress_percent, 99);
  EXPECT_EQ(reports[reports.size() - 2].phase, "finalizing");
  EXPECT_EQ(reports.back().progress_percent, 100);
  EXPECT_EQ(reports.back().phase, "completed");
  EXPECT_EQ(reports.back().message, "Export completed");
  EXPECT_EQ(reports.back().output_file_path, output.string());
  // The reports between the opening three and the closing two must rise strictly from 10 and stay
  // at or below 98. With eight reports this checks indexes 3 to 5; with exactly five the loop does
  // nothing.
  for (std::size_t i = 3; i + 2 < reports.size(); ++i) {
    EXPECT_EQ(reports[i].phase, "rendering");
    EXPECT_GT(reports[i].progress_percent, reports[i - 1].progress_percent);
    EXPECT_LE(reports[i].progress_percent, 98);
  }
}

TEST_F(MediaExportTest, AbortOrFailureKeepsThePreviousFileAndLeavesNoTemporary) {
  const stdfs::path output = root() / "kept.mp4";
  // Known text stands at the output before the failing jobs run, so the check at the end can tell
  // whether one of them touched it.
  std::ofstream(output) << "previous export";

  // A refused rendering report (an aborted task) stops ffmpeg and ends the job with the refusal.
  int rendering_reports = 0;
  auto aborted = export_media_job(request(ten_second_clip(), output, ExportMode::Delete, {}, "mp4"),
                                  [&](const ExportProgress& p) -> Status {
                                    // The opening rendering report is exactly 10 percent, so
                                    // requiring more lets it through and refuses one that comes
                                    // from the render's own progress.
                                    if (p.phase == "rendering" && p.progress_percent > 10) {
                                      ++rendering_reports;
                                      return failure(std::string("__task_execution_aborted__"));
                                    }
                                    return {};
                                  });
  ASSERT_FALSE(aborted);
  EXPECT_EQ(aborted.error(), "__task_execution_aborted__");
  // One refusal is enough: the job must send no further rendering report after it.
  EXPECT_EQ(rendering_reports, 1);

  // ffmpeg refusing the bit rate: its own words come back, trimmed.
  ExportMediaRequest bad_rate = request(ten_second_clip(), output, ExportMode::Highlight, {{"0", "1"}}, "mp4");
  // The job passes the bit rate on without judging it, so this failure comes from ffmpeg itself
  // and has to carry its message.
  bad_rate.bitrate = "not-a-rate";
  auto failed = export_media_job(bad_rate, ignore);
  ASSERT_FALSE(failed);
  const std::string prefix = "ffmpeg export failed for " + stdfs::canonical(ten_second_clip()).string() + ": ";
  EXPECT_TRUE(failed.error().starts_with(prefix)) << failed.error();
  EXPECT_NE(failed.error().find("not-a-rate"), std::string::npos) << failed.error();
  EXPECT_FALSE(failed.error().ends_with("\n"));

  // A name whose container ffmpeg cannot tell: its words name the output, never the partial file.
  const stdfs::path odd = root() / "cut.xyz";
  // The requested format is valid but the file name ends in xyz, so the job gets past its own
  // format check and fails later.
  auto unnamed = export_media_job(request(ten_second_clip(), odd, ExportMode::Highlight, {{"0", "1"}}, "mp4"), ignore);
  ASSERT_FALSE(unnamed);
  EXPECT_NE(unnamed.error().find(odd.string()), std::string::npos) << unnamed.error();
  // A hidden partial file in this folder would have a path starting with the root, a slash and a
  // dot, so that text must not appear.
  EXPECT_EQ(unnamed.error().find(root().string() + "/."), std::string::npos) << unnamed.error();

  EXPECT_EQ(*fs::read_file(output), "previous export");
  EXPECT_TRUE(hidden_files(root()).empty());
}

// Another program exporting the same source in the same second picks the same default name: the
// file it writes there first is kept, and this export takes the next number. A chosen output still
// replaces what stands there.
TEST_F(MediaExportTest, ADefaultNameTakenMeanwhileIsKeptAndTheExportTakesTheNext) {
  const stdfs::path source = root() / "talk.mp4";
  stdfs::copy_file(ten_second_clip(), source);
  // Finalizing is reported after the render and before the result takes its final name, so a file
  // written here lands in exactly the gap where another program could claim the name.
  const auto stake_the_name = [](const ExportProgress& p) -> Status {
    if (p.phase == "finalizing") std::ofstream(*p.output_file_path) << "the other program's export";
    return {};
  };
  ExportMediaRequest unnamed = request(source, "", ExportMode::Highlight, {{"0", "1"}}, "mp4");
  // Without an output path the job picks its own name; an empty string alone would still count as
  // a given path.
  unnamed.output_file_path.reset();
  std::string first;
  auto exported = export_media_job(unnamed, [&](const ExportProgress& p) -> Status {
    // Keeps the path announced first, because that is the name the rival file takes and a later
    // report must not replace it.
    if (p.output_file_path && first.empty()) first = *p.output_file_path;
    return stake_the_name(p);
  });
  ASSERT_TRUE(exported) << exported.error();
  ASSERT_TRUE(first.ends_with(".mp4")) << first;
  // Cutting four characters removes the .mp4 ending, so a first choice of a.mp4 must become
  // a-2.mp4.
  EXPECT_EQ(exported->output_file_path, first.substr(0, first.size() - 4) + "-2.mp4");
  EXPECT_EQ(*fs::read_file(first), "the other program's export");
  EXPECT_NEAR(duration_seconds(exported->output_file_path), 1.0, 0.1);
  EXPECT_TRUE(hidden_files(root()).empty());

  const stdfs::path chosen = root() / "chosen.mp4";
  // The same rival file is planted, but the caller named this output, so it is replaced; a
  // measured length of one second proves the text file is gone.
  auto replaced = export_media_job(request(source, chosen, ExportMode::Highlight, {{"0", "1"}}, "mp4"), stake_the_name);
  ASSERT_TRUE(replaced) << replaced.error();
  EXPECT_EQ(replaced->output_file_path, chosen.string());
  EXPECT_NEAR(duration_seconds(chosen), 1.0, 0.1);
}

// A folder that takes no new file is refused before the render, naming the output the user chose
// and the folder, never the partial file or ffmpeg's misleading words. (/proc: even root cannot
// create a file there.)
TEST_F(MediaExportTest, AFolderThatTakesNoFileIsNamedBeforeTheWorkStarts) {
  std::vector<std::string> phases;
  auto result = export_media_job(request(audio_wav(), "/proc/talk.wav", ExportMode::Delete, {}, "wav"),
                                 [&](const ExportProgress& p) -> Status {
                                   phases.push_back(p.phase);
                                   return {};
                                 });
  ASSERT_FALSE(result);
  // The system's own answer there is "No such file or directory" for root, "Permission denied" for
  // anyone else.
  const std::string refused = "Cannot export to /proc/talk.wav: cannot write into /proc: ";
  EXPECT_TRUE(result.error() == refused + "the folder does not accept new files" ||
              result.error() == refused + "Permission denied")
      << result.error();
  // The list ends with probing, so the folder was refused before any rendering report.
  EXPECT_EQ(phases, (std::vector<std::string>{"preparing", "probing_media"}));
}

// A task's abort flag is watched on its own: raised at the start of rendering, ffmpeg is stopped
// without waiting for the next report.
TEST_F(MediaExportTest, AbortFlagStopsTheRenderBetweenReports) {
  // The flag is atomic because it may be read from another thread while the callback sets it.
  std::atomic<bool> abort{false};
  const stdfs::path output = root() / "large.mp4";
  ExportMediaRequest r = request(ten_second_clip(), output, ExportMode::Delete, {}, "mp4");
  // The larger frame gives the encoder more work, so the render is still going when the flag is
  // noticed.
  r.resolution = "1280x720";
  auto result = export_media_job(
      r,
      [&](const ExportProgress& p) -> Status {
        // The callback goes on to return success, so only the flag can be what stops this job.
        if (p.phase == "rendering") abort = true;
        return {};
      },
      &abort);
  ASSERT_FALSE(result);
  // The flag ends the job with the same text as a refused report, so callers need to recognise
  // only one abort error.
  EXPECT_EQ(result.error(), "__task_execution_aborted__");
  EXPECT_FALSE(stdfs::exists(output));
  EXPECT_TRUE(hidden_files(root()).empty());
}

// What a run leaves is removed at the next start only when the run has ended: its lock is free and
// the folder is older than this process. The run's own partial file goes with it, never a file the
// record names that is not a partial one.
TEST_F(MediaExportTest, TheStartRemovesWhatEndedRunsLeftAndNothingElse) {
  const stdfs::path tmp = root() / "tmp";
  const stdfs::path out = root() / "out";
  stdfs::create_directories(tmp);
  stdfs::create_directories(out);
  // Pointing the temporary directory at a private folder keeps the cleanup away from real export
  // folders on the machine and lets the test list exactly what is there.
  const tamrix::testing::ScopedEnv private_tmp("TMPDIR", tmp.string());
  const auto old = stdfs::file_time_type::clock::now() - std::chrono::hours(1);
  // Builds what an interrupted run leaves: a folder with its filter graph and a record naming the
  // partial file, plus that file itself.
  const auto left = [&](const std::string& folder, const stdfs::path& partial, bool aged) {
    stdfs::create_directory(tmp / folder);
    std::ofstream(tmp / folder / "graph.txt") << "[0:v]null[v]";
    std::ofstream(tmp / folder / "partial") << partial.string();
    std::ofstream(partial) << "half a render";
    // The age is set last because creating files inside a folder renews its modification time.
    if (aged) stdfs::last_write_time(tmp / folder, old);
  };
  // Each folder differs from the removable first one in one respect: a held lock, a recent time, a
  // record naming an ordinary file, or a foreign folder name.
  left("tamrix-export-ended1", out / ".tamrix-partial-cut-1.mp4", true);
  left("tamrix-export-alive1", out / ".tamrix-partial-cut-2.mp4", true);
  left("tamrix-export-young1", out / ".tamrix-partial-cut-3.mp4", false);
  left("tamrix-export-forged", out / "cut.mp4", true);
  left("other-export-folder", out / ".tamrix-partial-cut-4.mp4", true);
  // The lock belongs to this open descriptor, so it conflicts with the cleanup's own attempt even
  // within one process. It is held to the end of the test, which is why this folder survives both
  // cleanups.
  fs::UniqueFd alive(::open((tmp / "tamrix-export-alive1").c_str(), O_RDONLY | O_DIRECTORY));
  ASSERT_EQ(::flock(alive.get(), LOCK_EX | LOCK_NB), 0);

  const auto removed = remove_exports_of_ended_runs();
  // Directory order is unspecified, so the result is compared as a set. The forged folder is
  // removed, but the cut.mp4 it names is not.
  EXPECT_EQ(std::set<stdfs::path>(removed.begin(), removed.end()),
            (std::set<stdfs::path>{tmp / "tamrix-export-ended1", out / ".tamrix-partial-cut-1.mp4",
                                   tmp / "tamrix-export-forged"}));
  for (const auto& kept : {tmp / "tamrix-export-alive1", tmp / "tamrix-export-young1", tmp / "other-export-folder",
                           out / ".tamrix-partial-cut-2.mp4", out / ".tamrix-partial-cut-3.mp4", out / "cut.mp4"})
    EXPECT_TRUE(stdfs::exists(kept)) << kept;

  // A running export holds its folder, which names its partial file, and takes both with it when it
  // ends, also when it fails.
  std::optional<stdfs::path> partial;
  std::vector<stdfs::path> removed_while_rendering;
  auto failed = export_media_job(
      request(ten_second_clip(), out / "x.mp4", ExportMode::Delete, {}, "mp4"), [&](const ExportProgress& p) -> Status {
        // Acts on the first rendering report only; once the partial path is known, later reports
        // pass straight through.
        if (p.phase != "rendering" || partial) return {};
        for (const auto& entry : stdfs::directory_iterator(tmp)) {
          const std::string name = entry.path().filename().string();
          // The running job's folder name is not known in advance, so it is found by elimination:
          // of the export folders still present, the other two were made above.
          if (name.starts_with("tamrix-export-") && name != "tamrix-export-alive1" && name != "tamrix-export-young1")
            partial = *fs::read_file(entry.path() / "partial");
        }
        // A limit one hour ahead makes every folder old enough, so age protects nothing here. The
        // running job's folder and its partial file can survive only through the lock.
        removed_while_rendering =
            remove_exports_of_ended_runs({}, stdfs::file_time_type::clock::now() + std::chrono::hours(1));
        return failure(std::string("stop here"));
      });
  ASSERT_FALSE(failed);
  ASSERT_TRUE(partial);
  // The partial file sits beside the output, not in the temporary directory, and carries the
  // output's stem, here x.
  EXPECT_EQ(partial->parent_path(), out);
  EXPECT_TRUE(partial->filename().string().starts_with(".tamrix-partial-x-")) << *partial;
  // A single ended run is left to remove, so the order can be checked too: the partial file goes
  // first and then the folder that names it.
  EXPECT_EQ(removed_while_rendering,
            (std::vector<stdfs::path>{out / ".tamrix-partial-cut-3.mp4", tmp / "tamrix-export-young1"}));
  EXPECT_FALSE(stdfs::exists(*partial));
  EXPECT_FALSE(stdfs::exists(out / "x.mp4"));
  std::vector<std::string> run_folders;
  for (const auto& entry : stdfs::directory_iterator(tmp))
    if (const std::string name = entry.path().filename().string(); name.starts_with("tamrix-export-"))
      run_folders.push_back(name);
  // The failed job has taken its own folder along, the young one went in the second cleanup, and
  // only the locked one remains.
  EXPECT_EQ(run_folders, (std::vector<std::string>{"tamrix-export-alive1"}));
}

TEST_F(MediaExportTest, RefusalsComeInTheOrderOfTheChecks) {
  struct Case {
    std::string name;
    ExportMediaRequest request;
    std::string error;
    // The number of reports shows how far the job came: one means it was refused after preparing,
    // two means it had already announced probing.
    std::size_t reports;
  };
  const std::string missing = (root() / "missing.mov").string();
  const std::string silent = stdfs::canonical(silent_video()).string();
  const std::string tone = stdfs::canonical(audio_wav()).string();
  ExportMediaRequest bad_size = request(silent_video(), root() / "x.mp4", ExportMode::Delete, {}, "mp4");
  bad_size.resolution = "1920 x 1080";
  // The first request has both a missing source and a bad format, and the source must win. In the
  // last, 5 is earlier than 6 as written, but the sound is only 3 s long, so the range can be
  // refused only once probing has given the duration.
  const std::vector<Case> cases = {
      {"missing source first", request(missing, root() / "x.mp4", ExportMode::Delete, {}, "mpeg"),
       "Failed to resolve media file " + missing + ": No such file or directory", 1},
      {"format", request(silent_video(), root() / "x.mp4", ExportMode::Delete, {}, "mpeg"),
       "Unsupported export format: mpeg", 1},
      {"frame size", bad_size, "Invalid resolution. Use WIDTHxHEIGHT, received: 1920 x 1080", 1},
      {"no sound to export", request(silent_video(), root() / "x.mp3", ExportMode::Delete, {}, "mp3"),
       "Source media does not contain an audio stream: " + silent, 2},
      {"no picture to export", request(audio_wav(), root() / "x.mp4", ExportMode::Delete, {}, "mp4"),
       "Source media does not contain a video stream: " + tone, 2},
      {"segments after probing", request(audio_wav(), root() / "x.wav", ExportMode::Highlight, {{"5", "6"}}, "wav"),
       "Segment start 5 must be earlier than end 6", 2},
  };
  for (const Case& c : cases) {
    std::size_t reports = 0;
    auto result = export_media_job(c.request, [&](const ExportProgress&) -> Status {
      ++reports;
      return {};
    });
    ASSERT_FALSE(result) << c.name;
    EXPECT_EQ(result.error(), c.error) << c.name;
    EXPECT_EQ(reports, c.reports) << c.name;
  }
  // Several of these requests name x.mp4, and a refused one must not create it.
  EXPECT_FALSE(stdfs::exists(root() / "x.mp4"));
}

TEST_F(MediaExportTest, CommandSendsProgressEventsAndSurvivesALostWindow) {
  for (const bool refuse : {false, true}) {
    tamrix::testing::RecordingSink sink;
    // The sink now fails each send. Unlike the job's callback, where a failure ends the export,
    // the command must ignore this and still finish the file.
    if (refuse) sink.refuse = "the window is gone";
    const stdfs::path output = root() / (refuse ? "lost.m4a" : "sent.m4a");
    auto result = export_media(sink, request(audio_wav(), output, ExportMode::Highlight, {{"0", "1"}}, "m4a"));
    ASSERT_TRUE(result) << result.error();
    EXPECT_TRUE(stdfs::is_regular_file(output));
    const auto events = sink.events();
    // The sink keeps what it was sent even while refusing, so both rounds must show at least five
    // events.
    ASSERT_GE(events.size(), 5u);
    for (const auto& [name, payload] : events) EXPECT_EQ(name, "media-export-progress");
    // The payload uses camel case keys and writes a missing output path as null instead of leaving
    // the key out.
    EXPECT_EQ(events.front().text,
              R"({"progressPercent":0,"phase":"preparing","message":"Preparing export","outputFilePath":null})");
  }
}

TEST_F(MediaExportTest, RevealingAMissingFileSaysWhy) {
  const std::string missing = (root() / "nowhere.mp4").string();
  // The path is resolved first, so a missing file gives this error without a file manager being
  // needed.
  auto st = reveal_exported_file_in_file_manager(missing);
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error(), "Failed to resolve exported file path " + missing + ": No such file or directory");
}

}  // namespace
}  // namespace tamrix::exporting
