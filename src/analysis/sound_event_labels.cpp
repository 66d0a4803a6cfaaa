/*
 * Sorts sound classes into categories by keywords in their English names, and brings a database's
 * label rows up to date before sound events are stored or read there. Seeding reads the
 * compiled-in catalogue, works out the categories and upserts the rows; the store and load
 * functions both run it first and stop if it fails. The workspace listing opens the databases,
 * looks up the media file and then goes through the same load function. The keyword table is the
 * one piece of shared state, and it is constant once built.
 */
#include "analysis/sound_event_labels.hpp"

#include <array>

#include "analysis/sound_event_records.hpp"
#include "db/row_values.hpp"
#include "records/record.hpp"
#include "workspace/media_files.hpp"
#include "workspace/workspace_databases.hpp"

namespace tamrix::analysis {
namespace {

// The views refer to string literals, which live as long as the program. Keywords have to be lower
// case, since the name they are compared with is lowered first.
struct Category {
  std::string_view name;
  std::vector<std::string_view> keywords;
};

// The order of the entries is a priority: "Car alarm" contains keywords of both vehicle and alarm
// and becomes "vehicle", which is listed earlier. Moving an entry can therefore change the
// category of existing labels.
const std::array<Category, 11>& categories() {
  static const std::array<Category, 11> list{{
      {"speech", {"speech", "narration", "monologue", "babbling", "conversation"}},
      {"music", {"music",     "singing",  "choir",     "chant",   "musical instrument", "piano",   "guitar",
                 "drum",      "violin",   "trumpet",   "organ",   "accordion",          "harp",    "flute",
                 "saxophone", "keyboard", "orchestra", "rapping", "beatboxing",         "yodeling"}},
      {"animal",
       {"dog", "cat", "bird", "animal", "insect", "horse", "livestock", "frog", "snake", "roar", "growling", "whale",
        "dolphin", "mouse", "rat", "bee"}},
      {"vehicle",
       {"car", "vehicle", "motorcycle", "bus", "train", "rail", "aircraft", "airplane", "helicopter", "boat", "ship",
        "watercraft", "bicycle", "skateboard", "engine"}},
      {"household",
       {"door", "drawer", "cutlery", "dishes", "toilet", "vacuum", "washing", "blender", "microwave", "refrigerator",
        "dishwasher", "frying", "cooking", "glass", "typing"}},
      {"nature",
       {"rain", "thunder", "lightning", "wind", "water", "stream", "ocean", "waves", "fire", "crackle", "eruption",
        "weather"}},
      {"alarm", {"alarm", "siren", "bell", "beep", "bleep", "buzzer"}},
      {"crowd", {"crowd", "cheering", "applause", "clapping", "chanting"}},
      {"impact", {"impact", "thump", "smash", "crash", "knock", "slap", "hit"}},
      {"human", {"human",  "laughter",  "laugh",     "chuckle",    "cry",    "sobbing", "sigh",    "gasp",  "cough",
                 "sneeze", "breathing", "snoring",   "burp",       "hiccup", "fart",    "whistle", "shout", "yell",
                 "whoop",  "bellow",    "screaming", "whispering", "giggle", "snicker", "whimper", "wail",  "moan"}},
      {"machine",
       {"machine", "tools", "drill", "sawing", "hammer", "printer", "computer", "camera", "chain saw", "mechanism",
        "gear", "electric", "motor"}},
  }};
  return list;
}

// Written out rather than taken from the C library, so the result does not depend on the locale
// and bytes of non-ASCII characters count as word boundaries.
bool ascii_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// An occurrence that is part of a longer word does not end the search: the next one may stand alone.
bool label_has_keyword(std::string_view name, std::string_view keyword) {
  // In "cattle, cat" the keyword "cat" is first found at 0, where a letter follows; the search
  // resumes at 3 and finds it alone at 8. A plural such as "dogs" does not match "dog". Keywords
  // must not be empty, or the search position would not advance.
  for (std::size_t from = 0;;) {
    const std::size_t at = name.find(keyword, from);
    if (at == std::string_view::npos) return false;
    const std::size_t end = at + keyword.size();
    if ((at == 0 || !ascii_letter(name[at - 1])) && (end == name.size() || !ascii_letter(name[end]))) return true;
    from = end;
  }
}

}  // namespace

// The returned view points at a literal of the table or at "other", not into the argument or the
// lowered copy, so it may outlive both.
std::string_view sound_event_category(std::string_view english_name) {
  std::string lower(english_name);
  for (char& c : lower)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  for (const Category& category : categories()) {
    for (std::string_view keyword : category.keywords)
      if (label_has_keyword(lower, keyword)) return category.name;
  }
  return "other";
}

Status seed_sound_event_labels(db::Connection& conn) {
  auto catalog = records::read_text<SoundEventLabelCatalog>(sound_event_label_catalogue_text());
  if (!catalog) return failure("Failed to parse the AudioSet label catalog: " + catalog.error());
  // A catalogue of the wrong size is refused before any row is written.
  if (catalog->labels.size() != SOUND_EVENT_LABEL_COUNT) {
    return failure("Expected " + std::to_string(SOUND_EVENT_LABEL_COUNT) + " AudioSet labels, found " +
                   std::to_string(catalog->labels.size()));
  }
  std::vector<workspace::SoundEventLabel> rows;
  rows.reserve(catalog->labels.size());
  for (SoundEventLabelSeed& seed : catalog->labels) {
    // Has to come before the push below, which moves the English name out of the seed.
    std::string category(sound_event_category(seed.en));
    rows.push_back({seed.index, std::move(seed.event_id), std::move(seed.en), std::move(seed.zh), std::move(category)});
  }
  return workspace::upsert_sound_event_labels(conn, rows);
}

Result<std::size_t> replace_video_sound_events(db::Connection& conn, std::int64_t video_id,
                                               const std::vector<workspace::SoundEvent>& events) {
  // A failed seeding returns before the video's stored events are touched.
  if (auto seeded = seed_sound_event_labels(conn); !seeded) return failure(std::move(seeded.error()));
  return workspace::store_video_sound_events(conn, video_id, events);
}

Result<std::vector<workspace::SoundEventRow>> load_video_sound_events(db::Connection& conn, std::int64_t video_id) {
  // Seeding makes this a writing call too, so the connection must allow writes.
  if (auto seeded = seed_sound_event_labels(conn); !seeded) return failure(std::move(seeded.error()));
  return workspace::read_video_sound_events(conn, video_id);
}

Result<std::vector<workspace::WorkspaceSoundEvent>> list_workspace_sound_events(std::int32_t workspace_id,
                                                                                const std::string& relative_path) {
  std::vector<workspace::WorkspaceSoundEvent> out;
  auto databases = workspace::WorkspaceDatabases::open(workspace_id);
  if (!databases) return failure(std::move(databases.error()));
  auto asset = workspace::load_indexed_media_asset(databases->main(), workspace_id, relative_path);
  if (!asset) return failure(std::move(asset.error()));
  // A lookup that succeeds without finding an asset is not an error: the caller gets the empty
  // list.
  if (!*asset) return out;
  auto rows = load_video_sound_events(databases->main(), (*asset)->media_file_id);
  if (!rows) return failure(std::move(rows.error()));
  out.reserve(rows->size());
  for (workspace::SoundEventRow& row : *rows) {
    // The index is narrowed to 32 bits for the interface. One row that does not fit fails the
    // whole listing instead of being left out or cut short.
    auto index = db::checked_int32(row.event.event_index, "soundevents.event_index");
    if (!index) return failure(workspace::sound_events_persist_error(index.error()));
    workspace::SoundEvent& e = row.event;
    // The texts can be moved because the loaded rows are not used after this loop.
    out.push_back({row.id, e.start_time, e.end_time, std::move(e.event_id), *index, std::move(e.label), e.confidence});
  }
  return out;
}

}  // namespace tamrix::analysis
