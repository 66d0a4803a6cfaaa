#include "asr/engine_rules.hpp"

#include <array>
#include <charconv>
#include <nlohmann/json.hpp>

#include "support/text.hpp"

namespace tamrix::asr {

bool is_english_pronoun_form(std::optional<std::string_view> word) {
  static constexpr std::array<std::string_view, 22> forms = {
      "i",    "he",     "we",     "it",     "i'm",     "you",     "she",     "i've",    "i'll",  "he's",   "they",
      "it's", "she's", "we're", "we've", "there", "you're", "you've", "you'll", "they're", "they've", "there's"};
  if (!word) return false;
  for (const std::string_view f : forms) {
    if (*word == f) return true;
  }
  return false;
}

bool is_not_whitespace(char32_t c) { return !text::is_white_space(c); }

std::optional<WindowsVideoAdapter> video_adapter_from_json(std::size_t index, const nlohmann::json& value) {
  if (!value.is_object()) return std::nullopt;
  const auto name = value.find("Name");
  if (name == value.end() || !name->is_string()) return std::nullopt;
  WindowsVideoAdapter adapter;
  adapter.name = std::string(text::trim(name->get_ref<const std::string&>()));
  if (adapter.name.empty()) return std::nullopt;
  adapter.index = index;
  if (const auto ram = value.find("AdapterRAM"); ram != value.end()) {
    if (ram->is_string()) {
      std::string_view t = text::trim(ram->get_ref<const std::string&>());
      if (t.starts_with('+')) t.remove_prefix(1);
      std::uint64_t v = 0;
      const auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), v);
      adapter.adapter_ram = !t.empty() && ec == std::errc() && end == t.data() + t.size() ? v : 0;
    } else if (ram->is_number_unsigned()) {
      adapter.adapter_ram = ram->get<std::uint64_t>();
    } else if (ram->is_number_integer()) {
      adapter.adapter_ram = ram->get<std::int64_t>() >= 0 ? static_cast<std::uint64_t>(ram->get<std::int64_t>()) : 0;
    }
  }
  if (const auto id = value.find("PNPDeviceID"); id != value.end() && id->is_string()) {
    adapter.pnp_device_id = std::string(text::trim(id->get_ref<const std::string&>()));
  }
  return adapter;
}

bool is_engine_file_missing(const std::filesystem::path& install_folder, std::string_view file_name) {
  std::error_code ec;
  return !std::filesystem::is_regular_file(install_folder / ENGINE_PACKAGE_FOLDER / file_name, ec);
}

std::optional<std::string> folder_file_name(const std::filesystem::directory_entry& entry) {
  const std::string name = entry.path().filename().string();
  if (!text::is_valid_utf8(name)) return std::nullopt;
  return name;
}

}  // namespace tamrix::asr
