// Recognition of sample buffers on the tiny whisper model forced to known words: span by span with the
// kit's word times and progress, and a block recognised again in halves.
#include <gtest/gtest.h>

#include <cstdlib>

#include "asr/buffer_transcription.hpp"
#include "asr/recognition_session.hpp"
#include "support/fs.hpp"
#include "testing/recording_sink.hpp"
#include "testing/speech/speech_fixtures.hpp"
#include "testing/speech/worker_fixtures.hpp"

namespace tamrix::asr_test {
namespace {

using namespace asr;

TEST(BufferTranscription, EachSpanOnItsOwnWithWordsInRecordingTime) {
  auto dir = *fs::PrivateTempDir::create("tamrix-buffers-");
  const auto model = dir.path() / "tiny.bin";
  speechkit_test::write_tiny_whisper_model(model);
  auto session = *open_recognition_session(model.string(), "qwen3", false);
  force_session_text(*session, "editors cut news");
  const std::vector<float> samples(16000 * 12, 0.01F);
  // The third span is empty and the last one runs past the audio: both still count for progress.
  const std::vector<Span> spans{{0.5, 2.5}, {3.0, 5.0}, {6.0, 6.0}, {10.0, 14.0}};
  tamrix::testing::RecordingSink sink;
  auto got = transcribe_each_vad_segment(&sink, *session, samples, spans, "en", true);
  ASSERT_TRUE(got) << got.error();
  EXPECT_EQ(sink.numbers("transcription-progress"), (std::vector<int>{30, 40, 50, 60}));
  ASSERT_EQ(got->size(), 3U);
  for (const VadSpanTranscription& r : *got) {
    SCOPED_TRACE(r.start);
    EXPECT_EQ(r.text, "editors cut news");
    ASSERT_EQ(r.segments.size(), 1U);
    const Segment& s = r.segments[0];
    EXPECT_GE(s.start, r.start);
    ASSERT_TRUE(s.words);
    ASSERT_EQ(s.words->size(), 3U);
    EXPECT_GE(s.words->front().start, r.start);
    EXPECT_LE(s.words->back().end, r.start + 1.0 + 1e-9);
  }

  // Halves of a block: [0, 2) and [2, 4) of its four spans, each recognised once.
  const std::vector<Span> block_spans{{0.5, 1.0}, {1.5, 2.0}, {2.5, 3.0}, {3.5, 4.0}};
  auto halves = transcribe_block_by_bisection(*session, std::vector<float>(16000 * 5, 0.01F), 0.0, 5.0, block_spans,
                                              "en", "qwen3", {});
  ASSERT_TRUE(halves) << halves.error();
  EXPECT_EQ(halves->transcriptions, 2U);
  EXPECT_EQ(halves->text, "editors cut news\neditors cut news");
  auto none = transcribe_block_by_bisection(*session, {}, 0.0, 5.0, block_spans, "en", "qwen3", {});
  ASSERT_TRUE(none);
  EXPECT_EQ(none->transcriptions, 0U);
  evict_recognition_session(model.string(), "qwen3", false);
}

}  // namespace
}  // namespace tamrix::asr_test
