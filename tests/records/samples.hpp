// Sample records covering every field form and kind, shared by the record tests and the fuzz target.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "records/record.hpp"

namespace samples {

enum class Mode { Highlight, Cut, Keep };

struct Pause {
  std::int32_t min_duration_ms = 500;
  std::int32_t prefix_padding_ms = 0;
  std::int32_t suffix_padding_ms = 0;
  bool operator==(const Pause&) const = default;
};

struct Range {
  std::int32_t id = 0;
  std::int32_t segment_id = 0;
  std::string text;
  std::optional<std::string> removal_type;
  bool operator==(const Range&) const = default;
};

// One field of every form.
struct Everything {
  std::string name;
  bool enabled = false;
  std::int32_t count = 0;
  std::uint32_t size = 0;
  std::int64_t big = 0;
  std::uint64_t huge = 0;
  double ratio = 0;
  float level = 0;
  std::optional<std::string> note;
  std::vector<std::int32_t> numbers;
  std::map<std::string, double> weights;
  std::pair<double, double> span{};
  Mode mode = Mode::Keep;
  Pause pause;
  std::vector<Range> ranges;
  nlohmann::json extra;
  std::int32_t limit = 20;
  std::optional<std::string> thumbnail;
  std::optional<std::int32_t> speaker;
  bool operator==(const Everything&) const = default;
};

struct TreeNode {
  std::string name;
  std::vector<TreeNode> children;
  bool operator==(const TreeNode&) const = default;
};

struct Progress {
  double percent = 0;
  bool operator==(const Progress&) const = default;
};
struct Log {
  std::string level;
  std::string message;
  bool operator==(const Log&) const = default;
};
struct Done {
  bool operator==(const Done&) const = default;
};
using Event = std::variant<Progress, Log, Done>;

}  // namespace samples

template <>
struct tamrix::records::EnumNames<samples::Mode> {
  static constexpr std::string_view name = "ExportMode";
  static constexpr std::array values{std::pair{samples::Mode::Highlight, std::string_view("highlight")},
                                     std::pair{samples::Mode::Cut, std::string_view("cut")},
                                     std::pair{samples::Mode::Keep, std::string_view("keep")}};
};

template <>
struct tamrix::records::Fields<samples::Pause> {
  static constexpr std::string_view name = "PauseSettings";
  static constexpr auto list = std::tuple{
      field("minDurationMs", &samples::Pause::min_duration_ms, defaulted),
      field("prefixPaddingMs", &samples::Pause::prefix_padding_ms, default_value(100)),
      field("suffixPaddingMs", &samples::Pause::suffix_padding_ms, default_value(200)),
  };
};

template <>
struct tamrix::records::Fields<samples::Range> {
  static constexpr std::string_view name = "TranscriptTextRangeRecord";
  static constexpr auto list = std::tuple{
      field("id", &samples::Range::id),
      field("segmentId", &samples::Range::segment_id),
      field("text", &samples::Range::text),
      field("removalType", &samples::Range::removal_type, may_be_absent),
  };
};

template <>
struct tamrix::records::Fields<samples::Everything> {
  static constexpr std::string_view name = "Everything";
  static constexpr std::string_view docs = " Every form at once.";
  static constexpr std::string_view location = "tests/records/samples.hpp:40:1";
  static constexpr auto list = std::tuple{
      field("name", &samples::Everything::name),
      field("enabled", &samples::Everything::enabled),
      field("count", &samples::Everything::count),
      field("size", &samples::Everything::size),
      field("big", &samples::Everything::big),
      field("huge", &samples::Everything::huge),
      field("ratio", &samples::Everything::ratio),
      field("level", &samples::Everything::level),
      field("note", &samples::Everything::note),
      field("numbers", &samples::Everything::numbers),
      field("weights", &samples::Everything::weights),
      field("span", &samples::Everything::span),
      field("mode", &samples::Everything::mode),
      field("pause", &samples::Everything::pause),
      field("ranges", &samples::Everything::ranges),
      field("extra", &samples::Everything::extra),
      field("limit", &samples::Everything::limit, defaulted),
      field("thumbnailPath", &samples::Everything::thumbnail, second_spelling("thumbnail")),
      field("speakerId", &samples::Everything::speaker, may_be_absent),
  };
};

template <>
struct tamrix::records::Fields<samples::TreeNode> {
  static constexpr std::string_view name = "WorkspaceTreeNode";
  static constexpr auto list = std::tuple{
      field("name", &samples::TreeNode::name),
      field("children", &samples::TreeNode::children),
  };
};

template <>
struct tamrix::records::Fields<samples::Progress> {
  static constexpr std::string_view name = "Progress";
  static constexpr auto list = std::tuple{field("percent", &samples::Progress::percent)};
};
template <>
struct tamrix::records::Fields<samples::Log> {
  static constexpr std::string_view name = "Log";
  static constexpr auto list = std::tuple{field("level", &samples::Log::level), field("message", &samples::Log::message)};
};
template <>
struct tamrix::records::Fields<samples::Done> {
  static constexpr std::string_view name = "Done";
  static constexpr auto list = std::tuple{};
};
template <>
struct tamrix::records::Union<samples::Event> {
  static constexpr std::string_view name = "WorkerEvent";
  static constexpr std::array<std::string_view, 3> tags{"progress", "log", "done"};
};
