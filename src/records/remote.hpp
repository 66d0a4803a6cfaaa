// Interface records of remote transcription: the options of one request; and the replies of the
// maker's service for AI task accounting and signed model addresses, which are only ever read.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "records/fields.hpp"

namespace tamrix::remote {

struct RemoteTranscriptionOptions {
  std::string language;
  std::uint32_t max_line_length = 0;
  bool hotwords_enabled = false;
  bool recognize_speakers = false;
  std::optional<double> start_time;  // seconds
  std::optional<double> end_time;
  bool operator==(const RemoteTranscriptionOptions&) const = default;
};

struct TaskStartResult {
  std::int32_t id = 0;
  bool operator==(const TaskStartResult&) const = default;
};

// The service may add keys freely: unknown ones are skipped; the callers decide what `success` false means.
struct TaskStartResponse {
  bool success = false;
  std::optional<TaskStartResult> result;
  bool operator==(const TaskStartResponse&) const = default;
};

struct TaskEndResponse {
  bool success = false;
  bool operator==(const TaskEndResponse&) const = default;
};

struct CdnUrlApiResponse {
  bool success = false;
  std::optional<std::string> url;
  std::optional<std::string> message;
  std::optional<std::string> error;
  bool operator==(const CdnUrlApiResponse&) const = default;
};

}  // namespace tamrix::remote

// Field tables, in the order of each record's keys.

template <>
struct tamrix::records::Fields<tamrix::remote::RemoteTranscriptionOptions> {
  using T = tamrix::remote::RemoteTranscriptionOptions;
  static constexpr std::string_view name = "RemoteTranscriptionOptions";
  static constexpr std::string_view location = TAMRIX_DECLARED_AT("src/records/remote.hpp");
  static constexpr auto list = std::tuple{
      field("language", &T::language),
      field("maxLineLength", &T::max_line_length),
      field("hotwordsEnabled", &T::hotwords_enabled),
      field("recognizeSpeakers", &T::recognize_speakers),
      field("startTime", &T::start_time),
      field("endTime", &T::end_time),
  };
};

template <>
struct tamrix::records::Fields<tamrix::remote::TaskStartResult> {
  using T = tamrix::remote::TaskStartResult;
  static constexpr std::string_view name = "TaskStartResult";
  static constexpr std::string_view location = TAMRIX_DECLARED_AT("src/records/remote.hpp");
  static constexpr auto list = std::tuple{field("id", &T::id)};
};

template <>
struct tamrix::records::Fields<tamrix::remote::TaskStartResponse> {
  using T = tamrix::remote::TaskStartResponse;
  static constexpr std::string_view name = "TaskStartResponse";
  static constexpr std::string_view location = TAMRIX_DECLARED_AT("src/records/remote.hpp");
  static constexpr auto list = std::tuple{field("success", &T::success), field("result", &T::result)};
};

template <>
struct tamrix::records::Fields<tamrix::remote::TaskEndResponse> {
  using T = tamrix::remote::TaskEndResponse;
  static constexpr std::string_view name = "TaskEndResponse";
  static constexpr std::string_view location = TAMRIX_DECLARED_AT("src/records/remote.hpp");
  static constexpr auto list = std::tuple{field("success", &T::success)};
};

template <>
struct tamrix::records::Fields<tamrix::remote::CdnUrlApiResponse> {
  using T = tamrix::remote::CdnUrlApiResponse;
  static constexpr std::string_view name = "CdnUrlApiResponse";
  static constexpr std::string_view location = TAMRIX_DECLARED_AT("src/records/remote.hpp");
  static constexpr auto list = std::tuple{
      field("success", &T::success),
      field("url", &T::url),
      field("message", &T::message),
      field("error", &T::error),
  };
};
