/*
 * Takes a transcription from speech spans to cut block files. prepare_vad_blocks runs the other
 * steps in order: obtain spans, refuse an empty list, log them, merge them and cut the audio at
 * the merged bounds. Each step hands its result to the next, and no state outlives the call.
 */
#include "asr/vad_blocks.hpp"

#include <cmath>

#include "asr/voice_activity.hpp"
#include "asr/worker_protocol.hpp"
#include "support/wav.hpp"

namespace tamrix::asr {

Result<std::vector<Span>> resolve_vad_segments(const std::optional<std::vector<transcript::VadSegment>>& given,
                                               const std::filesystem::path& audio) {
  if (given) {
    std::vector<Span> out;
    for (const transcript::VadSegment& v : *given) {
      // The comparisons already refuse NaN; isfinite is what stops an infinite end.
      if (std::isfinite(v.start) && std::isfinite(v.end) && v.start >= 0 && v.start < v.end)
        out.emplace_back(v.start, v.end);
    }
    return out;
  }
  auto samples = wav::read_wav_mono_16k(audio);
  if (!samples) return failure(samples.error());
  return detect_speech_segments_with_retry(*samples);
}

Status require_speech_segments(std::size_t count) {
  if (count == 0) return failure("没有检测到人声片段");
  return {};
}

// Expects spans in time order. With a maximum of 25, (0,10), (11,20), (21.5,26) give (0,20) and
// (21.5,26): the last gap is 1.5 s, but the block would last 26 s. A single span longer than the
// maximum is not split.
std::vector<Span> merge_vad_segments(const std::vector<Span>& spans, double max_seconds) {
  std::vector<Span> out;
  if (spans.empty()) return out;
  Span block = spans.front();
  for (std::size_t i = 1; i < spans.size(); ++i) {
    const auto [s, e] = spans[i];
    if (s - block.second < 2.0 && e - block.first <= max_seconds) {
      block.second = e;
    } else {
      out.push_back(block);
      block = spans[i];
    }
  }
  out.push_back(block);
  return out;
}

Result<VadBlocks> prepare_vad_blocks(records::EventSink* app, const std::filesystem::path& audio, double max_seconds,
                                     const std::optional<std::vector<transcript::VadSegment>>& given,
                                     const std::filesystem::path& run_dir, const std::atomic<bool>* stop) {
  auto spans = resolve_vad_segments(given, audio);
  if (!spans) return failure(spans.error());
  if (auto st = require_speech_segments(spans->size()); !st) return failure(st.error());
  report_transcription_log(
      app, "info", "VAD 原始分段，共 " + std::to_string(spans->size()) + " 段：\n" + format_vad_span_lines(*spans));
  VadBlocks out;
  out.block_spans = merge_vad_segments(*spans, max_seconds);
  auto cut = cut_vad_blocks(audio, out.block_spans, run_dir, stop);
  if (!cut) return failure(cut.error());
  out.blocks = std::move(*cut);
  // Moved only now, since the log and the merge above read it.
  out.spans = std::move(*spans);
  return out;
}

}  // namespace tamrix::asr
