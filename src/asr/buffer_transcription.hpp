// Recognition of sample buffers through an open session: one kit call as plain text or as timed segments,
// every voice-activity span on its own (the Japanese parakeet model, which keeps its own word times), and
// a merged block that came back empty recognised again by halving its spans.
//
// Samples are 16 kHz mono floats; a sample position p is p / 16000 seconds. Each kit call holds the
// session's lock for its whole duration. Thread-safe as far as the session is.
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "asr/recognition_session.hpp"
#include "asr/speech_utils.hpp"
#include "records/event_sink.hpp"
#include "support/result.hpp"

namespace tamrix::asr {

// Lines of the non-blank segment texts. Failures: "语言参数包含非法字符：…", "session 转录失败，后端：…".
Result<std::string> transcribe_samples_to_text(RecognitionSession& session, const std::vector<float>& samples,
                                               std::string_view language);
// Segments with their words (blank words skipped, a word never ending before it starts, a negative
// probability giving no confidence). Null result: "vekASR session 转录失败，后端：…".
Result<std::vector<Segment>> transcribe_samples_to_segments(RecognitionSession& session,
                                                            const std::vector<float>& samples,
                                                            std::string_view language);

struct VadSpanTranscription {
  std::string text;
  std::vector<Segment> segments;
  double start = 0;
  double end = 0;
};
// Each span cut out of `samples` by index and recognised; progress 20..60 as the spans go by.
Result<std::vector<VadSpanTranscription>> transcribe_each_vad_segment(records::EventSink* app,
                                                                      RecognitionSession& session,
                                                                      const std::vector<float>& samples,
                                                                      const std::vector<Span>& spans,
                                                                      std::string_view language, bool with_words);

struct BlockTranscription {
  std::string text;
  std::size_t transcriptions = 0;
};
// The block's spans (within 0.15 s of its ends) recognised in ever smaller runs, each padded with 0.2 s of
// silence, until a run yields text; the texts in time order.
Result<BlockTranscription> transcribe_block_by_bisection(RecognitionSession& session, const std::vector<float>& block,
                                                         double block_start, double block_end,
                                                         const std::vector<Span>& spans, std::string_view language,
                                                         std::string_view backend,
                                                         const std::vector<std::string>& hot_words);

// The spans with start >= block start - 0.15 and end <= block end + 0.15, in order.
std::vector<Span> spans_within_block(const std::vector<Span>& spans, double block_start, double block_end);

// Deletes each file unless it is the source audio itself; failures are ignored.
void remove_segment_audio_files(const std::vector<std::filesystem::path>& files, const std::filesystem::path& source);

}  // namespace tamrix::asr
