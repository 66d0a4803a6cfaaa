// Feeds arbitrary bytes to the JSON text reader and to the record readers built on it. Any crash,
// leak or sanitizer report is a failure; refusals are expected and their texts are checked for shape.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "records/record.hpp"
#include "samples.hpp"
#include "support/json_reader.hpp"

namespace {

void check(bool ok) {
  if (!ok) std::abort();
}

// A refusal read from text always tells where it happened, except inside a tagged union's variant.
void check_positioned(const std::string& error) { check(error.find(" at line ") != std::string::npos); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto value = tamrix::json::parse(text);
  auto tree = tamrix::json::parse_tree(text);
  check(value.has_value() == tree.has_value());
  if (!value) {
    check_positioned(value.error());
    return 0;
  }
  // What we parse must dump (valid UTF-8 everywhere) and read back to the same value.
  const std::string dumped = value->dump();
  auto again = tamrix::json::parse(dumped);
  check(again.has_value());
  check(*again == *value || value->dump() == again->dump());
  check(tamrix::json::to_json(*tree) == *value);

  auto record = tamrix::records::read_text<samples::Everything>(text);
  if (!record) check_positioned(record.error());
  auto from_value = tamrix::records::read<samples::Everything>(*value);
  // A number beyond the f32 range reads as infinity, which JSON cannot carry (it is written as null), so
  // only records whose floats are finite are expected to read back.
  if (from_value && std::isfinite(from_value->level)) {
    auto round = tamrix::records::read_text<samples::Everything>(tamrix::records::write_text(*from_value));
    check(round.has_value());
  }
  (void)tamrix::records::read_text<samples::Event>(text);
  (void)tamrix::records::read<samples::Event>(*value);
  (void)tamrix::records::read<std::vector<samples::TreeNode>>(*value);
  (void)tamrix::records::read_argument<std::optional<samples::Mode>>(*value, "fuzz", "mode");
  return 0;
}
