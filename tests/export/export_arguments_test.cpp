// The argument list and filter graph one export hands to ffmpeg, per format and source.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "export/export_arguments.hpp"

namespace tamrix::exporting {
namespace {

using Args = std::vector<std::string>;

// The run has to appear unbroken and in order, so an option is checked together with its value.
bool contains(const Args& args, const Args& run) {
  return std::search(args.begin(), args.end(), run.begin(), run.end()) != args.end();
}

// Fills in what follows from the format, so a case changes only what it is about. Audio formats
// get no frame rate, and the sample rate is left unset, which makes the sound chain resample to
// 48000 first.
ExportRenderPlan plan(std::string format, bool has_video, bool has_audio, std::vector<KeptRange> kept) {
  ExportRenderPlan p;
  // The leading dash would look like an option to ffmpeg. The "file:" prefix in the expected
  // arguments prevents that.
  p.source = "/media/-y.mov";
  p.temporary = "/out/.clip-1.mp4";
  p.kept = std::move(kept);
  p.format_id = std::move(format);
  p.audio_only = is_audio_only_format(p.format_id);
  p.has_video = has_video;
  p.has_audio = has_audio;
  p.video_encoder = export_video_encoder(p.format_id);
  if (!p.audio_only) p.frame_rate = media_time::FrameRate{30, 1};
  return p;
}

const std::filesystem::path SCRIPT = "/tmp/run/graph.txt";

TEST(ExportArguments, TwoRangesOfAVideoWithSound) {
  // 25 fps: half a frame is 0.02 s; the picture is cut half a frame before each kept boundary, the
  // sound at the boundaries' millisecond chunks, both counted from the window's start.
  ExportRenderPlan p = plan("mp4", true, true, {{2, 5}, {8, 10}});
  p.frame_rate = media_time::FrameRate{25, 1};
  p.sample_rate = 48000;
  // The window opens at 2 - 0.02 = 1.98 s and closes at 10 + 0.02 = 10.02 s, so it is 8.04 s long.
  // Counted from 1.98, the picture cuts at 1.98, 4.98, 7.98 and 9.98 become 0, 3, 6 and 8. The
  // sound is cut at 2 s itself, which is 0.02 s into the window, or chunk 20 when 48 samples at 48
  // kHz make 1 ms.
  EXPECT_EQ(export_input_window(p), (ExportInputWindow{1.98, 8.04}));
  EXPECT_EQ(build_export_filter_graph(p),
            "[0:v]select=expr='if(lt(t,6.000000),gte(t,0.000000)*lt(t,3.000000),gte(t,6.000000)*lt(t,8.000000))',"
            "setpts=N*1/(25*TB),setsar=1,format=yuv420p[vout];"
            "[0:a]asetnsamples=n=48:p=0,aselect=expr='if(lt(n,6020),gte(n,20)*lt(n,3020),gte(n,6020)*lt(n,8020))',"
            "asetpts=N/SR/TB[aout]");
  const Args args = build_export_args(p, SCRIPT);
  // The whole list is compared because ffmpeg applies options to the next file named. -ss and -t
  // have to come before -i to limit what is read, and the codec options have to come before the
  // output.
  EXPECT_EQ(args, (Args{"-y",
                        "-hwaccel",
                        "auto",
                        "-ss",
                        "1.980000",
                        "-t",
                        "8.040000",
                        "-i",
                        "file:/media/-y.mov",
                        "-filter_complex_script",
                        "file:/tmp/run/graph.txt",
                        "-map",
                        "[vout]",
                        "-map",
                        "[aout]",
                        "-r",
                        "25/1",
                        "-c:v",
                        "libx264",
                        "-preset",
                        "fast",
                        "-b:v",
                        "8M",
                        "-c:a",
                        "aac",
                        "-b:a",
                        "192k",
                        "-movflags",
                        "+faststart",
                        "file:/out/.clip-1.mp4"}));
}

// "present" lists runs of arguments that must appear together. "absent" lists strings that may be
// neither an argument nor part of the filter graph. At 30 fps half a frame is 0.016667 s: the
// whole video cannot start before 0, so only its end grows, to 10.016667. The late ranges start at
// 29.983333 and end at 110.016667, which is 80.033333 s.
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
  // In a video format the requested bit rate goes to the picture, and the sound stays at 192k. In
  // mp3 it goes to the sound, and in wav, which is uncompressed here, it is left out.
  mov_rate.bitrate = "5M";
  ExportRenderPlan wav_rate = plan("wav", true, true, {{0, 10}});
  wav_rate.bitrate = "5M";
  ExportRenderPlan mp3_rate = plan("mp3", false, true, {{0, 1}});
  mp3_rate.bitrate = "96k";
  const std::vector<Case> cases = {
      {"whole video",
       plan("mp4", true, true, {{0, 10}}),
       {{"-ss", "0.000000", "-t", "10.016667"}, {"-map", "[vout]", "-map", "[aout]"}, {"-r", "30/1"}},
       {}},
      {"mp3 of a video",
       plan("mp3", true, true, {{0, 10}}),
       {{"-map", "[aout]"}, {"-c:a", "libmp3lame", "-b:a", "192k"}},
       {"-hwaccel", "-movflags", "-c:v", "[vout]", "-r", "[0:v]"}},
      {"mp4 of a silent video",
       plan("mp4", true, false, {{0, 10}}),
       {{"-map", "[vout]"}, {"-c:a", "aac", "-b:a", "192k"}},
       {"[aout]"}},
      {"webm",
       plan("webm", true, true, {{0, 10}}),
       {{"-c:v", "libvpx-vp9", "-b:v", "8M", "-c:a", "libopus", "-b:a", "192k"}},
       {"-preset", "-movflags"}},
      {"mov with a bit rate", mov_rate, {{"-b:v", "5M"}, {"-b:a", "192k"}}, {}},
      {"wav with a bit rate", wav_rate, {{"-c:a", "pcm_s16le"}}, {"-b:a", "-b:v", "5M"}},
      {"mp3 with a bit rate", mp3_rate, {{"-c:a", "libmp3lame", "-b:a", "96k"}}, {}},
      {"flac", plan("flac", false, true, {{0, 1}}), {{"-c:a", "flac"}}, {"-b:a"}},
      {"ogg", plan("ogg", false, true, {{0, 1}}), {{"-c:a", "libvorbis", "-b:a", "192k"}}, {}},
      {"m4a", plan("m4a", false, true, {{0, 1}}), {{"-c:a", "aac", "-b:a", "192k"}}, {"-movflags"}},
      {"late ranges", plan("mp4", true, true, {{30, 40}, {100, 110}}), {{"-ss", "29.983333", "-t", "80.033333"}}, {}},
      {"resized", resized, {}, {}},
  };
  for (const Case& c : cases) {
    const Args args = build_export_args(c.plan, SCRIPT);
    for (const Args& run : c.present) EXPECT_TRUE(contains(args, run)) << c.name << ": missing " << run.front();
    for (const std::string& option : c.absent) {
      // The graph travels in a script file and not in the arguments, so it has to be built and
      // searched separately.
      const std::string graph = build_export_filter_graph(c.plan);
      EXPECT_TRUE(std::find(args.begin(), args.end(), option) == args.end() && graph.find(option) == std::string::npos)
          << c.name << ": has " << option;
    }
  }

