/*
 * Reads the system's list of video adapters from JSON into checked records and supplies small text
 * and file tests for the other speech passes. An answer enters through video_adapters_from_json,
 * which hands each element to video_adapter_from_json, which in turn reads the memory figure
 * through the two helpers in the unnamed namespace. Malformed input never throws here: an element
 * without a name is skipped and an unreadable memory figure becomes 0. Nothing is kept between
 * calls.
 */
#include "asr/engine_rules.hpp"

#include <array>
#include <charconv>

#include "support/text.hpp"

namespace tamrix::asr {

bool is_english_pronoun_form(std::optional<std::string_view> word) {
  static constexpr std::array<std::string_view, 22> forms = {
      "i",    "he",    "we",    "it",    "i'm",   "you",    "she",    "i've",   "i'll",    "he's",    "they",
      "it's", "she's", "we're", "we've", "there", "you're", "you've", "you'll", "they're", "they've", "there's"};
  if (!word) return false;
  for (const std::string_view f : forms) {
    if (*word == f) return true;
  }
  return false;
}

bool is_not_whitespace(char32_t c) { return !text::is_white_space(c); }

bool is_engine_file_missing(const std::filesystem::path& install_folder, std::string_view file_name) {
  // The error_code overload keeps a failed lookup from throwing; such a failure counts as missing,
  // and so does a folder of that name.
  std::error_code ec;
  return !std::filesystem::is_regular_file(install_folder / ENGINE_PACKAGE_FOLDER / file_name, ec);
}

std::optional<std::string> folder_file_name(const std::filesystem::directory_entry& entry) {
  const std::string name = entry.path().filename().string();
  if (!text::is_valid_utf8(name)) return std::nullopt;
  return name;
}

namespace {

// A trimmed decimal text with an optional leading "+"; anything else, or more than 64 bits, is 0.
std::uint64_t adapter_ram_from_text(std::string_view written) {
  std::string_view digits = text::trim(written);
  // std::from_chars accepts no plus sign, so it is taken off first.
  if (digits.starts_with('+')) digits.remove_prefix(1);
  if (digits.empty() || digits.front() < '0' || digits.front() > '9') return 0;
  std::uint64_t value = 0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  // The number must fill the whole text: " +8589934592 " gives 8589934592, while "8 GB" stops
  // after the 8 and gives 0.
  return error == std::errc{} && end == digits.data() + digits.size() ? value : 0;
}

std::uint64_t adapter_ram_from_json(const nlohmann::json& value) {
  if (value.is_string()) return adapter_ram_from_text(value.get_ref<const std::string&>());
  if (value.is_number_unsigned()) return value.get<std::uint64_t>();
  // Reached by integers stored as signed; -1 fails the test and falls through to 0, as does a
  // fraction such as 4.5.
  if (value.is_number_integer() && value.get<std::int64_t>() >= 0) return value.get<std::uint64_t>();
  return 0;
}

}  // namespace

std::string ascii_upper(std::string_view s) {
  std::string out(s);
  // Bytes of multi-byte UTF-8 characters lie outside a to z, so they pass unchanged whatever the
  // locale.
  for (char& c : out) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return out;
}

std::optional<WindowsVideoAdapter> video_adapter_from_json(std::size_t position, const nlohmann::json& element) {
  if (!element.is_object()) return std::nullopt;
  const auto name = element.find("Name");
  if (name == element.end() || !name->is_string()) return std::nullopt;
  const std::string_view trimmed = text::trim(name->get_ref<const std::string&>());
  if (trimmed.empty()) return std::nullopt;
  WindowsVideoAdapter adapter{std::string(trimmed), {}, 0, position};
  if (const auto ram = element.find("AdapterRAM"); ram != element.end())
    adapter.adapter_ram = adapter_ram_from_json(*ram);
  if (const auto id = element.find("PNPDeviceID"); id != element.end() && id->is_string()) {
    adapter.pnp_device_id = std::string(text::trim(id->get_ref<const std::string&>()));
  }
  return adapter;
}

std::vector<WindowsVideoAdapter> video_adapters_from_json(const nlohmann::json& answer) {
  std::vector<WindowsVideoAdapter> adapters;
  if (!answer.is_array()) {
    if (auto one = video_adapter_from_json(0, answer)) adapters.push_back(std::move(*one));
    return adapters;
  }
  for (std::size_t i = 0; i < answer.size(); ++i) {
    // The array position is passed on, not the count kept so far: in [card, 7, card] the two
    // records get index 0 and 2.
    if (auto adapter = video_adapter_from_json(i, answer[i])) adapters.push_back(std::move(*adapter));
  }
  return adapters;
}

bool is_usable_video_adapter(const WindowsVideoAdapter& adapter) {
  // Both texts are upper-cased so that case cannot hide a match. An empty device id passes the
  // first test, leaving the name to decide.
  return !ascii_upper(adapter.pnp_device_id).starts_with("ROOT\\") &&
         ascii_upper(adapter.name).find("MICROSOFT BASIC RENDER") == std::string::npos;
}

}  // namespace tamrix::asr
