// Messages of the speech pipeline's processes: the speech worker's request and its JSON-line events, the
// alignment worker's commands and answers, and the GPU engine server's reply. Keys are snake_case
// (lower-case for the server's reply); each worker record is tagged by "type", written first.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "records/fields.hpp"
#include "records/transcript_document.hpp"
#include "support/result.hpp"

namespace tamrix::asr {

// Everything the worker needs for one run, sent as a single record. It is no alternative of a
// variant, unlike the events and the alignment commands.
struct CrispAsrWorkerRequest {
  std::string audio_path;
  std::string model_path;
  // May be absent, so test it before use; the other two paths are always strings, though possibly
  // empty.
  std::optional<std::string> alignment_model_path;
  std::string backend;
  std::string language;
  bool use_gpu = false;
  std::vector<std::string> hotwords;
  // Absent (no list given) differs from an empty list.
  std::optional<std::vector<transcript::VadSegment>> vad_segments;
  // Compares every member by value, doubles exactly; a NaN time makes a request unequal to itself.
  bool operator==(const CrispAsrWorkerRequest&) const = default;
};

// The first of three events. The type does not hold the value to 0..100, so a reader that needs
// that range has to enforce it.
struct WorkerProgress {
  std::int32_t value = 0;  // whole percent
  bool operator==(const WorkerProgress&) const = default;
};
// The level is free text: no enumeration limits it, and an unknown level still reads as a valid
// event.
struct WorkerLog {
  std::string level;
  std::string message;
  bool operator==(const WorkerLog&) const = default;
};
// Nothing in the type ties the three members together: a result can have `ok` set and no
// transcript, so check the optionals themselves. Because write_worker_event rounds the times, a
// result read back may differ from the one written: 0.12345 s arrives as 0.123.
struct WorkerResult {
  bool ok = false;
  std::optional<transcript::Transcript> transcript;
  std::optional<std::string> error;
  bool operator==(const WorkerResult&) const = default;
};
using CrispAsrWorkerEvent = std::variant<WorkerProgress, WorkerLog, WorkerResult>;

// One piece of work for the alignment worker: a text and the audio file it belongs to. The model
// path and the GPU choice travel with every command, so a command can be understood without those
// before it.
struct AlignCommand {
  std::string text;
  std::string segment_path;
  double time_offset = 0;  // seconds
  std::string model_path;
  // AlignedEvent has no index member beside its segment, so do not count on finding this number in
  // the answer.
  std::uint64_t segment_index = 0;
  bool use_gpu = false;
  // The same type as Span in speech_utils.hpp, spelled out because this header does not include
  // that one.
  std::vector<std::pair<double, double>> block_vad_segments;
  bool operator==(const AlignCommand&) const = default;
};
// Has no data; choosing this alternative is the whole message. Two of them always compare equal.
struct FinishCommand {
  bool operator==(const FinishCommand&) const = default;
};
using CtcAlignmentWorkerCommand = std::variant<AlignCommand, FinishCommand>;

// The answer for one aligned segment. Its times are written as they stand: write_alignment_event
// does not round as write_worker_event does.
struct AlignedEvent {
  transcript::Segment segment;
  // Microseconds: 1,500,000 is 1.5 s. Segment times, by contrast, are in seconds.
  std::uint64_t elapsed_micros = 0;
  bool operator==(const AlignedEvent&) const = default;
};
// Only a message: it does not say which command failed, so that has to be known from the exchange
// itself.
struct AlignmentError {
  std::string message;
  bool operator==(const AlignmentError&) const = default;
};
using CtcAlignmentWorkerEvent = std::variant<AlignedEvent, AlignmentError>;

// The server's own form of a segment. It has no word list, unlike transcript::Segment, so word
// timings must come from elsewhere.
struct VekAsrSegment {
  double start = 0;
  double end = 0;
  std::string text;
  bool operator==(const VekAsrSegment&) const = default;
};
// The reply as a plain record, with no variant around it. Text and segments are separate members,
// and nothing here checks that they agree.
struct ServerResponse {
  std::string text;
  std::vector<VekAsrSegment> segments;
  std::optional<std::string> language;
  bool operator==(const ServerResponse&) const = default;
};

// One line of text holding exactly one JSON value (only white space may follow it).
Result<CrispAsrWorkerEvent> read_worker_event_line(std::string_view line);
// The tag decides which alternative the result holds; visit the variant or test it before using
// its members.
Result<CtcAlignmentWorkerCommand> read_alignment_command_line(std::string_view line);
Result<CtcAlignmentWorkerEvent> read_alignment_event_line(std::string_view line);
// The whole standard input of the worker.
Result<CrispAsrWorkerRequest> read_worker_request(std::string_view text);
// Takes the body alone, so the HTTP status has to be judged by the caller.
Result<ServerResponse> read_server_response(std::string_view body);

// Compact JSON, tag first, every key present.
std::string write_worker_event(const CrispAsrWorkerEvent& event);
std::string write_worker_request(const CrispAsrWorkerRequest& request);
// No line feed is added by this function; the reader at the other end takes one line per command.
std::string write_alignment_command(const CtcAlignmentWorkerCommand& command);
std::string write_alignment_event(const CtcAlignmentWorkerEvent& event);

}  // namespace tamrix::asr

