// Tests export/timeline_model.cpp, fcpxml_writer.cpp, xmeml_writer.cpp, otio_writer.cpp and jianying_draft.cpp.
// The timeline model and the document writers, on one fixture timeline: golden FCPXML and xmeml
// documents, the OTIO document read back, every XML document checked by xmllint, a table of frame
// rates for the rounding rules, and the JianYing documents.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <limits>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "export/fcpxml_writer.hpp"
#include "export/jianying_draft.hpp"
#include "export/otio_writer.hpp"
#include "export/timeline_model.hpp"
#include "export/xmeml_writer.hpp"
#include "support/fs.hpp"
#include "support/json_reader.hpp"
#include "support/media_time.hpp"
#include "support/process.hpp"
#include "timeline_fixtures.hpp"

namespace tamrix::exporting {
namespace {

using testing::xml_check;

// 12 s of 1920x1080 at 25 fps with 48 kHz sound; the second kept range is shorter than a frame.
TimelineMediaInfo fixture_info() {
  TimelineMediaInfo info;
  info.width = 1920;
  info.height = 1080;
  info.sample_rate = 48000;
  info.duration_seconds = 12.0;
  // The rate is stored twice, as a double and as a fraction, and writers may read either. A test
  // that changes one has to change the other with it.
  info.frame_rate = 25.0;
  info.frame_rate_numerator = 25;
  info.frame_rate_denominator = 1;
  info.has_video = true;
  info.has_audio = true;
  return info;
}
const std::vector<KeptRange> FIXTURE_KEPT = {{0.5, 2.25}, {4.0, 4.01}, {10.0, 11.5}};
// This title contains an ampersand, an apostrophe and angle brackets, so a writer that forgets to
// escape text produces a different or a broken XML document.
constexpr std::string_view TIMELINE = "Tom & Jerry's <cut>";
constexpr std::string_view MEDIA = "talk";
// The space is already percent-encoded. Writers receive a finished URL and must copy it without
// encoding the percent sign again.
constexpr std::string_view URL = "file:///clips/talk%20one.mov";

// Picture size and frame rate stay unset here, which makes the writers fall back to 30 fps.
TimelineMediaInfo audio_only_info(double seconds) {
  TimelineMediaInfo info;
  info.sample_rate = 44100;
  info.duration_seconds = seconds;
  info.has_audio = true;
  return info;
}

// 12.5 and 56.25 frames, 100 and 100.25, 250 and 287.5: halves away from zero.
TEST(TimelineModel, FrameRangesRoundEachEndToTheNearestFrameAndDropEmptyRanges) {
  const TimelineMediaInfo info = fixture_info();
  // Both ends of the middle range round to frame 100, which leaves nothing to show, so the range
  // is dropped. The last range grows from 287.5 to 288, still within the 300 frames of the media.
  EXPECT_EQ(frame_ranges(FIXTURE_KEPT, info), (std::vector<FrameRange>{{13, 56}, {250, 288}}));
  EXPECT_EQ(media_length_frames(info), 300);
  // Converting NaN or an oversized double to an integer is undefined in C++, so these inputs are
  // caught first: NaN gives 0 and 1e300 gives the largest value.
  EXPECT_EQ(round_saturating(std::nan("")), 0);
  EXPECT_EQ(round_saturating(1e300), std::numeric_limits<std::int64_t>::max());
  EXPECT_EQ(round_saturating(-2.5), -3);
  // A whole rate is at least 1, so it can serve as a divisor or timebase even for a rate of 0.4 or
  // NaN. At the other end it stops at the largest 32-bit value.
  EXPECT_EQ(whole_frame_rate(0.4), 1u);
  EXPECT_EQ(whole_frame_rate(std::nan("")), 1u);
  EXPECT_EQ(whole_frame_rate(1e12), 4294967295u);
}

TEST(TimelineModel, RoundingAtCommonFrameRates) {
  struct Case {
    double fps;
    std::uint32_t numerator, denominator;
    std::int64_t two_seconds;        // frames at 2 s
    std::string fcpxml_two_seconds;  // those frames as FCPXML time
    std::string fcpxml_ten_seconds;  // a 10 s media's length
    std::string rate_block;
    std::uint32_t jianying_fps;
  };
  // At 24000/1001 fps, 2 s are 47.95 frames, rounded to 48. Those frames last 48 × 1001 / 24000 =
  // 2.002 s, reduced to 1001/500. Ten seconds round to 240 frames, or 10.01 s. The written time is
  // thus that of whole frames, not the round number of seconds. xmeml expresses the same rate as
  // the whole timebase 24 with the NTSC flag set.
  const std::vector<Case> cases = {
      {23.976, 24000, 1001, 48, "1001/500s", "1001/100s", "<timebase>24</timebase><ntsc>TRUE</ntsc>", 24},
      {25.0, 25, 1, 50, "2/1s", "10/1s", "<timebase>25</timebase><ntsc>FALSE</ntsc>", 25},
      {29.97, 30000, 1001, 60, "1001/500s", "1001/100s", "<timebase>30</timebase><ntsc>TRUE</ntsc>", 30},
      {60.0, 60, 1, 120, "2/1s", "10/1s", "<timebase>60</timebase><ntsc>FALSE</ntsc>", 60},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fps);
    TimelineMediaInfo info = fixture_info();
    info.duration_seconds = 10.0;
    // Rate and fraction are replaced together; the fixture's 25 fps must not remain in one of
    // them.
    info.frame_rate = c.fps;
    info.frame_rate_numerator = c.numerator;
    info.frame_rate_denominator = c.denominator;
    EXPECT_EQ(media_time::frame_at(2.0, info.rate()), c.two_seconds);
    EXPECT_EQ(fcpxml_time(c.two_seconds, info), c.fcpxml_two_seconds);
    EXPECT_EQ(fcpxml_time(media_length_frames(info), info), c.fcpxml_ten_seconds);
    // Zero also goes through the common form and comes out as "0/1s", not as "0s" or with the
    // frame rate as its denominator.
    EXPECT_EQ(fcpxml_time(0, info), "0/1s");
    const std::string xmeml = write_xmeml("t", "m", "file:///m", info, std::vector<KeptRange>{{0, 2}});
    EXPECT_NE(xmeml.find("<rate>" + c.rate_block + "</rate>"), std::string::npos);
    EXPECT_EQ(jianying_documents("t", "m", "/m", info, std::vector<KeptRange>{{0, 2}}).content["fps"], c.jianying_fps);
  }
}

// The fixture's picture and sound at `numerator`/`denominator` fps, `seconds` long.
TimelineMediaInfo info_at(std::int64_t numerator, std::int64_t denominator, double seconds) {
  TimelineMediaInfo info = fixture_info();
  info.duration_seconds = seconds;
  // Dividing the fraction gives the double closest to it, where a typed value such as 29.97 would
  // differ slightly from 30000/1001.
  info.frame_rate = static_cast<double>(numerator) / static_cast<double>(denominator);
  info.frame_rate_numerator = static_cast<std::uint32_t>(numerator);
  info.frame_rate_denominator = static_cast<std::uint32_t>(denominator);
  return info;
}

// Comparing sums of fractions multiplies three terms together, which can outgrow 64 bits. The
// __extension__ mark keeps pedantic compilers from warning about the non-standard type.
__extension__ typedef __int128 Wide;

// An FCPXML time "n/ds" as its two terms.
std::pair<Wide, Wide> fcpxml_fraction(const std::string& text) {
  // For "31/15s" the slash is at 2 and the size is 6, so the second term has 6 - 2 - 2 = 2
  // characters, "15", without the unit. Text without a slash is reported and then read as 0/1,
  // which keeps the denominator usable for the caller.
  const std::size_t slash = text.find('/');
  EXPECT_TRUE(slash != std::string::npos && text.ends_with('s')) << text;
  if (slash == std::string::npos) return {0, 1};
  return {std::stoll(text.substr(0, slash)), std::stoll(text.substr(slash + 1, text.size() - slash - 2))};
}

// Every asset-clip of the FCPXML document (checked against the format's structure) within its
// asset: start + duration <= the asset's duration, in exact fractions.
void expect_fcpxml_clips_within_media(const std::string& document) {
  // The three paths are joined into one expression so that xmllint returns the attributes in
  // document order, which pairs each start with its own duration.
  const auto listed = xml_check(document, {"//asset/@duration | //asset-clip/@start | //asset-clip/@duration"}, true);
  ASSERT_EQ(listed.size(), 1u);
  // One ` name="value"` per line, in document order: the asset's duration, then each clip's start and duration.
  std::vector<std::string> values;
  std::istringstream lines(listed[0]);
  for (std::string line; std::getline(lines, line);) {
    // The first and last quote of the line enclose the value, so the attribute's name does not
    // have to be known.
    const std::size_t open = line.find('"');
    values.push_back(line.substr(open + 1, line.rfind('"') - open - 1));
  }
  // One asset duration and at least one clip's pair are required; otherwise the loop below could
  // pass without having compared anything. The count must also be odd, one plus two per clip, or
  // starts and durations would be paired wrongly.
  ASSERT_GE(values.size(), 3u) << listed[0];
  ASSERT_EQ(values.size() % 2, 1u) << listed[0];
  const auto [media_n, media_d] = fcpxml_fraction(values[0]);
  for (std::size_t i = 1; i < values.size(); i += 2) {
    const auto [start_n, start_d] = fcpxml_fraction(values[i]);
    const auto [length_n, length_d] = fcpxml_fraction(values[i + 1]);
    // Both sides are multiplied by the three denominators, so no division can round. With a start
    // of 1/2, a length of 1/3 and an asset of 5/6, it compares (3 + 2) × 6 = 30 with 5 × 2 × 3 =
    // 30, which just fits.
    EXPECT_LE((start_n * length_d + length_n * start_d) * media_d, media_n * start_d * length_d)
        << "clip from " << values[i] << " for " << values[i + 1] << " past an asset of " << values[0];
  }
}

// Every clipitem of the xmeml document out at the file's length at the latest.
void expect_xmeml_clips_within_media(const std::string& document) {
  // The file is described in full once and referred to by its id elsewhere. The condition
  // [pathurl] selects that full description, the one that carries the length. The comparison
  // happens inside XPath and counts the offenders.
  const auto counts = xml_check(document, {"count(//clipitem)", "count(//clipitem[out > //file[pathurl]/duration])",
                                           "string(//file[pathurl]/duration)"});
  ASSERT_EQ(counts.size(), 3u);
  // A document without clipitems would have no offenders either, so their presence is checked
  // first.
  EXPECT_NE(counts[0], "0");
  EXPECT_EQ(counts[1], "0") << "a clipitem ends past the file's " << counts[2] << " frames";
}

// A written OTIO value in thousandths of a frame (the writer keeps three decimals at most).
std::int64_t otio_thousandths(const nlohmann::json& time) {
  const double thousandths = time["value"].get<double>() * 1000.0;
  // More than three decimals in the value would make the rounding below hide a difference, so the
  // product has to be a whole number within the error of a double.
  EXPECT_NEAR(thousandths, std::round(thousandths), 1e-6) << time.dump();
  return std::llround(thousandths);
}

// Every clip of the OTIO document within its reference's available range.
void expect_otio_clips_within_media(const OtioTimeline& timeline) {
  auto text = otio_document_text(timeline);
  ASSERT_TRUE(text) << text.error();
  auto doc = tamrix::json::parse(*text);
  ASSERT_TRUE(doc) << doc.error();
  for (const auto& track : (*doc)["tracks"]["children"]) {
    for (const auto& clip : track["children"]) {
      const auto& range = clip["source_range"];
      const auto& available = clip["media_references"]["DEFAULT_MEDIA"]["available_range"];
      // Start and duration are added as integers. As doubles, the sum of two written decimals
      // could miss the limit by a tiny fraction although the written values agree with it.
      EXPECT_LE(otio_thousandths(range["start_time"]) + otio_thousandths(range["duration"]),
                otio_thousandths(available["start_time"]) + otio_thousandths(available["duration"]))
          << clip["name"] << " " << range.dump();
    }
  }
}

// Every segment of the JianYing draft within the video material's duration.
void expect_jianying_segments_within_media(const JianyingDocuments& docs) {
  // JianYing times are whole microseconds, so the comparison needs no tolerance.
  const std::int64_t media = docs.content["materials"]["videos"].at(0)["duration"];
  for (const auto& segment : docs.content["tracks"].at(0)["segments"]) {
    const auto& range = segment["source_timerange"];
    EXPECT_LE(range["start"].get<std::int64_t>() + range["duration"].get<std::int64_t>(), media) << range.dump();
  }
}

// A media length and a range that ends with the media are rounded alike, so no writer places a clip
// past its media. The durations are the first two whole milliseconds on a half frame (or, where
// none lies on one, nearest to it), and the first two where the duration times the rate as a double
// falls just short of the half (0.58 s at 25 fps is 14.499999999999998 frames): their media end on
// the rounded-up frame, as the range does. The second range starts a third of the way in, where at the
// NTSC rates its start and its length each round up in the OTIO document's thousandths of a frame.
TEST(TimelineWriters, NoClipEndsPastItsMedia) {
  struct Case {
    std::int64_t numerator, denominator;
    double seconds;
    std::vector<KeptRange> kept;
  };
  std::vector<Case> cases;
  for (const auto& [numerator, denominator] : std::vector<std::pair<std::int64_t, std::int64_t>>{
           {24, 1}, {25, 1}, {30, 1}, {50, 1}, {60, 1}, {24000, 1001}, {30000, 1001}, {60000, 1001}}) {
    // Twice the distance of ms × numerator / (1000 × denominator) frames from its half frame, in
    // units of 1 / (1000 × denominator) frames: exact integers.
    const auto from_half = [&](std::int64_t ms) {
      // The remainder is the part of a frame left over, and a half frame is 500 × denominator. At
      // 25 fps, 20 ms give 500 of 1000, and |2 × 500 - 1000| = 0: exactly half a frame. For 1 ms
      // the result is |50 - 1000| = 950. Doubling both sides avoids a fraction.
      return std::abs(2 * (ms * numerator % (1000 * denominator)) - 1000 * denominator);
    };
    std::int64_t nearest = std::numeric_limits<std::int64_t>::max();
    // The smallest distance within the first minute is found before durations are chosen, because
    // not every rate has a whole millisecond on a half frame. Counting starts at 1 to keep out
    // media of no length.
    for (std::int64_t ms = 1; ms <= 60'000; ++ms) nearest = std::min(nearest, from_half(ms));
    std::vector<std::int64_t> durations, short_of_half;
    for (std::int64_t ms = 1; ms <= 60'000; ++ms) {
      if (from_half(ms) != nearest) continue;
      if (durations.size() < 2) durations.push_back(ms);
      // This is the calculation in doubles that a writer might be tempted to use. It is compared
      // with the integer result to find the durations where the two round differently.
      const double product =
          media_time::ms_to_seconds(ms) * (static_cast<double>(numerator) / static_cast<double>(denominator));
      // Adding half the divisor before an integer division rounds halves up. For 580 ms at 25 fps
      // it is (29000 + 1000) / 2000 = 15, while the double product of 14.499999999999998 rounds to
      // 14.
      const std::int64_t exact = (2 * ms * numerator + 1000 * denominator) / (2000 * denominator);
      // The comparison is meaningful just for rates that reach an exact half, so the other rates
      // add no durations here.
      if (nearest == 0 && short_of_half.size() < 2 && std::llround(product) != exact) short_of_half.push_back(ms);
    }
    durations.insert(durations.end(), short_of_half.begin(), short_of_half.end());
    for (const std::int64_t ms : durations) {
      const double seconds = media_time::ms_to_seconds(ms);
      // The first range starts with the media, and the second ends at exactly the media's length,
      // where a rounding difference would show.
      cases.push_back({numerator, denominator, seconds, {{0, seconds / 6}, {seconds / 3, seconds}}});
    }
  }
  // A range from half a microsecond to the end: its start and its length each round up in microseconds.
  cases.push_back({25, 1, 0.58, {{0.0000005, 0.58}}});
  // This count guards the search itself. 25, 30, 50 and 60 fps reach exact halves and give four
  // durations each. 24 fps does not, since 24 × ms never leaves 500 of 1000, and gives two. The
  // three NTSC rates give two each, and one case was added by hand: 2 + 16 + 6 + 1 = 25. A search
  // that found nothing would otherwise let the test pass with few cases.
  ASSERT_EQ(cases.size(), 2u + 4 * 4 + 3 * 2 + 1);

  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.numerator) + "/" + std::to_string(c.denominator) + " fps, " +
                 std::to_string(c.seconds) + " s");
    const TimelineMediaInfo info = info_at(c.numerator, c.denominator, c.seconds);
    // The four writers get the same media and ranges, but each is checked in its own unit: reduced
    // fractions of a second, whole frames, thousandths of a frame and microseconds.
    expect_fcpxml_clips_within_media(write_fcpxml(TIMELINE, MEDIA, URL, info, c.kept));
    expect_xmeml_clips_within_media(write_xmeml(TIMELINE, MEDIA, URL, info, c.kept));
    expect_otio_clips_within_media(build_otio_timeline(TIMELINE, MEDIA, URL, info, c.kept));
    // In the last case the start of 0.5 microseconds rounds to 1 and the length of 579999.5 to
    // 580000. Their sum of 580001 would pass the material's 580000, so the writer has to fit the
    // segment into the media after rounding.
    expect_jianying_segments_within_media(jianying_documents(TIMELINE, MEDIA, "/clips/talk.mov", info, c.kept));
  }
}

