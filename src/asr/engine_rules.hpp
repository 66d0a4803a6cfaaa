// Small rules of the speech engine's other passes: the word predicates of CTC break scoring and text
// splitting, the video-adapter record of GPU choice and its reading, and the missing-file test of the GPU engine
// package. Pure; thread-safe.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace tamrix::asr {

// "i", "he", "we", "it", "i'm", … "there's": the English pronoun forms that rarely end a sentence.
bool is_english_pronoun_form(std::optional<std::string_view> lower_case_word);
// False exactly for Unicode white space.
bool is_not_whitespace(char32_t c);

struct WindowsVideoAdapter {
  std::string name;           // trimmed, never empty
  std::string pnp_device_id;  // trimmed, may be empty
  std::uint64_t adapter_ram = 0;
  std::size_t index = 0;  // position in the reported list
  bool operator==(const WindowsVideoAdapter&) const = default;
};

// One element of the adapter list ({"Name", "AdapterRAM", "PNPDeviceID"}) at its position; nothing
// for an element that is not an object or has no name. A malformed "AdapterRAM" gives 0.
std::optional<WindowsVideoAdapter> video_adapter_from_json(std::size_t position, const nlohmann::json& element);
// Every adapter of the list's answer: an array element by element, any other value as a list of one.
// Skipped elements still count in the positions.
std::vector<WindowsVideoAdapter> video_adapters_from_json(const nlohmann::json& answer);
// Upper-cases ASCII letters only, as the adapter rules compare device names and ids.
std::string ascii_upper(std::string_view s);
// False for a software adapter: a device id beginning "ROOT\" or the basic render driver.
bool is_usable_video_adapter(const WindowsVideoAdapter& adapter);

inline constexpr std::string_view ENGINE_PACKAGE_FOLDER = "vekasr-windows-x64-cuda12";
// True unless install folder / package folder / name is an existing regular file.
bool is_engine_file_missing(const std::filesystem::path& install_folder, std::string_view file_name);
// The entry's file name when it is valid Unicode.
std::optional<std::string> folder_file_name(const std::filesystem::directory_entry& entry);

}  // namespace tamrix::asr
