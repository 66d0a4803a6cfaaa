/*
 * Aligns recognised text to its audio word by word in a child process driven over JSON lines. A
 * producer puts jobs into the channel; the client takes one, writes it as a command to the
 * worker's standard input and waits for the reply before taking the next. The worker loop runs the
 * per-segment alignment, extends the word ends using the voice-activity spans and answers with one
 * event per command. The sender must close the channel for the client to reach its finish command,
 * and the client abandons the channel on every return so that a waiting sender is released.
 */
#include "asr/alignment_worker.hpp"

#include <cstdio>
#include <iostream>

#include "asr/ctc_align.hpp"
#include "asr/segment_postprocess.hpp"
#include "asr/speech_utils.hpp"
#include "asr/worker_messages.hpp"
#include "asr/worker_protocol.hpp"
#include "settings/logging.hpp"
#include "support/process.hpp"
#include "support/text.hpp"
#include "support/wav.hpp"

namespace tamrix::asr {
namespace {}  // namespace

Result<Segment> align_segment_with_ctc(const std::string& text, const std::string& segment_path, double time_offset,
                                       const std::optional<std::string>& model_path, std::uint64_t segment_index,
                                       bool use_gpu, const std::vector<Span>& block_vad_segments) {
  auto samples = wav::read_wav_mono_16k(segment_path);
  if (!samples) return failure("读取切段音频样本失败：" + samples.error());
  const double duration = static_cast<double>(samples->size()) / 16000.0;
  const std::string index = std::to_string(segment_index);
  diagnostic_line("[CTC] 开始对齐分段 #" + index + ", offset=" + fixed_digits(time_offset, 2) +
                  "s, duration=" + fixed_digits(duration, 2) + "s, file=" + segment_path);
  diagnostic_line(std::string("[CTC] wav2vec2 请求加速: ") + (use_gpu ? "GPU" : "CPU"));
  // This value is both the fallback and the base of the aligned result, so its text is the
  // caller's text in either case.
  Segment plain{std::nullopt, time_offset, time_offset + duration, text, std::nullopt};
  if (samples->empty() || text::trim(text).empty()) return plain;
  if (duration < 0.1) {
    diagnostic_line("[CTC] 跳过超短分段 #" + index + ", offset=" + fixed_digits(time_offset, 2) +
                    "s, duration=" + fixed_digits(duration, 3) + "s，保留原始文本，避免 wav2vec2/Metal 崩溃");
    return plain;
  }
  // The model is checked only after the plain returns, so blank or very short segments succeed
  // without one.
  if (!model_path) return failure("对齐模型未找到，请先在 zentik 下载对齐模型");
  std::vector<Span> local;
  // The spans come in recording time, but the aligner sees only this file's samples, counted from
  // zero. With an offset of 30 s, a span of 31.5 to 33 becomes 1.5 to 3.
  for (const auto& [s, e] : block_vad_segments) local.emplace_back(s - time_offset, e - time_offset);
  auto words = ctc_force_align(text, *samples, *model_path, use_gpu, local);
  if (!words) return failure("CTC 对齐失败：" + words.error());
  for (WordTimestamp& w : *words) {
    w.start += time_offset;
    // The end is kept from falling before the start, so no word has a negative length.
    w.end = std::max(w.start, w.end + time_offset);
  }
  // The segment shrinks to the span from its first word to its last. An empty word list leaves the
  // whole file's span and no words.
  if (!words->empty()) {
    plain.start = words->front().start;
    plain.end = words->back().end;
    plain.words = std::move(*words);
  }
  diagnostic_line("[CTC] 完成对齐分段 #" + index + ", offset=" + fixed_digits(time_offset, 2) +
                  "s, duration=" + fixed_digits(duration, 2) + "s");
  return plain;
}

int run_ctc_alignment_worker() {
  // Standard output carries the replies, one JSON line each, so a log line written there would be
  // read by the client as a reply.
  log::route_log_to_standard_error();
  std::string line;
  for (;;) {
    CtcAlignmentWorkerEvent event;
    if (!std::getline(std::cin, line)) {
      // A read error is first answered with an error event, and the check after the write then
      // ends the loop. Plain end of input ends it without a reply.
      if (std::cin.bad()) {
        event = AlignmentError{transcription_failed_text("Input/output error (os error 5)")};
      } else {
        break;  // end of input
      }
    } else {
      auto command = read_alignment_command_line(line);
      if (!command) {
        // A line that cannot be read as a command still gets its reply, and the loop goes on to
        // the next line.
        event = AlignmentError{transcription_failed_text(command.error())};
      } else if (std::holds_alternative<FinishCommand>(*command)) {
        break;
      } else {
        const auto& align = std::get<AlignCommand>(*command);
        const auto began = std::chrono::steady_clock::now();
        auto segment = align_segment_with_ctc(align.text, align.segment_path, align.time_offset, align.model_path,
                                              align.segment_index, align.use_gpu, align.block_vad_segments);
        if (segment) {
          // By now the words are back in recording time, the same clock as the job's spans. The
          // step also counts towards the reported elapsed time.
          extend_words_to_vad_ends(*segment, align.block_vad_segments);
          const auto elapsed =
              std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - began);
          event = AlignedEvent{std::move(*segment), static_cast<std::uint64_t>(elapsed.count())};
        } else {
          event = AlignmentError{segment.error()};
        }
      }
    }
    std::string json;
    try {
      json = write_alignment_event(event);
    } catch (const std::exception& e) {
      std::fputs((std::string("CTC worker serialization: ") + e.what() + "\n").c_str(), stderr);
      return 2;
    }
    json.push_back('\n');
    // The flush is needed because the client sends nothing more until it has read this line; a
    // reply left in the buffer would leave both sides waiting.
    if (std::fwrite(json.data(), 1, json.size(), stdout) != json.size() || std::fflush(stdout) != 0) return 3;
    if (std::cin.bad()) break;
  }
  clear_wav2vec2_session_cache();
  return 0;
}