TEST(TimelineModel, NamesUrlsAndEscaping) {
  // Escaping is not repeatable: the ampersand of an existing "&amp;" is escaped again. Text must
  // therefore reach this function raw and pass through it once.
  EXPECT_EQ(escape_xml("Tom & Jerry's \"<cut>\" &amp;"), "Tom &amp; Jerry&apos;s &quot;&lt;cut&gt;&quot; &amp;amp;");
  // The percent sign must be encoded as well, or a file name containing "%20" would be read back
  // with a space. Slashes stay, since they separate the folders.
  EXPECT_EQ(media_file_url("/clips/day one/a#b%c?d{e}`f<g>.mov"),
            "file:///clips/day%20one/a%23b%25c%3Fd%7Be%7D%60f%3Cg%3E.mov");
  // Characters outside ASCII are encoded byte by byte from their UTF-8 form, three bytes for each
  // of these.
  EXPECT_EQ(media_file_url("/媒体/镜头.mp4"), "file:///%E5%AA%92%E4%BD%93/%E9%95%9C%E5%A4%B4.mp4");
  EXPECT_EQ(media_file_url("/a/b+c,d;e=f@g&h.mp4"), "file:///a/b+c,d;e=f@g&h.mp4");
  // A relative path has no place in a file URL, and invalid UTF-8 cannot be text in a document, so
  // both give no value instead of a wrong URL.
  EXPECT_EQ(media_file_url("relative/clip.mp4"), std::nullopt);
  EXPECT_EQ(media_file_url("/clips/\xff.mp4"), std::nullopt);

  // Just the last extension is removed, and a name that begins with its sole dot is kept.
  // Surrounding spaces stay, because they belong to the file's real name. A blank or undecodable
  // stem becomes "Clip".
  EXPECT_EQ(timeline_media_name("/clips/talk.take.mov"), "talk.take");
  EXPECT_EQ(timeline_media_name("/clips/.hidden"), ".hidden");
  EXPECT_EQ(timeline_media_name("/clips/   .mov"), "Clip");
  EXPECT_EQ(timeline_media_name("/clips/ talk .mov"), " talk ");
  EXPECT_EQ(timeline_media_name("/clips/\xff.mov"), "Clip");
  // The title is tried first, trimmed. A blank title falls back to the media's stem, and when that
  // is blank as well, the result is "Timeline", not the "Clip" used for media names.
  EXPECT_EQ(timeline_display_name("  Rough cut  ", "/clips/talk.mov"), "Rough cut");
  EXPECT_EQ(timeline_display_name(" \t", "/clips/talk.mov"), "talk");
  EXPECT_EQ(timeline_display_name("", "/clips/  .mov"), "Timeline");
}

