/*
 * Filters the events found in a video through the class rows of sound_event_labels and keeps the
 * survivors in soundevents. The class rows must be seeded before events are stored, since an event
 * whose index has no row is dropped. Storing looks up each event's class, takes id and label from
 * it, checks the kept list and only then replaces the video's rows; reading leaves speech and
 * silence out once more in SQL. Two structs view the same label table: one carries what the
 * seeding writes, the other the settings that decide whether an event is kept.
 */
#include "workspace/sound_events.hpp"

#include <cmath>
#include <optional>
#include <unordered_map>

#include "i18n/messages.hpp"
#include "support/text.hpp"

namespace tamrix::workspace {
namespace {

// Infinity and NaN fail along with negative numbers. Zero passes, so an event may start at 0.0.
bool finite_at_least_zero(double v) { return std::isfinite(v) && v >= 0.0; }

// The end must lie strictly after the start: 2.0 to 2.0 is refused. Confidence runs from 0 to 1
// with both ends allowed, and an id or label of white space alone counts as missing.
bool event_ok(const SoundEvent& e) {
  return finite_at_least_zero(e.start_time) && std::isfinite(e.end_time) && e.end_time > e.start_time &&
         !text::trim(e.event_id).empty() && !text::trim(e.label).empty() && e.event_index >= 0 &&
         finite_at_least_zero(e.confidence) && e.confidence <= 1.0;
}

// A catalogue row as the store consults it before keeping an event.
struct LabelSettings {
  std::string audioset_id;
  std::string english_name;
  double threshold = DEFAULT_SOUND_EVENT_THRESHOLD;
  bool enabled = true;
};

}  // namespace

}  // namespace tamrix::workspace

// The workspace namespace is closed here because a specialisation has to stand in a namespace that
// encloses its template. It also has to come before the functions below that use select_list and
// read_rows with this type. The names are columns of sound_event_labels.
template <>
struct tamrix::records::Fields<tamrix::workspace::LabelSettings> {
  using T = tamrix::workspace::LabelSettings;
  static constexpr std::string_view name = "LabelSettings";
  static constexpr auto list = std::tuple{
      field("audioset_id", &T::audioset_id),
      field("english_name", &T::english_name),
      field("threshold", &T::threshold),
      field("enabled", &T::enabled),
  };
};

template <>
struct tamrix::db::Rows<tamrix::workspace::LabelSettings> {
  static constexpr std::string_view table = "sound_event_labels";
};

// threshold, searchable and enabled are left out, so the comparison in upsert_sound_event_labels
// does not see them: a class whose threshold was set to 0.8 still equals its seed and is not
// rewritten.
template <>
struct tamrix::records::Fields<tamrix::workspace::SoundEventLabel> {
  using T = tamrix::workspace::SoundEventLabel;
  static constexpr std::string_view name = "SoundEventLabel";
  static constexpr auto list = std::tuple{
      field("model_index", &T::model_index),   field("audioset_id", &T::audioset_id),
      field("english_name", &T::english_name), field("chinese_name", &T::chinese_name),
      field("category", &T::category),
  };
};

template <>
struct tamrix::db::Rows<tamrix::workspace::SoundEventLabel> {
  static constexpr std::string_view table = "sound_event_labels";
};

