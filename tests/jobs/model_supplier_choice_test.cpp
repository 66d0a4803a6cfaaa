/*
 * These tests pin down how a stored list of model suppliers becomes the endpoint, key and model
 * used for an AI action. The first ones pass lists straight to the normalising and resolving
 * functions, so no settings are read from disk. The later ones write the supplier list, the
 * per-action selection and the API key through a fixture, then resolve duplicate and highlight
 * detection from that stored state. Side by side, they show that the two actions can pick
 * different suppliers from one list, and that duplicate detection refuses where highlight
 * detection falls back.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <nlohmann/json.hpp>

#include "jobs/model_supplier_choice.hpp"
#include "jobs/task_credentials.hpp"
#include "settings/config_store.hpp"
#include "settings/sensitive_store.hpp"
#include "support/fs.hpp"
#include "testing/temp_folder.hpp"

namespace tamrix::jobs {
namespace {

using settings::ActionModelSelection;
using settings::StoredModelSupplierConfig;

const std::string DUPLICATE_REQUIRED = "Enable the selected supplier and configure its API URL and API key.";
// Both texts are compared whole with the returned error, so a change of wording in the resolver
// must be made here too.
const std::string HIGHLIGHT_REQUIRED =
    "Enable the supplier chosen for AI highlight detection and configure its API URL and API key.";

// Arguments left out give an empty key but an absent model and model list. An absent list leaves
// the choice of model open, as the "custom" row below shows.
StoredModelSupplierConfig supplier(std::string id, bool enabled, std::string url, std::string key = "",
                                   std::optional<std::string> model = std::nullopt,
                                   std::optional<std::vector<std::string>> models = std::nullopt) {
  return {std::move(id), enabled, std::move(url), std::move(key), std::move(model), std::move(models)};
}

TEST(ModelSupplierChoice, NormalisationKeepsOneRelayEntryAndSortsById) {
  auto list = normalize_model_suppliers({supplier("zeta", true, "https://z", "k"),
                                         supplier("norva", true, " https://relay.example/v1 ", "", "gpt-9"),
                                         supplier("norva", true, "https://second", "")});
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0].supplier_id, "norva");
  // The first of the two relay entries wins, with the spaces around its address trimmed; the
  // second address is dropped.
  EXPECT_EQ(list[0].api_url, "https://relay.example/v1");
  EXPECT_EQ(list[0].model, "qwen3.8-omni-flash") << "a model the relay does not offer is replaced";
  // The entry came without a list, so this one was filled in. Its first model is also the one that
  // replaced "gpt-9".
  EXPECT_EQ(list[0].models,
            (std::vector<std::string>{"qwen3.8-omni-flash", "claude-haiku-5.5", "qwen3.8-flash", "deepseek-flash"}));
  EXPECT_EQ(list[1].supplier_id, "zeta");

  // The leading space matters: the name still counts as an offered model, yet it comes back
  // untrimmed. The blank address is filled with the built-in one.
  auto kept = normalize_model_suppliers({supplier("norva", true, "", "", " deepseek-flash")});
  EXPECT_EQ(kept[0].model, " deepseek-flash") << "a relay model is kept as stored";
  EXPECT_EQ(kept[0].api_url, RELAY_API_URL);

  // Switched off: every relay entry goes, nothing is added and nothing is sorted.
  auto off = normalize_model_suppliers(
      {supplier("zeta", true, "u"), supplier("norva", false, "r"), supplier("alpha", true, "u")});
  ASSERT_EQ(off.size(), 2u);
  EXPECT_EQ(off[0].supplier_id, "zeta");
  EXPECT_EQ(off[1].supplier_id, "alpha");
}

// Successes and failures share one table because the expected value is a whole Result, compared in
// a single check.
TEST(ModelSupplierChoice, ResolutionRules) {
  const auto relay = default_relay_supplier();
  struct Case {
    const char* name;
    std::vector<StoredModelSupplierConfig> list;
    std::optional<ActionModelSelection> selection;
    AiAction action;
    Result<ResolvedActionModel> expected;
  };
  // Two rows traced: the list {" ", "qwen-max"} has one usable name, so "qwen-plus" gives way to
  // "qwen-max"; "custom" has no list, so " picked " is trimmed and beats the entry's own "own". An
  // empty key passes for the relay, but the last row shows that the id "norva" alone does not earn
  // this: the address counts too.
  const std::vector<Case> cases = {
      {"relay by default",
       {relay},
       std::nullopt,
       AiAction::HighlightDetection,
       ResolvedActionModel{std::string(RELAY_API_URL), "", "qwen3.8-omni-flash", true}},
      {"selected model not offered: the entry's only model",
       {supplier("aliyun-bailian", true, " https://dash/v1 ", " key ", std::nullopt,
                 std::vector<std::string>{" ", "qwen-max"})},
       ActionModelSelection{"aliyun-bailian", "qwen-plus"},
       AiAction::DuplicateDetection,
       ResolvedActionModel{"https://dash/v1", "key", "qwen-max", false}},
      {"selected model with an open list",
       {supplier("custom", true, "https://c", "k", "own")},
       ActionModelSelection{"custom", " picked "},
       AiAction::HighlightDetection,
       ResolvedActionModel{"https://c", "k", "picked", false}},
      {"a disabled choice falls to the first enabled entry",
       {supplier("alpha", true, "https://a", "k", "m"), supplier("beta", false, "https://b", "k", "m")},
       ActionModelSelection{"beta", std::nullopt},
       AiAction::HighlightDetection,
       ResolvedActionModel{"https://a", "k", "m", false}},
      {"blank endpoint",
       {supplier("alpha", true, "  ", "k", "m")},
       std::nullopt,
       AiAction::HighlightDetection,
       failure(std::string("AI highlight detection model endpoint is not configured"))},
      {"no model at all",
       {supplier("alpha", true, "https://a", "k")},
       std::nullopt,
       AiAction::DuplicateDetection,
       failure(std::string("AI duplicate detection model is not configured"))},
      {"another supplier without a key never gets the login token",
       {supplier("alpha", true, "https://a", " ", "m")},
       std::nullopt,
       AiAction::HighlightDetection,
       failure(HIGHLIGHT_REQUIRED)},
      {"a relay entry moved to another host is not the relay",
       {supplier("norva", true, "https://elsewhere.example/v1", "", "m")},
       std::nullopt,
       AiAction::DuplicateDetection,
       failure(DUPLICATE_REQUIRED)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(resolve_action_model(c.list, c.selection, c.action), c.expected);
  }
}

TEST(ModelSupplierChoice, WithoutAnyEnabledSupplierTheEnvironmentAddressIsUsed) {
  ::setenv("PUBLIC_API_BASE_URL", " https://api.example.test// ", 1);
  auto r = resolve_action_model({supplier("alpha", false, "https://a", "k", "m")}, std::nullopt,
                                AiAction::HighlightDetection);
  ::unsetenv("PUBLIC_API_BASE_URL");
  // The variable is cleared before this line because a failed assertion leaves the test at once
  // and would keep it set for later tests in the process.
  ASSERT_TRUE(r) << r.error();
  // Spaces and both trailing slashes are removed before the path is appended. The result is
  // accepted with an empty key although it is not marked as the relay.
  EXPECT_EQ(*r, (ResolvedActionModel{"https://api.example.test/api/zentik-llm/v1", "", "qwen3.8-omni-flash", false}));
}

// Each test gets its own temporary folder and starts with nothing configured; what it needs is
// added with store and store_key.
class StoredSettings : public tamrix::testing::TempFolderTest {
 protected:
  StoredSettings() : TempFolderTest("tamrix-suppliers-") {}
  // The base class must create the folder before root() is used, and a failure there stops the
  // set-up here.
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(TempFolderTest::SetUp());
    std::filesystem::create_directories(root() / "roaming");
    std::filesystem::create_directories(root() / "local");
    app_ = settings::AppPaths::fixed(root() / "roaming", root() / "local");
  }
  // A failed assertion ends only this helper, not the calling test, though the test is still
  // marked as failed.
  void store(std::string_view key, nlohmann::json value) {
    ASSERT_TRUE(settings::write_config_value(app_, key, std::move(value)));
  }
  // The key is stored apart from the supplier list, under a name derived from the supplier id.
  // That is how "ds-key" is found below while the list's api_key is empty.
  void store_key(std::string_view supplier_id, std::string_view key) {
    ASSERT_TRUE(settings::write_sensitive_value(app_, BACKEND_VAULT_PASSWORD,
                                                settings::supplier_api_key_name(supplier_id), key));
  }
  // Empty paths hold the place until SetUp points them into the temporary folder.
  settings::AppPaths app_ = settings::AppPaths::fixed({}, {});
};

TEST_F(StoredSettings, NothingConfiguredMeansTheRelayForBothActions) {
  const ResolvedActionModel relay{std::string(RELAY_API_URL), "", "qwen3.8-omni-flash", true};
  EXPECT_EQ(resolve_duplicate_detection_model(app_), relay);
  EXPECT_EQ(resolve_highlight_detection_model(app_), relay);
  // One element without "enabled" makes the whole list unreadable: the built-in relay is used.
  store("model_supplier",
        nlohmann::json::array({{{"supplier_id", "alpha"}, {"api_url", "https://a"}, {"api_key", ""}}}));
  EXPECT_EQ(resolve_highlight_detection_model(app_), relay);
}

TEST_F(StoredSettings, DuplicateDetectionChecksItsSupplierAndUsesIt) {
  store("model_supplier", nlohmann::json::array({
                              {{"supplier_id", "deepseek"},
                               {"enabled", true},
                               {"api_url", "https://ds"},
                               {"api_key", ""},
                               {"model", "ds-chat"}},
                              {{"supplier_id", "norva"}, {"enabled", true}, {"api_url", ""}, {"api_key", ""}},
                          }));
  // Without this key deepseek would be refused, since only the relay may go without one.
  store_key("deepseek", "ds-key");
  auto duplicates = resolve_duplicate_detection_model(app_);
  ASSERT_TRUE(duplicates) << duplicates.error();
  // With no selection stored, duplicate detection takes the relay, while highlight detection takes
  // deepseek, the first enabled entry by id.
  EXPECT_EQ(duplicates->endpoint, RELAY_API_URL) << "resolved to a supplier other than the one it checked";
  EXPECT_TRUE(duplicates->relay);
  auto highlights = resolve_highlight_detection_model(app_);
  ASSERT_TRUE(highlights) << highlights.error();
  EXPECT_EQ(*highlights, (ResolvedActionModel{"https://ds", "ds-key", "ds-chat", false}));

  // A selection of a supplier that is switched off, or one that cannot be checked, is refused.
  store("action_model_settings", {{"ai_detect_duplicate", {{"supplier_id", "aliyun-bailian"}, {"model", "m"}}}});
  EXPECT_EQ(resolve_duplicate_detection_model(app_), Result<ResolvedActionModel>(failure(DUPLICATE_REQUIRED)));
  store("action_model_settings", {{"ai_detect_duplicate", {{"supplier_id", "deepseek"}}}});
  // Deepseek is enabled and has a key and a model of its own, yet a selection that names no model
  // is still refused.
  EXPECT_EQ(resolve_duplicate_detection_model(app_), Result<ResolvedActionModel>(failure(DUPLICATE_REQUIRED)));
}

TEST_F(StoredSettings, WithTheRelaySwitchedOffHighlightsFallBackAndDuplicatesAreRefused) {
  store("model_supplier",
        nlohmann::json::array({{{"supplier_id", "norva"}, {"enabled", false}, {"api_url", "x"}, {"api_key", ""}}}));
  // Normalising drops the disabled relay entry, which leaves no supplier at all. Duplicate
  // detection stops there; highlight detection goes on to the fallback address.
  EXPECT_EQ(resolve_duplicate_detection_model(app_), Result<ResolvedActionModel>(failure(DUPLICATE_REQUIRED)));
  auto highlights = resolve_highlight_detection_model(app_);
  ASSERT_TRUE(highlights) << highlights.error();
  EXPECT_EQ(highlights->endpoint, "https://api.tamrix.app/api/zentik-llm/v1");
  // This fallback counts as the relay, unlike the address taken from the environment in the
  // earlier test.
  EXPECT_TRUE(highlights->relay);
}

}  // namespace
}  // namespace tamrix::jobs