TEST(FcpxmlWriter, GoldenDocument) {
  // Frames 13 to 56 make 43 and frames 250 to 288 make 38, together the 81 of the sequence. The
  // second clip's offset is the first one's length, and its start of 250/25 reduces to 10/1. The
  // dropped middle range takes no number, so the clip after it is "talk_02". A length of 12/1 is
  // the media's 300 frames.
  const std::string expected =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      "<!DOCTYPE fcpxml>\n"
      "<fcpxml version=\"1.10\">\n"
      "  <resources>\n"
      "    <format id=\"r1\" frameDuration=\"1/25s\" width=\"1920\" height=\"1080\" />\n"
      "    <asset id=\"r2\" name=\"talk\" uid=\"file:///clips/talk%20one.mov\" "
      "start=\"0s\" duration=\"12/1s\" hasVideo=\"1\" hasAudio=\"1\" format=\"r1\" audioRate=\"48k\">\n"
      "      <media-rep kind=\"original-media\" src=\"file:///clips/talk%20one.mov\" />\n"
      "    </asset>\n"
      "  </resources>\n"
      "  <library>\n"
      "    <event name=\"Tom &amp; Jerry&apos;s &lt;cut&gt;\">\n"
      "      <project name=\"Tom &amp; Jerry&apos;s &lt;cut&gt;\">\n"
      "        <sequence duration=\"81/25s\" tcStart=\"0s\" tcFormat=\"NDF\" format=\"r1\">\n"
      "          <spine>\n"
      "            <asset-clip name=\"talk_01\" ref=\"r2\" offset=\"0/1s\" start=\"13/25s\" duration=\"43/25s\" />\n"
      "            <asset-clip name=\"talk_02\" ref=\"r2\" offset=\"43/25s\" start=\"10/1s\" duration=\"38/25s\" />\n"
      "          </spine>\n"
      "        </sequence>\n"
      "      </project>\n"
      "    </event>\n"
      "  </library>\n"
      "</fcpxml>\n";
  const std::string written = write_fcpxml(TIMELINE, MEDIA, URL, fixture_info(), FIXTURE_KEPT);
  EXPECT_EQ(written, expected);
  // The golden text alone could fix a malformed document as correct. xmllint checks it
  // independently and returns the title with its escapes resolved.
  EXPECT_EQ(xml_check(written, {"string(//event/@name)", "count(//spine/asset-clip)"}, true),
            (std::vector<std::string>{"Tom & Jerry's <cut>", "2"}));
}

