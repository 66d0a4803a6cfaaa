/*
 * Checks how JSON values saved in the config store become typed settings records. Most tests save
 * a JSON text under a key, call the matching load function and compare the whole record. For most
 * records, a value that does not fit gives the defaults as a whole and no error, while a store
 * that cannot be opened is reported. Indexing settings differ, as their members are judged one by
 * one, and a supplier's API key may come from the sensitive store instead.
 */
#include <gtest/gtest.h>

#include "records/record.hpp"
#include "settings/config_store.hpp"
#include "settings/sensitive_store.hpp"
#include "settings/settings_records.hpp"
#include "settings_fixture.hpp"
#include "support/json_reader.hpp"

using namespace tamrix;
using namespace tamrix::settings;
using Json = nlohmann::json;
using tamrix::settings::testing::TempApp;

namespace {

// A failed ASSERT here returns from this helper only. The calling test is marked as failed but
// goes on, so its later checks may fail as a consequence.
void store(const TempApp& t, std::string_view key, std::string_view json_text) {
  auto value = tamrix::json::parse(json_text);
  ASSERT_TRUE(value) << value.error();
  ASSERT_TRUE(set_config_value(t.app(), key, *value));
}

TEST(SettingsRecords, SpeakerSettings) {
  struct Case {
    std::string stored;  // empty: key absent
    SpeakerRecognitionSettings expected;
  };
  const auto dflt = default_speaker_recognition_settings();
  // A readable object replaces the defaults entirely: speakerCount 5 leaves the other three
  // members empty instead of filling them in. Names match by exact case, so SpeakerCount is an
  // unknown member and the record stays empty. 4.0 is refused although it is whole, and 2147483648
  // is one more than a signed 32-bit integer holds. The array form must have its four elements.
  const std::vector<Case> cases = {
      {"", dflt},
      {R"({"speakerCount": "3"})", dflt},
      {R"({"speakerCount": 4.0})", dflt},
      {R"({"speakerCount": null})", {}},
      {R"({"speakerCount": 5})", {std::nullopt, std::nullopt, 5, std::nullopt}},
      {R"({"speakerCount": 2147483648})", dflt},
      {R"(["m", true, 2, false])", {"m", true, 2, false}},
      {R"(["m", true, 2])", dflt},
      {R"({"SpeakerCount": 7, "extra": [1]})", {}},
  };
  for (const auto& c : cases) {
    // A new application for each case, so that the rows with an absent key do not find the value
    // of an earlier row.
    TempApp t;
    if (!c.stored.empty()) store(t, KEY_SPEAKER, c.stored);
    auto got = load_speaker_recognition_settings(t.app());
    ASSERT_TRUE(got) << got.error();
    EXPECT_EQ(*got, c.expected) << c.stored;
  }
  // The table compares with whatever the default function returns, so the defaults themselves are
  // pinned here.
  EXPECT_EQ(dflt, (SpeakerRecognitionSettings{"wespeaker-resnet34-voxceleb", true, 3, true}));
}

TEST(SettingsRecords, LocalTranscriptionAndTaskSwitchesShareOneValue) {
  TempApp t;
  auto absent = load_local_transcription_settings(t.app());
  EXPECT_EQ(*absent, default_local_transcription_settings());
  EXPECT_EQ(absent->max_subtitle_length, 25u);
  auto switches = load_local_transcription_task_settings(t.app());
  // With nothing stored, the three task switches count as on.
  EXPECT_TRUE(switches->speakers_on() && switches->emotions_on() && switches->audio_events_on());

  store(t, KEY_LOCAL_TRANSCRIPTION, R"({"language": "zh", "recognizeSpeakers": false, "recognizeEmotions": false})");
  // Starts from a default-constructed record, not from default_local_transcription_settings: once
  // a value is stored, the members it lacks are not filled from those defaults.
  LocalTranscriptionSettings only_language;
  only_language.language = "zh";
  EXPECT_EQ(*load_local_transcription_settings(t.app()), only_language);
  switches = load_local_transcription_task_settings(t.app());
  EXPECT_FALSE(switches->speakers_on());
  EXPECT_FALSE(switches->emotions_on());
  // The stored object says nothing about audio events, and a switch that is absent stays on.
  EXPECT_TRUE(switches->audio_events_on());

  // A negative length, a number among the hotwords and a bare string: one bad member is enough to
  // lose the whole value. Each text overwrites the one before it under the same key.
  for (auto refused : {R"({"maxSubtitleLength": -1})", R"({"hotwords": ["a", 1]})", R"("text")"}) {
    store(t, KEY_LOCAL_TRANSCRIPTION, refused);
    EXPECT_EQ(*load_local_transcription_settings(t.app()), default_local_transcription_settings()) << refused;
  }
}

TEST(SettingsRecords, RemoveWordsIsReplacedWhole) {
  TempApp t;
  const auto dflt = default_remove_words_settings();
  ASSERT_EQ(dflt.filler.words.size(), 20u);
  EXPECT_EQ(dflt.filler.words.front(), "嗯");
  EXPECT_EQ(dflt.filler.words.back(), "mm");

  store(t, KEY_REMOVE_WORDS,
        R"({"pause": {"minDurationMs": 500, "prefixPaddingMs": 1, "suffixPaddingMs": 2},
            "filler": {"words": [], "prefixOffset": 0, "suffixOffset": 0},
            "duplicate": {"minLength": 3, "maxFrequency": 4, "prefixOffset": 0, "suffixOffset": 0}})");
  auto got = load_remove_words_settings(t.app());
  EXPECT_EQ(got->pause, (PauseSettings{500, 1, 2}));
  // An empty word list is a valid choice and must not be refilled with the twenty default words.
  EXPECT_TRUE(got->filler.words.empty());
  EXPECT_EQ(got->duplicate.min_length, 3);

