// The settings records that features read from the configuration store, one field table each,
// and the loading rule every reading feature follows:
//
//   1. read the key with read_config_value; a failing store is the only failure that reaches the
//      caller;
//   2. an absent key gives the feature's default record;
//   3. a value the record's reader refuses is dropped silently and the default record is used
//      whole (never merged field by field), and the stored value is left as it is.
//
// Keys of the transcription, speaker and word-removal records are camelCase; the supplier and
// action-model records are snake_case. A supplier's `api_key` is normally empty here: the key
// itself is kept in the sensitive store under supplier_api_key_name(supplier_id).
//
// Plain values and pure functions apart from the store read; any thread may use them.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include <nlohmann/json.hpp>

#include "records/fields.hpp"
#include "settings/app_paths.hpp"
#include "support/result.hpp"

namespace tamrix::settings {

inline constexpr std::string_view KEY_LOCAL_TRANSCRIPTION = "settings.local_transcription";
inline constexpr std::string_view KEY_SPEAKER = "settings.speaker";
inline constexpr std::string_view KEY_REMOVE_WORDS = "settings.remove_words";
inline constexpr std::string_view KEY_INDEXING = "settings.indexing";
inline constexpr std::string_view KEY_LOCAL_MODEL_DIRECTORY = "settings.local_model_directory";
inline constexpr std::string_view KEY_ACTION_MODEL_SETTINGS = "action_model_settings";

struct LocalTranscriptionSettings {
  std::optional<bool> enable_cuda;
  std::optional<std::string> model;
  std::optional<std::string> language;
  std::optional<std::uint64_t> max_subtitle_length;
  std::optional<bool> hotwords_enabled;
  std::optional<std::vector<std::string>> hotwords;
  bool operator==(const LocalTranscriptionSettings&) const = default;
};
LocalTranscriptionSettings default_local_transcription_settings();

// The switches of the steps after a local transcription; only an explicit false turns one off.
struct LocalTranscriptionTaskSettings {
  std::optional<bool> recognize_speakers;
  std::optional<bool> recognize_emotions;
  std::optional<bool> recognize_audio_events;
  bool speakers_on() const { return recognize_speakers.value_or(true); }
  bool emotions_on() const { return recognize_emotions.value_or(true); }
  bool audio_events_on() const { return recognize_audio_events.value_or(true); }
  bool operator==(const LocalTranscriptionTaskSettings&) const = default;
};

struct SpeakerRecognitionSettings {
  std::optional<std::string> speaker_model;
  std::optional<bool> auto_speaker_count;
  std::optional<std::int32_t> speaker_count;
  std::optional<bool> enable_voiceprint;
  bool operator==(const SpeakerRecognitionSettings&) const = default;
};
SpeakerRecognitionSettings default_speaker_recognition_settings();

struct PauseSettings {
  std::int32_t min_duration_ms = 0;
  std::int32_t prefix_padding_ms = 0;
  std::int32_t suffix_padding_ms = 0;
  bool operator==(const PauseSettings&) const = default;
};

struct FillerSettings {
  std::vector<std::string> words;
  std::int32_t prefix_offset = 0;
  std::int32_t suffix_offset = 0;
  bool operator==(const FillerSettings&) const = default;
};

struct DuplicateSettings {
  std::int32_t min_length = 0;
  std::int32_t max_frequency = 0;
  std::int32_t prefix_offset = 0;
  std::int32_t suffix_offset = 0;
  bool operator==(const DuplicateSettings&) const = default;
};

struct RemoveWordsSettings {
  PauseSettings pause;
  FillerSettings filler;
  DuplicateSettings duplicate;
  bool operator==(const RemoveWordsSettings&) const = default;
};
RemoveWordsSettings default_remove_words_settings();

struct StoredModelSupplierConfig {
  std::string supplier_id;
  bool enabled = false;
  std::string api_url;
  std::string api_key;  // a secret: never logged
  std::optional<std::string> model;
  std::optional<std::vector<std::string>> models;
  bool operator==(const StoredModelSupplierConfig&) const = default;
};

struct ActionModelSelection {
  std::optional<std::string> supplier_id;
  std::optional<std::string> model;
  bool operator==(const ActionModelSelection&) const = default;
};

struct StoredActionModelSettings {
  std::optional<ActionModelSelection> ai_highlight_detection;
  std::optional<ActionModelSelection> ai_detect_duplicate;
  bool operator==(const StoredActionModelSettings&) const = default;
};

// "settings.indexing" as stored, read member by member (records::read_each_field): a member that is
// missing or not of its type keeps its default, and a value that is not an object counts as all absent.
struct StoredIndexingSettings {
  bool auto_video_understanding = true;
  bool auto_analyze_sound_events = false;
  std::string scene_detection_mode;
  bool auto_recognize_speaker_emotions = true;
  bool face_analysis = true;
};

// What the stored indexing settings mean for a run.
struct IndexingSettings {
  bool auto_video_understanding = true;         // on unless the boolean false
  bool auto_analyze_sound_events = false;       // off unless the boolean true
  bool precise_scene_detection = false;         // only for "sceneDetectionMode": "precise"
  bool auto_recognize_speaker_emotions = true;  // on unless the boolean false
  // Faces are biometric data: the face pass runs, and the face kit's biometric use is accepted, only
  // while this is on (on unless the boolean false).
  bool face_analysis = true;
  bool operator==(const IndexingSettings&) const = default;
};
IndexingSettings indexing_settings_from(const std::optional<nlohmann::json>& stored);

// The loading rule above, for each key.
Result<LocalTranscriptionSettings> load_local_transcription_settings(const AppPaths& app);
// All three switches on when the key is absent or refused.
Result<LocalTranscriptionTaskSettings> load_local_transcription_task_settings(const AppPaths& app);
Result<SpeakerRecognitionSettings> load_speaker_recognition_settings(const AppPaths& app);
Result<RemoveWordsSettings> load_remove_words_settings(const AppPaths& app);
// Empty when absent or when any entry is refused.
Result<std::vector<StoredModelSupplierConfig>> load_model_suppliers(const AppPaths& app);
// Both choices absent when the key is absent or refused.
Result<StoredActionModelSettings> load_action_model_settings(const AppPaths& app);
Result<IndexingSettings> load_indexing_settings(const AppPaths& app);

// A supplier's API key: the `api_key` stored with the supplier when it is not empty (a value saved
// before keys moved out of the configuration store), else the sensitive store's record under
// supplier_api_key_name(supplier_id); nothing when neither holds one.
Result<std::optional<std::string>> supplier_api_key(const AppPaths& app, std::string_view vault_password,
                                                    const StoredModelSupplierConfig& supplier);

// The folder to hand to set_local_model_dir_override: the trimmed "settings.local_model_directory"
// when it is a non-blank text, else "models" in the local data folder, else nothing.
std::optional<std::filesystem::path> local_model_dir_setting(const AppPaths& app);

// Registers the stored settings records in a type collection, so that the interface, which writes
// them through set_config_value, has their types from the same field tables.
void describe_settings_records(records::TypeCollection& types);

}  // namespace tamrix::settings

