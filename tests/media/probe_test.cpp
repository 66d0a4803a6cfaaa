/*
 * Tests the media probe in layers: reading single text fields, turning parsed streams into a
 * MediaProbe, the readers for ASF headers, ADTS frames and MP4 boxes, and finally whole files. The
 * middle layers run on byte buffers built here by small helpers, so each offset and each false
 * size is under the test's control. The container readers write into a MediaProbe that may already
 * hold values, so some tests fill it beforehand to show what is replaced, kept or added. The last
 * group makes or copies real files, and uses a script in place of ffprobe to see when the program
 * is started.
 */
#include "media/probe.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>

#include "media/container_readers.hpp"
#include "testing/media_fixtures.hpp"

namespace tamrix::media {
namespace {

using testing::MediaTest;
namespace stdfs = std::filesystem;

// ---- the parser-level rules ----

TEST(ProbeFields, ReadingRules) {
  // Surrounding spaces are trimmed, and blank text counts as missing. Whole numbers must use up
  // the entire text and fit their type: "12345.000" is refused, 4294967296 is one past the 32-bit
  // maximum, and 70000 is over the 16-bit 65535. A leading plus is accepted and a minus is not.
  const ParsedStream s{{"a", "  12345.000 "}, {"b", "+7"},  {"c", "-7"},  {"d", "4294967296"}, {"e", "0"},
                       {"f", "NaN"},          {"g", "inf"}, {"h", "   "}, {"i", "0x10"},       {"j", "70000"}};
  EXPECT_EQ(read_stream_text(s, "a"), "12345.000");
  EXPECT_EQ(read_stream_text(s, "h"), std::nullopt);
  EXPECT_EQ(read_stream_text(s, "missing"), std::nullopt);
  EXPECT_EQ(read_stream_u32(s, "b"), 7u);
  EXPECT_EQ(read_stream_u32(s, "c"), std::nullopt);
  EXPECT_EQ(read_stream_u32(s, "d"), std::nullopt);
  EXPECT_EQ(read_stream_u32(s, "e"), 0u);
  EXPECT_EQ(read_stream_u32(s, "a"), std::nullopt);
  EXPECT_EQ(read_stream_u16(s, "j"), std::nullopt);
  EXPECT_EQ(read_stream_float(s, "a"), 12345.0);
  // Not-a-number and infinity are accepted as floats, so callers have to reject them where they
  // make no sense. The first needs isnan because it never equals itself.
  EXPECT_TRUE(std::isnan(*read_stream_float(s, "f")));
  EXPECT_TRUE(std::isinf(*read_stream_float(s, "g")));
  EXPECT_EQ(read_stream_float(s, "i"), std::nullopt);
}

TEST(ProbeFields, CodecNamesAndRotation) {
  struct Codec {
    const char* format;
    CodecTable table;
    // Names are trimmed before the lookup. One that the chosen table lacks comes back in lower
    // case, as "AVC" does in the audio table, where it is not turned into h264.
    const char* codec;
  } codecs[] = {{"AVC", CodecTable::Video, "h264"},
                {" H.265 ", CodecTable::Video, "hevc"},
                {"MPEG Video", CodecTable::Video, "mpeg2video"},
                {"MPEG-4 Visual", CodecTable::Video, "mpeg4"},
                {"Windows Media", CodecTable::Video, "wmv2"},
                {"ProRes", CodecTable::Video, "prores"},
                {"MPEG Audio", CodecTable::Audio, "mp3"},
                {"Windows Media Audio", CodecTable::Audio, "wmav2"},
                {"Advanced Audio Codec", CodecTable::Audio, "aac"},
                {"PCM", CodecTable::Audio, "pcm"},
                {"AVC", CodecTable::Audio, "avc"}};
  for (const Codec& c : codecs) EXPECT_EQ(normalize_codec_name(c.format, c.table), c.codec) << c.format;
  EXPECT_EQ(normalize_codec_name(std::nullopt, CodecTable::Video), std::nullopt);

  // The result turns the other way round and lies within 0 to 359: degrees are rounded, then taken
  // from 360. So 89.6 becomes 90 and gives 270, while -90 gives 450, which wraps to 90.
  const std::pair<double, int> rotations[] = {{90, 270}, {270, 90}, {-90, 90},  {180, 180},
                                              {360, 0},  {0, 0},    {89.6, 270}};
  for (auto [degrees, expected] : rotations) EXPECT_EQ(rotation_from_degrees(degrees), expected) << degrees;
}

TEST(ProbeFields, FrameRatesDurationsAndTheGeneralStream) {
  ParsedMedia m;
  // A negative general duration is treated as absent, which makes the streams' own durations
  // count.
  m.general =
      ParsedStream{{"Duration", "-1"}, {"OverallBitRate", "1500499"}, {"Format", "MPEG-4"}, {"CodecID", "isom "}};
  m.video.push_back({{"Format", "AVC"},
                     {"Width", "1920"},
                     {"Height", "1080"},
                     {"FrameRate", "29.970"},
                     {"FrameRate_Num", "30000"},
                     {"FrameRate_Den", "1001"},
                     {"FrameRate_Mode", "CFR"},
                     {"Rotation", "90.000"},
                     {"Duration", "4000.4"},
                     {"Encoded_Date", "2024-01-01"}});
  // Without a numerator and denominator the ratio is built from the decimal rate over 1000, so
  // 25.000 becomes 25000/1000.
  m.video.push_back({{"FrameRate", "25.000"}, {"Duration", "4000.6"}});
  // The audio stream is the longest at 9000 ms, but it is not used while a video stream has a
  // duration.
  m.audio.push_back({{"Format", "AAC"}, {"Duration", "9000"}, {"ChannelPositions", "Front: L R"}, {"Channels", "2"}});
  const MediaProbe p = probe_from_parsed(m);
  // The larger of 4000.4 and 4000.6 is taken and then rounded, giving 4001.
  EXPECT_EQ(p.duration_ms, 4001);  // the longest video stream, since the general duration is negative
  EXPECT_EQ(p.bitrate_kbps, 1500);
  EXPECT_EQ(p.codec_id, "isom");
  EXPECT_EQ(p.rotation, 270);
  EXPECT_EQ(p.width, 1920u);
  EXPECT_EQ(p.encoded_date, "2024-01-01");
  ASSERT_EQ(p.video_tracks.size(), 2u);
  // The decimal rate stays as read, 29.97, and is not recomputed from 30000/1001.
  EXPECT_EQ(p.video_tracks[0].frame_rate, (FrameRateInfo{29.97, 30000, 1001, FrameRateMode::Constant}));
  EXPECT_EQ(p.video_tracks[1].frame_rate, (FrameRateInfo{25.0, 25000, 1000, FrameRateMode::Unknown}));
  EXPECT_EQ(p.audio_tracks[0].channel_layout, "Front: L R");

  ParsedMedia no_duration;
  no_duration.general = ParsedStream{};
  no_duration.audio.push_back({{"Format", "FLAC"}});
  // With no duration anywhere the result is empty, not 0, so an unknown length can be told from a
  // zero one.
  EXPECT_EQ(probe_from_parsed(no_duration).duration_ms, std::nullopt);
  ParsedMedia bad_rate;
  bad_rate.video.push_back({{"FrameRate", "0"}});
  bad_rate.video.push_back({{"FrameRate", "inf"}});
  // A rate of zero or infinity drops the frame rate but keeps the track, so tracks are not lost to
  // one bad field.
  EXPECT_FALSE(probe_from_parsed(bad_rate).video_tracks[0].frame_rate);
  EXPECT_FALSE(probe_from_parsed(bad_rate).video_tracks[1].frame_rate);
}

// ---- the container readers, on bytes made here ----

struct Bytes {
  std::vector<std::uint8_t> b;
  void u8(unsigned v) { b.push_back(static_cast<std::uint8_t>(v)); }
  // Writes the n lowest bytes, least significant first, as ASF stores its numbers; be does the
  // reverse for MP4 boxes.
  void le(std::uint64_t v, int n) {
    for (int i = 0; i < n; ++i) u8(static_cast<unsigned>((v >> (8 * i)) & 0xFF));
  }
  void be(std::uint64_t v, int n) {
    for (int i = n - 1; i >= 0; --i) u8(static_cast<unsigned>((v >> (8 * i)) & 0xFF));
  }
  // The first three parts are stored little-endian and the last eight bytes in their given order,
  // so a GUID can't be written as one 16-byte number.
  void guid(std::uint32_t a, std::uint16_t x, std::uint16_t y, std::array<std::uint8_t, 8> d) {
    le(a, 4);
    le(x, 2);
    le(y, 2);
    for (auto v : d) u8(v);
  }
  void text(std::string_view s) {
    for (char c : s) u8(static_cast<unsigned char>(c));
  }
  // The position counts from the start of the buffer, not from the current end. A buffer that is
  // already longer is cut, so calls have to come in rising order.
  void pad_to(std::size_t n) { b.resize(n, 0); }
};

void stream_properties_guid(Bytes& o) {
  o.guid(0xB7DC0791, 0xA9B7, 0x11CF, {0x8E, 0xE6, 0x00, 0xC0, 0x0C, 0x20, 0x53, 0x65});
}

// The GUID and the 8-byte size take 24 bytes, and the body writes after them. Positions a body
// passes to pad_to therefore include those 24.
std::vector<std::uint8_t> asf_object(std::function<void(Bytes&)> guid, std::size_t size,
                                     std::function<void(Bytes&)> body) {
  Bytes o;
  guid(o);
  o.le(size, 8);
  body(o);
  // Makes the object exactly as long as the size it declares; a body that writes more would lose
  // its end.
  o.pad_to(size);
  return o.b;
}

// An ASF header object holding the given objects, optionally with a lying header size.
std::vector<std::uint8_t> asf_file(const std::vector<std::vector<std::uint8_t>>& objects,
                                   std::optional<std::uint64_t> header_size = std::nullopt) {
  // The fixed part is 16 bytes of GUID, 8 of size, 4 for the object count and 2 single bytes, 30
  // in all.
  std::size_t total = 30;
  for (const auto& o : objects) total += o.size();
  Bytes f;
  f.guid(0x75B22630, 0x668E, 0x11CF, {0xA6, 0xD9, 0x00, 0xAA, 0x00, 0x62, 0xCE, 0x6C});
  // Only the declared size changes when header_size is given; the real bytes stay the same.
  f.le(header_size.value_or(total), 8);
  f.le(static_cast<std::uint64_t>(objects.size()), 4);
  f.u8(1);
  f.u8(2);
  for (const auto& o : objects) f.b.insert(f.b.end(), o.begin(), o.end());
  return f.b;
}

TEST(ContainerReaders, AsfStreamsDurationAndBitRate) {
  const auto audio = asf_object(stream_properties_guid, 100, [](Bytes& o) {
    o.guid(0xF8699E40, 0x5B4D, 0x11CF, {0xA8, 0xFD, 0x00, 0x80, 0x5F, 0x5C, 0x44, 0x2B});
    // The stream's own format data starts at 78, after the 24-byte object header and 54 bytes of
    // fixed fields. For sound it opens with the format tag, the channel count and the sample rate.
    o.pad_to(78);
    o.le(0x0161, 2);
    o.le(2, 2);
    o.le(44100, 4);
  });
  const auto video = asf_object(stream_properties_guid, 120, [](Bytes& o) {
    o.guid(0xBC19EFC0, 0x5B4D, 0x11CF, {0xA8, 0xFD, 0x00, 0x80, 0x5F, 0x5C, 0x44, 0x2B});
    o.pad_to(78);
    o.le(640, 4);
    o.le(480, 4);
    // The bitmap header begins at 89, after width, height, one byte and a 2-byte length; its
    // four-letter codec name sits 16 bytes in, at 105.
    o.pad_to(105);
    o.text("WMV3");
  });
  const auto file_properties = asf_object(
      [](Bytes& o) {
        o.guid(0x8CABDCA1, 0xA947, 0x11CF, {0x8E, 0xE4, 0x00, 0xC0, 0x0C, 0x20, 0x53, 0x65});
      },
      104,
      [](Bytes& o) {
        // The play time sits at 64, the preroll at 80 and the maximum bit rate at 100, each
        // counted from the start of the object.
        o.pad_to(64);
        o.le(123'450'000, 8);  // 12.345 s in 100 ns units
        o.pad_to(80);
        o.le(3000, 8);  // preroll ms
        o.pad_to(100);
        o.le(1'999'500, 4);
      });
  const auto bytes = asf_file({audio, video, file_properties});
  MemorySource src(bytes);
  MediaProbe p;
  ASSERT_TRUE(read_asf_header(src, p));
  ASSERT_EQ(p.audio_tracks.size(), 1u);
  // The format has no layout text, so the layout is the channel count written out.
  EXPECT_EQ(p.audio_tracks[0], (AudioTrackInfo{"wmav2", "2", 44100u, 2}));
  ASSERT_EQ(p.video_tracks.size(), 1u);
  EXPECT_EQ(p.video_tracks[0].codec, "wmv3");
  EXPECT_EQ(p.width, 640u);
  EXPECT_EQ(p.height, 480u);
  // The play time includes the preroll, which has to come off: 123450000 / 10000 is 12345 ms, less
  // 3000 leaves 9345.
  EXPECT_EQ(p.duration_ms, 12345 - 3000);
  // 1999500 bits a second is 1999.5 kbit/s and rounds up.
  EXPECT_EQ(p.bitrate_kbps, 2000);

  // Preroll longer than the play time gives 0; a tag outside the four names is spelled out.
  const auto long_preroll = asf_object(
      [](Bytes& o) {
        o.guid(0x8CABDCA1, 0xA947, 0x11CF, {0x8E, 0xE4, 0x00, 0xC0, 0x0C, 0x20, 0x53, 0x65});
      },
      90,
      [](Bytes& o) {
        o.pad_to(64);
        // 10000 units of 100 ns are 1 ms, far below the 5000 ms preroll, so the plain difference
        // would be negative.
        o.le(10'000, 8);
        o.pad_to(80);
        o.le(5000, 8);
      });
  // The object ends at byte 80, straight after the 2-byte tag, so the channel count can't be read
  // and stays empty.
  const auto pcm = asf_object(stream_properties_guid, 80, [](Bytes& o) {
    o.guid(0xF8699E40, 0x5B4D, 0x11CF, {0xA8, 0xFD, 0x00, 0x80, 0x5F, 0x5C, 0x44, 0x2B});
    o.pad_to(78);
    o.le(0x0055, 2);
  });
  // Last in the header, so the maximum bit rate would lie past its end.
  const auto second = asf_file({pcm, long_preroll});
  MemorySource src2(second);
  MediaProbe q;
  // Filled beforehand to show that the reader clears the bit rate when the header has none,
  // instead of leaving an older value.
  q.bitrate_kbps = 77;
  ASSERT_TRUE(read_asf_header(src2, q));
  EXPECT_EQ(q.duration_ms, 0);
  EXPECT_EQ(q.bitrate_kbps, std::nullopt);
  EXPECT_EQ(q.audio_tracks.at(0).codec, "wave-format-0x0055");
  EXPECT_EQ(q.audio_tracks.at(0).channels, std::nullopt);
}

TEST(ContainerReaders, AsfHeaderSizesThatLieAreRefused) {
  // 20 is less than the 30 bytes of the fixed part, and the other two claim far more than the 30
  // bytes present. All three are reported as corrupt.
  for (std::uint64_t size : {20ull, 17'000'000ull, 100'000ull}) {
    const auto bytes = asf_file({}, size);
    MemorySource src(bytes);
    MediaProbe p;
    auto st = read_asf_header(src, p);
    ASSERT_FALSE(st) << size;
    EXPECT_EQ(st.error().kind, ReaderError::Kind::Corrupt) << size;
  }
  // Ten bytes can't hold the fixed part, so the read itself fails and the kind is Io, not Corrupt.
  const std::vector<std::uint8_t> tiny(10, 0);
  MemorySource src(tiny);
  MediaProbe p;
  auto st = read_asf_header(src, p);
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().kind, ReaderError::Kind::Io);
  // An object whose size runs past the header ends the walk quietly.
  const auto overlong = asf_object(stream_properties_guid, 90, [](Bytes&) {});
  auto bytes = asf_file({overlong});
  // The first object begins at 30 and its size follows the 16-byte GUID. Changing the low byte
  // from 90 to 255 makes it reach past the 90 bytes left in the header.
  bytes[30 + 16] = 0xFF;
  MemorySource src2(bytes);
  EXPECT_TRUE(read_asf_header(src2, p));
  EXPECT_TRUE(p.audio_tracks.empty());
}

// Builds frames with the 7-byte ADTS header. The frame length is a 13-bit field that counts the
// header too, so header and payload together must stay below 8192.
std::vector<std::uint8_t> adts_frames(int frames, unsigned sampling_index, unsigned channels, unsigned payload) {
  Bytes f;
  for (int i = 0; i < frames; ++i) {
    const unsigned length = 7 + payload;
    f.u8(0xFF);
    // The lowest bit says there is no checksum; with one, the header would be 9 bytes and the
    // length below would be wrong.
    f.u8(0xF1);
    f.u8((1u << 6) | (sampling_index << 2) | (channels >> 2));
    // The length is spread over three bytes as 2, 8 and 3 bits. For 107 these are 0, 13 and 3, and
    // 13 * 8 + 3 is 107 again.
    f.u8(((channels & 3u) << 6) | ((length >> 11) & 3u));
    f.u8((length >> 3) & 0xFF);
    f.u8(((length & 7u) << 5) | 0x1F);
    f.u8(0xFC);  // one raw data block
    for (unsigned j = 0; j < payload; ++j) f.u8(0);
  }
  return f.b;
}

TEST(ContainerReaders, AdtsFramesGiveDurationAndTrack) {
  const auto bytes = adts_frames(100, 4, 2, 100);  // 44100 Hz, stereo
  MemorySource src(bytes);
  MediaProbe p;
  // The scan treats the file as sound only, so a video track found earlier has to be gone
  // afterwards.
  p.video_tracks.push_back({});
  ASSERT_TRUE(scan_adts_frames(src, p));
  // Each frame holds 1024 samples: 100 * 1024 * 1000 / 44100 is 2321.995, rounded to 2322.
  EXPECT_EQ(p.duration_ms, 2322);
  EXPECT_EQ(p.format, "AAC");
  EXPECT_TRUE(p.video_tracks.empty());
  EXPECT_EQ(p.audio_tracks.at(0), (AudioTrackInfo{"aac", "2", 44100u, 2}));
  EXPECT_EQ(p.bitrate_kbps, std::llround(bytes.size() * 8.0 / 2.322 / 1000.0));

  // Garbage stops the scan; an existing track keeps its own values and only gains missing ones.
  auto broken = adts_frames(3, 3, 1, 10);
  // Eight bytes are enough for a header, so the scan stops because the sync bits are missing and
  // not for lack of data.
  broken.insert(broken.end(), {0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77});
  MemorySource src2(broken);
  MediaProbe q;
  q.audio_tracks.push_back({"aac", std::nullopt, 22050u, std::nullopt});
  ASSERT_TRUE(scan_adts_frames(src2, q));
  // The rate comes from the frames, 48000, although the track keeps its own 22050: three frames
  // last 64 ms.
  EXPECT_EQ(q.duration_ms, std::llround(3 * 1024 * 1000.0 / 48000));
  EXPECT_EQ(q.audio_tracks.at(0), (AudioTrackInfo{"aac", "1", 22050u, 1}));

  // Shorter than one header, so no frame is counted. The scan still succeeds and adds a bare aac
  // track, but gives no duration.
  const std::vector<std::uint8_t> nothing(5, 0xFF);
  MemorySource src3(nothing);
  MediaProbe r;
  ASSERT_TRUE(scan_adts_frames(src3, r));
  EXPECT_EQ(r.duration_ms, std::nullopt);
  EXPECT_EQ(r.audio_tracks.at(0), (AudioTrackInfo{"aac", std::nullopt, std::nullopt, std::nullopt}));
}

// A box's size includes its own header. The large form puts 1 in the 32-bit field and the real
// size in 8 bytes after the type, so its header takes 16 bytes instead of 8.
std::vector<std::uint8_t> box(std::string_view type, const std::vector<std::uint8_t>& content, bool large = false) {
  Bytes b;
  if (large) {
    b.be(1, 4);
    b.text(type);
    b.be(16 + content.size(), 8);
  } else {
    b.be(8 + content.size(), 4);
    b.text(type);
  }
  b.b.insert(b.b.end(), content.begin(), content.end());
  return b.b;
}

std::vector<std::uint8_t> cat(std::initializer_list<std::vector<std::uint8_t>> parts) {
  std::vector<std::uint8_t> out;
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// The handler type follows 8 bytes of version, flags and a reserved field; padding to 24 adds the
// reserved fields after it.
std::vector<std::uint8_t> handler(std::string_view kind) {
  Bytes h;
  h.pad_to(8);
  h.text(kind);
  h.pad_to(24);
  return box("hdlr", h.b);
}

TEST(ContainerReaders, SoundTracksOfTheBoxTree) {
  const auto sound_trak = box("trak", box("mdia", handler("soun")));
  const auto video_trak = box("trak", box("mdia", handler("vide")));
  // The third track uses the large form, so a walk that assumes 8-byte headers would miss its
  // contents and count one sound track instead of two.
  const auto file = cat({box("ftyp", {'i', 's', 'o', 'm'}),
                         box("moov", cat({video_trak, sound_trak, box("trak", box("mdia", handler("soun")), true)})),
                         box("mdat", std::vector<std::uint8_t>(32, 0))});
  MemorySource src(file);
  auto n = count_sound_tracks(src, 0, file.size());
  ASSERT_TRUE(n);
  EXPECT_EQ(*n, 2u);

  // A handler outside moov/trak/mdia does not count; a box claiming more than there is stops the walk.
  auto stray = cat({handler("soun"), box("moov", sound_trak)});
  MemorySource src2(stray);
  EXPECT_EQ(count_sound_tracks(src2, 0, stray.size()).value(), 1u);
  auto lying = box("moov", sound_trak);
  // This is the low byte of the outer size, which goes from 56 to 127 in a buffer of 56 bytes.
  lying[3] = 0x7F;
  MemorySource src3(lying);
  EXPECT_EQ(count_sound_tracks(src3, 0, lying.size()).value(), 0u);
}

// ---- the whole probe on real files ----

class MediaProbeTest : public MediaTest {};

TEST_F(MediaProbeTest, VideoWithSound) {
  auto p = probe_media_file(testing::video_with_audio());
  ASSERT_TRUE(p) << p.error();
  EXPECT_NEAR(static_cast<double>(p->duration_ms.value_or(0)), 2000.0, 100.0);
  ASSERT_EQ(p->video_tracks.size(), 1u);
  EXPECT_EQ(p->video_tracks[0].codec, "mpeg4");
  EXPECT_EQ(p->width, 320u);
  EXPECT_EQ(p->height, 240u);
  ASSERT_TRUE(p->video_tracks[0].frame_rate);
  EXPECT_DOUBLE_EQ(p->video_tracks[0].frame_rate->fps, 25.0);
  EXPECT_EQ(p->video_tracks[0].frame_rate->mode, FrameRateMode::Constant);
  ASSERT_EQ(p->audio_tracks.size(), 1u);
  EXPECT_EQ(p->audio_tracks[0].codec, "aac");
  EXPECT_EQ(p->audio_tracks[0].sample_rate, 48000u);
  EXPECT_EQ(p->audio_tracks[0].channels, 2);
  EXPECT_EQ(p->audio_tracks[0].channel_layout, "L R");
  EXPECT_EQ(p->format, "MPEG-4");
  EXPECT_EQ(p->codec_id, "isom");
  // The exact bit rate depends on the encoder, so only its presence is checked.
  EXPECT_TRUE(p->bitrate_kbps);
}

TEST_F(MediaProbeTest, SoundOnlyFiles) {
  auto wav = probe_media_file(testing::audio_wav());
  ASSERT_TRUE(wav) << wav.error();
  EXPECT_TRUE(wav->video_tracks.empty());
  EXPECT_EQ(wav->audio_tracks.at(0).codec, "pcm");
  EXPECT_EQ(wav->audio_tracks.at(0).channels, 1);
  EXPECT_NEAR(static_cast<double>(wav->duration_ms.value_or(0)), 3000.0, 5.0);

  const stdfs::path aac = root() / "tone.aac";
  // A raw .aac file has no container to state its length, which makes the frame scan necessary.
  testing::make_media(
      {"-f", "lavfi", "-i", "sine=frequency=300:sample_rate=44100:duration=2", "-c:a", "aac", aac.string()});
  auto raw = probe_media_file(aac);
  ASSERT_TRUE(raw) << raw.error();
  EXPECT_EQ(raw->format, "AAC");
  EXPECT_NEAR(static_cast<double>(raw->duration_ms.value_or(0)), 2000.0, 50.0);  // counted from the frames
  EXPECT_EQ(raw->audio_tracks.at(0).sample_rate, 44100u);
}

TEST_F(MediaProbeTest, WindowsMediaGetsItsHeaderRead) {
  const stdfs::path wmv = root() / "clip.wmv";
  testing::make_media({"-f", "lavfi", "-i", "testsrc=size=160x120:rate=10:duration=1", "-f", "lavfi", "-i",
                       "sine=sample_rate=22050:duration=1", "-c:v", "wmv2", "-c:a", "wmav2", wmv.string()});
  auto p = probe_media_file(wmv);
  ASSERT_TRUE(p) << p.error();
  EXPECT_EQ(p->format, "Windows Media");
  // The parser's tracks come first; the header reader appends its own.
  ASSERT_EQ(p->video_tracks.size(), 2u);
  EXPECT_EQ(p->video_tracks[1].codec, "wmv2");
  ASSERT_EQ(p->audio_tracks.size(), 2u);
  EXPECT_EQ(p->audio_tracks[1], (AudioTrackInfo{"wmav2", "1", 22050u, 1}));
  EXPECT_EQ(p->width, 160u);
  EXPECT_NEAR(static_cast<double>(p->duration_ms.value_or(0)), 1000.0, 150.0);
}

TEST_F(MediaProbeTest, RefusalsNameThePath) {
  const stdfs::path text_file = root() / "notes.mp4";
  std::ofstream(text_file) << "not a video at all";
  // A folder and a missing path share one message, because neither is a regular file. Unreadable
  // text and a cut-off video share the other, and both messages end in the path as given.
  struct Case {
    stdfs::path path;
    std::string prefix;
  } cases[] = {
      {root(), "Media path must point to a file: "},
      {root() / "missing.mp4", "Media path must point to a file: "},
      {text_file, "Media file is unsupported, corrupt, or incomplete: "},
      {testing::truncated_video(), "Media file is unsupported, corrupt, or incomplete: "},
  };
  for (const Case& c : cases) {
    auto p = probe_media_file(c.path);
    ASSERT_FALSE(p) << c.path;
    EXPECT_EQ(p.error(), c.prefix + c.path.string());
  }
  // The byte 0xFF can't occur in valid UTF-8. The contents are a good WAV file, so the name alone
  // causes the refusal.
  const stdfs::path bad_name = root() / "bad\xFF.wav";
  stdfs::copy_file(testing::audio_wav(), bad_name);
  auto p = probe_media_file(bad_name);
  ASSERT_FALSE(p);
  EXPECT_TRUE(p.error().starts_with("Media path is not valid UTF-8: ")) << p.error();
}

// A stand-in ffprobe that leaves a mark when it runs, and removes the file it is asked about when
// told to (as a user deleting it mid-indexing would), then fails as ffprobe fails on a missing file.
TEST_F(MediaProbeTest, AnEmptyFileFailsWithoutFfprobeAndAFileDeletedMeanwhileIsSaidToBeGone) {
  const stdfs::path ran = root() / "ffprobe-ran";
  const stdfs::path fake = root() / "fake-ffprobe";
  // The first command creates the mark. The loop leaves the last argument in f, which is the media
  // path; its file: prefix is stripped before the delete.
  std::ofstream(fake) << "#!/bin/sh\n: > '" << ran.string() << "'\n"
                      << "for a; do f=\"$a\"; done\n[ -n \"$DELETE\" ] && rm -f \"${f#file:}\"\nexit 1\n";
  stdfs::permissions(fake, stdfs::perms::owner_all);

  const stdfs::path empty = root() / "empty.mp4";
  // Neither no bytes nor seven may start the program; the missing mark proves that it never ran.
  for (const std::string bytes : {"", "abcdefg"}) {
    std::ofstream(empty, std::ios::trunc) << bytes;
    auto p = probe_media_file_with(fake, empty);
    ASSERT_FALSE(p);
    EXPECT_EQ(p.error(), "Media file is unsupported, corrupt, or incomplete: " + empty.string());
    EXPECT_FALSE(stdfs::exists(ran)) << "ffprobe was started for " << bytes.size() << " bytes";
  }

  const stdfs::path doomed = root() / "doomed.mp4";
  // A whole video is copied so that the file gets past the size check and the script is reached.
  stdfs::copy_file(testing::video_with_audio(), doomed);
  ::setenv("DELETE", "1", 1);
  // The child inherits DELETE from this process, so it is set just for this call and removed
  // afterwards, before another child could see it.
  auto gone = probe_media_file_with(fake, doomed);
  ::unsetenv("DELETE");
  // The mark was absent after the loop above, so it can only come from this run.
  EXPECT_TRUE(stdfs::exists(ran));
  ASSERT_FALSE(stdfs::exists(doomed));
  ASSERT_FALSE(gone);
  // The script's failure looks the same whether or not it deletes the file, so the probe has to
  // check for the file afterwards to tell a vanished one from a corrupt one.
  EXPECT_EQ(gone.error(), "Media file no longer exists: " + doomed.string());
}

}  // namespace
}  // namespace tamrix::media
