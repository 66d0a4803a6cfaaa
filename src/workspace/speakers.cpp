/*
 * Reads and writes the speakers of one workspace and answers with records that carry a count of
 * transcript segments. Operations that take a name from outside trim it, look up the trimmed form
 * and then insert, update or refuse. Creating, renaming and saving a profile reload the row at the
 * end, so the answer shows what the database holds. Updates and deletes match the id together with
 * project_space_id, so a speaker of another workspace counts as not found.
 */
#include "workspace/speakers.hpp"

#include "db/row_mapping.hpp"
#include "db/row_values.hpp"
#include "i18n/messages.hpp"
#include "support/text.hpp"
#include "support/time.hpp"

// The SELECT in list_speaker_voice_profiles is written by hand with these two columns; a field
// added here needs its column there.
template <>
struct tamrix::records::Fields<tamrix::workspace::SpeakerVoiceProfileRow> {
  using T = tamrix::workspace::SpeakerVoiceProfileRow;
  static constexpr std::string_view name = "SpeakerVoiceProfileRow";
  static constexpr auto list = std::tuple{
      field("display_name", &T::display_name),
      field("voice_profile_json", &T::voice_profile_json),
  };
};

template <>
struct tamrix::db::Rows<tamrix::workspace::SpeakerVoiceProfileRow> {
  static constexpr std::string_view table = "speakers";
  static constexpr std::string_view label = "speaker";
};