bool CtcJobChannel::send(CtcAlignmentJob job, const std::atomic<bool>* stop) {
  std::unique_lock guard(lock_);
  for (;;) {
    if (abandoned_ || (stop != nullptr && stop->load())) return false;
    if (jobs_.size() < capacity_) break;
    // The wait is cut into 100 ms steps because raising `stop` does not signal the condition
    // variable; the loop has to look at it again by itself.
    changed_.wait_for(guard, std::chrono::milliseconds(100));
  }
  jobs_.push_back(std::move(job));
  // Senders and the receiver wait on the same condition variable, so all are woken; waking just
  // one could pick a thread that cannot proceed.
  changed_.notify_all();
  return true;
}

void CtcJobChannel::close() {
  const std::lock_guard guard(lock_);
  // Jobs already queued stay and are still handed out; receive reports the end only once the queue
  // is empty.
  closed_ = true;
  changed_.notify_all();
}

void CtcJobChannel::abandon() {
  const std::lock_guard guard(lock_);
  // From here on send returns false even if the queue has room.
  abandoned_ = true;
  changed_.notify_all();
}

std::optional<CtcAlignmentJob> CtcJobChannel::receive() {
  std::unique_lock guard(lock_);
  changed_.wait(guard, [&] { return !jobs_.empty() || closed_ || abandoned_; });
  if (jobs_.empty()) return std::nullopt;
  CtcAlignmentJob job = std::move(jobs_.front());
  jobs_.pop_front();
  changed_.notify_all();
  return job;
}

