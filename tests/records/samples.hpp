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

// The text form of each enumerator comes from EnumNames<Mode> below, not from its C++ name, so an
// enumerator added here needs a pair there as well.
enum class Mode { Highlight, Cut, Keep };

// The initialisers and the field list disagree on the two paddings: both are 0 here, while
// Fields<Pause> names 100 and 200 through default_value. Only min_duration_ms is marked defaulted,
// which leaves 500 as its single source.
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
  // Holds arbitrary JSON, so this member has no fixed shape, unlike its neighbours.
  nlohmann::json extra;
  // The field list marks this one defaulted, so the 20 here is the value in force when the key is
  // left out.
  std::int32_t limit = 20;
  std::optional<std::string> thumbnail;
  std::optional<std::int32_t> speaker;
  // Compares member by member in order of declaration. A NaN in ratio, level, span or weights
  // makes a record unequal to its own copy, so round-trip checks need ordinary numbers there.
  bool operator==(const Everything&) const = default;
};

struct TreeNode {
  std::string name;
  // A vector of the type still being defined is allowed because std::vector accepts an incomplete
  // element type until its members are used. The nesting ends at nodes whose vector is empty.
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
// Has no data, so two Done values always compare equal and the choice of alternative is all that
// an Event holding one conveys.
struct Done {
  bool operator==(const Done&) const = default;
};
using Event = std::variant<Progress, Log, Done>;

}  // namespace samples

// The specialisations stand outside namespace samples because a template can only be specialised
// in a namespace that encloses it. They must also come before any use that would instantiate the
// primary template for the same type.
template <>
struct tamrix::records::EnumNames<samples::Mode> {
  static constexpr std::string_view name = "ExportMode";
  // The explicit std::string_view matters for deduction: with a bare literal the pair would hold a
  // const char*. Each pair ties one enumerator to its spelling, as Mode::Cut to "cut".
  static constexpr std::array values{std::pair{samples::Mode::Highlight, std::string_view("highlight")},
                                     std::pair{samples::Mode::Cut, std::string_view("cut")},
                                     std::pair{samples::Mode::Keep, std::string_view("keep")}};
};

template <>
struct tamrix::records::Fields<samples::Pause> {
  using T = samples::Pause;
  static constexpr std::string_view name = "PauseSettings";
  static constexpr auto list = std::tuple{
      field("minDurationMs", &T::min_duration_ms, defaulted),
      field("prefixPaddingMs", &T::prefix_padding_ms, default_value(100)),
      field("suffixPaddingMs", &T::suffix_padding_ms, default_value(200)),
  };
};

template <>
struct tamrix::records::Fields<samples::Range> {
  using T = samples::Range;
  // The record name is independent of the C++ type name, here Range.
  static constexpr std::string_view name = "TranscriptTextRangeRecord";
  static constexpr auto list = std::tuple{
      field("id", &T::id),
      field("segmentId", &T::segment_id),
      field("text", &T::text),
      field("removalType", &T::removal_type, may_be_absent),
  };
};

template <>
struct tamrix::records::Fields<samples::Everything> {
  using T = samples::Everything;
  static constexpr std::string_view name = "Everything";
  static constexpr std::string_view docs = "Every form at once.";
  static constexpr std::string_view location = "tests/records/samples.hpp:40:1";
  // Each entry ties a JSON key to a member pointer. Keys and members may differ in name: the
  // member thumbnail is listed as thumbnailPath with thumbnail as its second spelling, and speaker
  // as speakerId.
  static constexpr auto list = std::tuple{
      field("name", &T::name),
      field("enabled", &T::enabled),
      field("count", &T::count),
      field("size", &T::size),
      field("big", &T::big),
      field("huge", &T::huge),
      field("ratio", &T::ratio),
      field("level", &T::level),
      field("note", &T::note),
      field("numbers", &T::numbers),
      field("weights", &T::weights),
      field("span", &T::span),
      field("mode", &T::mode),
      field("pause", &T::pause),
      field("ranges", &T::ranges),
      field("extra", &T::extra),
      field("limit", &T::limit, defaulted),
      field("thumbnailPath", &T::thumbnail, second_spelling("thumbnail")),
      field("speakerId", &T::speaker, may_be_absent),
  };
};

template <>
struct tamrix::records::Fields<samples::TreeNode> {
  using T = samples::TreeNode;
  static constexpr std::string_view name = "WorkspaceTreeNode";
  static constexpr auto list = std::tuple{
      field("name", &T::name),
      field("children", &T::children),
  };
};

template <>
struct tamrix::records::Fields<samples::Progress> {
  using T = samples::Progress;
  static constexpr std::string_view name = "Progress";
  static constexpr auto list = std::tuple{field("percent", &T::percent)};
};
template <>
struct tamrix::records::Fields<samples::Log> {
  using T = samples::Log;
  static constexpr std::string_view name = "Log";
  static constexpr auto list =
      std::tuple{field("level", &T::level), field("message", &T::message, docs("What happened.\nOne line or more."))};
};
template <>
struct tamrix::records::Fields<samples::Done> {
  using T = samples::Done;
  static constexpr std::string_view name = "Done";
  // An empty tuple, deduced as std::tuple<>, keeps the record describable although it has no
  // fields.
  static constexpr auto list = std::tuple{};
};
template <>
struct tamrix::records::Union<samples::Event> {
  static constexpr std::string_view name = "WorkerEvent";
  // Matched to the variant by position: index 0 is Progress, 1 is Log and 2 is Done. Reordering
  // Event without this array and variant_docs would put a tag on the wrong alternative.
  static constexpr std::array<std::string_view, 3> tags{"progress", "log", "done"};
  static constexpr std::array<std::string_view, 3> variant_docs{"", "A line for the log", "Finished"};
};