namespace tamrix::workspace {
namespace {

// The LEFT JOIN keeps speakers without segments, and COUNT over the segment id skips the NULL of
// such a row, giving 0 where COUNT(*) would give 1. Callers must append a GROUP BY, or the count
// would fold all speakers into one row. The space at the end separates what they append.
constexpr std::string_view SPEAKER_RECORD_SELECT =
    "SELECT speakers.id, speakers.display_name, COUNT(transcript_segments.id) AS segment_count FROM speakers "
    "LEFT JOIN transcript_segments ON transcript_segments.speaker_id = speakers.id WHERE speakers.project_space_id = ? ";

// The second argument tells when the row was missed: "Speaker 7 was not found after creation".
std::string not_found(std::int64_t id, std::string_view after = {}) {
  return "Speaker " + std::to_string(id) + " was not found" + std::string(after);
}

// The workspace is parameter 1. Pass speaker_id exactly when the SQL has a second placeholder.
Result<std::vector<WorkspaceSpeakerRecord>> query_records(db::Connection& conn, const std::string& sql,
                                                          std::string_view failure_text, std::int64_t workspace_id,
                                                          std::optional<std::int64_t> speaker_id) {
  auto st = conn.prepare(sql);
  if (!st) return failure(std::string(failure_text) + st.error());
  st->bind(1, workspace_id);
  if (speaker_id) st->bind(2, *speaker_id);
  std::vector<WorkspaceSpeakerRecord> out;
  // Holds the error of a row that could not be read, so that it can be told apart from a failure
  // of the query itself.
  std::optional<std::string> row_failure;
  auto walked = st->for_each_row([&](const db::Statement& row) -> Status {
    auto r = db::read_row<WorkspaceSpeakerRecord>(row);
    if (!r) return failure(*(row_failure = std::move(r.error())));
    out.push_back(std::move(*r));
    return {};
  });
  // This test comes first because a bad row also stops the walk with a failure. The row's error
  // goes out as it is; a query error gets failure_text in front.
  if (row_failure) return failure(std::move(*row_failure));
  if (!walked) return failure(std::string(failure_text) + walked.error());
  return out;
}

// For use right after a write. A missing row, which load_workspace_speaker reports as an empty
// success, becomes a failure here because the caller needs a record.
Result<WorkspaceSpeakerRecord> load_after(db::Connection& conn, std::int64_t workspace_id, std::int64_t id,
                                          std::string_view after) {
  auto record = load_workspace_speaker(conn, workspace_id, id);
  if (!record) return failure(std::move(record.error()));
  if (!*record) return failure(not_found(id, after));
  return std::move(**record);
}

}  // namespace

// The text must match exactly. When another writer takes the name between lookup and insert, the
// error begins with "Failed to create speaker: " and passes through unchanged.
std::string speaker_name_exists_message(std::string error) {
  if (error == SPEAKER_NAME_ALREADY_EXISTS) return i18n::lookup_message("rust.speaker.error.name_already_exists");
  return error;
}

// Only the ends are trimmed: "  Ann Lee " becomes "Ann Lee", with the inner space kept.
Result<std::string> normalize_speaker_name(std::string_view name) {
  const std::string_view trimmed = text::trim(name);
  if (trimmed.empty()) return failure("Speaker name cannot be empty");
  return std::string(trimmed);
}

// An absent name is a success holding an empty optional, not a failure. The name is compared as
// given, so callers pass it trimmed: "Ann " would not find "Ann".
Result<std::optional<std::int64_t>> find_workspace_speaker_id(db::Connection& conn, std::int64_t workspace_id,
                                                              std::string_view name) {
  auto id = conn.query_optional<std::int64_t>(
      "SELECT id FROM speakers WHERE project_space_id = ? AND display_name = ? LIMIT 1", workspace_id, name);
  if (!id) return failure("Failed to query speaker id: " + id.error());
  return id;
}

// Does not trim or check the name; the callers here pass it through normalize_speaker_name first.
// RETURNING yields the new id from the insert itself, without a second query.
Result<std::int64_t> insert_workspace_speaker(db::Connection& conn, std::int64_t workspace_id, std::string_view name,
                                              const std::optional<std::string>& speaker_code,
                                              const std::optional<std::string>& voice_profile_json) {
  // Read once, so that created_at and updated_at of a new row are equal.
  const std::int64_t now = time::unix_seconds_now();
  auto id = conn.query_one<std::int64_t>(
      "INSERT INTO speakers (project_space_id, display_name, speaker_code, voice_profile_json, created_at, updated_at) "
      "VALUES (?, ?, ?, ?, ?, ?) RETURNING id",
      workspace_id, name, speaker_code, voice_profile_json, now, now);
  if (!id) return failure("Failed to create speaker: " + id.error());
  return *id;
}

// The GROUP BY matters even for a single id: without it the aggregate would return one row even
// when no speaker matches. With it an unknown id gives no row, which becomes the empty optional.
Result<std::optional<WorkspaceSpeakerRecord>> load_workspace_speaker(db::Connection& conn, std::int64_t workspace_id,
                                                                     std::int64_t speaker_id) {
  auto rows = query_records(
      conn,
      std::string(SPEAKER_RECORD_SELECT) + "AND speakers.id = ? GROUP BY speakers.id, speakers.display_name LIMIT 1",
      "Failed to load speaker " + std::to_string(speaker_id) + ": ", workspace_id, speaker_id);
  if (!rows) return failure(std::move(rows.error()));
  if (rows->empty()) return std::optional<WorkspaceSpeakerRecord>{};
  return std::optional<WorkspaceSpeakerRecord>{std::move(rows->front())};
}

// Calling it again with the same name gives the same id: after "Alice" was created, "Alice " finds
// that row and inserts nothing.
Result<std::int64_t> ensure_workspace_speaker(db::Connection& conn, std::int64_t workspace_id, std::string_view name) {
  auto trimmed = normalize_speaker_name(name);
  if (!trimmed) return failure(std::move(trimmed.error()));
  auto found = find_workspace_speaker_id(conn, workspace_id, *trimmed);
  if (!found) return failure(std::move(found.error()));
  if (*found) return **found;
  return insert_workspace_speaker(conn, workspace_id, *trimmed, std::nullopt, std::nullopt);
}

// The id makes the order stable where names differ only in ASCII case: "Anna" with id 4 comes
// before "anna" with id 9.
Result<std::vector<WorkspaceSpeakerRecord>> list_workspace_speaker_records(db::Connection& conn,
                                                                           std::int64_t workspace_id) {
  return query_records(conn,
                       std::string(SPEAKER_RECORD_SELECT) +
                           "GROUP BY speakers.id, speakers.display_name "
                           "ORDER BY speakers.display_name COLLATE NOCASE ASC, speakers.id ASC",
                       "Failed to list speakers: ", workspace_id, std::nullopt);
}

// The lookup before the insert lets a taken name fail with SPEAKER_NAME_ALREADY_EXISTS, the exact
// text speaker_name_exists_message translates, rather than with a constraint error.
Result<WorkspaceSpeakerRecord> create_workspace_speaker_record(db::Connection& conn, std::int64_t workspace_id,
                                                               std::string_view name) {
  auto trimmed = normalize_speaker_name(name);
  if (!trimmed) return failure(std::move(trimmed.error()));
  auto found = find_workspace_speaker_id(conn, workspace_id, *trimmed);
  if (!found) return failure(std::move(found.error()));
  if (*found) return failure(std::string(SPEAKER_NAME_ALREADY_EXISTS));
  auto id = insert_workspace_speaker(conn, workspace_id, *trimmed, std::nullopt, std::nullopt);
  if (!id) return failure(std::move(id.error()));
  return load_after(conn, workspace_id, *id, " after creation");
}

Result<WorkspaceSpeakerRecord> rename_workspace_speaker_record(db::Connection& conn, std::int64_t workspace_id,
                                                               std::int64_t speaker_id, std::string_view next_name) {
  auto trimmed = normalize_speaker_name(next_name);
  if (!trimmed) return failure(std::move(trimmed.error()));
  auto found = find_workspace_speaker_id(conn, workspace_id, *trimmed);
  if (!found) return failure(std::move(found.error()));
  // A match on the speaker itself is allowed: renaming "Alice" to "Alice " trims to the same name,
  // goes ahead and just moves updated_at.
  if (*found && **found != speaker_id) return failure(std::string(SPEAKER_NAME_ALREADY_EXISTS));
  auto changed =
      conn.execute("UPDATE speakers SET display_name = ?, updated_at = ? WHERE id = ? AND project_space_id = ?",
                   *trimmed, time::unix_seconds_now(), speaker_id, workspace_id);
  if (!changed) return failure("Failed to rename speaker: " + changed.error());
  // SQLite counts matched rows even when their values stay the same, so zero means that the
  // workspace has no speaker with this id.
  if (*changed == 0) return failure(not_found(speaker_id));
  return load_after(conn, workspace_id, speaker_id, " after rename");
}

// Deleting the same speaker a second time fails as not found.
Status delete_workspace_speaker_record(db::Connection& conn, std::int64_t workspace_id, std::int64_t speaker_id) {
  auto changed = conn.execute("DELETE FROM speakers WHERE id = ? AND project_space_id = ?", speaker_id, workspace_id);
  if (!changed) return failure("Failed to delete speaker: " + changed.error());
  if (*changed == 0) return failure(not_found(speaker_id));
  return {};
}

// The speaker is found by name, not by speaker_code. An existing one has its code and profile both
// replaced and keeps its id, name and created_at.
Result<WorkspaceSpeakerRecord> save_speaker_voice_profile(db::Connection& conn, std::int64_t workspace_id,
                                                          std::string_view name, const std::string& speaker_code,
                                                          const std::string& voice_profile_json) {
  auto trimmed = normalize_speaker_name(name);
  if (!trimmed) return failure(std::move(trimmed.error()));
  auto found = find_workspace_speaker_id(conn, workspace_id, *trimmed);
  if (!found) return failure(std::move(found.error()));
  // Set by whichever branch runs, so that the reload at the end serves both.
  std::int64_t id = 0;
  if (*found) {
    id = **found;
    auto changed = conn.execute(
        "UPDATE speakers SET speaker_code = ?, voice_profile_json = ?, updated_at = ? WHERE id = ? AND "
        "project_space_id = ?",
        speaker_code, voice_profile_json, time::unix_seconds_now(), id, workspace_id);
    if (!changed) return failure("Failed to update speaker voice profile: " + changed.error());
  } else {
    // Code and profile go in with the insert, so a new speaker is not stored without them even if
    // a later step fails.
    auto inserted = insert_workspace_speaker(conn, workspace_id, *trimmed, speaker_code, voice_profile_json);
    if (!inserted) return failure(std::move(inserted.error()));
    id = *inserted;
  }
  return load_after(conn, workspace_id, id, " after profile update");
}

// NULL profiles are left out by the SQL, blank ones after reading: a profile of a space and a line
// break passes the query and is erased below. Erasing keeps the order of the rest.
Result<std::vector<SpeakerVoiceProfileRow>> list_speaker_voice_profiles(db::Connection& conn,
                                                                        std::int64_t workspace_id) {
  auto st = conn.prepare(
      "SELECT display_name, voice_profile_json FROM speakers WHERE project_space_id = ? AND voice_profile_json IS NOT "
      "NULL ORDER BY display_name COLLATE NOCASE ASC, id ASC");
  if (!st) return failure("Failed to list speaker voice profiles: " + st.error());
  st->bind(1, workspace_id);
  auto rows = db::read_rows<SpeakerVoiceProfileRow>(*st);
  if (!rows) return failure("Failed to list speaker voice profiles: " + rows.error());
  // Blank is judged by the Unicode White_Space rule the rest of the program trims with.
  std::erase_if(*rows, [](const SpeakerVoiceProfileRow& r) { return text::trim(r.voice_profile_json).empty(); });
  return rows;
}

}  // namespace tamrix::workspace