namespace tamrix::workspace {

// One match is enough to refuse: index 500 is refused under whatever id, and the speech id under
// whatever index.
bool is_reportable_sound_event(std::string_view event_id, std::int64_t event_index) {
  return event_id != SPEECH_EVENT_ID && event_id != SILENCE_EVENT_ID && event_index != SPEECH_EVENT_INDEX &&
         event_index != SILENCE_EVENT_INDEX;
}

// The first bad event fails the whole list. An empty list passes as long as the video id is at
// least 1.
Status check_sound_events(std::int64_t video_id, const std::vector<SoundEvent>& events) {
  if (video_id < 1) return failure(i18n::lookup_message("rust.soundevents.error.invalid_video_id"));
  for (const SoundEvent& e : events) {
    if (!event_ok(e)) return failure(i18n::lookup_message("rust.soundevents.error.invalid_event"));
  }
  return {};
}

// Reading uses this text too, not just writing.
std::string sound_events_persist_error(std::string_view error) {
  return i18n::tr("rust.soundevents.error.persistence_failed", {{"error", std::string(error)}});
}

// Classes stored but absent from the list stay as they are; nothing is deleted here. An empty list
// returns before the transaction.
Status upsert_sound_event_labels(db::Connection& conn, const std::vector<SoundEventLabel>& labels) {
  // Every seeding but a file's first finds the classes as they are. Written anyway, the unchanged
  // rows would cost a journal and its syncs under the file's write lock, on every reading of a
  // file's events, while the user edits; compared first, they are not written at all.
  auto read = conn.prepare("SELECT " + db::select_list<SoundEventLabel>() + " FROM sound_event_labels");
  if (!read) return failure("Failed to start AudioSet label initialization: " + read.error());
  auto rows = db::read_rows<SoundEventLabel>(*read);
  if (!rows) return failure("Failed to start AudioSet label initialization: " + rows.error());
  std::unordered_map<std::int64_t, SoundEventLabel> stored;
  for (SoundEventLabel& row : *rows) stored.emplace(row.model_index, std::move(row));
  // The pointers refer into labels, which the caller keeps alive for the whole call.
  std::vector<const SoundEventLabel*> changed;
  for (const SoundEventLabel& l : labels) {
    const auto it = stored.find(l.model_index);
    // Each entry is compared with the rows read at the start, not with earlier entries. If two
    // entries share an index and both differ from the stored row, both are written and the later
    // one stands.
    if (it == stored.end() || it->second != l) changed.push_back(&l);
  }
  if (changed.empty()) return {};

  auto tx = conn.transaction();
  if (!tx) return failure("Failed to start AudioSet label initialization: " + tx.error());
  // Only a new row gets the default 0.55 and the two switches set to 1. On a conflict the update
  // names just the four descriptive columns, so a threshold of 0.8 survives a changed name.
  auto upsert = conn.prepare(
      "INSERT INTO sound_event_labels (model_index, audioset_id, english_name, chinese_name, category, threshold, "
      "searchable, enabled) VALUES (?, ?, ?, ?, ?, ?, 1, 1) ON CONFLICT(model_index) DO UPDATE SET audioset_id = "
      "excluded.audioset_id, english_name = excluded.english_name, chinese_name = excluded.chinese_name, category = "
      "excluded.category");
  if (!upsert) return failure("Failed to initialize an AudioSet label: " + upsert.error());
  for (const SoundEventLabel* l : changed) {
    // SQLite refuses new bindings on a statement that has been stepped and not reset.
    upsert->reset();
    upsert->bind_all(l->model_index, l->audioset_id, l->english_name, l->chinese_name, l->category,
                     DEFAULT_SOUND_EVENT_THRESHOLD);
    if (auto ran = upsert->run(); !ran) return failure("Failed to initialize an AudioSet label: " + ran.error());
  }
  if (auto committed = tx->commit(); !committed) return failure("Failed to save AudioSet labels: " + committed.error());
  return {};
}

// An empty list, or one where no event passes the filter, still clears the video's old events and
// returns 0.
Result<std::size_t> store_video_sound_events(db::Connection& conn, std::int64_t video_id,
                                             const std::vector<SoundEvent>& events) {
  // The class settings are read before the transaction: a change of them during the write does not
  // affect this replacement.
  std::vector<SoundEvent> kept;
  kept.reserve(events.size());
  auto lookup =
      conn.prepare("SELECT " + db::select_list<LabelSettings>() + " FROM sound_event_labels WHERE model_index = ?");
  if (!lookup) return failure(sound_events_persist_error(lookup.error()));
  for (const SoundEvent& e : events) {
    lookup->reset();
    lookup->bind_all(e.event_index);
    auto rows = db::read_rows<LabelSettings>(*lookup);
    if (!rows) return failure(sound_events_persist_error(rows.error()));
    if (rows->empty()) continue;
    const LabelSettings& label = rows->front();
    // The threshold itself is enough: with 0.55, a confidence of 0.55 stays and 0.54 goes. A NaN
    // confidence is not below the threshold, so it passes here and is refused by
    // check_sound_events.
    if (!label.enabled || e.confidence < label.threshold) continue;
    // The id tested is the catalogue's, not the one the event came with.
    if (!is_reportable_sound_event(label.audioset_id, e.event_index)) continue;
    SoundEvent stored = e;
    stored.event_id = label.audioset_id;
    stored.label = label.english_name;
    kept.push_back(std::move(stored));
  }
  // The check runs after the filter, so a malformed event that was dropped does no harm, while one
  // that was kept fails the call. It also stands before the DELETE, so a refusal leaves the old
  // events in place.
  if (auto checked = check_sound_events(video_id, kept); !checked) return failure(std::move(checked.error()));

  auto tx = conn.transaction();
  if (!tx) return failure(sound_events_persist_error(tx.error()));
  if (auto cleared = conn.execute("DELETE FROM soundevents WHERE video_id = ?", video_id); !cleared) {
    return failure(sound_events_persist_error(cleared.error()));
  }
  auto insert = conn.prepare(db::insert_sql<SoundEvent>({"video_id"}));
  if (!insert) return failure(sound_events_persist_error(insert.error()));
  for (const SoundEvent& e : kept) {
    insert->reset();
    // Parameter 1 is the video id, matching the extra column given to insert_sql; the event's own
    // fields follow from 2.
    insert->bind(1, video_id);
    db::bind_row(*insert, e, 2);
    if (auto ran = insert->run(); !ran) return failure(sound_events_persist_error(ran.error()));
  }
  if (auto committed = tx->commit(); !committed) return failure(sound_events_persist_error(committed.error()));
  return kept.size();
}

// Of two events starting at 2.0 with confidences 0.6 and 0.9, the 0.9 one comes first. The index
// settles what is still equal.
Result<std::vector<SoundEventRow>> read_video_sound_events(db::Connection& conn, std::int64_t video_id) {
  if (video_id < 1) return failure(i18n::lookup_message("rust.soundevents.error.invalid_video_id"));
  auto st = conn.prepare("SELECT " + db::select_list<SoundEventRow>() +
                         " FROM soundevents WHERE video_id = ? AND event_id NOT IN (?, ?) AND event_index NOT IN "
                         "(?, ?) ORDER BY start_time, confidence DESC, event_index");
  if (!st) return failure(sound_events_persist_error(st.error()));
  st->bind_all(video_id, std::string(SPEECH_EVENT_ID), std::string(SILENCE_EVENT_ID), SPEECH_EVENT_INDEX,
               SILENCE_EVENT_INDEX);
  auto rows = db::read_rows<SoundEventRow>(*st);
  if (!rows) return failure(sound_events_persist_error(rows.error()));
  return rows;
}

}  // namespace tamrix::workspace
