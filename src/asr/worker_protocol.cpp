/*
 * Carries events from the pipeline to whoever started the worker, and runs the worker's main
 * routine. The process shares one mode flag and one output lock: the flag decides whether
 * reporters without a sink write event lines, and the lock keeps those lines whole. The main
 * routine parses the request, turns the flag on, runs the pipeline and sends the result as its
 * last event.
 */
#include "asr/worker_protocol.hpp"

#include <atomic>
#include <cstdio>
#include <iostream>
#include <iterator>
#include <mutex>

#include "asr/audio_files.hpp"
#include "asr/worker_pipeline.hpp"
#include "i18n/messages.hpp"
#include "records/events.hpp"
#include "records/record.hpp"
#include "settings/logging.hpp"

namespace tamrix::asr {
namespace {

// A function-local static is built on first use, and C++ makes that initialisation thread-safe.
std::atomic<bool>& worker_flag() {
  static std::atomic<bool> flag{false};
  return flag;
}

std::mutex& stdout_lock() {
  static std::mutex lock;
  return lock;
}

}  // namespace

void set_worker_mode() { worker_flag().store(true); }
bool in_worker_mode() { return worker_flag().load(); }

// The line is serialised before the lock is taken, so threads wait only for the write itself. An
// exception from the serialiser comes back as a failure.
Status send_worker_event(const CrispAsrWorkerEvent& event) {
  std::string line;
  line.reserve(128);
  try {
    line = write_worker_event(event);
  } catch (const std::exception& e) {
    return failure(std::string("序列化 worker 事件失败：") + e.what());
  }
  line.push_back('\n');
  const std::lock_guard guard(stdout_lock());
  // The flush is needed because standard output is normally block-buffered on a pipe, where an
  // event would otherwise sit unseen. Clearing the error flag lets a later event be tried afresh.
  if (std::fwrite(line.data(), 1, line.size(), stdout) != line.size() || std::fflush(stdout) != 0) {
    std::clearerr(stdout);
    return failure("写入 worker 输出失败：Broken pipe (os error 32)");
  }
  return {};
}

void report_transcription_progress(records::EventSink* app, std::int32_t percent) {
  if (app != nullptr) {
    (void)app->emit_json_text(events::transcription_progress.name, std::to_string(percent));
  } else if (in_worker_mode()) {
    (void)send_worker_event(WorkerProgress{percent});
  }
}

void report_transcription_log(records::EventSink* app, std::string_view level, std::string_view message) {
  if (app != nullptr) {
    emit_transcription_log(app, level, message);  // echoes on standard error itself
    return;
  }
  const std::string line = "[" + std::string(level) + "] " + std::string(message) + "\n";
  std::fputs(line.c_str(), stderr);
  if (in_worker_mode()) (void)send_worker_event(WorkerLog{std::string(level), std::string(message)});
}

std::string transcription_failed_text(std::string_view error) {
  return i18n::lookup_message("rust.cuda.error.TranscriptionFailed") + ": " + std::string(error);
}

// A signal takes precedence over the exit code and is reported as 128 plus its number. Signal 9
// gives "status=signal: 9, code=137", while a plain exit with 3 gives "status=exit status: 3,
// code=3".
std::string describe_worker_exit(const process::Exit& exit) {
  std::string status =
      exit.signal != 0 ? "signal: " + std::to_string(exit.signal) : "exit status: " + std::to_string(exit.code);
  const int code = exit.signal != 0 ? 128 + exit.signal : exit.code;
  return "status=" + status + ", code=" + std::to_string(code);
}

// Worker mode is switched on only after the request has parsed. The parse failure still reaches
// the reader because it is sent directly, not through the reporters that check the flag.
int run_crispasr_worker_on(std::string_view input) {
  log::route_log_to_standard_error();
  auto request = read_worker_request(input);
  if (!request) {
    const std::string message = "解析 VEK-ASR worker 请求失败：" + request.error();
    (void)send_worker_event(WorkerResult{false, std::nullopt, message});
    std::fputs((message + "\n").c_str(), stderr);
    return 2;
  }
  set_worker_mode();
  auto outcome = run_crispasr_worker_request(*request);
  if (outcome) {
    (void)send_worker_event(WorkerResult{true, std::move(*outcome), std::nullopt});
    return 0;
  }
  (void)send_worker_event(WorkerResult{false, std::nullopt, outcome.error()});
  return 1;
}

int run_crispasr_worker() {
  // Stream-buffer iterators copy every byte, whitespace included, until the input is closed, so
  // the sender must close its end before work starts.
  std::string input{std::istreambuf_iterator<char>(std::cin), std::istreambuf_iterator<char>()};
  return run_crispasr_worker_on(input);
}

}  // namespace tamrix::asr