template <>
struct tamrix::records::Fields<tamrix::settings::LocalTranscriptionSettings> {
  using T = tamrix::settings::LocalTranscriptionSettings;
  static constexpr std::string_view name = "LocalTranscriptionSettings";
  static constexpr auto list = std::tuple{
      field("enableCuda", &T::enable_cuda),
      field("model", &T::model),
      field("language", &T::language),
      field("maxSubtitleLength", &T::max_subtitle_length),
      field("hotwordsEnabled", &T::hotwords_enabled),
      field("hotwords", &T::hotwords),
  };
};

template <>
struct tamrix::records::Fields<tamrix::settings::LocalTranscriptionTaskSettings> {
  using T = tamrix::settings::LocalTranscriptionTaskSettings;
  static constexpr std::string_view name = "LocalTranscriptionTaskSettings";
  static constexpr auto list = std::tuple{
      field("recognizeSpeakers", &T::recognize_speakers),
      field("recognizeEmotions", &T::recognize_emotions),
      field("recognizeAudioEvents", &T::recognize_audio_events),
  };
};

template <>
struct tamrix::records::Fields<tamrix::settings::SpeakerRecognitionSettings> {
  using T = tamrix::settings::SpeakerRecognitionSettings;
  static constexpr std::string_view name = "SpeakerRecognitionSettings";
  static constexpr auto list = std::tuple{
      field("speakerModel", &T::speaker_model),
      field("autoSpeakerCount", &T::auto_speaker_count),
      field("speakerCount", &T::speaker_count),
      field("enableVoiceprint", &T::enable_voiceprint),
  };
};