  // Only prefixPaddingMs is missing from pause, yet the complete filler and duplicate parts are
  // dropped with it and the defaults return whole.
  store(t, KEY_REMOVE_WORDS,
        R"({"pause": {"minDurationMs": 500, "suffixPaddingMs": 2},
            "filler": {"words": [], "prefixOffset": 0, "suffixOffset": 0},
            "duplicate": {"minLength": 3, "maxFrequency": 4, "prefixOffset": 0, "suffixOffset": 0}})");
  EXPECT_EQ(*load_remove_words_settings(t.app()), dflt);

  // The interface's own shape: refused at duplicate's missing prefixOffset, the first key in order.
  const auto interface_shape = *tamrix::json::parse(
      R"({"pause": {"minDurationMs": 500, "retainDurationMs": 100}, "filler": {"words": ["um"]},
          "duplicate": {"minLength": 2, "maxFrequency": 6}, "deletion": {}})");
  // Read directly, because the load function would turn the refusal into defaults and hide its
  // reason. Objects of nlohmann::json iterate in sorted key order, so duplicate is reached before
  // filler and pause, which lack members too.
  auto refused = records::read<RemoveWordsSettings>(interface_shape);
  ASSERT_FALSE(refused);
  EXPECT_NE(refused.error().find("missing field `prefixOffset`"), std::string::npos) << refused.error();
}

TEST(SettingsRecords, SuppliersAndActionModels) {
  TempApp t;
  EXPECT_TRUE(load_model_suppliers(t.app())->empty());
  store(t, KEY_MODEL_SUPPLIER,
        R"([{"supplier_id": "norva", "enabled": true, "api_url": "https://relay", "api_key": "", "models": null}])");
  auto one = load_model_suppliers(t.app());
  ASSERT_EQ(one->size(), 1u);
  // A null models and an absent last member both read as an empty optional.
  EXPECT_EQ((*one)[0], (StoredModelSupplierConfig{"norva", true, "https://relay", "", std::nullopt, std::nullopt}));

  // The list is accepted or refused as a whole: in the first text supplier a is complete, but b
  // lacks api_key and the result has neither.
  for (auto refused :
       {R"([{"supplier_id": "a", "enabled": true, "api_url": "u", "api_key": ""},
                           {"supplier_id": "b", "enabled": true, "api_url": "u"}])",
        R"([{"supplier_id": "a", "enabled": "true", "api_url": "u", "api_key": ""}])", R"({"supplier_id": "a"})"}) {
    store(t, KEY_MODEL_SUPPLIER, refused);
    EXPECT_TRUE(load_model_suppliers(t.app())->empty()) << refused;
  }

  EXPECT_EQ(*load_action_model_settings(t.app()), StoredActionModelSettings{});
  store(t, KEY_ACTION_MODEL_SETTINGS, R"({"ai_detect_duplicate": {"supplier_id": "norva", "model": null}})");
  // The selection lands in the second member because the initializer is positional. Changing the
  // order of the record's members would change what this line checks.
  EXPECT_EQ(*load_action_model_settings(t.app()),
            (StoredActionModelSettings{std::nullopt, ActionModelSelection{"norva", std::nullopt}}));
  store(t, KEY_ACTION_MODEL_SETTINGS, R"({"ai_correction": {"supplier_id": "x"}, "remote_transcription": {}})");
  EXPECT_EQ(*load_action_model_settings(t.app()), StoredActionModelSettings{});
  // A string where a selection object belongs costs the whole record, so the selection for
  // ai_detect_duplicate is not kept either.
  store(t, KEY_ACTION_MODEL_SETTINGS,
        R"({"ai_highlight_detection": "norva", "ai_detect_duplicate": {"supplier_id": "norva"}})");
  EXPECT_EQ(*load_action_model_settings(t.app()), StoredActionModelSettings{});

  auto refusal = records::read<StoredModelSupplierConfig>(Json("x"));
  ASSERT_FALSE(refusal);
  EXPECT_NE(refusal.error().find("struct StoredModelSupplierConfig"), std::string::npos) << refusal.error();
}

