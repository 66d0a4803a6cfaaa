#include "records/selections.hpp"

#include "support/text.hpp"

namespace tamrix::records {
namespace {

std::optional<std::uint64_t> decimal_ram(std::string_view s) {
  if (!s.empty() && s.front() == '+') s.remove_prefix(1);
  if (s.empty()) return std::nullopt;
  std::uint64_t v = 0;
  for (const char c : s) {
    if (c < '0' || c > '9') return std::nullopt;
    const auto digit = static_cast<std::uint64_t>(c - '0');
    if (v > (UINT64_MAX - digit) / 10) return std::nullopt;
    v = v * 10 + digit;
  }
  return v;
}

}  // namespace

std::optional<WindowsVideoAdapter> video_adapter_from_json(std::size_t index, const nlohmann::json& value) {
  if (!value.is_object()) return std::nullopt;
  auto name = value.find("Name");
  if (name == value.end() || !name->is_string()) return std::nullopt;
  const std::string_view trimmed = text::trim(name->get_ref<const std::string&>());
  if (trimmed.empty()) return std::nullopt;
  WindowsVideoAdapter a;
  a.name = std::string(trimmed);
  a.index = index;
  if (auto ram = value.find("AdapterRAM"); ram != value.end()) {
    if (ram->is_number_unsigned()) {
      a.adapter_ram = ram->get<std::uint64_t>();
    } else if (ram->is_number_integer() && ram->get<std::int64_t>() >= 0) {
      a.adapter_ram = static_cast<std::uint64_t>(ram->get<std::int64_t>());
    } else if (ram->is_string()) {
      a.adapter_ram = decimal_ram(ram->get_ref<const std::string&>()).value_or(0);
    }
  }
  if (auto id = value.find("PNPDeviceID"); id != value.end() && id->is_string()) {
    a.pnp_device_id = std::string(text::trim(id->get_ref<const std::string&>()));
  }
  return a;
}

std::vector<WindowsVideoAdapter> keep_hardware_adapters(std::vector<WindowsVideoAdapter> adapters) {
  std::vector<WindowsVideoAdapter> out;
  for (auto& a : adapters) {
    const std::string id = text::ascii_lower(a.pnp_device_id);
    if (id.starts_with("root\\")) continue;
    // Upper-casing ASCII only and lower-casing ASCII only give the same verdict for an ASCII needle.
    if (text::ascii_lower(a.name).find("microsoft basic render") != std::string::npos) continue;
    out.push_back(std::move(a));
  }
  return out;
}

std::optional<std::filesystem::path> first_existing_path(std::span<const std::filesystem::path> candidates) {
  for (const auto& c : candidates) {
    std::error_code ec;
    const auto st = std::filesystem::status(c, ec);
    if (!ec && std::filesystem::exists(st)) return c;
  }
  return std::nullopt;
}

std::vector<std::string> split_code_list(std::string_view joined) {
  std::vector<std::string> out;
  std::size_t start = 0;
  while (start <= joined.size()) {
    std::size_t comma = joined.find(',', start);
    if (comma == std::string_view::npos) comma = joined.size();
    if (comma > start) out.emplace_back(joined.substr(start, comma - start));
    start = comma + 1;
  }
  return out;
}

}  // namespace tamrix::records