TEST(FcpxmlWriter, AudioOnlyTimelineStillNamesAFormatOnItsSequence) {
  TimelineMediaInfo info = audio_only_info(10.0);
  // No audioRate attribute is expected for 22050 Hz: the asset's tag closes directly after
  // hasAudio.
  info.sample_rate = 22050;
  const std::string written = write_fcpxml("Tone", "tone", "file:///a/tone.wav", info, std::vector<KeptRange>{{1, 2}});
  // The format element gives a frame duration but no width or height, as there is no picture to
  // take them from.
  EXPECT_NE(written.find("    <format id=\"r1\" frameDuration=\"1/30s\" />\n"), std::string::npos);
  EXPECT_NE(written.find("<asset id=\"r2\" name=\"tone\" uid=\"file:///a/tone.wav\" "
                         "start=\"0s\" duration=\"10/1s\" hasVideo=\"0\" hasAudio=\"1\">"),
            std::string::npos);
  EXPECT_NE(written.find("<asset-clip name=\"tone\" ref=\"r2\" offset=\"0/1s\" start=\"1/1s\" duration=\"1/1s\" />"),
            std::string::npos);
  // Every format reference resolves to a declared format.
  EXPECT_EQ(
      xml_check(written,
                {"string(//sequence/@format)", "count(//resources/format[@id='r1'])", "count(//asset/@format)"}, true),
      (std::vector<std::string>{"r1", "1", "0"}));
}

