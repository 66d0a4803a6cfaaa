// The voice-activity stage of a transcription: the speech spans (the request's own, or detected over the
// normalised audio), merged into blocks of bounded length, each block cut into a WAV file of its own so
// that ffmpeg runs once per block, not once per span.
#pragma once

#include <atomic>
#include <filesystem>
#include <optional>
#include <vector>

#include "asr/audio_files.hpp"
#include "asr/speech_utils.hpp"
#include "records/event_sink.hpp"
#include "records/transcript_document.hpp"
#include "support/result.hpp"

namespace tamrix::asr {

inline constexpr double MAX_BLOCK_SECONDS = 25.0;

// Given spans (even none): the finite ones with 0 <= start < end, in order; no detection runs. Otherwise
// the audio is read and the detector runs over it.
Result<std::vector<Span>> resolve_vad_segments(const std::optional<std::vector<transcript::VadSegment>>& given,
                                               const std::filesystem::path& audio);
// "没有检测到人声片段" for no spans.
Status require_speech_segments(std::size_t count);
// A span joins the current block when it starts less than 2 s after the block's end and the block would
// last at most `max_seconds`.
std::vector<Span> merge_vad_segments(const std::vector<Span>& spans, double max_seconds);

struct VadBlocks {
  std::vector<VadBlockFile> blocks;
  std::vector<Span> block_spans;  // the merged span of each block, by position
  std::vector<Span> spans;        // unmerged
};
// Spans, the listing log, the merge and the cutting into `run_dir`; the first failure ends the stage.
Result<VadBlocks> prepare_vad_blocks(records::EventSink* app, const std::filesystem::path& audio, double max_seconds,
                                     const std::optional<std::vector<transcript::VadSegment>>& given,
                                     const std::filesystem::path& run_dir, const std::atomic<bool>* stop = nullptr);

}  // namespace tamrix::asr
