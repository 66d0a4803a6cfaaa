// The speech worker's side of its protocol and the reporters every pipeline stage speaks through.
//
// The executable doubles as its own speech worker ("crispasr-worker"): it reads one request on standard
// input and answers with JSON-line events on standard output, the result always last. Standard output
// carries protocol lines only; every diagnostic goes to standard error. The same reporters serve the
// application, where they emit interface events, and the worker, where they write event lines, so a
// pipeline stage never asks which process it runs in.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "asr/worker_messages.hpp"
#include "records/event_sink.hpp"
#include "support/process.hpp"
#include "support/result.hpp"

namespace tamrix::asr {

// The failure text of every stopped run; the task executors compare it exactly.
inline constexpr std::string_view TASK_PAUSED = "Task paused";

// Set once by the worker's main routine before its pipeline starts; never cleared.
void set_worker_mode();
bool in_worker_mode();

// One event as one compact JSON line on standard output, written and flushed under one lock, so lines
// from different threads never interleave. Failures: "序列化 worker 事件失败：…", "写入 worker 输出失败：…".
Status send_worker_event(const CrispAsrWorkerEvent& event);

// With an application sink: the interface event. Otherwise, in a worker: the event line. Never fails.
void report_transcription_progress(records::EventSink* app, std::int32_t percent);
// The echo "[level] message" on standard error always; then as above.
void report_transcription_log(records::EventSink* app, std::string_view level, std::string_view message);

// The catalogue's "transcription failed" text in the current language, ": ", and the error's own text
// (an exit code, an I/O or JSON error, or a plain text such as "ctc-worker").
std::string transcription_failed_text(std::string_view error);
// "status=" + the platform's display of the exit + ", code=" + the exit code.
std::string describe_worker_exit(const process::Exit& exit);

// The speech worker's main routine: 0 after a transcript, 1 after a failed transcription, 2 when the
// request could not be read. `input` is the whole of standard input.
int run_crispasr_worker_on(std::string_view input);
// Reads standard input to its end, then as above.
int run_crispasr_worker();

}  // namespace tamrix::asr