Result<CtcAlignmentOutcome> run_ctc_alignment_client(records::EventSink* app,
                                                     const std::optional<std::string>& model_path, CtcJobChannel& jobs,
                                                     std::size_t total_jobs, bool use_gpu,
                                                     const std::atomic<bool>* stop) {
  // Declared before the first return, so a missing model or a failed start also releases a sender
  // blocked on a full queue.
  struct AbandonOnExit {
    CtcJobChannel& channel;
    ~AbandonOnExit() { channel.abandon(); }
  } abandon_on_exit{jobs};
  const auto began = std::chrono::steady_clock::now();
  if (!model_path) return failure(transcription_failed_text("ctc-worker"));
  auto child = process::Child::spawn({process::current_executable().string(), "ctc-alignment-worker"});
  if (!child) return failure(transcription_failed_text(child.error()));
  report_transcription_log(app, "info", "CTC worker pid=" + std::to_string(child->pid()));
  std::string stderr_text;
  const auto flush_stderr = [&] {
    const std::string_view trimmed = text::trim(stderr_text);
    if (!trimmed.empty()) diagnostic_line("[ctc-worker stderr]\n" + std::string(trimmed));
  };
  CtcAlignmentOutcome out;
  // Counts the replies so far, and so also serves as the zero-based index of the next command's
  // segment.
  std::uint64_t replies = 0;
  while (auto job = jobs.receive()) {
    AlignCommand command{job->text,
                         text::to_valid_utf8(job->segment_path),
                         job->time_offset,
                         *model_path,
                         replies,
                         use_gpu,
                         job->block_vad_segments};
    if (auto st = child->write_stdin(write_alignment_command(command) + "\n"); !st) {
      flush_stderr();
      return failure(transcription_failed_text(st.error()));
    }
    auto line = child->read_stdout_line(&stderr_text, stop);
    // `stop` is looked at before the line, so a read cut short by a pause is reported as a pause
    // and not as a worker failure.
    if (stop != nullptr && stop->load()) return failure(std::string(TASK_PAUSED));
    if (!line) {
      flush_stderr();
      return failure(transcription_failed_text("ctc-worker"));
    }
    auto event = read_alignment_event_line(*line);
    if (!event) return failure(transcription_failed_text(event.error()));
    if (const auto* error = std::get_if<AlignmentError>(&*event)) return failure(error->message);
    auto& aligned = std::get<AlignedEvent>(*event);
    // Sums only the time the worker measured for its alignments; the elapsed time logged below
    // also includes starting the worker and waiting for jobs.
    out.active += std::chrono::microseconds(aligned.elapsed_micros);
    const double seconds = aligned.segment.end - aligned.segment.start;
    // A blank segment is dropped here but still counts as a reply, so the progress can reach the
    // total with fewer segments in the result.
    if (!text::trim(aligned.segment.text).empty()) out.segments.push_back(std::move(aligned.segment));
    ++replies;
    const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
    report_transcription_log(app, "info",
                             "CTC " + std::to_string(replies) + "/" + std::to_string(total_jobs) +
                                 " segment=" + fixed_digits(seconds, 3) +
                                 "s active=" + fixed_digits(std::chrono::duration<double>(out.active).count(), 3) +
                                 "s elapsed=" + fixed_digits(elapsed, 3) + "s");
  }
  // A pause can also end the queue early; without this check the segments aligned so far would
  // pass for a complete result.
  if (stop != nullptr && stop->load()) return failure(std::string(TASK_PAUSED));
  if (auto st = child->write_stdin("{\"type\":\"finish\"}\n"); !st)
    return failure(transcription_failed_text(st.error()));
  child->close_stdin();
  // Reading to the end of output keeps the worker from blocking on a full pipe and gathers the
  // rest of its error text before the wait.
  while (child->read_stdout_line(&stderr_text)) {
  }
  const process::Exit exit = child->wait();
  flush_stderr();
  // A worker ended by a signal is reported the way shells do it: signal 9 gives 137.
  if (!exit.success())
    return failure(transcription_failed_text(std::to_string(exit.signal != 0 ? 128 + exit.signal : exit.code)));
  return out;
}

}  // namespace tamrix::asr
