/*
 * Transcribes one recording on the GPU by cutting it into speech blocks, sending each block to the
 * local engine server and giving the recognised text word times with a CTC alignment model. Free
 * video memory decides the order of work: with enough room the alignment runs on a second thread,
 * fed through a job channel while recognition goes on; otherwise the texts are kept and aligned
 * after the server has stopped. Both ways end in one list of segments, which is sorted by time,
 * filtered, split at breaks and returned as a transcript. A raised stop flag ends the run with the
 * pause text.
 */
#include "asr/cuda_road.hpp"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <future>
#include <thread>

#include "asr/alignment_worker.hpp"
#include "asr/buffer_transcription.hpp"
#include "asr/ctc_breaks.hpp"
#include "asr/cuda_engine.hpp"
#include "asr/model_files.hpp"
#include "asr/recognition_session.hpp"
#include "asr/segment_postprocess.hpp"
#include "asr/text_cleaning.hpp"
#include "asr/vad_blocks.hpp"
#include "asr/worker_protocol.hpp"
#include "i18n/messages.hpp"
#include "support/text.hpp"
#include "support/time.hpp"

namespace tamrix::asr {
namespace stdfs = std::filesystem;

namespace {

// Room demanded beyond the recogniser's own requirement before recognition and alignment may
// overlap.
constexpr std::uint64_t PIPELINE_MARGIN = 838'860'800;  // 800 MiB

std::string failed(std::string_view detail) { return transcription_failed_text(detail); }

std::string seconds3(std::chrono::steady_clock::duration d) { return fixed3(std::chrono::duration<double>(d).count()); }

// A null flag means the caller cannot pause, so the work runs to its end.
bool stopped(const std::atomic<bool>* stop) { return stop != nullptr && stop->load(); }

// Progress that never goes backwards: raised to the maximum of its old value and the new one.
class MonotonicProgress {
 public:
  explicit MonotonicProgress(records::EventSink* app) : app_(app) {}
  void raise(std::int32_t p) {
    std::int32_t old = value_.load();
    // A failed exchange reloads old, so the loop ends once this value is stored or another thread
    // has stored one at least as high; a lower value is then not reported.
    while (p > old && !value_.compare_exchange_weak(old, p)) {
    }
    if (p >= old) report_transcription_progress(app_, p);
  }
  std::int32_t value() const { return value_.load(); }

