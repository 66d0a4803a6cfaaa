// Word alignment of recognised segments, one segment at a time: the per-segment routine, the alignment
// worker process ("ctc-alignment-worker"), which answers JSON-line align commands until a finish
// command or the end of its input, and the client that owns one such worker for one transcription.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "asr/speech_utils.hpp"
#include "records/event_sink.hpp"
#include "support/result.hpp"

namespace tamrix::asr {

// The segment with the aligned words, shifted into recording time; the plain segment (the text over the
// file's whole span, no words) for no samples, blank text or a file shorter than 0.1 s.
// Failures: "读取切段音频样本失败：…", "对齐模型未找到，请先在 zentik 下载对齐模型", "CTC 对齐失败：…".
Result<Segment> align_segment_with_ctc(const std::string& text, const std::string& segment_path, double time_offset,
                                       const std::optional<std::string>& model_path, std::uint64_t segment_index,
                                       bool use_gpu, const std::vector<Span>& block_vad_segments);

// The worker's main loop over standard input and output: 0 after a finish command or at end of input,
// 2 when an event cannot be serialised, 3 when standard output cannot be written.
int run_ctc_alignment_worker();

struct CtcAlignmentJob {
  std::string text;
  std::string segment_path;
  std::vector<Span> block_vad_segments;  // recording time
  double time_offset = 0;
};

// A bounded queue of jobs: the sender waits while it is full, the client until a job comes or the
// sender has closed it.
class CtcJobChannel {
 public:
  explicit CtcJobChannel(std::size_t capacity) : capacity_(capacity) {}
  // False when the client has gone (the channel was abandoned) or `stop` rose while waiting.
  bool send(CtcAlignmentJob job, const std::atomic<bool>* stop = nullptr);
  void close();
  std::optional<CtcAlignmentJob> receive();
  void abandon();

 private:
  std::mutex lock_;
  std::condition_variable changed_;
  std::deque<CtcAlignmentJob> jobs_;
  std::size_t capacity_;
  bool closed_ = false;
  bool abandoned_ = false;
};

struct CtcAlignmentOutcome {
  std::vector<Segment> segments;  // in reply order, blank ones left out
  std::chrono::microseconds active{0};
};
// Starts the program's own executable as an alignment worker, feeds it each job, one command in flight,
// and ends it with a finish command once the channel is closed. Any failure ends the whole run and kills
// the worker; a raised `stop` does too, with "Task paused".
Result<CtcAlignmentOutcome> run_ctc_alignment_client(records::EventSink* app,
                                                     const std::optional<std::string>& model_path, CtcJobChannel& jobs,
                                                     std::size_t total_jobs, bool use_gpu,
                                                     const std::atomic<bool>* stop = nullptr);

}  // namespace tamrix::asr
