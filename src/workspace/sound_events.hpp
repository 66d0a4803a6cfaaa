// Sound-event store: the tables sound_event_labels (the catalogue of the recogniser's classes, with
// a threshold and two switches per class that the user keeps) and soundevents (the events found in
// each video) of a workspace database.
//
// The catalogue rows are written from a seed list the caller supplies (the compiled-in catalogue
// lives with the recognition); a seeding refreshes ids, names and categories and never touches
// threshold, searchable or enabled. A video's events are replaced as a whole in one transaction, so
// a reader sees the old list or the new one, never a mixture, and a failure keeps the old list.
//
// Seeding failures are plain English texts; every other failure is a translated
// "rust.soundevents.error.*" message.
//
// Thread-safety: no state; writers on one file are serialised by SQLite.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "db/connection.hpp"
#include "db/row_mapping.hpp"
#include "records/fields.hpp"
#include "support/result.hpp"

namespace tamrix::workspace {

// AudioSet ids that are never reported as sound events, and their model indexes.
inline constexpr std::string_view SPEECH_EVENT_ID = "/m/09x0r";
inline constexpr std::string_view SILENCE_EVENT_ID = "/m/028v0c";
inline constexpr std::int64_t SPEECH_EVENT_INDEX = 0;
inline constexpr std::int64_t SILENCE_EVENT_INDEX = 500;
inline constexpr double DEFAULT_SOUND_EVENT_THRESHOLD = 0.55;

// One detected event, as the recogniser reports it and the store takes it.
struct SoundEvent {
  double start_time = 0;
  double end_time = 0;
  std::string event_id;
  std::int64_t event_index = 0;
  std::string label;
  double confidence = 0;
  bool operator==(const SoundEvent&) const = default;
};

// One stored event: the event plus the store's own columns.
struct SoundEventRow {
  std::int32_t id = 0;
  std::int64_t video_id = 0;
  SoundEvent event;
  bool operator==(const SoundEventRow&) const = default;
};

// One catalogue class as the seeding writes it.
struct SoundEventLabel {
  std::int64_t model_index = 0;
  std::string audioset_id;
  std::string english_name;
  std::string chinese_name;
  std::string category;
  bool operator==(const SoundEventLabel&) const = default;
};

// False for speech and silence, by id or by index.
bool is_reportable_sound_event(std::string_view event_id, std::int64_t event_index);
// The video id and every event's times, id, label, index and confidence.
Status check_sound_events(std::int64_t video_id, const std::vector<SoundEvent>& events);
// "rust.soundevents.error.persistence_failed" with the text as {{error}}.
std::string sound_events_persist_error(std::string_view error);

// Upserts the classes that are missing or differ from the stored rows, in one transaction: all of
// them or none. Nothing is written, and no write lock taken, when every class is stored as it is.
Status upsert_sound_event_labels(db::Connection& conn, const std::vector<SoundEventLabel>& labels);
// Keeps the events whose class exists, is enabled, is reportable and whose threshold the confidence
// reaches; each kept event takes the class's id and English name. Replaces the video's events by
// them and returns how many were stored.
Result<std::size_t> store_video_sound_events(db::Connection& conn, std::int64_t video_id,
                                             const std::vector<SoundEvent>& events);
// The video's events without speech and silence, by start time, then higher confidence, then index.
Result<std::vector<SoundEventRow>> read_video_sound_events(db::Connection& conn, std::int64_t video_id);

}  // namespace tamrix::workspace

template <>
struct tamrix::records::Fields<tamrix::workspace::SoundEvent> {
  using T = tamrix::workspace::SoundEvent;
  static constexpr std::string_view name = "SoundEvent";
  static constexpr std::string_view location = TAMRIX_DECLARED_AT("src/workspace/sound_events.hpp");
  static constexpr auto list = std::tuple{
      field("startTime", &T::start_time),   field("endTime", &T::end_time), field("eventId", &T::event_id),
      field("eventIndex", &T::event_index), field("label", &T::label),      field("confidence", &T::confidence),
  };
};

template <>
struct tamrix::records::Fields<tamrix::workspace::SoundEventRow> {
  using T = tamrix::workspace::SoundEventRow;
  static constexpr std::string_view name = "SoundEventRow";
  static constexpr auto list = std::tuple{
      field("id", &T::id),
      field("video_id", &T::video_id),
      field("event", &T::event),
  };
};

// An event is written with its video's id before it; it is read back as a SoundEventRow.
template <>
struct tamrix::db::Rows<tamrix::workspace::SoundEvent> {
  static constexpr std::string_view table = "soundevents";
};

template <>
struct tamrix::db::Rows<tamrix::workspace::SoundEventRow> {
  static constexpr std::string_view table = "soundevents";
};