 private:
  records::EventSink* app_;
  std::atomic<std::int32_t> value_{0};
};

// Runs the engine call on its own thread and waits for it, looking at the stop flag every 100 ms; a
// raised flag wins over whatever the call ends with (a call that saw the flag itself ends failing).
template <class T, class F>
std::optional<T> race_with_stop(F&& work, const std::atomic<bool>* stop) {
  auto future = std::async(std::launch::async, std::forward<F>(work));
  while (future.wait_for(std::chrono::milliseconds(100)) != std::future_status::ready) {
    if (stopped(stop)) {
      // Stopping the server ends the call at once, whether it is starting the server or waiting for
      // its answer; the caller stops the engine again after the loop.
      stop_cuda_engine();
      // The work captures the caller's locals by reference, so it must have finished before this
      // function returns.
      future.wait();
      return std::nullopt;
    }
  }
  // The flag may have been raised in the last wait interval, so a finished result is dropped here
  // too.
  if (stopped(stop)) return std::nullopt;
  return future.get();
}

}  // namespace

// Maps finished blocks to 20..70, leaving the rest for alignment and clean-up: 3 of 8 gives 20 +
// 150 / 8 = 38. A total of zero is treated as one to avoid dividing by zero.
std::int32_t cuda_chunk_progress(std::size_t done, std::size_t total) {
  const std::int64_t p = 20 + static_cast<std::int64_t>((50 * done) / std::max<std::size_t>(total, 1));
  return static_cast<std::int32_t>(std::clamp<std::int64_t>(p, 0, 95));
}

// Sets a fifth of the card's memory aside and asks whether the rest of the free memory holds the
// model plus the margin. With 8192 MiB in total and 7168 free, the room is about 5530 MiB; a 1024
// MiB model needs 2048, or 2848 with the margin, so both run together. Without a known need, just
// the margin must fit. The comparison before the subtraction keeps the unsigned value from
// wrapping.
bool cuda_pipelining(std::uint64_t total, std::uint64_t free, std::optional<std::uint64_t> need) {
  const std::uint64_t reserve = total / 5;
  const std::uint64_t room = free > reserve ? free - reserve : 0;
  const std::uint64_t wanted = need ? *need + PIPELINE_MARGIN : PIPELINE_MARGIN;
  return room >= wanted;
}

Result<transcript::Transcript> transcribe_chunks_with_cuda_engine(const CudaRoadInput& in) {
  const auto started = std::chrono::steady_clock::now();
  const stdfs::path folder = in.model.parent_path();
  if (folder.empty()) return failure(failed("model directory"));
  const std::string file_name = in.model.filename().string();
  if (file_name.empty() || !text::is_valid_utf8(file_name)) return failure(failed("model filename"));
  const std::string backend = infer_backend_from_model(file_name);
  // Resolved before the engine is touched, so a missing alignment model fails before any
  // recognition is done.
  auto alignment = ctc_model_for_language(in.paths, in.language);
  if (!alignment) return failure(alignment.error());

  auto context = get_cuda_engine_context(folder);
  if (!context) return failure(failed(context.error().display_text()));
  auto plan = check_cuda_engine_usable((*context)->config, file_name);
  if (!plan) return failure(failed(plan.error().display_text()));
  const bool pipeline = cuda_pipelining(plan->gpu.total_memory, plan->gpu.free_memory, plan->vram_requirement);
  report_transcription_log(in.app, "info",
                           "CUDA GPU=" + plan->gpu.name + " pipeline=" + (pipeline ? "true" : "false") +
                               " total=" + std::to_string(plan->gpu.total_memory) +
                               " free=" + std::to_string(plan->gpu.free_memory) +
                               " asr=" + (plan->vram_requirement ? std::to_string(*plan->vram_requirement) : "None"));

  std::optional<std::vector<transcript::VadSegment>> given;
  if (in.vad_ranges) {
    given.emplace();
    for (const auto& [s, e] : *in.vad_ranges) given->push_back({s, e});
  }
  auto blocks = prepare_vad_blocks(in.app, in.audio, MAX_BLOCK_SECONDS, given, in.run_dir, in.stop);
  if (!blocks) return failure(blocks.error());
  // The loops below use one index for both lists, so their lengths must agree.
  if (blocks->blocks.empty() || blocks->blocks.size() != blocks->block_spans.size())
    return failure(failed("VAD segment count"));
  const std::vector<std::string> hot_words = prepare_hotwords(in.hot_words);
  const std::size_t n = blocks->blocks.size();

  MonotonicProgress progress(in.app);
  CtcJobChannel jobs(2);
  std::future<Result<CtcAlignmentOutcome>> aligner;
  // The thread refers to the channel and other locals here, so each way out below first closes or
  // abandons the channel and then waits for the thread.
  if (pipeline) {
    aligner = std::async(std::launch::async,
                         [&] { return run_ctc_alignment_client(in.app, alignment->string(), jobs, n, true, in.stop); });
  }
  struct Recognised {
    std::size_t index;
    std::string text;
  };
  std::vector<Recognised> kept;

  const auto loop_started = std::chrono::steady_clock::now();
  std::optional<std::string> loop_failure;
  for (std::size_t i = 0; i < n && !loop_failure; ++i) {
    if (stopped(in.stop)) {
      // The pause text is passed on without the failed() wrapping, which keeps it distinct from an
      // engine error.
      loop_failure = std::string(TASK_PAUSED);
      break;
    }
    const auto& block = blocks->blocks[i];
    // Two layers come back: an empty optional means paused, while an error inside it is the
    // engine's own failure.
    auto reply = race_with_stop<CudaResult<CudaEngineTranscription>>(
        [&] {
          // Looked up again for each block, so the call uses the context kept now, not one
          // replaced or dropped since the check.
          auto ctx = get_cuda_engine_context(folder);
          if (!ctx) return CudaResult<CudaEngineTranscription>(std::unexpected(ctx.error()));
          return transcribe_with_cuda_engine(*ctx, {file_name, backend, block.path, in.language, in.stop});
        },
        in.stop);
    if (!reply) {
      loop_failure = std::string(TASK_PAUSED);
      break;
    }
    if (!*reply) {
      loop_failure = failed(reply->error().display_text());
      break;
    }
    std::string cleaned = clean_recognized_text((*reply)->text, backend, in.language, hot_words);
    // A block without text yields no job and no kept entry, yet still counts as progress.
    if (!text::trim(cleaned).empty()) {
      if (pipeline) {
        const auto& span = blocks->block_spans[i];
        CtcAlignmentJob job{cleaned, block.path.string(), spans_within_block(blocks->spans, span.first, span.second),
                            block.start};
        if (!jobs.send(std::move(job), in.stop)) {
          loop_failure = stopped(in.stop) ? std::string(TASK_PAUSED) : failed("alignment worker is gone");
          break;
        }
      } else {
        kept.push_back({i, std::move(cleaned)});
      }
    }
    progress.raise(cuda_chunk_progress(i + 1, n));
  }
  // Failures in the loop break instead of returning, so this stop is reached on every outcome. In
  // the sequential case it also ends the server before the first alignment starts.
  stop_cuda_engine();
  if (loop_failure) {
    if (pipeline) {
      jobs.abandon();
      aligner.wait();
    }
    return failure(*loop_failure);
  }
  const auto loop_time = std::chrono::steady_clock::now() - loop_started;

  // With the pipeline this times just the wait for jobs left over after recognition, as the rest
  // overlapped the loop.
  const auto align_started = std::chrono::steady_clock::now();
  std::vector<std::pair<double, std::vector<Segment>>> aligned;
  if (pipeline) {
    jobs.close();
    // The client itself looks at the stop flag every 100 ms and ends with "Task paused".
    auto outcome = aligner.get();
    if (!outcome) return failure(outcome.error());
    for (auto& s : outcome->segments) aligned.push_back({s.start, {std::move(s)}});
  } else {
    for (const auto& r : kept) {
      if (stopped(in.stop)) return failure(std::string(TASK_PAUSED));
      const auto& block = blocks->blocks[r.index];
      const auto& span = blocks->block_spans[r.index];
      const auto inside = spans_within_block(blocks->spans, span.first, span.second);
      auto segment =
          align_segment_with_ctc(r.text, block.path.string(), block.start, alignment->string(), r.index, true, inside);
      if (!segment) return failure(failed(segment.error()));
      extend_words_to_vad_ends(*segment, inside);
      aligned.push_back({block.start, {std::move(*segment)}});
    }
  }
  const auto align_time = std::chrono::steady_clock::now() - align_started;
  report_transcription_log(in.app, "info",
                           std::string("CUDA pipeline=") + (pipeline ? "true" : "false") +
                               " ASR=" + seconds3(loop_time) + "s CTC=" + seconds3(align_time) +
                               "s total=" + seconds3(std::chrono::steady_clock::now() - started) + "s");

  // strong_order gives a total order even for NaN, which a plain less-than would not; equal starts
  // keep their order.
  std::stable_sort(aligned.begin(), aligned.end(),
                   [](const auto& a, const auto& b) { return std::strong_order(a.first, b.first) < 0; });
  std::vector<Segment> segments;
  for (auto& [start, list] : aligned) {
    for (auto& s : list) {
      if (keep_non_blank_segment(s)) segments.push_back(std::move(s));
    }
  }
  // Reached when no block gave text or when the filter removed every segment.
  if (segments.empty()) return failure(i18n::lookup_message("rust.remote_transcription.empty_result"));
  if (is_japanese_language(in.language)) segments = merge_japanese_alnum_words(segments, in.language);
  std::vector<Segment> resegmented;
  for (const auto& s : segments) {
    for (auto& piece : resegment_at_ctc_breaks(s, in.language)) resegmented.push_back(std::move(piece));
  }
  normalize_segment_whitespace(resegmented);
  if (progress.value() < 96) progress.raise(95);

  transcript::Transcript t;
  t.segments = std::move(resegmented);
  for (const auto& [s, e] : blocks->spans) t.vad_segments.push_back({s, e});
  // Whole seconds, cut off and not rounded: 12.9 s is stored as 12.
  t.processing_time_sec = static_cast<std::uint64_t>(
      std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - started).count());
  t.last_updated = time::rfc3339_utc(time::now());
  return t;
}

}  // namespace tamrix::asr
