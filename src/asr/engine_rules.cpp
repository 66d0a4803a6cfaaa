#include "asr/engine_rules.hpp"

#include <array>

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
  std::error_code ec;
  return !std::filesystem::is_regular_file(install_folder / ENGINE_PACKAGE_FOLDER / file_name, ec);
}

std::optional<std::string> folder_file_name(const std::filesystem::directory_entry& entry) {
  const std::string name = entry.path().filename().string();
  if (!text::is_valid_utf8(name)) return std::nullopt;
  return name;
}

}  // namespace tamrix::asr
