/*
 * Turns JSON values from the configuration store into typed settings, without writing anything
 * back. Most loaders share one helper that accepts a record whole or replaces it whole, while the
 * indexing settings are judged member by member. The supplier key lookup also reaches into the
 * sensitive store, and the model folder lookup treats a failing store like an absent setting.
 */
#include "settings/settings_records.hpp"
#include "records/record.hpp"

#include "settings/config_store.hpp"
#include "settings/sensitive_store.hpp"
#include "support/text.hpp"

namespace tamrix::settings {
namespace {

// The loading rule: only the store's failure is reported; absence and refusal give the default.
template <class T>
Result<T> load_or_default(const AppPaths& app, std::string_view key, T fallback) {
  auto stored = read_config_value(app, key);
  if (!stored) return failure(stored.error());
  // `stored` has two layers: the outer one tells whether the store could be read, the inner one
  // whether the key exists.
  if (!stored->has_value()) return fallback;
  auto record = records::read<T>(**stored);
  if (!record) return fallback;
  return std::move(*record);
}

}  // namespace

// Values go in by member order, so reordering the struct changes their meaning. They do not fill
// gaps in a stored record that was accepted.
LocalTranscriptionSettings default_local_transcription_settings() {
  return {false, "qwen3-asr-0.6b-q8_0", "auto", 25, true, std::vector<std::string>{}};
}

// The first true is auto_speaker_count and the last enable_voiceprint; swapping them would still
// compile.
SpeakerRecognitionSettings default_speaker_recognition_settings() {
  return {"wespeaker-resnet34-voxceleb", true, 3, true};
}

// The structs' own initialisers are zeros and an empty word list, so a plain RemoveWordsSettings{}
// is not this default.
RemoveWordsSettings default_remove_words_settings() {
  return {
      PauseSettings{800, 0, 0},
      FillerSettings{{"嗯",     "啊",      "呃",      "额", "唉", "那个", "这个", "就是说", "其实", "you know",
                      "i mean", "kind of", "sort of", "um", "uh", "ah",   "er",   "erm",    "hmm",  "mm"},
                     0,
                     0},
      DuplicateSettings{2, 6, 0, 0},
  };
}

IndexingSettings indexing_settings_from(const std::optional<nlohmann::json>& stored) {
  // An absent key takes the defaults of IndexingSettings, an empty object those of
  // StoredIndexingSettings. The two sets must agree, or storing {} would change behaviour.
  if (!stored) return {};
  // The member readers are strict: 0, 1 or "false" are no booleans and leave the default in place.
  const auto s = records::read_each_field<StoredIndexingSettings>(*stored);
  // The comparison is exact: "Precise" or a missing mode gives false.
  return {s.auto_video_understanding, s.auto_analyze_sound_events, s.scene_detection_mode == "precise",
          s.auto_recognize_speaker_emotions, s.face_analysis};
}

Result<LocalTranscriptionSettings> load_local_transcription_settings(const AppPaths& app) {
  return load_or_default(app, KEY_LOCAL_TRANSCRIPTION, default_local_transcription_settings());
}

Result<LocalTranscriptionTaskSettings> load_local_transcription_task_settings(const AppPaths& app) {
  // Reads the same key as the loader above through a different record, so each decides on its own
  // whether to accept the value.
  return load_or_default(app, KEY_LOCAL_TRANSCRIPTION, LocalTranscriptionTaskSettings{true, true, true});
}

Result<SpeakerRecognitionSettings> load_speaker_recognition_settings(const AppPaths& app) {
  return load_or_default(app, KEY_SPEAKER, default_speaker_recognition_settings());
}

Result<RemoveWordsSettings> load_remove_words_settings(const AppPaths& app) {
  return load_or_default(app, KEY_REMOVE_WORDS, default_remove_words_settings());
}

Result<std::vector<StoredModelSupplierConfig>> load_model_suppliers(const AppPaths& app) {
  return load_or_default(app, KEY_MODEL_SUPPLIER, std::vector<StoredModelSupplierConfig>{});
}

Result<StoredActionModelSettings> load_action_model_settings(const AppPaths& app) {
  return load_or_default(app, KEY_ACTION_MODEL_SETTINGS, StoredActionModelSettings{});
}

// Skips load_or_default because one bad member would then reset the rest: with "faceAnalysis":
// false and "autoVideoUnderstanding": 1, faces must stay off while video understanding keeps its
// default.
Result<IndexingSettings> load_indexing_settings(const AppPaths& app) {
  auto stored = read_config_value(app, KEY_INDEXING);
  if (!stored) return failure(stored.error());
  return indexing_settings_from(*stored);
}

Result<std::optional<std::string>> supplier_api_key(const AppPaths& app, std::string_view vault_password,
                                                    const StoredModelSupplierConfig& supplier) {
  // A key found here needs neither the password nor the slow key derivation.
  if (!supplier.api_key.empty()) return std::optional<std::string>(supplier.api_key);
  return read_sensitive_value(app, vault_password, supplier_api_key_name(supplier.supplier_id));
}

std::optional<std::filesystem::path> local_model_dir_setting(const AppPaths& app) {
  if (auto stored = read_config_value(app, KEY_LOCAL_MODEL_DIRECTORY);
      stored && stored->has_value() && (*stored)->is_string()) {
    const auto trimmed = text::trim((*stored)->get_ref<const std::string&>());
    // Copies the trimmed text into the path before `stored` goes out of scope.
    if (!trimmed.empty()) return std::filesystem::path(std::string(trimmed));
  }
  auto local = app.local_data_dir();
  if (!local) return std::nullopt;
  return *local / "models";
}

void describe_settings_records(records::TypeCollection& types) {
  records::describe<LocalTranscriptionSettings>(types);
  records::describe<LocalTranscriptionTaskSettings>(types);
  records::describe<SpeakerRecognitionSettings>(types);
  records::describe<RemoveWordsSettings>(types);
  records::describe<StoredModelSupplierConfig>(types);
  records::describe<StoredActionModelSettings>(types);
  // The stored form is registered, not IndexingSettings, which has no field table and is only
  // derived from it.
  records::describe<StoredIndexingSettings>(types);
}

}  // namespace tamrix::settings