TEST(FcpxmlWriter, NtscRateWritesTheUnreducedFrameDuration) {
  TimelineMediaInfo info = fixture_info();
  info.duration_seconds = 10.0;
  info.frame_rate = 29.97;
  info.frame_rate_numerator = 30000;
  info.frame_rate_denominator = 1001;
  const std::string written = write_fcpxml("t", "m", "file:///m", info, std::vector<KeptRange>{{1.0, 1.01}});
  // The frame duration keeps the rate's own terms, while other times are reduced: the media's 300
  // frames are 300 × 1001 / 30000 = 1001/100 s.
  EXPECT_NE(written.find("frameDuration=\"1001/30000s\""), std::string::npos);
  EXPECT_NE(written.find("duration=\"1001/100s\""), std::string::npos);
  // The only kept range is shorter than a frame: an empty spine, still a well-formed document.
  EXPECT_EQ(xml_check(written, {"count(//asset-clip)", "string(//sequence/@duration)"}, true),
            (std::vector<std::string>{"0", "0/1s"}));
}

TEST(XmemlWriter, GoldenDocument) {
  const std::string r = "<rate><timebase>25</timebase><ntsc>FALSE</ntsc></rate>";
  // The golden text is assembled from parts because a clipitem repeats much of its neighbours. The
  // flag `full` selects the one place where the file is described; the other items refer to it by
  // id, and a second description would be a different document.
  const auto clip = [&](const std::string& type, int n, const std::string& times, bool full) {
    const std::string file = full ? "<file id=\"file-1\"><name>talk</name>"
                                    "<pathurl>file://localhost/clips/talk%20one.mov</pathurl>"
                                    "<duration>300</duration>" +
                                        r + "</file>"
                                  : "<file id=\"file-1\" />";
    const std::string number = std::to_string(n);
    // A picture item and its sound item link to both, themselves included. The index counts clips
    // within a track from 1 and so equals the number in the id.
    const auto link = [&](const std::string& linked) {
      return "<link><linkclipref>" + linked + "-clipitem-" + number + "</linkclipref><mediatype>" + linked +
             "</mediatype><trackindex>1</trackindex><clipindex>" + number + "</clipindex></link>";
    };
    return "      <clipitem id=\"" + type + "-clipitem-" + number + "\"><name>talk_0" + number +
           "</name><duration>300</duration>" + r + times + file + "<sourcetrack><mediatype>" + type +
           "</mediatype><trackindex>1</trackindex></sourcetrack>" + link("video") + link("audio") + "</clipitem>\n";
  };
  // Start and end are positions in the new sequence, in and out are frames of the media. The
  // lengths must agree: 56 - 13 = 43, and 288 - 250 = 81 - 43 = 38.
  const std::string first = "<start>0</start><end>43</end><in>13</in><out>56</out>";
  const std::string second = "<start>43</start><end>81</end><in>250</in><out>288</out>";
  const std::string expected =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!DOCTYPE xmeml>\n<xmeml version=\"5\">\n"
      "  <sequence id=\"sequence-1\"><name>Tom &amp; Jerry&apos;s &lt;cut&gt;</name><duration>81</duration>" +
      r +
      "<media>\n"
      "    <video><format><samplecharacteristics>" +
      r +
      "<width>1920</width><height>1080</height><pixelaspectratio>square</pixelaspectratio></samplecharacteristics>"
      "</format><track>\n" +
      clip("video", 1, first, true) + clip("video", 2, second, false) +
      "    </track></video>\n"
      "    <audio><format><samplecharacteristics><depth>16</depth><samplerate>48000</samplerate>"
      "</samplecharacteristics></format><track>\n" +
      clip("audio", 1, first, false) + clip("audio", 2, second, false) +
      "    </track></audio>\n"
      "  </media></sequence>\n</xmeml>\n";
  const std::string written = write_xmeml(TIMELINE, MEDIA, URL, fixture_info(), FIXTURE_KEPT);
  EXPECT_EQ(written, expected);
  EXPECT_EQ(xml_check(written, {"count(//clipitem)", "count(//file/pathurl)"}), (std::vector<std::string>{"4", "1"}));
}