template <>
struct tamrix::records::Fields<tamrix::settings::PauseSettings> {
  using T = tamrix::settings::PauseSettings;
  static constexpr std::string_view name = "PauseSettings";
  static constexpr auto list = std::tuple{
      field("minDurationMs", &T::min_duration_ms),
      field("prefixPaddingMs", &T::prefix_padding_ms),
      field("suffixPaddingMs", &T::suffix_padding_ms),
  };
};

template <>
struct tamrix::records::Fields<tamrix::settings::FillerSettings> {
  using T = tamrix::settings::FillerSettings;
  static constexpr std::string_view name = "FillerSettings";
  static constexpr auto list = std::tuple{
      field("words", &T::words),
      field("prefixOffset", &T::prefix_offset),
      field("suffixOffset", &T::suffix_offset),
  };
};

template <>
struct tamrix::records::Fields<tamrix::settings::DuplicateSettings> {
  using T = tamrix::settings::DuplicateSettings;
  static constexpr std::string_view name = "DuplicateSettings";
  static constexpr auto list = std::tuple{
      field("minLength", &T::min_length),
      field("maxFrequency", &T::max_frequency),
      field("prefixOffset", &T::prefix_offset),
      field("suffixOffset", &T::suffix_offset),
  };
};

template <>
struct tamrix::records::Fields<tamrix::settings::RemoveWordsSettings> {
  using T = tamrix::settings::RemoveWordsSettings;
  static constexpr std::string_view name = "RemoveWordsSettings";
  static constexpr auto list = std::tuple{
      field("pause", &T::pause),
      field("filler", &T::filler),
      field("duplicate", &T::duplicate),
  };
};

template <>
struct tamrix::records::Fields<tamrix::settings::StoredModelSupplierConfig> {
  using T = tamrix::settings::StoredModelSupplierConfig;
  static constexpr std::string_view name = "StoredModelSupplierConfig";
  static constexpr auto list = std::tuple{
      field("supplier_id", &T::supplier_id), field("enabled", &T::enabled), field("api_url", &T::api_url),
      field("api_key", &T::api_key),         field("model", &T::model),     field("models", &T::models),
  };
};

template <>
struct tamrix::records::Fields<tamrix::settings::ActionModelSelection> {
  using T = tamrix::settings::ActionModelSelection;
  static constexpr std::string_view name = "ActionModelSelection";
  static constexpr auto list = std::tuple{
      field("supplier_id", &T::supplier_id),
      field("model", &T::model),
  };
};

template <>
struct tamrix::records::Fields<tamrix::settings::StoredActionModelSettings> {
  using T = tamrix::settings::StoredActionModelSettings;
  static constexpr std::string_view name = "StoredActionModelSettings";
  static constexpr auto list = std::tuple{
      field("ai_highlight_detection", &T::ai_highlight_detection),
      field("ai_detect_duplicate", &T::ai_detect_duplicate),
  };
};

template <>
struct tamrix::records::Fields<tamrix::settings::StoredIndexingSettings> {
  using T = tamrix::settings::StoredIndexingSettings;
  static constexpr std::string_view name = "StoredIndexingSettings";
  static constexpr auto list = std::tuple{
      field("autoVideoUnderstanding", &T::auto_video_understanding, defaulted),
      field("autoAnalyzeSoundEvents", &T::auto_analyze_sound_events, defaulted),
      field("sceneDetectionMode", &T::scene_detection_mode, defaulted),
      field("autoRecognizeSpeakerEmotions", &T::auto_recognize_speaker_emotions, defaulted),
      field("faceAnalysis", &T::face_analysis, defaulted),
  };
};