TEST(SettingsRecords, SupplierApiKeyComesFromTheSensitiveStore) {
  TempApp t;
  const StoredModelSupplierConfig stored_empty{"norva", true, "https://relay", "", std::nullopt, std::nullopt};
  // No key in the record and none in the sensitive store is an ordinary state, answered with an
  // empty optional.
  EXPECT_EQ(*supplier_api_key(t.app(), "pw", stored_empty), std::nullopt);
  // The key is saved under the name built from the supplier's id, which is how the lookup finds it
  // from the record alone.
  ASSERT_TRUE(set_sensitive_value(t.app(), "pw", supplier_api_key_name("norva"), "sk-kept"));
  EXPECT_EQ(*supplier_api_key(t.app(), "pw", stored_empty), "sk-kept");
  auto legacy = stored_empty;
  legacy.api_key = "sk-old";
  // The password is wrong here, yet the call succeeds: a key still present in the record is
  // returned without depending on the sensitive store. With an empty key the next call needs the
  // store and fails, so a wrong password is not mistaken for a missing key.
  EXPECT_EQ(*supplier_api_key(t.app(), "wrong", legacy), "sk-old");
  EXPECT_FALSE(supplier_api_key(t.app(), "wrong", stored_empty));
}

TEST(SettingsRecords, OnlyAFailingStoreIsReported) {
  auto unresolved = AppPaths::fixed("", "");
  auto got = load_speaker_recognition_settings(unresolved);
  ASSERT_FALSE(got);
  EXPECT_TRUE(got.error().starts_with("Failed to open config store: "));
}

TEST(SettingsRecords, IndexingMemberByMember) {
  struct Case {
    std::optional<std::string> stored;
    IndexingSettings expected;
  };
  // A bad member falls back alone. The numbers 0 and 1 are not taken as booleans, and "Precise"
  // does not match "precise", so that row equals the defaults. The text "off" likewise leaves
  // faceAnalysis true, while a real false turns it off.
  const std::vector<Case> cases = {
      {std::nullopt, {true, false, false, true}},
      {"[]", {true, false, false, true}},
      {R"({"autoVideoUnderstanding": 0, "autoAnalyzeSoundEvents": 1, "sceneDetectionMode": "Precise"})",
       {true, false, false, true}},
      {R"({"autoVideoUnderstanding": false, "autoAnalyzeSoundEvents": true, "sceneDetectionMode": "precise",
           "autoRecognizeSpeakerEmotions": false})",
       {false, true, true, false}},
      {R"({"faceAnalysis": false})", {true, false, false, true, false}},
      {R"({"faceAnalysis": "off"})", {true, false, false, true, true}},
  };
  for (const auto& c : cases) {
    std::optional<Json> v;
    // An empty optional stands for a key that is absent from the store, which differs from a
    // stored value of the wrong type such as [].
    if (c.stored) v = *tamrix::json::parse(*c.stored);
    EXPECT_EQ(indexing_settings_from(v), c.expected) << c.stored.value_or("(absent)");
  }
}

TEST(SettingsRecords, LocalModelDirectorySetting) {
  TempApp t;
  EXPECT_EQ(local_model_dir_setting(t.app()), t.local() / "models");
  // Spaces around the path are trimmed. A blank text or a value that is not a string falls back to
  // the models folder under the local one.
  store(t, KEY_LOCAL_MODEL_DIRECTORY, R"("  /data/models  ")");
  EXPECT_EQ(local_model_dir_setting(t.app()), std::filesystem::path("/data/models"));
  store(t, KEY_LOCAL_MODEL_DIRECTORY, R"("   ")");
  EXPECT_EQ(local_model_dir_setting(t.app()), t.local() / "models");
  store(t, KEY_LOCAL_MODEL_DIRECTORY, "42");
  EXPECT_EQ(local_model_dir_setting(t.app()), t.local() / "models");
  // Without a local folder there is nothing to build the fallback from, so the answer is empty
  // instead of a relative path.
  EXPECT_EQ(local_model_dir_setting(AppPaths::fixed("", "")), std::nullopt);
}

}  // namespace
