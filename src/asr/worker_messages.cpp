/*
 * Converts between the pipeline's messages and their JSON text. Each function hands its record
 * type to the generic reader or writer, which works from the field lists and tags declared in the
 * header; a change of format therefore belongs there. Only the worker's result is altered on the
 * way out.
 */
#include "asr/worker_messages.hpp"

#include "records/record.hpp"

namespace tamrix::asr {

Result<CrispAsrWorkerEvent> read_worker_event_line(std::string_view line) {
  return records::read_text<CrispAsrWorkerEvent>(line);
}
Result<CtcAlignmentWorkerCommand> read_alignment_command_line(std::string_view line) {
  return records::read_text<CtcAlignmentWorkerCommand>(line);
}
Result<CtcAlignmentWorkerEvent> read_alignment_event_line(std::string_view line) {
  return records::read_text<CtcAlignmentWorkerEvent>(line);
}
Result<CrispAsrWorkerRequest> read_worker_request(std::string_view text) {
  return records::read_text<CrispAsrWorkerRequest>(text);
}
Result<ServerResponse> read_server_response(std::string_view body) { return records::read_text<ServerResponse>(body); }

std::string write_worker_event(const CrispAsrWorkerEvent& event) {
  // The transcript travels in the stored document's form, times rounded to milliseconds.
  if (const auto* result = std::get_if<WorkerResult>(&event); result != nullptr && result->transcript) {
    // The event is const, so the rounding works on a copy and the caller's times keep their
    // precision. A result without a transcript, such as a plain error, is written directly below.
    WorkerResult rounded = *result;
    rounded.transcript = transcript::with_rounded_times(*result->transcript);
    return records::write_text(CrispAsrWorkerEvent{std::move(rounded)});
  }
  return records::write_text(event);
}
std::string write_worker_request(const CrispAsrWorkerRequest& request) { return records::write_text(request); }
std::string write_alignment_command(const CtcAlignmentWorkerCommand& command) { return records::write_text(command); }
std::string write_alignment_event(const CtcAlignmentWorkerEvent& event) { return records::write_text(event); }

}  // namespace tamrix::asr