// Binds JSON keys to members. These specialisations stand outside the namespace above because a
// template of tamrix::records can be specialised only from a namespace that encloses it. A member
// added to the struct but not listed here compiles, yet is neither read nor written. The key is a
// string of its own, so renaming a member leaves the format alone, while changing a key must be
// done for both processes.
template <>
struct tamrix::records::Fields<tamrix::asr::CrispAsrWorkerRequest> {
  using T = tamrix::asr::CrispAsrWorkerRequest;
  static constexpr std::string_view name = "CrispAsrWorkerRequest";
  static constexpr std::string_view location = TAMRIX_DECLARED_AT("src/asr/worker_messages.hpp");
  static constexpr auto list = std::tuple{
      field("audio_path", &T::audio_path),
      field("model_path", &T::model_path),
      field("alignment_model_path", &T::alignment_model_path),
      field("backend", &T::backend),
      field("language", &T::language),
      field("use_gpu", &T::use_gpu),
      field("hotwords", &T::hotwords),
      field("vad_segments", &T::vad_segments),
  };
};

// The name shows the message as an alternative of its event and differs from the C++ type; the tag
// on the wire is "progress", from the Union below.
template <>
struct tamrix::records::Fields<tamrix::asr::WorkerProgress> {
  using T = tamrix::asr::WorkerProgress;
  static constexpr std::string_view name = "CrispAsrWorkerEvent::Progress";
  static constexpr std::string_view location = TAMRIX_DECLARED_AT("src/asr/worker_messages.hpp");
  static constexpr auto list = std::tuple{field("value", &T::value)};
};
template <>
struct tamrix::records::Fields<tamrix::asr::WorkerLog> {
  using T = tamrix::asr::WorkerLog;
  static constexpr std::string_view name = "CrispAsrWorkerEvent::Log";
  static constexpr std::string_view location = TAMRIX_DECLARED_AT("src/asr/worker_messages.hpp");
  static constexpr auto list = std::tuple{field("level", &T::level), field("message", &T::message)};
};
template <>
struct tamrix::records::Fields<tamrix::asr::WorkerResult> {
  using T = tamrix::asr::WorkerResult;
  static constexpr std::string_view name = "CrispAsrWorkerEvent::Result";
  static constexpr std::string_view location = TAMRIX_DECLARED_AT("src/asr/worker_messages.hpp");
  static constexpr auto list =
      std::tuple{field("ok", &T::ok), field("transcript", &T::transcript), field("error", &T::error)};
};
// Tags go by position: index 0 is WorkerProgress, 1 WorkerLog, 2 WorkerResult. Reordering the
// variant without this array would label messages wrongly, and since the types do not appear here,
// the compiler would not notice.
template <>
struct tamrix::records::Union<tamrix::asr::CrispAsrWorkerEvent> {
  static constexpr std::string_view name = "CrispAsrWorkerEvent";
  static constexpr std::array<std::string_view, 3> tags{"progress", "log", "result"};
};