TEST(XmemlWriter, TracksFollowTheStreams) {
  // Sound only, without a probed sampling rate: the audio track carries the file, at 48 kHz.
  TimelineMediaInfo sound = audio_only_info(3.0);
  // Resetting the sampling rate covers media whose probe did not report one.
  sound.sample_rate.reset();
  const std::string audio = write_xmeml("t", "tone", "file:///t", sound, std::vector<KeptRange>{{0, 1}, {2, 2.01}});
  // A missing stream leaves out the whole element. An empty video element would declare a picture
  // track that the media cannot fill.
  EXPECT_EQ(audio.find("<video>"), std::string::npos);
  EXPECT_NE(audio.find("<samplerate>48000</samplerate>"), std::string::npos);
  // The second range rounds to no frame, so the one clipitem takes the plain media name.
  EXPECT_EQ(xml_check(audio, {"count(//audio/track/clipitem)", "string(//clipitem/name)", "count(//file/pathurl)",
                              "string(//sequence/rate/ntsc)"}),
            (std::vector<std::string>{"1", "tone", "1", "FALSE"}));

  TimelineMediaInfo picture = fixture_info();
  picture.has_audio = false;
  picture.sample_rate.reset();
  // The range from 3.0 to 3.01 s is frame 75 at both ends and is dropped. With no clipitem left
  // there is no place for the file description either, so the document names no file.
  const std::string video = write_xmeml("t", "m", "file:///m", picture, std::vector<KeptRange>{{3.0, 3.01}});
  EXPECT_EQ(video.find("<audio>"), std::string::npos);
  EXPECT_EQ(xml_check(video, {"count(//clipitem)", "count(//file)"}), (std::vector<std::string>{"0", "0"}));

  // Stereo: a track per channel, and every clipitem of a range linked to the other two.
  TimelineMediaInfo stereo = fixture_info();
  stereo.audio_channels = 2;
  const std::string both = write_xmeml("t", "m", "file:///m", stereo, FIXTURE_KEPT);
  // Two ranges on three tracks make six clipitems, each with three links: 18 in all, 6 of them in
  // the two picture items. The count of links whose target id exists is also 18, so none points
  // nowhere. Items on the second sound track carry "audio-2" in their ids to stay distinct from
  // the first track's.
  EXPECT_EQ(xml_check(both, {"count(//audio/track)", "count(//audio/track[2]/clipitem)",
                             "string(//audio/track[2]/clipitem[2]/sourcetrack/trackindex)",
                             "string(//audio/track[2]/clipitem[2]/@id)", "count((//clipitem)[1]/link)",
                             "count(//link[linkclipref = //clipitem/@id])", "count(//video//link)"}),
            (std::vector<std::string>{"2", "2", "2", "audio-2-clipitem-2", "3", "18", "6"}));
}

TEST(OtioWriter, GoldenDocumentOfOneClip) {
  // The comparison covers the order of the keys and the number format too: times are written as
  // decimals, "0.0" rather than "0". At 30 fps the 3 s of media are 90 frames, the start at 1 s is
  // 30 and the length of 1.5 s is 45. The text ends at the brace, without a newline.
  const std::string expected = R"({
  "OTIO_SCHEMA": "Timeline.1",
  "name": "Tone cut",
  "tracks": {
    "OTIO_SCHEMA": "Stack.1",
    "children": [
      {
        "OTIO_SCHEMA": "Track.1",
        "name": "Audio Track",
        "kind": "Audio",
        "children": [
          {
            "OTIO_SCHEMA": "Clip.2",
            "name": "tone",
            "media_references": {
              "DEFAULT_MEDIA": {
                "OTIO_SCHEMA": "ExternalReference.1",
                "target_url": "file:///a/tone.wav",
                "available_range": {
                  "OTIO_SCHEMA": "TimeRange.1",
                  "start_time": {
                    "OTIO_SCHEMA": "RationalTime.1",
                    "value": 0.0,
                    "rate": 30.0
                  },
                  "duration": {
                    "OTIO_SCHEMA": "RationalTime.1",
                    "value": 90.0,
                    "rate": 30.0
                  }
                }
              }
            },
            "active_media_reference_key": "DEFAULT_MEDIA",
            "source_range": {
              "OTIO_SCHEMA": "TimeRange.1",
              "start_time": {
                "OTIO_SCHEMA": "RationalTime.1",
                "value": 30.0,
                "rate": 30.0
              },
              "duration": {
                "OTIO_SCHEMA": "RationalTime.1",
                "value": 45.0,
                "rate": 30.0
              }
            }
          }
        ]
      }
    ]
  }
})";
  auto text = otio_document_text(build_otio_timeline("Tone cut", "tone", "file:///a/tone.wav", audio_only_info(3.0),
                                                     std::vector<KeptRange>{{1.0, 2.5}}));
  ASSERT_TRUE(text) << text.error();
  EXPECT_EQ(*text, expected);
}

