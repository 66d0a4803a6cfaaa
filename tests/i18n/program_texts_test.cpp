#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "i18n/messages.hpp"
#include "i18n/program_texts.hpp"

using namespace tamrix::i18n;

namespace {

constexpr const char* not_writable_key = "rust.export.error.output_folder_not_writable";
constexpr const char* takes_no_files_key = "rust.export.error.folder_takes_no_files";

// The export's failure as the program writes it in `locale`, quoting the folder's own failure.
std::string export_failure(std::string_view locale, std::string_view path) {
  const std::vector<MessageArg> args{
      {"path", std::string(path)}, {"folder", "/proc"}, {"error", translate_message(takes_no_files_key, locale)}};
  return translate_message(not_writable_key, locale, args);
}

}  // namespace

TEST(RetranslateProgramText, WritesAStoredTextAgainInTheChosenLanguage) {
  struct Case {
    std::string text;
    const char* locale;
    std::string expected;
  };
  const std::string english = export_failure("en", "/proc/out.mp4");
  const std::string chinese = export_failure("zh", "/proc/out.mp4");
  // A value that holds the wording around it, and one in Chinese characters.
  const std::string odd_path = "/tmp/a: cannot/剪辑 1.mp4";
  const Case cases[] = {
      {english, "zh", chinese},
      {chinese, "en", english},
      {english, "en", english},
      {chinese, "zh", chinese},
      {export_failure("en", odd_path), "zh", export_failure("zh", odd_path)},
      // Texts without placeholders, whole.
      {translate_message(takes_no_files_key, "en"), "zh", translate_message(takes_no_files_key, "zh")},
  };
  for (const auto& c : cases) EXPECT_EQ(retranslate_program_text(c.text, c.locale), c.expected) << c.text;
}

TEST(RetranslateProgramText, LeavesOtherTextsAsTheyAre) {
  const std::string long_text = "Cannot export to " + std::string(5000, 'x') + ": cannot write into /proc: x";
  for (const std::string& text : {std::string("ffmpeg exited with status 1"), std::string(), std::string("x"),
                                  // The wording around the placeholders, without a value for them.
                                  std::string("Cannot export to : cannot write into : "), long_text}) {
    EXPECT_EQ(retranslate_program_text(text, "zh"), text);
  }
}