template <>
struct tamrix::records::Fields<tamrix::asr::AlignCommand> {
  using T = tamrix::asr::AlignCommand;
  static constexpr std::string_view name = "CtcAlignmentWorkerCommand::Align";
  static constexpr std::string_view location = TAMRIX_DECLARED_AT("src/asr/worker_messages.hpp");
  static constexpr auto list = std::tuple{
      field("text", &T::text),
      field("segment_path", &T::segment_path),
      field("time_offset", &T::time_offset),
      field("model_path", &T::model_path),
      field("segment_index", &T::segment_index),
      field("use_gpu", &T::use_gpu),
      field("block_vad_segments", &T::block_vad_segments),
  };
};
template <>
struct tamrix::records::Fields<tamrix::asr::FinishCommand> {
  using T = tamrix::asr::FinishCommand;
  static constexpr std::string_view name = "CtcAlignmentWorkerCommand::Finish";
  static constexpr std::string_view location = TAMRIX_DECLARED_AT("src/asr/worker_messages.hpp");
  // Empty, so the message consists of its tag alone: {"type":"finish"}.
  static constexpr auto list = std::tuple{};
};
// Same order as the variant: "align" for AlignCommand, "finish" for FinishCommand.
template <>
struct tamrix::records::Union<tamrix::asr::CtcAlignmentWorkerCommand> {
  static constexpr std::string_view name = "CtcAlignmentWorkerCommand";
  static constexpr std::array<std::string_view, 2> tags{"align", "finish"};
};

template <>
struct tamrix::records::Fields<tamrix::asr::AlignedEvent> {
  using T = tamrix::asr::AlignedEvent;
  static constexpr std::string_view name = "CtcAlignmentWorkerEvent::Aligned";
  static constexpr std::string_view location = TAMRIX_DECLARED_AT("src/asr/worker_messages.hpp");
  static constexpr auto list = std::tuple{field("segment", &T::segment), field("elapsed_micros", &T::elapsed_micros)};
};
template <>
struct tamrix::records::Fields<tamrix::asr::AlignmentError> {
  using T = tamrix::asr::AlignmentError;
  static constexpr std::string_view name = "CtcAlignmentWorkerEvent::Error";
  static constexpr std::string_view location = TAMRIX_DECLARED_AT("src/asr/worker_messages.hpp");
  static constexpr auto list = std::tuple{field("message", &T::message)};
};
// A failure has a tag of its own here, whereas the speech worker reports one inside its "result"
// event, through `ok` and `error`.
template <>
struct tamrix::records::Union<tamrix::asr::CtcAlignmentWorkerEvent> {
  static constexpr std::string_view name = "CtcAlignmentWorkerEvent";
  static constexpr std::array<std::string_view, 2> tags{"aligned", "error"};
};

template <>
struct tamrix::records::Fields<tamrix::asr::VekAsrSegment> {
  using T = tamrix::asr::VekAsrSegment;
  static constexpr std::string_view name = "VekAsrSegment";
  static constexpr std::string_view location = TAMRIX_DECLARED_AT("src/asr/worker_messages.hpp");
  static constexpr auto list = std::tuple{field("start", &T::start), field("end", &T::end), field("text", &T::text)};
};
template <>
struct tamrix::records::Fields<tamrix::asr::ServerResponse> {
  using T = tamrix::asr::ServerResponse;
  static constexpr std::string_view name = "ServerResponse";
  static constexpr std::string_view location = TAMRIX_DECLARED_AT("src/asr/worker_messages.hpp");
  // `segments` is the one entry in these lists marked `defaulted`; its member starts out as an
  // empty list, so code that uses the reply must cope with text that has no segments.
  static constexpr auto list =
      std::tuple{field("text", &T::text), field("segments", &T::segments, defaulted), field("language", &T::language)};
};
