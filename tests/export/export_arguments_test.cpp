// The argument list and filter graph one export hands to ffmpeg, per format and source.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "export/export_arguments.hpp"

namespace tamrix::exporting {
namespace {

using Args = std::vector<std::string>;

bool contains(const Args& args, const Args& run) {
  return std::search(args.begin(), args.end(), run.begin(), run.end()) != args.end();
}

std::string after(const Args& args, const std::string& option) {
  const auto it = std::find(args.begin(), args.end(), option);
  return it == args.end() || it + 1 == args.end() ? "<none>" : *(it + 1);
}

ExportRenderPlan plan(std::string format, bool has_video, bool has_audio, std::vector<KeptRange> kept) {
  ExportRenderPlan p;
  p.source = "/media/-y.mov";
  p.temporary = "/out/.clip-1.mp4";
  p.kept = std::move(kept);
  p.format_id = std::move(format);
  p.audio_only = is_audio_only_format(p.format_id);
  p.has_video = has_video;
  p.has_audio = has_audio;
  p.video_encoder = export_video_encoder(p.format_id);
  return p;
}

TEST(ExportArguments, TwoRangesOfAVideoWithSound) {
  const ExportRenderPlan p = plan("mp4", true, true, {{2, 5}, {8, 10}});
  const ExportInputWindow window = export_input_window(p.kept);
  EXPECT_EQ(window, (ExportInputWindow{2, 8, {{0, 3}, {6, 8}}}));
  EXPECT_EQ(build_export_filter_graph(window.shifted, false, true, true, std::nullopt),
            "[0:v]settb=expr=1/1000000,setpts=PTS-STARTPTS,trim=start=0.000000:end=3.000000,setpts=PTS-STARTPTS,"
            "setsar=1,format=yuv420p[v0];"
            "[0:a]asettb=expr=1/1000000,asetpts=PTS-STARTPTS,atrim=start=0.000000:end=3.000000,asetpts=PTS-STARTPTS[a0];"
            "[0:v]settb=expr=1/1000000,setpts=PTS-STARTPTS,trim=start=6.000000:end=8.000000,setpts=PTS-STARTPTS,"
            "setsar=1,format=yuv420p[v1];"
            "[0:a]asettb=expr=1/1000000,asetpts=PTS-STARTPTS,atrim=start=6.000000:end=8.000000,asetpts=PTS-STARTPTS[a1];"
            "[v0][a0][v1][a1]concat=n=2:v=1:a=1[vout][aout]");
  const Args args = build_export_args(p);
  EXPECT_EQ(args, (Args{"-y", "-hwaccel", "auto", "-ss", "2.000000", "-t", "8.000000", "-i", "file:/media/-y.mov",
                        "-filter_complex", build_export_filter_graph(window.shifted, false, true, true, std::nullopt),
                        "-map", "[vout]", "-map", "[aout]", "-c:v", "libx264", "-preset", "fast", "-b:v", "8M",
                        "-c:a", "aac", "-b:a", "192k", "-movflags", "+faststart", "file:/out/.clip-1.mp4"}));
}

TEST(ExportArguments, PerFormatAndSource) {
  struct Case {
    std::string name;
    ExportRenderPlan plan;
    std::vector<Args> present;
    std::vector<std::string> absent;
  };
  ExportRenderPlan resized = plan("mkv", true, true, {{0, 10}});
  resized.resolution = ExportResolution{1280, 720};
  ExportRenderPlan mov_rate = plan("mov", true, true, {{0, 10}});
  mov_rate.bitrate = "5M";
  ExportRenderPlan wav_rate = plan("wav", true, true, {{0, 10}});
  wav_rate.bitrate = "5M";
  ExportRenderPlan mp3_rate = plan("mp3", false, true, {{0, 1}});
  mp3_rate.bitrate = "96k";
  const std::vector<Case> cases = {
      {"whole video", plan("mp4", true, true, {{0, 10}}),
       {{"-ss", "0.000000", "-t", "10.000000"}, {"-map", "[vout]", "-map", "[aout]"}},
       {}},
      {"mp3 of a video", plan("mp3", true, true, {{0, 10}}),
       {{"-map", "[aout]"}, {"-c:a", "libmp3lame", "-b:a", "192k"}},
       {"-hwaccel", "-movflags", "-c:v", "[vout]"}},
      {"mp4 of a silent video", plan("mp4", true, false, {{0, 10}}),
       {{"-map", "[vout]"}, {"-c:a", "aac", "-b:a", "192k"}},
       {"[aout]"}},
      {"webm", plan("webm", true, true, {{0, 10}}),
       {{"-c:v", "libvpx-vp9", "-b:v", "8M", "-c:a", "libopus", "-b:a", "192k"}},
       {"-preset", "-movflags"}},
      {"mov with a bit rate", mov_rate, {{"-b:v", "5M"}, {"-b:a", "192k"}}, {}},
      {"wav with a bit rate", wav_rate, {{"-c:a", "pcm_s16le"}}, {"-b:a", "-b:v", "5M"}},
      {"mp3 with a bit rate", mp3_rate, {{"-c:a", "libmp3lame", "-b:a", "96k"}}, {}},
      {"flac", plan("flac", false, true, {{0, 1}}), {{"-c:a", "flac"}}, {"-b:a"}},
      {"ogg", plan("ogg", false, true, {{0, 1}}), {{"-c:a", "libvorbis", "-b:a", "192k"}}, {}},
      {"m4a", plan("m4a", false, true, {{0, 1}}), {{"-c:a", "aac", "-b:a", "192k"}}, {"-movflags"}},
      {"late ranges", plan("mp4", true, true, {{30, 40}, {100, 110}}), {{"-ss", "30.000000", "-t", "80.000000"}}, {}},
      {"resized", resized, {}, {}},
  };
  for (const Case& c : cases) {
    const Args args = build_export_args(c.plan);
    for (const Args& run : c.present) EXPECT_TRUE(contains(args, run)) << c.name << ": missing " << run.front();
    for (const std::string& option : c.absent) {
      const std::string graph = after(args, "-filter_complex");
      EXPECT_TRUE(std::find(args.begin(), args.end(), option) == args.end() && graph.find(option) == std::string::npos)
          << c.name << ": has " << option;
    }
  }

  const std::string graph = after(build_export_args(resized), "-filter_complex");
  EXPECT_NE(graph.find(",scale=1280:720:force_original_aspect_ratio=decrease,pad=1280:720:(ow-iw)/2:(oh-ih)/2:black,"
                       "setsar=1,format=yuv420p[v0]"),
            std::string::npos)
      << graph;
  EXPECT_EQ(after(build_export_args(plan("mp3", true, true, {{0, 10}})), "-filter_complex"),
            "[0:a]asettb=expr=1/1000000,asetpts=PTS-STARTPTS,atrim=start=0.000000:end=10.000000,asetpts=PTS-STARTPTS[a0];"
            "[a0]concat=n=1:v=0:a=1[aout]");
  EXPECT_TRUE(after(build_export_args(plan("mp4", true, false, {{1, 2}, {3, 4}})), "-filter_complex")
                  .ends_with(";[v0][v1]concat=n=2:v=1:a=0[vout]"));
  const std::string late = after(build_export_args(plan("mp4", true, true, {{30, 40}, {100, 110}})), "-filter_complex");
  EXPECT_NE(late.find("trim=start=0.000000:end=10.000000"), std::string::npos);
  EXPECT_NE(late.find("trim=start=70.000000:end=80.000000"), std::string::npos);
}

}  // namespace
}  // namespace tamrix::exporting