  const std::string graph = build_export_filter_graph(resized);
  // The picture is shrunk or enlarged to fit inside 1280x720 with its shape kept, then centred on
  // black to fill the rest.
  EXPECT_NE(graph.find(",setpts=N*1/(30*TB),scale=1280:720:force_original_aspect_ratio=decrease,"
                       "pad=1280:720:(ow-iw)/2:(oh-ih)/2:black,setsar=1,format=yuv420p[vout]"),
            std::string::npos)
      << graph;
  // Sound only: the exact times, a sound of unknown rate resampled to a known one first.
  ExportRenderPlan mp3 = plan("mp3", true, true, {{0.5, 1.25}});
  mp3.frame_rate = media_time::FrameRate{30000, 1001};
  // With sound only, the window is not widened by half a frame, although the plan has a frame
  // rate: 1.25 - 0.5 = 0.75 s, which gives the 750 chunks below.
  EXPECT_EQ(export_input_window(mp3), (ExportInputWindow{0.5, 0.75}));
  EXPECT_EQ(build_export_filter_graph(mp3),
            "[0:a]aresample=48000,asetnsamples=n=48:p=0,aselect=expr='gte(n,0)*lt(n,750)',asetpts=N/SR/TB[aout]");
  // A source without sound gets a picture chain only. The cuts are counted from the window's
  // start, so the ranges at 1 and 3 s begin at 0 and 2.
  EXPECT_EQ(build_export_filter_graph(plan("mp4", true, false, {{1, 2}, {3, 4}})),
            "[0:v]select=expr='if(lt(t,2.000000),gte(t,0.000000)*lt(t,1.000000),gte(t,2.000000)*lt(t,3.000000))',"
            "setpts=N*1/(30*TB),setsar=1,format=yuv420p[vout]");

  // Five ranges: a tree three tests deep, each range once, in order.
  const std::string five =
      build_export_filter_graph(plan("mp4", true, false, {{1, 2}, {3, 4}, {5, 6}, {7, 8}, {9, 10}}));
  // Each test compares against the start of the first range in its right half, so five ranges
  // split into two and three, and the three into one and two. The first limit, 4.000000, is the
  // third range's start at 5 s less the first one's at 1 s. A position of 0 means that the graph
  // begins with this text.
  EXPECT_EQ(five.find("[0:v]select=expr='if(lt(t,4.000000),if(lt(t,2.000000),gte(t,0.000000)*lt(t,1.000000),"
                      "gte(t,2.000000)*lt(t,3.000000)),if(lt(t,6.000000),gte(t,4.000000)*lt(t,5.000000),"
                      "if(lt(t,8.000000),gte(t,6.000000)*lt(t,7.000000),gte(t,8.000000)*lt(t,9.000000))))'"),
            0u)
      << five;
}

}  // namespace
}  // namespace tamrix::exporting
