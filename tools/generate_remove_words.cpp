// Build step: writes the interface's copy of smart removal's settings rules.
//   generate_remove_words <output folder>     (writes remove-words.ts there)
// The defaults are the back end's default record as the configuration store holds it, and each
// number's range is what normalising the lowest and the highest 32-bit values gives, so the settings
// page shows and checks the values the command will use without a table of its own. The file is
// replaced atomically, so concurrent builds never see half of it.
#include <limits>
#include <string>

#include <nlohmann/json.hpp>

#include "editing/smart_removal.hpp"
#include "generated_file.hpp"
#include "records/record.hpp"

namespace {

using tamrix::settings::RemoveWordsSettings;

RemoveWordsSettings every_number(std::int32_t v) {
  RemoveWordsSettings s;
  s.pause = {v, v, v};
  s.filler.prefix_offset = s.filler.suffix_offset = v;
  s.duplicate = {v, v, v, v};
  return s;
}

// The numbers of a normalised record only: the filler list a range record carries is the default one.
nlohmann::json numbers_of(const RemoveWordsSettings& s) {
  nlohmann::json written = tamrix::records::write(tamrix::editing::normalize_remove_words_settings(s));
  for (auto& member : written)
    for (auto it = member.begin(); it != member.end();) it = it->is_number() ? std::next(it) : member.erase(it);
  return written;
}

std::string render() {
  const nlohmann::json table = {
      {"defaults", tamrix::records::write(tamrix::settings::default_remove_words_settings())},
      {"lowest", numbers_of(every_number(std::numeric_limits<std::int32_t>::min()))},
      {"highest", numbers_of(every_number(std::numeric_limits<std::int32_t>::max()))},
  };
  return "// Generated at build time from smart removal's settings. Do not edit.\n"
         "// The default \"settings.remove_words\" and the range the command clamps each number into.\n"
         "export const REMOVE_WORDS = " +
         table.dump(2) + " as const;\n";
}

}  // namespace

int main(int argc, char** argv) { return tamrix::tools::write_generated_file(argc, argv, "remove-words.ts", render()); }
