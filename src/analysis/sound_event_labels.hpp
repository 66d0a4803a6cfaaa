// The label catalogue of the sound-event recogniser: the 527 AudioSet classes in the order of the
// model's output, with their ids, English names and our Chinese names, compiled into the program;
// the category of a class; and the store operations that bring a workspace database's catalogue
// rows up to it first.
//
// Thread-safety: pure functions and per-call connections.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "db/connection.hpp"
#include "support/result.hpp"
#include "workspace/media_views.hpp"
#include "workspace/sound_events.hpp"

namespace tamrix::analysis {

inline constexpr std::size_t SOUND_EVENT_LABEL_COUNT = 527;

// The catalogue document as compiled in.
std::string_view sound_event_label_catalogue_text();

// One of "speech", "music", "animal", "vehicle", "household", "nature", "alarm", "crowd", "impact",
// "human", "machine", "other": the first category with a keyword that stands as a whole word in the
// English name (lower-cased ASCII; anything but an ASCII letter bounds a word).
std::string_view sound_event_category(std::string_view english_name);

// Brings the connection's catalogue rows to the compiled-in names and categories; the per-class
// threshold and switches of existing rows stay. Failures are plain English texts.
Status seed_sound_event_labels(db::Connection& conn);

// Seeds, then replaces the video's events by those the catalogue lets through; the number stored.
Result<std::size_t> replace_video_sound_events(db::Connection& conn, std::int64_t video_id,
                                               const std::vector<workspace::SoundEvent>& events);
// Seeds, then reads the video's events in display order.
Result<std::vector<workspace::SoundEventRow>> load_video_sound_events(db::Connection& conn, std::int64_t video_id);

// The stored events of a workspace's media file (by its relative path), for the interface; an empty
// list for a file that is not indexed. Reads only (apart from preparing the database and seeding).
Result<std::vector<workspace::WorkspaceSoundEvent>> list_workspace_sound_events(std::int32_t workspace_id,
                                                                                const std::string& relative_path);

}  // namespace tamrix::analysis