TEST(OtioWriter, FixtureReadsBackWithEveryKeptRange) {
  auto text = otio_document_text(build_otio_timeline(TIMELINE, MEDIA, URL, fixture_info(), FIXTURE_KEPT));
  ASSERT_TRUE(text) << text.error();
  auto doc = tamrix::json::parse(*text);
  ASSERT_TRUE(doc) << doc.error();
  EXPECT_EQ((*doc)["name"], std::string(TIMELINE));  // not XML-escaped
  const auto& tracks = (*doc)["tracks"]["children"];
  ASSERT_EQ(tracks.size(), 2u);
  EXPECT_EQ(tracks[0]["name"], "Video Track");
  EXPECT_EQ(tracks[0]["kind"], "Video");
  EXPECT_EQ(tracks[1]["name"], "Audio Track");
  EXPECT_EQ(tracks[1]["kind"], "Audio");
  // Picture and sound are cut at the same places, so the sound track must repeat the clips of the
  // picture track exactly, names and media references included.
  EXPECT_EQ(tracks[1]["children"], tracks[0]["children"]);
  // Every kept range a clip, at its own times in frames: the one shorter than a frame too.
  const auto& clips = tracks[0]["children"];
  ASSERT_EQ(clips.size(), 3u);
  // OTIO keeps fractions of a frame where the XML writers round to whole ones. The first range
  // starts at 0.5 × 25 = 12.5 and lasts 1.75 × 25 = 43.75. The middle one survives with 0.25 of a
  // frame, so the last clip is number 3 here and not 2.
  const std::vector<std::tuple<std::string, double, double>> expected = {
      {"talk_01", 12.5, 43.75}, {"talk_02", 100, 0.25}, {"talk_03", 250, 37.5}};
  for (std::size_t i = 0; i < clips.size(); ++i) {
    const auto& [name, start, duration] = expected[i];
    EXPECT_EQ(clips[i]["name"], name);
    EXPECT_DOUBLE_EQ(clips[i]["source_range"]["start_time"]["value"].get<double>(), start);
    EXPECT_DOUBLE_EQ(clips[i]["source_range"]["duration"]["value"].get<double>(), duration);
    EXPECT_DOUBLE_EQ(clips[i]["source_range"]["duration"]["rate"].get<double>(), 25.0);
    const auto& reference = clips[i]["media_references"]["DEFAULT_MEDIA"];
    EXPECT_EQ(reference["target_url"], std::string(URL));
    // The available range describes the whole media, 12 s × 25 = 300 frames, and is the same in
    // each clip whatever part the clip uses.
    EXPECT_DOUBLE_EQ(reference["available_range"]["duration"]["value"].get<double>(), 300.0);
    EXPECT_EQ(clips[i]["active_media_reference_key"], "DEFAULT_MEDIA");
  }
}

TEST(JianyingDocuments, TimesIdsAndCanvas) {
  TimelineMediaInfo info = fixture_info();
  // The odd length shows the rounding of the material: 12345678.9 microseconds become 12345679.
  info.duration_seconds = 12.3456789;
  const auto docs =
      jianying_documents("Cut", "talk", "/clips/talk.mov", info, std::vector<KeptRange>{{0.5, 2.25}, {10.0, 11.5}});
  const auto& segments = docs.content["tracks"].at(0)["segments"];
  ASSERT_EQ(segments.size(), 2u);
  // The kept seconds themselves, in microseconds.
  EXPECT_EQ(segments[0]["source_timerange"], (nlohmann::json{{"duration", 1750000}, {"start", 500000}}));
  EXPECT_EQ(segments[1]["source_timerange"], (nlohmann::json{{"duration", 1500000}, {"start", 10000000}}));
  // The source range says where a segment lies in the media, the target range where it lies in the
  // draft. Targets follow one another without a gap: the second starts at 1750000, where the first
  // ends, and the draft lasts 1750000 + 1500000 = 3250000.
  EXPECT_EQ(segments[0]["target_timerange"], (nlohmann::json{{"duration", 1750000}, {"start", 0}}));
  EXPECT_EQ(segments[1]["target_timerange"], (nlohmann::json{{"duration", 1500000}, {"start", 1750000}}));
  EXPECT_EQ(docs.content["duration"], 3250000);
  EXPECT_EQ(docs.meta["tm_duration"], 3250000);
  const auto& material = docs.content["materials"]["videos"].at(0);
  EXPECT_EQ(material["duration"], 12345679);
  EXPECT_EQ(material["path"], "/clips/talk.mov");
  EXPECT_EQ(material["material_name"], "talk");
  EXPECT_EQ(docs.content["materials"].size(), 41u);

  // One draft id in both documents, one material id everywhere, every other id distinct.
  EXPECT_EQ(docs.content["id"], docs.meta["draft_id"]);
  EXPECT_EQ(material["id"], material["local_material_id"]);
  // The set drops duplicates, so its size proves the ids distinct: one for the draft, one for the
  // material, one for the track and two for the segments make five.
  std::set<std::string> ids = {docs.content["id"], material["id"], docs.content["tracks"].at(0)["id"]};
  for (const auto& segment : segments) {
    EXPECT_EQ(segment["material_id"], material["id"]);
    ids.insert(segment["id"].get<std::string>());
  }
  EXPECT_EQ(ids.size(), 5u);
  for (const std::string& id : ids) EXPECT_TRUE(testing::is_uuid_v4(id)) << id;

  // A length is rounded from the difference: round(1.2) = 1, though the ends round to 0 and 2.
  std::int64_t target = 7;
  const auto tiny = jianying_segment_json({0.0000004, 0.0000016}, 12345679, "m", target);
  EXPECT_EQ(tiny["source_timerange"], (nlohmann::json{{"duration", 1}, {"start", 0}}));
  EXPECT_EQ(target, 8);

  struct Canvas {
    std::optional<std::uint32_t> width, height;
    std::uint32_t w, h;
    std::string ratio;
  };
  // The three known shapes get their names, and 1440 by 1080, a 4:3 picture, falls back to
  // "original". Media without a picture size gets a 1920 by 1080 canvas, so the draft still has
  // valid dimensions, and its material is still of the type "video".
  for (const Canvas& c : std::vector<Canvas>{{1920, 1080, 1920, 1080, "16:9"},
                                             {1080, 1920, 1080, 1920, "9:16"},
                                             {1000, 1000, 1000, 1000, "1:1"},
                                             {1440, 1080, 1440, 1080, "original"},
                                             {std::nullopt, std::nullopt, 1920, 1080, "16:9"}}) {
    TimelineMediaInfo shaped = info;
    shaped.width = c.width;
    shaped.height = c.height;
    const auto canvas = jianying_documents("c", "m", "/m", shaped, std::vector<KeptRange>{{0, 1}}).content;
    EXPECT_EQ(canvas["canvas_config"]["ratio"], c.ratio);
    EXPECT_EQ(canvas["canvas_config"]["width"], c.w);
    EXPECT_EQ(canvas["materials"]["videos"].at(0)["height"], c.h);
    EXPECT_EQ(canvas["materials"]["videos"].at(0)["type"], "video");
  }
}

