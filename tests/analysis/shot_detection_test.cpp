// Tests analysis/scene_detection.cpp, analysis/keyframe_selection.cpp and analysis/video_vectorization.cpp.
// Scene detection, segment building, keyframe selection and the whole vectorisation
// run, on clips that ffmpeg makes from lavfi sources with known cuts.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>
#include <set>
#include <thread>
#include <tuple>

#include "analysis/keyframe_selection.hpp"
#include "analysis/scene_detection.hpp"
#include "analysis/video_vectorization.hpp"
#include "media/frame_reader.hpp"
#include "support/fs.hpp"
#include "support/image.hpp"
#include "support/process.hpp"
#include "testing/media_fixtures.hpp"

namespace tamrix::analysis {
namespace {

namespace stdfs = std::filesystem;
using media::DecodedFrame;
using media::read_video_frames;

// One folder of clips for the whole program: made once, removed at exit.
struct Clips {
  // Holds the tone and the folders that the tests write; the other two clips come from the shared
  // media fixtures.
  fs::PrivateTempDir dir;
  stdfs::path cuts;      // red 2 s | blue 2 s | grey fading to black 2 s | static bars 23 s
  stdfs::path portrait;  // 2 s, 90x160
  stdfs::path audio;     // a tone, no video
};

// Runs ffmpeg with the output path as the last argument. ASSERT_TRUE needs a function returning
// void and leaves only this helper, so after a failure the caller carries on with the failure
// recorded.
void make(const stdfs::path& out, const std::vector<std::string>& input) {
  std::vector<std::string> argv{"ffmpeg", "-nostdin", "-loglevel", "error", "-y"};
  argv.insert(argv.end(), input.begin(), input.end());
  argv.push_back(out.string());
  auto ran = process::run(argv);
  ASSERT_TRUE(ran && ran->exit.success()) << (ran ? ran->stderr_text : ran.error());
}

const Clips& clips() {
  // Made by whichever test asks first, so a test that runs alone has its clips too.
  static Clips made = [] {
    auto dir = fs::PrivateTempDir::create("tamrix-shots-");
    if (!dir) std::abort();
    // The audio path starts empty because it is built from clip.dir, which has to be moved into
    // place first.
    Clips clip{std::move(*dir), media::testing::scene_cuts_video(), media::testing::portrait_video(), {}};
    clip.audio = clip.dir.path() / "tone.wav";
    make(clip.audio, {"-f", "lavfi", "-i", "sine=frequency=440:duration=1"});
    return clip;
  }();
  return made;
}

TEST(SceneDetection, FindsColourCutsButNotTheFadeOrTheStaticShot) {
  auto detector = SceneDetector::create({});
  ASSERT_TRUE(detector);
  auto summary = read_video_frames(clips().cuts, 10, [&](const DecodedFrame& f) -> Status {
    // feed returns a value only when a frame is refused; handing it on as a failure ends the
    // reading with that text.
    if (auto bad = detector->feed(f)) return failure(i18n::scene_detection_error_text(*bad));
    return {};
  });
  ASSERT_TRUE(summary) << summary.error().text;
  // finish uses up the detector, hence the move, and needs the end time to close the last scene.
  const auto scenes = std::move(*detector).finish(summary->end_pts);
  ASSERT_EQ(scenes.size(), 4U);
  // Starts in seconds, from the layout of the clip: cuts at 2 s and 4 s, and the bars at 6 s. The
  // fade between 4 s and 6 s adds no scene, nor do the 23 s of bars.
  const double expected[] = {0, 2, 4, 6};
  for (std::size_t i = 0; i < scenes.size(); ++i) EXPECT_NEAR(scenes[i].start / 1e6, expected[i], 0.15) << i;
  EXPECT_EQ(scenes.back().end, summary->end_pts);
}

TEST(SceneDetection, DetectorRulesAndTexts) {
  const auto refused = [](double threshold) {
    return i18n::scene_detection_error_text(SceneDetector::create({threshold, 1'000'000}).error());
  };
  EXPECT_EQ(refused(-1.0), "scene detection threshold must be finite and non-negative: -1");
  // Small values are written out in plain digits, not with an exponent.
  EXPECT_EQ(refused(-1e-7), "scene detection threshold must be finite and non-negative: -0.0000001");
  EXPECT_EQ(refused(INFINITY), "scene detection threshold must be finite and non-negative: inf");
  EXPECT_EQ(refused(NAN), "scene detection threshold must be finite and non-negative: NaN");
  // Negative zero is not less than zero, so it passes.
  EXPECT_TRUE(SceneDetector::create({-0.0, 0}));
  std::vector<std::uint8_t> black(320 * 180 * 3, 0), white(320 * 180 * 3, 255);
  // The frame only views px, so the vector must outlive it. The last number is the stride: 320 * 3
  // = 960 bytes.
  auto frame = [](const std::vector<std::uint8_t>& px, std::int64_t pts) {
    return DecodedFrame{px, 0, pts, std::nullopt, 320, 180, 960};
  };
  // The one-second distance is measured from the last cut, not from the start, so the cut at
  // 500,000 is allowed. The change at 900,000 comes 400,000 µs later and is passed over; the one
  // at 1,600,000 comes 1,100,000 µs later and cuts.
  auto d = SceneDetector::create({});
  EXPECT_FALSE(d->feed(frame(black, 0)));
  EXPECT_FALSE(d->feed(frame(black, 0)));          // equal times are accepted
  EXPECT_FALSE(d->feed(frame(white, 500'000)));    // a cut
  EXPECT_FALSE(d->feed(frame(black, 900'000)));    // within a second of it: none
  EXPECT_FALSE(d->feed(frame(white, 1'600'000)));  // a cut again
  const auto fed = [&](const DecodedFrame& f) {
    auto bad = d->feed(f);
    return bad ? i18n::scene_detection_error_text(*bad) : std::string();
  };
  EXPECT_EQ(fed(frame(black, 1'500'000)), "decoded frame timestamps are not monotonic: 1500000 followed 1600000");
  EXPECT_EQ(fed(DecodedFrame{std::span(black).subspan(0, 10), 0, 2'000'000, std::nullopt, 320, 180, 960}),
            "invalid decoded frame: data length 10 is less than required 172800 bytes");
  EXPECT_EQ(fed(DecodedFrame{black, 0, 2'000'000, std::nullopt, 320, 180, 959}),
            "invalid decoded frame: stride (959) is smaller than width*3 (960)");
  // 1610612736 * 3 = 4,831,838,208 is more than 32 bits hold, and this is reported before the row
  // size is compared with the stride.
  EXPECT_EQ(fed(DecodedFrame{black, 0, 2'000'000, std::nullopt, 0x60000000U, 1, 960}),
            "invalid decoded frame: width (1610612736) * 3 overflows u32");
  // The four refused frames left no trace: these scenes follow from the accepted frames alone.
  EXPECT_EQ(std::move(*d).finish(2'000'000),
            (std::vector<SceneRange>{{0, 500'000}, {500'000, 1'600'000}, {1'600'000, 2'000'000}}));
  auto one = SceneDetector::create({});
  EXPECT_FALSE(one->feed(frame(black, 40)));
  // With a single frame, start and end are both 40; the end is moved on by one so that the scene
  // is not empty.
  EXPECT_EQ(std::move(*one).finish(40), (std::vector<SceneRange>{{40, 41}}));
  auto none = SceneDetector::create({});
  EXPECT_TRUE(std::move(*none).finish(100).empty());
}

// Every 8-bit colour once (then black), in rows that are not a whole number of the converter's blocks
// and with padding after each row.
TEST(SceneDetection, HsvPlanesOfEveryColour) {
  // 4000 * 4195 = 16,780,000 pixels, enough for the 16,777,216 colours with 2,784 left over for
  // black.
  constexpr std::uint32_t width = 4000, height = 4195;
  constexpr std::size_t stride = width * 3 + 7;
  // The padding keeps this filler, so a converter that took padding for pixels would give values
  // that do not match.
  std::vector<std::uint8_t> pixels(stride * height, 0xAB);
  for (std::uint32_t i = 0; i < width * height; ++i) {
    const std::uint32_t colour = i < (1U << 24) ? i : 0;
    std::uint8_t* px = pixels.data() + std::size_t{i / width} * stride + std::size_t{i % width} * 3;
    // Bytes lie in the order blue, green, red.
    px[0] = colour & 0xFF;
    px[1] = (colour >> 8) & 0xFF;
    px[2] = colour >> 16;
  }
  std::vector<std::uint8_t> planes;
  // The result is three whole planes one after the other: hue, saturation, value. That is why the
  // checks below read at i, n + i and 2 * n + i.
  scene_hsv_planes(DecodedFrame{pixels, 0, 0, std::nullopt, width, height, stride}, planes);
  const std::size_t n = std::size_t{width} * height;
  ASSERT_EQ(planes.size(), 3 * n);
  std::size_t wrong = 0;
  for (std::uint32_t i = 0; i < width * height; ++i) {
    const std::uint32_t colour = i < (1U << 24) ? i : 0;
    const int b = colour & 0xFF, g = (colour >> 8) & 0xFF, r = colour >> 16;
    const int v = std::max({r, g, b});
    const int d = v - std::min({r, g, b});
    // This is 255 * d / v rounded to the nearest whole number, halves upwards, in integers: d = 1
    // and v = 2 give 512 / 4 = 128 for 127.5. Black has v = 0 and must not be divided by it.
    const int s = v == 0 ? 0 : (510 * d + v) / (2 * v);
    int h = 0;
    if (d > 0) {
      const auto [offset, k] = v == r ? std::pair(0, g - b) : v == g ? std::pair(60, b - r) : std::pair(120, r - g);
      // Rounds 30 * k / d, halves upwards. floor is needed because k can be negative, where
      // integer division would cut towards zero. For red 255, green 0, blue 255, k is -255 and d
      // is 255: -29.5 becomes -30, and the next line wraps it to 150, keeping hues within 0 to
      // 179.
      const int rounded = static_cast<int>(std::floor((60.0 * k + d) / (2.0 * d)));
      h = ((offset + rounded) % 180 + 180) % 180;
    }
    if (planes[i] != h || planes[n + i] != s || planes[2 * n + i] != v) {
      // Only the first five differences are printed, as there could be millions; the total is
      // checked at the end.
      if (++wrong <= 5)
        ADD_FAILURE() << "colour " << r << "," << g << "," << b << ": " << int{planes[i]} << "/" << int{planes[n + i]}
                      << "/" << int{planes[2 * n + i]} << " instead of " << h << "/" << s << "/" << v;
    }
  }
  EXPECT_EQ(wrong, 0U);
}

TEST(SegmentBuilder, CutsScenesAtSpeechPausesAndLongSilencesByLength) {
  using B = SegmentBoundary;
  struct Case {
    const char* name;
    std::vector<SpeechSpan> scenes, speech;
    // The boundary tells what ended the segment, so the last segment of a scene has Scene.
    std::vector<std::tuple<double, double, B>> expected;
  };
  // A silent scene of 20 s stays whole, while longer ones are cut after 10 s. A rest of 13 s is
  // then left alone (23 s row), but a rest of 15 s is cut again (25 s row). Speech is cut in the
  // middle of a pause longer than 0.3 s: 4 to 6 gives 5, and 2 to 2.31 gives 2.155. Spans that
  // touch or overlap have no pause between them, and the 30 s scene holding them gets no forced
  // cut.
  const std::vector<Case> cases = {
      {"silent 23 s", {{0, 23}}, {}, {{0, 10, B::Forced}, {10, 23, B::Scene}}},
      {"silent 25 s", {{0, 25}}, {}, {{0, 10, B::Forced}, {10, 20, B::Forced}, {20, 25, B::Scene}}},
      {"silent 20 s", {{0, 20}}, {}, {{0, 20, B::Scene}}},
      {"silent 20.5 s", {{0, 20.5}}, {}, {{0, 10, B::Forced}, {10, 20.5, B::Scene}}},
      {"speech pause", {{0, 12}}, {{1, 4}, {6, 9}}, {{0, 5, B::Vad}, {5, 12, B::Scene}}},
      {"gap of 0.3 s", {{0, 5}}, {{1, 2}, {2.3, 3}}, {{0, 5, B::Scene}}},
      {"gap of 0.31 s", {{0, 5}}, {{1, 2}, {2.31, 3}}, {{0, 2.155, B::Vad}, {2.155, 5, B::Scene}}},
      {"speech elsewhere", {{0, 5}}, {{7, 9}}, {{0, 5, B::Scene}}},
      {"touching spans merge", {{0, 30}}, {{1, 2}, {2, 3}, {2.5, 4}}, {{0, 30, B::Scene}}},
      {"two scenes", {{0, 3}, {3, 26}}, {}, {{0, 3, B::Scene}, {3, 13, B::Forced}, {13, 26, B::Scene}}},
  };
  for (const auto& c : cases) {
    auto built = build_scene_vad_segments(c.scenes, c.speech, {});
    ASSERT_TRUE(built) << c.name;
    ASSERT_EQ(built->size(), c.expected.size()) << c.name;
    for (std::size_t i = 0; i < built->size(); ++i) {
      const auto& [s, e, b] = c.expected[i];
      EXPECT_EQ((*built)[i].index, i) << c.name;
      EXPECT_NEAR((*built)[i].start, s, 1e-9) << c.name;
      EXPECT_NEAR((*built)[i].end, e, 1e-9) << c.name;
      EXPECT_NEAR((*built)[i].duration, e - s, 1e-9) << c.name;
      EXPECT_EQ((*built)[i].boundary, b) << c.name << " " << i;
    }
  }
  // One text covers a negative start, a NaN and a span of no length such as 3 to 3.
  const std::string bounds = "scene and VAD boundaries must be finite, non-negative, and increasing";
  EXPECT_EQ(build_scene_vad_segments({{0, 5}}, {{-1, 2}}, {}).error(), bounds);
  EXPECT_EQ(build_scene_vad_segments({{0, NAN}}, {}, {}).error(), bounds);
  EXPECT_EQ(build_scene_vad_segments({{0, 5}}, {{3, 3}}, {}).error(), bounds);
  EXPECT_EQ(build_scene_vad_segments({{0, 5}}, {}, {10, 11, 20, 25, 0.3}).error(),
            "invalid SceneDetect + VAD segment configuration");
  EXPECT_TRUE(build_scene_vad_segments({}, {}, {})->empty());
  EXPECT_EQ(i18n::scene_detection_error_text(refine_scene_segments({{0, 5'000'000}}, {{-1, 2}}, {}).error()),
            "segment refinement failed: " + bounds);
  // Scenes are in microseconds here, while speech stays in seconds. The cuts are those of the
  // silent 23 s row.
  EXPECT_EQ(*refine_scene_segments({{0, 23'000'000}}, {}, {}),
            (std::vector<RefinedSegment>{{0, 10'000'000, SegmentBoundary::Forced},
                                         {10'000'000, 23'000'000, SegmentBoundary::Scene}}));
  // The cut is the middle of the pause, (4 + 4.5) / 2 = 4.25. The pause of 0.5 s must be longer
  // than the minimum, so a minimum of 0.5 gives no cut.
  EXPECT_EQ(segment_cut_point({0, 4}, {4.5, 9}, 0.3), 4.25);
  EXPECT_FALSE(segment_cut_point({0, 4}, {4.5, 9}, 0.5));
}

TEST(KeyframeSelection, SlotsAndSamplePoints) {
  struct Case {
    std::int64_t length;
    std::size_t slots, wanted;
  };
  // The frames wanted are counted for each slot: 30 s gives three slots of six, while 12 s is
  // still one slot, of eight.
  for (const auto& c :
       std::vector<Case>{{1'500'000, 1, 2}, {30'000'000, 3, 6}, {12'000'000, 1, 8}, {4'000'000, 1, 4}}) {
    const auto slots = plan_sampling_slots(1'000'000, 1'000'000 + c.length);
    ASSERT_EQ(slots.size(), c.slots) << c.length;
    for (const auto& s : slots) {
      EXPECT_EQ(s.wanted, c.wanted) << c.length;
      // Each slot has two sample points for every frame wanted, which leaves a choice when points
      // stay empty or hold near-duplicates.
      EXPECT_EQ(s.points.size(), 2 * c.wanted);
    }
  }
  const auto short_slot = plan_sampling_slots(0, 1'500'000)[0];
  std::vector<std::int64_t> targets;
  for (const auto& p : short_slot.points) targets.push_back(p.target);
  // The targets are the middles of four equal parts: 1,500,000 / 4 = 375,000, so the first lies at
  // 187,500 and the others follow 375,000 apart.
  EXPECT_EQ(targets, (std::vector<std::int64_t>{187'500, 562'500, 937'500, 1'312'500}));
  // Scenes must follow on from each other without a hole: the second starts at 6 although the
  // first ended at 5. The text counts scenes from zero.
  EXPECT_EQ(check_segment_ranges({{0, 5}, {6, 9}}).error(), "scene 1 has an invalid time range: 6..9 microseconds");
  EXPECT_EQ(check_segment_ranges({{-1, 5}}).error(), "scene 0 has an invalid time range: -1..5 microseconds");
}

// Draws vertical stripes 4 + seed pixels wide, with brightness rising down the rows and starting
// again. Equal seeds give equal pixels whatever the time, and other seeds give other stripe
// widths. The highest value is 190 + 39 = 229, so nothing overflows a byte.
BgrFrame textured(std::int64_t pts, int seed) {
  BgrFrame f{std::vector<std::uint8_t>(320 * 180 * 3), pts, 320, 180, 0};
  for (std::size_t y = 0; y < 180; ++y)
    for (std::size_t x = 0; x < 320; ++x)
      for (int c = 0; c < 3; ++c)
        f.pixels[(y * 320 + x) * 3 + c] =
            static_cast<std::uint8_t>(((x / (4 + seed)) % 2 ? 60 : 190) + ((y * seed) % 40));
  f.score = frame_quality_score(f.pixels.data(), f.pixels.size(), 320, 180, 960).score;
  return f;
}

TEST(KeyframeSelection, QualityHashesAndAssignment) {
  const std::vector<std::uint8_t> black(320 * 180 * 3, 0);
  const auto dark = frame_quality_score(black.data(), black.size(), 320, 180, 960);
  EXPECT_FALSE(dark.usable);
  // Ten bytes cannot hold a 320x180 picture; such data is judged unusable.
  EXPECT_FALSE(frame_quality_score(black.data(), 10, 320, 180, 960).usable);
  const BgrFrame a = textured(0, 1);
  EXPECT_TRUE(frame_quality_score(a.pixels.data(), a.pixels.size(), 320, 180, 960).usable);
  const std::uint64_t h = frame_perceptual_hash(a.pixels.data(), a.pixels.size(), 320, 180, 960);
  EXPECT_EQ(h, frame_perceptual_hash(a.pixels.data(), a.pixels.size(), 320, 180, 960));
  const BgrFrame b = textured(0, 7);
  // The distance between two pictures is the number of bits in which their hashes differ; from
  // this bound on they do not count as duplicates.
  EXPECT_GE(std::popcount(h ^ frame_perceptual_hash(b.pixels.data(), b.pixels.size(), 320, 180, 960)),
            DUPLICATE_HASH_BITS);

  // A candidate exactly 200,000 µs from a target fills it; 200,001 µs does not.
  auto plan = plan_segments({{0, 1'500'000}});
  std::size_t cursor = 0;
  // The frames lie at 387,500 and 1,137,501. One candidate may fill several points: the first is
  // also 175,000 µs from the second target, and the other is 174,999 µs from the fourth.
  BgrFrame near = textured(187'500 + 200'000, 1), far = textured(937'500 + 200'001, 1);
  assign_candidate(plan, cursor, near, true);
  assign_candidate(plan, cursor, far, true);
  EXPECT_TRUE(plan[0].slots[0].points[0].frame);
  EXPECT_FALSE(plan[0].slots[0].points[2].frame);
  EXPECT_TRUE(plan[0].slots[0].points[1].frame);  // 387,500 is within reach of 562,500
  EXPECT_TRUE(plan[0].slots[0].points[3].frame);  // and 1,137,501 of 1,312,500
  const auto choice = select_keyframes(std::move(plan));
  // The same picture filled three points: its near-duplicates collapse into one keyframe.
  ASSERT_EQ(choice.keyframes.size(), 1U);
  ASSERT_EQ(choice.representatives.size(), 1U);

  // Only black frames: no point is filled, the best frame becomes the only keyframe.
  auto dark_plan = plan_segments({{0, 2'000'000}, {2'000'000, 4'000'000}});
  std::size_t c2 = 0;
  // The last argument marks the frame as unusable, which keeps it from the sample points but not
  // from being the best of its segment.
  assign_candidate(dark_plan, c2, BgrFrame{black, 100'000, 320, 180, dark.score}, false);
  const auto dark_choice = select_keyframes(std::move(dark_plan));
  // The second segment was given no candidate at all, so it gets neither a keyframe nor a
  // representative.
  ASSERT_EQ(dark_choice.keyframes.size(), 1U);
  EXPECT_EQ(dark_choice.keyframes[0].segment_index, 0U);
  EXPECT_EQ(dark_choice.keyframes[0].position, 0U);
  ASSERT_EQ(dark_choice.representatives.size(), 1U);
}

// A candidate's picture is decoded only where it ends up kept: one that is beaten may even be
// unreadable, one that is kept and unreadable fails the assignment with the codec's reason.
TEST(KeyframeSelection, CandidatesAreDecodedOnlyWhereKept) {
  const BgrFrame a = textured(100'000, 1);
  auto jpeg = image::encode_jpeg(image::from_bgr(a.pixels.data(), 320, 180, 960), CANDIDATE_JPEG_QUALITY);
  ASSERT_TRUE(jpeg) << jpeg.error();
  // The last two values are the score and whether the frame is usable. The two unreadable
  // candidates are not usable, so they compete only for best of the segment: 1 loses to 5 and is
  // never decoded, 9 wins and must be.
  const FrameCandidate kept{*jpeg, 100'000, 320, 180, 5.0F, true};
  const FrameCandidate beaten{"not a picture", 150'000, 320, 180, 1.0F, false};
  const FrameCandidate better{"not a picture", 160'000, 320, 180, 9.0F, false};

  auto plan = plan_segments({{0, 2'000'000}});
  ASSERT_TRUE(assign_candidates(plan, {kept, beaten}));
  ASSERT_TRUE(plan[0].best);
  EXPECT_EQ(plan[0].best->pts, 100'000);
  EXPECT_EQ(plan[0].best->pixels.size(), a.pixels.size());
  // JPEG loses detail, so the pixels are compared with the decoded file and not with the picture
  // it was made from.
  auto decoded = image::decode_image(*jpeg);
  ASSERT_TRUE(decoded);
  EXPECT_EQ(plan[0].best->pixels, image::to_bgr(*decoded));

  auto failing = plan_segments({{0, 2'000'000}});
  const Status refused = assign_candidates(failing, {kept, beaten, better});
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "failed to decode a sparse frame candidate: not a PNG, JPEG or WebP image");
}

// The collector hands over, while frames still come, the candidates of a stretch that is complete;
// with what finish() keeps they are the same candidates in the same order.
TEST(KeyframeSelection, CollectorHandsOverFinishedStretches) {
  const BgrFrame pattern = textured(0, 3);
  // The times fall into four stretches of 200 ms: 0, 100 and 150; 250; 420 and 430; 610. The same
  // picture is used throughout, so scores tie within a stretch.
  const std::vector<std::int64_t> times = {0, 100'000, 150'000, 250'000, 420'000, 430'000, 610'000};
  const auto feed = [&](SparseFrameCollector& c, std::size_t upto) {
    for (std::size_t i = 0; i < upto; ++i) {
      const DecodedFrame f{pattern.pixels, i, times[i], std::nullopt, 320, 180, 960};
      ASSERT_TRUE(c.add(f));
    }
  };
  // Collects everything in one go and serves as the reference for the split run.
  SparseFrameCollector whole;
  EXPECT_FALSE(whole.complete_before());
  feed(whole, times.size());
  auto all = std::move(whole).finish();
  ASSERT_TRUE(all);

  SparseFrameCollector split;
  feed(split, 5);  // the frame at 420 ms opened the third bucket
  // The frame at 430 ms still belongs to the third stretch, so only what lies before 400 ms is
  // final.
  EXPECT_EQ(split.complete_before(), 400'000);
  auto early = split.take_before(400'000);
  ASSERT_EQ(early.size(), 2U);  // one per finished bucket: the first frame wins a tie
  EXPECT_EQ(early[1].pts, 250'000);
  // Candidates are handed over once; asking again for the same stretch gives none, so none can
  // appear twice in the joined list.
  EXPECT_TRUE(split.take_before(400'000).empty());
  for (std::size_t i = 5; i < times.size(); ++i) {
    const DecodedFrame f{pattern.pixels, i, times[i], std::nullopt, 320, 180, 960};
    ASSERT_TRUE(split.add(f));
  }
  auto rest = std::move(split).finish();
  ASSERT_TRUE(rest);
  early.insert(early.end(), rest->begin(), rest->end());
  ASSERT_EQ(early.size(), all->size());
  for (std::size_t i = 0; i < early.size(); ++i) {
    EXPECT_EQ(early[i].pts, (*all)[i].pts) << i;
    EXPECT_EQ(early[i].jpeg, (*all)[i].jpeg) << i;
  }

  // A later stretch of scenes can be checked alone: 4 is the number of its first scene, used in
  // the texts, and 5 is the time at which it must start. Without a start time the scenes must
  // still adjoin, so 8 after 9 is refused.
  EXPECT_TRUE(check_segment_ranges({{5, 9}, {9, 12}}, 4, 5));
  EXPECT_EQ(check_segment_ranges({{6, 9}}, 4, 5).error(), "scene 4 has an invalid time range: 6..9 microseconds");
  EXPECT_EQ(check_segment_ranges({{5, 9}, {8, 12}}, 4, std::nullopt).error(),
            "scene 5 has an invalid time range: 8..12 microseconds");
}

TEST(VideoVectorization, CutsClipIntoShotsWithEmbeddedKeyframes) {
  const stdfs::path frames = clips().dir.path() / "frames";
  std::vector<VideoVectorizationProgress> seen;
  // The blanks round the model name must be cut. The clip lasts 29 s, which at 10 frames a second
  // makes 290.
  VideoVectorizationRequest request{clips().cuts, frames, "  WeMM-Embedding-2B-Q4_K_M.gguf ", {{0.2, 0.8}, {1.3, 1.9}},
                                    290,          10};
  auto result = vectorize_video(request, [&](const VideoVectorizationProgress& p) -> Status {
    seen.push_back(p);
    return {};
  });
  ASSERT_TRUE(result) << result.error().text;
  using B = SegmentBoundary;
  // Speech stops at 0.8 and resumes at 1.3, so the first cut lies at 1.05. The bars from 6 s to 29
  // s are 23 s without speech and are cut after 10 s.
  const std::vector<std::tuple<double, double, B>> expected = {{0, 1.05, B::Vad},  {1.05, 2, B::Scene},
                                                               {2, 4, B::Scene},   {4, 6, B::Scene},
                                                               {6, 16, B::Forced}, {16, 29, B::Scene}};
  ASSERT_EQ(result->segments.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    EXPECT_NEAR(result->segments[i].start / 1e6, std::get<0>(expected[i]), 0.15) << i;
    EXPECT_NEAR(result->segments[i].end / 1e6, std::get<1>(expected[i]), 0.15) << i;
    EXPECT_EQ(result->segments[i].boundary, std::get<2>(expected[i])) << i;
  }
  EXPECT_EQ(result->dimension, 2048U);
  EXPECT_TRUE(result->model_path.filename() == "WeMM-Embedding-2B-Q4_K_M.gguf");
  ASSERT_EQ(result->representatives.size(), expected.size());
  std::set<std::size_t> with_keyframes;
  for (const auto& k : result->keyframes) {
    EXPECT_TRUE(stdfs::exists(k.image_path)) << k.image_path;
    EXPECT_EQ(k.embedding.size(), 2048U);
    // pts is in microseconds, and the division drops what is left below a millisecond.
    EXPECT_EQ(k.timestamp_ms, k.pts / 1000);
    with_keyframes.insert(k.segment_index);
  }
  // A set of segment numbers as large as the list of shots means that no shot is without a
  // keyframe.
  EXPECT_EQ(with_keyframes.size(), expected.size());
  EXPECT_TRUE(std::is_sorted(result->keyframes.begin(), result->keyframes.end(),
                             [](const auto& a, const auto& b) { return a.pts < b.pts; }));
  // File names count scenes, segments and frames from one, while the rows checked below count from
  // zero: the same keyframe is "segment-0-frame-0" there.
  EXPECT_TRUE(result->keyframes.front().image_path.filename().string().starts_with(
      "scene_00001_segment_001_frame_001_00-00-00-"));
  // Stages may repeat from one report to the next but never go back.
  for (std::size_t i = 1; i < seen.size(); ++i) EXPECT_GE(seen[i].stage, seen[i - 1].stage);
  EXPECT_EQ(seen.front().percent, 0);
  EXPECT_EQ(seen.back().stage, VideoVectorizationStage::Completed);
  EXPECT_EQ(seen.back().percent, 100);
  EXPECT_EQ(seen[1].current, 1U);  // the first decoded frame is reported
  EXPECT_EQ(seen[2].current, 31U);

  const auto rows = video_embedding_rows(*result);
  ASSERT_EQ(rows.shots.size(), expected.size());
  EXPECT_EQ(rows.shots[0].segment_source, "vad");
  EXPECT_EQ(rows.shots[4].segment_source, "forced");
  EXPECT_EQ(rows.shots[4].start_ms, rows.shots[4].start_pts / 1000);
  ASSERT_EQ(rows.keyframes.size(), result->keyframes.size());
  EXPECT_EQ(rows.keyframes[0].sample_position, "segment-0-frame-0");
  EXPECT_TRUE(workspace::validate_video_embeddings(7, rows.shots, rows.keyframes));
}

// The speech may come late: it is asked for once, after every frame was read and before any
// picture is saved, and its failure ends the run with its text.
TEST(VideoVectorization, TakesItsSpeechOnceTheFramesAreRead) {
  const std::vector<SpeechSpan> speech = {{0.2, 0.8}, {1.3, 1.9}};
  // With the speech known from the start, this run gives the result that the late one must match.
  VideoVectorizationRequest given{
      clips().cuts, clips().dir.path() / "given", "WeMM-Embedding-2B-Q4_K_M.gguf", speech, 290, 10};
  const auto quiet = [](const VideoVectorizationProgress&) -> Status { return {}; };
  auto expected = vectorize_video(given, quiet);
  ASSERT_TRUE(expected) << expected.error().text;

  for (const bool available : {true, false}) {
    SCOPED_TRACE(available);
    const stdfs::path folder = clips().dir.path() / (available ? "late" : "never");
    VideoVectorizationRequest late = given;
    late.frame_folder = folder;
    late.speech = {};
    std::uint64_t frames_before = 0;
    int asked = 0;
    std::uint64_t frames_reported = 0;
    late.speech_source = [&]() -> Result<std::vector<SpeechSpan>> {
      ++asked;
      // Notes how far the reading had come, by its own reports, at the moment the speech was asked
      // for.
      frames_before = frames_reported;
      if (!available) return failure(std::string("voice activity failed"));
      return speech;
    };
    auto result = vectorize_video(late, [&](const VideoVectorizationProgress& p) -> Status {
      if (p.stage == VideoVectorizationStage::DetectingScenes) frames_reported = std::max(frames_reported, p.current);
      return {};
    });
    EXPECT_EQ(asked, 1);
    // Reports come at frames 1, 31 and so on to 241 and 271, so 250 is passed only near the end of
    // the clip.
    EXPECT_GE(frames_before, 250U);  // the decoding reports every 30 of the ~290 frames
    if (available) {
      ASSERT_TRUE(result) << result.error().text;
      EXPECT_EQ(result->segments, expected->segments);
      EXPECT_EQ(result->keyframes.size(), expected->keyframes.size());
    } else {
      ASSERT_FALSE(result);
      EXPECT_EQ(result.error().text, "voice activity failed");
      // is_empty throws if the path does not exist, so this also shows that the folder had been
      // made.
      EXPECT_TRUE(stdfs::is_empty(folder));
    }
  }
}

// Allowed to ask for the speech while reading, the run works on the finished scenes as the rest
// decodes: the speech is asked early, and the result and every report are those of the late run.
TEST(VideoVectorization, WorksOnFinishedScenesWhileReadingWithTheSameOutcome) {
  // The span at 9 s lies in the scene that begins at 6 s, so the last scene is not silent as it is
  // in the tests above.
  const std::vector<SpeechSpan> speech = {{0.2, 0.8}, {1.3, 1.9}, {9.0, 12.5}};
  struct Run {
    std::vector<VideoVectorizationProgress> seen;
    std::uint64_t asked_after = 0;
    // Starts as an error because the result has no default; the run replaces it.
    std::expected<VideoVectorizationResult, VideoEmbeddingError> result = std::unexpected(VideoEmbeddingError{});
  };
  // Early, the reading holds at frame 241 until the speech was asked (the first cut is at 2 s).
  constexpr std::uint64_t HOLD_AT = 241;
  const auto run = [&](bool while_reading) {
    Run out;
    std::mutex mutex;
    std::condition_variable asked;
    std::optional<std::uint64_t> asked_after;
    std::uint64_t frames_reported = 0;
    VideoVectorizationRequest request{clips().cuts,
                                      clips().dir.path() / (while_reading ? "early" : "after"),
                                      "WeMM-Embedding-2B-Q4_K_M.gguf",
                                      {},
                                      290,
                                      10};
    request.speech_while_reading = while_reading;
    request.speech_source = [&]() -> Result<std::vector<SpeechSpan>> {
      // The speech is asked for while the progress callback may be waiting on another thread, so
      // what both use is kept under the mutex.
      std::lock_guard lock(mutex);
      asked_after = frames_reported;
      asked.notify_all();
      return speech;
    };
    out.result = vectorize_video(request, [&](const VideoVectorizationProgress& p) -> Status {
      out.seen.push_back(p);
      if (p.stage != VideoVectorizationStage::DetectingScenes) return {};
      std::unique_lock lock(mutex);
      // Holds the reading inside its own callback. frames_reported is raised only after the wait,
      // so a request made meanwhile notes at most 211, below HOLD_AT. If none comes, the wait ends
      // after 60 s and the comparison with HOLD_AT fails instead of the test hanging.
      if (while_reading && p.current >= HOLD_AT)
        asked.wait_for(lock, std::chrono::seconds(60), [&] { return asked_after.has_value(); });
      frames_reported = std::max(frames_reported, p.current);
      return {};
    });
    out.asked_after = asked_after.value_or(0);
    return out;
  };
  const Run after = run(false);
  const Run early = run(true);
  ASSERT_TRUE(after.result) << after.result.error().text;
  ASSERT_TRUE(early.result) << early.result.error().text;
  EXPECT_GE(after.asked_after, 250U);
  EXPECT_LT(early.asked_after, HOLD_AT);

  EXPECT_EQ(early.result->segments, after.result->segments);
  ASSERT_EQ(early.result->keyframes.size(), after.result->keyframes.size());
  for (std::size_t i = 0; i < after.result->keyframes.size(); ++i) {
    const auto& a = after.result->keyframes[i];
    const auto& e = early.result->keyframes[i];
    // The two runs write to different folders, so only the file names can be equal.
    EXPECT_EQ(e.image_path.filename(), a.image_path.filename()) << i;
    EXPECT_EQ(std::tie(e.pts, e.segment_index, e.slot_index, e.position, e.hash),
              std::tie(a.pts, a.segment_index, a.slot_index, a.position, a.hash))
        << i;
    EXPECT_EQ(e.embedding, a.embedding) << i;
  }
  ASSERT_EQ(early.result->representatives.size(), after.result->representatives.size());
  for (std::size_t i = 0; i < after.result->representatives.size(); ++i)
    EXPECT_EQ(early.result->representatives[i].image_path.filename(),
              after.result->representatives[i].image_path.filename());
  // The reports must match in number and order too, so working ahead may not show in the progress.
  ASSERT_EQ(early.seen.size(), after.seen.size());
  for (std::size_t i = 0; i < after.seen.size(); ++i) {
    const auto& a = after.seen[i];
    const auto& e = early.seen[i];
    EXPECT_EQ(std::tie(e.stage, e.current, e.total, e.percent), std::tie(a.stage, a.current, a.total, a.percent)) << i;
  }
}

TEST(VideoVectorization, FailuresCarryTheirTexts) {
  const auto quiet = [](const VideoVectorizationProgress&) -> Status { return {}; };
  const stdfs::path file = clips().dir.path() / "a-file";
  // The temporary stream closes at the end of the statement, so the file is on disk before the run
  // looks at it.
  std::ofstream(file) << "x";
  EXPECT_EQ(vectorize_video({clips().cuts, file}, quiet).error().text, "frame output path is a file: " + file.string());
  auto missing = vectorize_video({clips().portrait, clips().dir.path() / "f2", "no-such-model.gguf"}, quiet);
  EXPECT_EQ(missing.error().text, "video embedding model not found: no-such-model.gguf");
  EXPECT_FALSE(stdfs::is_empty(clips().dir.path() / "f2"));  // the pictures were saved first
  auto aborted =
      vectorize_video({clips().cuts, clips().dir.path() / "f3"}, [](const VideoVectorizationProgress& p) -> Status {
        // The report for frame 1 passes and the next one stops the run. The callback's text is
        // kept whole at the end of the error.
        if (p.current > 1) return failure(std::string("__task_execution_aborted__"));
        return {};
      });
  EXPECT_EQ(aborted.error().text, "video decode failed: decoded frame callback failed: __task_execution_aborted__");
  EXPECT_EQ(vectorize_video({clips().audio, clips().dir.path() / "f4"}, quiet).error().text,
            "video decode failed: FFmpeg ended before producing decoded frame metadata");
  // The model is missing here as well, yet the speech error is the one reported: segments are
  // built before the model is looked up.
  EXPECT_EQ(vectorize_video({clips().cuts, clips().dir.path() / "f5", "no-such-model.gguf", {{-1.0, 2.0}}}, quiet)
                .error()
                .text,
            "segment refinement failed: scene and VAD boundaries must be finite, non-negative, and increasing");
  // Hours, minutes, seconds and six digits of microseconds. A negative time is written as zero,
  // and hours may take more than two digits: 400 h and 61.000001 s give 400-01-01-000001.
  EXPECT_EQ(format_frame_time(1'500'000), "00-00-01-500000");
  EXPECT_EQ(format_frame_time(-5), "00-00-00-000000");
  EXPECT_EQ(format_frame_time(400LL * 3'600'000'000 + 61'000'001), "400-01-01-000001");
  // Letter case does not matter.
  EXPECT_TRUE(is_wemm_model_name("/m/WEMM-Embedding-x.gguf"));
  EXPECT_FALSE(is_wemm_model_name("/m/wemm-embedding"));
  EXPECT_EQ(resolve_image_model_path(" ").error().text, "video embedding model not found: ");
}

}  // namespace
}  // namespace tamrix::analysis
