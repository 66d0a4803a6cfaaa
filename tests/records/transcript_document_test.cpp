// The transcript document: what the writer puts in the stored column and what the reader accepts back.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "records/transcript_document.hpp"

namespace tamrix::transcript {
namespace {

// Serves both as input and as expected output, so it must be spelled exactly as the writer spells
// it, including key order and 2.0 rather than 2.
constexpr const char* SPEAKER = R"({"name":"A","sample":{"start":1.0004,"end":2.0},"fill":{"r":1,"g":2,"b":3,"a":255},)"
                                R"("outline":{"r":0,"g":0,"b":0,"a":0},"border":{"r":9,"g":9,"b":9,"a":9}})";

// The input uses text and probability inside a word, leaves out vadSegments, srt, lastUpdated and
// the first speakerId, and carries an unknown member, extra, that must vanish on writing.
TEST(TranscriptDocument, ReadsAliasesAndDefaultsAndWritesTheCanonicalForm) {
  const std::string stored = std::string(R"({"processingTimeSec":3,"segments":[{"start":1,"end":1.5,"text":"hi",)") +
                             R"("words":[{"text":"hi","start":1,"end":1.5,"probability":0.8}]},)" +
                             R"({"speakerId":null,"start":2,"end":3,"text":"x","extra":[1]}],"speakers":[)" + SPEAKER +
                             "]}";
  const auto t = read_transcript_text(stored);
  ASSERT_TRUE(t.has_value()) << t.error();
  EXPECT_TRUE(t->vad_segments.empty());
  EXPECT_EQ(t->srt, "");
  EXPECT_EQ(t->last_updated, "");
  ASSERT_TRUE(t->segments[0].words.has_value());
  EXPECT_EQ((*t->segments[0].words)[0].word, "hi");
  // The F suffix is needed: confidence is kept in single precision, and the double 0.8 would not
  // compare equal to it.
  EXPECT_EQ((*t->segments[0].words)[0].confidence, 0.8F);
  EXPECT_FALSE(t->segments[1].words.has_value());

  // An exact text comparison, so key order counts too. Unset speakerId and words are written as
  // null rather than left out, and whole times gain a decimal, 1 becoming 1.0, while
  // processingTimeSec stays 3.
  EXPECT_EQ(serialize_transcript(*t),
            std::string(R"({"processingTimeSec":3,"segments":[{"speakerId":null,"start":1.0,"end":1.5,"text":"hi",)") +
                R"("words":[{"word":"hi","start":1.0,"end":1.5,"confidence":0.8}]},)" +
                R"({"speakerId":null,"start":2.0,"end":3.0,"text":"x","words":null}],"vadSegments":[],"speakers":[)" +
                SPEAKER + R"(],"srt":"","lastUpdated":""})");
  // Equality holds here because the segment and word times already fit whole milliseconds; finer
  // ones would be rounded by the writer and come back different.
  EXPECT_EQ(read_transcript_text(serialize_transcript(*t)).value(), *t);
}

TEST(TranscriptDocument, TimesAreRoundedToMillisecondsExceptSpeakerSamples) {
  struct Case {
    double in;
    const char* written;
  };
  // Halves go away from zero on both sides: 1.0005 gives 1.001 and -0.0005 gives -0.001. JSON has
  // no number for NaN or infinity, so these become null.
  for (const Case c : {Case{1.0004, "1.0"},
                       {1.0005, "1.001"},
                       {12.34567, "12.346"},
                       {0.0005, "0.001"},
                       {-0.0005, "-0.001"},
                       {NAN, "null"},
                       {INFINITY, "null"}}) {
    SCOPED_TRACE(c.written);
    Transcript t;
    // Only the start times take the value under test; the ends stay at 2.0, so a hit can come only
    // from a start.
    t.segments.push_back({std::nullopt, c.in, 2.0, "a", std::vector<WordTimestamp>{{"a", c.in, 2.0, std::nullopt}}});
    t.vad_segments.push_back({c.in, 2.0});
    t.speakers.push_back({"S", {1.0004, 2.0}, {}, {}, {}});
    const std::string out = serialize_transcript(t);
    // The trailing comma closes the number. Without it the first case would search for
    // "start":1.0, which also matches the speaker sample's 1.0004, and would count four hits
    // instead of three.
    const std::string start = std::string(R"("start":)") + c.written + ",";
    std::size_t hits = 0;
    for (std::size_t at = out.find(start); at != std::string::npos; at = out.find(start, at + 1)) ++hits;
    EXPECT_EQ(hits, 3U) << out;  // segment, word and voice-activity span
    EXPECT_NE(out.find(R"("sample":{"start":1.0004,)"), std::string::npos) << out;
  }
}

TEST(TranscriptDocument, RefusesDocumentsThatLackOrBreakRequiredMembers) {
  // The smallest segment the reader accepts, without speakerId or words. The document built from
  // it at the end succeeds, which shows that the refusals above stem from the altered parts and
  // not from the common frame.
  const std::string segment = R"({"start":0,"end":1,"text":"t"})";
  struct Case {
    std::string text;
    const char* named;
  };
  // The processing time must be a whole number that is not negative, a repeated key is refused,
  // and word does not stand in for text in a segment. A null start is refused too, although the
  // writer emits null for a time that is not finite. The last entry must stay last, since the loop
  // alters it by position.
  const std::vector<Case> cases = {
      {R"({"processingTimeSec":1,"segments":[]})", "speakers"},
      {R"({"segments":[],"speakers":[]})", "processingTimeSec"},
      {R"({"processingTimeSec":-1,"segments":[],"speakers":[]})", ""},
      {R"({"processingTimeSec":1.5,"segments":[],"speakers":[]})", ""},
      {R"({"processingTimeSec":1,"segments":[{"start":null,"end":1,"text":"t"}],"speakers":[]})", ""},
      {R"({"processingTimeSec":1,"segments":[{"start":0,"end":1,"word":"t"}],"speakers":[]})", "text"},
      {R"({"processingTimeSec":1,"segments":[],"segments":[],"speakers":[]})", "segments"},
      {std::string(R"({"processingTimeSec":1,"segments":[],"speakers":[)") + SPEAKER + "]}", ""},
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(cases[i].text);
    std::string text = cases[i].text;
    // Turns the fill's alpha from 255, which the first test accepts, into 256, one above what
    // eight bits hold. The 7 is the length of "a":255, and find hits the fill because no other
    // colour in SPEAKER has that value.
    if (i + 1 == cases.size()) text.replace(text.find(R"("a":255)"), 7, R"("a":256)");
    const auto t = read_transcript_text(text);
    ASSERT_FALSE(t.has_value());
    EXPECT_NE(t.error().find(cases[i].named), std::string::npos) << t.error();
  }
  EXPECT_TRUE(
      read_transcript_text(R"({"processingTimeSec":1,"segments":[)" + segment + R"(],"speakers":[]})").has_value());
}

TEST(TranscriptDocument, PlainTextExcerptAndMediaType) {
  Transcript t;
  t.segments = {{std::nullopt, 0, 1, "  one  ", std::nullopt},
                {std::nullopt, 1, 2, "", std::nullopt},
                {std::nullopt, 2, 3, "two", std::nullopt}};
  // Each text is trimmed before joining, and a segment without text adds no second space.
  EXPECT_EQ(transcript_plain_text(t), "one two");
  t.segments = {{std::nullopt, 0, 1, " \t", std::nullopt}};
  EXPECT_EQ(transcript_plain_text(t), "");

  // Outer blanks go and the two line breaks inside collapse into one space.
  EXPECT_EQ(segment_text_excerpt("   alpha\n\nbeta  "), "alpha beta");
  const std::string hundred(100, 'x');
  EXPECT_EQ(segment_text_excerpt(hundred), hundred.substr(0, 64));
  std::string han;
  for (int i = 0; i < 70; ++i) han += "字";
  // Each character takes three bytes in UTF-8, so 70 of them make 210 bytes and the excerpt keeps
  // 192. A cut at 64 bytes would fall inside a character.
  EXPECT_EQ(segment_text_excerpt(han).size(), 64U * 3);  // scalars, not bytes

  // Video is the fallback, and audio needs a known extension in either letter case. The extension
  // is taken from the last path component, so dir.wav/file has none, and a leading dot as in .wav
  // does not start one. The last path checks that a byte invalid in UTF-8 is tolerated.
  for (const auto& [path, type] : std::vector<std::pair<std::string, std::string>>{{"/m/Interview.MP3", "audio"},
                                                                                   {"a.flac", "audio"},
                                                                                   {"c:\\x\\b.aiff", "audio"},
                                                                                   {"clip.mov", "video"},
                                                                                   {"noext", "video"},
                                                                                   {".wav", "video"},
                                                                                   {"dir.wav/file", "video"},
                                                                                   {"x.\xff", "video"}}) {
    EXPECT_EQ(media_type_for_transcript_path(path), type) << path;
  }
}

}  // namespace
}  // namespace tamrix::transcript