TEST(JianyingDocuments, MetaDocumentGoldenAndByteOrderedKeys) {
  // The title mixes quotes with Chinese characters and the path has backslashes, to test JSON
  // escaping: quotes and backslashes are escaped, the characters stay readable.
  const auto docs =
      jianying_documents("草稿 \"one\"", "talk", "C:\\clips\\talk.mov", fixture_info(), std::vector<KeptRange>{{0, 1}});
  auto meta = tamrix::json::dump_strict(docs.meta, 2);
  ASSERT_TRUE(meta);
  // The draft id is generated afresh on each call, so it is read from the document and spliced
  // into the expected text.
  const std::string id = docs.meta["draft_id"];
  EXPECT_EQ(*meta,
            "{\n"
            "  \"draft_cloud_capcut_purchase_info\": \"\",\n"
            "  \"draft_cloud_last_action_download\": false,\n"
            "  \"draft_cloud_purchase_info\": \"\",\n"
            "  \"draft_cloud_template_id\": \"\",\n"
            "  \"draft_cloud_tutorial_info\": \"\",\n"
            "  \"draft_cloud_videocut_purchase_info\": \"\",\n"
            "  \"draft_cover\": \"\",\n"
            "  \"draft_fold_path\": \"\",\n"
            "  \"draft_id\": \"" +
                id +
                "\",\n"
                "  \"draft_name\": \"草稿 \\\"one\\\"\",\n"
                "  \"draft_root_path\": \"\",\n"
                "  \"draft_timeline_materials_size_\": 0,\n"
                "  \"tm_draft_create\": 0,\n"
                "  \"tm_draft_modified\": 0,\n"
                "  \"tm_duration\": 1000000\n"
                "}");
  auto content = tamrix::json::dump_strict(docs.content, 2);
  ASSERT_TRUE(content);
  // In the materials, where "videos" is the one list that is not empty.
  const auto at = [&](std::string_view key) { return content->find("\"" + std::string(key) + "\": "); };
  // Searching with the opening bracket and a line break finds the filled list, as an empty one is
  // written "[]" on one line.
  const std::size_t videos = content->find("\"videos\": [\n");
  // Without this check a missing list would give npos, the largest value, and the comparison after
  // it would pass for the wrong reason.
  ASSERT_NE(videos, std::string::npos);
  // Byte order puts the underscore (5F) before the letter s (73), so "video_trackings" precedes
  // "videos". An order that ignored punctuation would swap them.
  EXPECT_LT(at("video_trackings"), videos);
  EXPECT_LT(videos, at("vocal_beautifys"));
  EXPECT_NE(content->find("\"path\": \"C:\\\\clips\\\\talk.mov\""), std::string::npos);
  EXPECT_NE(content->find("\"keyframe_graph_list\": [],"), std::string::npos);
  // Whole values of decimal fields keep their ".0", which marks them as decimals for a reader that
  // distinguishes number types.
  EXPECT_NE(content->find("\"crop_scale\": 1.0,"), std::string::npos);
  EXPECT_NE(content->find("\"lower_left_y\": 1.0,"), std::string::npos);
  // The brace directly after the version shows that it is the last key of the outermost object and
  // that the text ends without a comma after it.
  EXPECT_NE(content->find("\"version\": 360000\n}"), std::string::npos);
}

}  // namespace
}  // namespace tamrix::exporting
