// Tests settings/preferences.hpp, settings/recovery.hpp and settings/hot_words.hpp (their records' type descriptions).
#include <gtest/gtest.h>

#include "records/record.hpp"
#include "settings/hot_words.hpp"
#include "settings/preferences.hpp"
#include "settings/recovery.hpp"

using namespace tamrix;
using namespace tamrix::settings;
using Json = nlohmann::json;

namespace {

// Keeps the order of the fields, so the comparisons below also fail when fields are reordered.
std::vector<std::string> keys_of(const Json& fields) {
  std::vector<std::string> out;
  for (const auto& f : fields) out.push_back(f["key"].get<std::string>());
  return out;
}

TEST(TypeDefs, AppPreferences) {
  records::TypeCollection types;
  // The call returns only a reference carrying the type's name, and puts the full description into
  // the collection, where it is looked up by that name.
  const Json ref = app_preferences_type_def(types);
  EXPECT_EQ(ref["name"], "AppPreferences");
  const Json* named = types.find("AppPreferences");
  // The pointer is dereferenced right after this, so the test has to stop here if the type was not
  // registered.
  ASSERT_NE(named, nullptr);
  EXPECT_EQ(
      (*named)["docs"],
      " Application preferences that persist to disk.\n Only contains settings that should be saved between sessions.");
  const Json& fields = (*named)["definition"]["fields"];
  EXPECT_EQ(keys_of(fields),
            (std::vector<std::string>{"theme", "compact_window_width", "quick_pane_shortcut", "language"}));
  EXPECT_EQ(fields[0]["mayBeAbsent"], false);
  // Matches what the reader accepts: a file without theme is refused, while one without the width
  // gets 500.
  EXPECT_EQ(fields[1]["mayBeAbsent"], true);
  EXPECT_EQ(fields[2]["type"]["kind"], "optional");
  EXPECT_EQ(fields[0]["docs"], "");
  EXPECT_EQ(fields[1]["docs"], " Width of the main window when the left sidebar is hidden.");
  // Documentation lines keep their leading space and are joined with a line break, so the text
  // must match to the space.
  EXPECT_EQ(
      fields[2]["docs"],
      " Global shortcut for quick pane (e.g., \"CommandOrControl+Shift+.\")\n If None, uses the default shortcut");
  EXPECT_EQ(fields[3]["docs"],
            " User's preferred language (e.g., \"en\", \"es\", \"de\")\n If None, uses system locale detection");
}

TEST(TypeDefs, RecoveryErrorAndHotwordResult) {
  records::TypeCollection types;
  recovery_error_type_def(types);
  const Json* named = types.find("RecoveryError");
  ASSERT_NE(named, nullptr);
  EXPECT_EQ((*named)["docs"], " Error types for recovery operations (typed for frontend matching)");
  const Json& def = (*named)["definition"];
  // The variants are told apart by a member called type, which the receiving side matches on.
  EXPECT_EQ(def["tag"], "type");
  std::vector<std::string> variants;
  // Flattens each variant to its name and field count, for example DataTooLarge:1, so one
  // comparison covers names, order and payload sizes.
  for (const auto& v : def["variants"])
    variants.push_back(v["name"].get<std::string>() + ":" + std::to_string(v["fields"].size()));
  EXPECT_EQ(variants, (std::vector<std::string>{"FileNotFound:0", "ValidationError:1", "DataTooLarge:1", "IoError:1",
                                                "ParseError:1"}));
  // Index 2 is DataTooLarge, and its single field is an unsigned 32-bit number.
  EXPECT_EQ(def["variants"][2]["fields"][0]["type"]["type"], "uint32");
  std::vector<std::string> docs;
  for (const auto& v : def["variants"]) docs.push_back(v["docs"].get<std::string>());
  EXPECT_EQ(docs,
            (std::vector<std::string>{" File does not exist (expected case, not a failure)",
                                      " Filename validation failed", " Data exceeds size limit",
                                      " File system read/write error", " JSON serialization/deserialization error"}));

  // Registers into the same collection, which can hold several types side by side under their
  // names.
  zentik_hotword_sync_result_type_def(types);
  const Json* result = types.find("ZentikHotwordSyncResult");
  ASSERT_NE(result, nullptr);
  // The described keys are in camel case, filePath, unlike the snake case keys of AppPreferences.
  EXPECT_EQ(keys_of((*result)["definition"]["fields"]), (std::vector<std::string>{"filePath", "hotwords"}));
  EXPECT_EQ((*result)["definition"]["fields"][1]["type"]["kind"], "list");
}

}  // namespace
