// Workspace speaker store: the named speakers of a workspace, rows of `speakers` in its workspace
// database, which transcript segments and voice-activity rows point at by id.
//
// A speaker name is always stored trimmed of white space at both ends, and a name that is blank
// after trimming is refused, whoever writes it: so "Alice " and "Alice" are one speaker on every
// road into the table. Lookups by name compare bytes (case matters); only the listing order folds
// ASCII case. Deleting a speaker clears the references to it through the schema's ON DELETE SET NULL.
//
// Each operation runs its statements one by one on the caller's connection; a caller that needs
// several of them as one unit opens the transaction (ensure_workspace_speaker inside a save).
// Failures are the plain English texts of each statement ("Failed to create speaker: <e>"),
// "Speaker name cannot be empty" and "Speaker name already exists".
//
// Thread-safety: no state; two writers racing on one name are kept apart by the table's UNIQUE
// (project_space_id, display_name), and the second one fails.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "db/connection.hpp"
#include "db/row_mapping.hpp"
#include "records/fields.hpp"
#include "support/result.hpp"

namespace tamrix::workspace {

struct WorkspaceSpeakerRecord {
  std::int32_t id = 0;
  std::string display_name;
  std::int32_t segment_count = 0;
  bool operator==(const WorkspaceSpeakerRecord&) const = default;
};

inline constexpr std::string_view SPEAKER_NAME_ALREADY_EXISTS = "Speaker name already exists";

// The catalogue's text in the message language for SPEAKER_NAME_ALREADY_EXISTS; any other text unchanged.
std::string speaker_name_exists_message(std::string error);

// The name trimmed, or "Speaker name cannot be empty".
Result<std::string> normalize_speaker_name(std::string_view name);

Result<std::optional<std::int64_t>> find_workspace_speaker_id(db::Connection& conn, std::int64_t workspace_id,
                                                              std::string_view name);
Result<std::int64_t> insert_workspace_speaker(db::Connection& conn, std::int64_t workspace_id, std::string_view name,
                                              const std::optional<std::string>& speaker_code,
                                              const std::optional<std::string>& voice_profile_json);
Result<std::optional<WorkspaceSpeakerRecord>> load_workspace_speaker(db::Connection& conn, std::int64_t workspace_id,
                                                                     std::int64_t speaker_id);
// The id of the speaker with the trimmed name, created (without code or profile) when absent.
Result<std::int64_t> ensure_workspace_speaker(db::Connection& conn, std::int64_t workspace_id, std::string_view name);
// By display name (ASCII case folded), then id; each with its number of transcript segments.
Result<std::vector<WorkspaceSpeakerRecord>> list_workspace_speaker_records(db::Connection& conn,
                                                                           std::int64_t workspace_id);
Result<WorkspaceSpeakerRecord> create_workspace_speaker_record(db::Connection& conn, std::int64_t workspace_id,
                                                               std::string_view name);
Result<WorkspaceSpeakerRecord> rename_workspace_speaker_record(db::Connection& conn, std::int64_t workspace_id,
                                                               std::int64_t speaker_id, std::string_view next_name);
Status delete_workspace_speaker_record(db::Connection& conn, std::int64_t workspace_id, std::int64_t speaker_id);
// Stores the enrolled voice profile on the speaker of that name, created when absent.
Result<WorkspaceSpeakerRecord> save_speaker_voice_profile(db::Connection& conn, std::int64_t workspace_id,
                                                          std::string_view name, const std::string& speaker_code,
                                                          const std::string& voice_profile_json);

// The speakers of the workspace that carry a voice profile (not blank), by display name (ASCII case
// folded), then id. Failure: "Failed to list speaker voice profiles: <e>".
struct SpeakerVoiceProfileRow {
  std::string display_name;
  std::string voice_profile_json;
};
Result<std::vector<SpeakerVoiceProfileRow>> list_speaker_voice_profiles(db::Connection& conn,
                                                                        std::int64_t workspace_id);

}  // namespace tamrix::workspace

template <>
struct tamrix::records::Fields<tamrix::workspace::WorkspaceSpeakerRecord> {
  using T = tamrix::workspace::WorkspaceSpeakerRecord;
  static constexpr std::string_view name = "WorkspaceSpeakerRecord";
  static constexpr std::string_view location = TAMRIX_DECLARED_AT("src/workspace/speakers.hpp");
  static constexpr auto list = std::tuple{
      field("id", &T::id),
      field("displayName", &T::display_name),
      field("segmentCount", &T::segment_count),
  };
};

// The label gives the narrowing failures "speaker.id" and "speaker.segment_count".
template <>
struct tamrix::db::Rows<tamrix::workspace::WorkspaceSpeakerRecord> {
  static constexpr std::string_view table = "speakers";
  static constexpr std::string_view label = "speaker";
};
