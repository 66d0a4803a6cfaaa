#include "ai/agent_session_file.hpp"

#include <chrono>
#include <filesystem>
#include <optional>

#include "db/database.hpp"
#include "db/database_files.hpp"
#include "db/row_mapping.hpp"
#include "i18n/messages.hpp"
#include "records/record.hpp"
#include "support/fs.hpp"
#include "support/json_reader.hpp"
#include "support/text.hpp"
#include "support/time.hpp"
#include "workspace/workspace_commands.hpp"
#include "workspace/workspace_databases.hpp"
#include "workspace/workspace_store.hpp"

namespace tamrix::ai {
namespace {

namespace fsys = std::filesystem;
using workspace::agent_bridge_error;

struct TableDump {
  std::string_view table;
  std::string_view condition;
};

// A column of a table, as pragma_table_info lists it.
struct TableColumn {
  std::string name;
};
// One row as the text of a JSON object.
struct RowObject {
  std::string object;
};

// What the times of the session's segments count in, for the agent that reads them.
struct SessionTimeUnits {
  std::string start_ms = "milliseconds";
  std::string end_ms = "milliseconds";
  std::string start = "seconds";
  std::string end = "seconds";
};

// The session file the agent reads and answers in. `schema_version` names this shape: a change of
// the table that a reader would notice is a new version. Each kind carries its own instructions and
// an empty slot (null) for its answer; the other kind's keys are absent.
struct AgentSessionDocument {
  std::int32_t schema_version = 1;
  std::string session_id;
  std::int32_t workspace_id = 0;
  std::string media_file_path;
  SessionTimeUnits time_units;
  nlohmann::json video_data;
  nlohmann::json eligible_segments;
  std::optional<std::string> custom_highlight_rules;
  std::optional<nlohmann::json> highlight_result;
  std::optional<std::string> manuscript;
  std::optional<nlohmann::json> duplicate_result;
};

}  // namespace
}  // namespace tamrix::ai

template <>
struct tamrix::records::Fields<tamrix::ai::SessionTimeUnits> {
  using T = tamrix::ai::SessionTimeUnits;
  static constexpr std::string_view name = "SessionTimeUnits";
  static constexpr auto list = std::tuple{
      field("start_ms", &T::start_ms),
      field("end_ms", &T::end_ms),
      field("start", &T::start),
      field("end", &T::end),
  };
};

template <>
struct tamrix::records::Fields<tamrix::ai::AgentSessionDocument> {
  using T = tamrix::ai::AgentSessionDocument;
  static constexpr std::string_view name = "AgentSessionDocument";
  static constexpr auto list = std::tuple{
      field("schema_version", &T::schema_version),
      field("session_id", &T::session_id),
      field("workspace_id", &T::workspace_id),
      field("media_file_path", &T::media_file_path),
      field("time_units", &T::time_units),
      field("video_data", &T::video_data),
      field("eligible_segments", &T::eligible_segments),
      field("custom_highlight_rules", &T::custom_highlight_rules, may_be_absent),
      field("highlight_result", &T::highlight_result, may_be_absent),
      field("manuscript", &T::manuscript, may_be_absent),
      field("duplicate_result", &T::duplicate_result, may_be_absent),
  };
};

template <>
struct tamrix::records::Fields<tamrix::ai::TableColumn> {
  using T = tamrix::ai::TableColumn;
  static constexpr std::string_view name = "TableColumn";
  static constexpr auto list = std::tuple{
      field("name", &T::name),
  };
};

template <>
struct tamrix::db::Rows<tamrix::ai::TableColumn> {
  static constexpr std::string_view label = "pragma_table_info";
};

template <>
struct tamrix::records::Fields<tamrix::ai::RowObject> {
  using T = tamrix::ai::RowObject;
  static constexpr std::string_view name = "RowObject";
  static constexpr auto list = std::tuple{
      field("object", &T::object),
  };
};

// The expression is built per table from its columns and passed as the substitute for "object".
template <>
struct tamrix::db::Rows<tamrix::ai::RowObject> {
  static constexpr std::string_view label = "json_object";
  static constexpr std::array rules{
      db::computed("object", "NULL"),
  };
};

namespace tamrix::ai {
namespace {

constexpr std::string_view OF_TRANSCRIPTS = "transcript_id IN (SELECT id FROM transcripts WHERE media_file_id = ?)";

constexpr TableDump WORKSPACE_TABLES[] = {
    {"media_files", "id = ?"},
    {"media_file_metadata", "media_file_id = ?"},
    {"media_file_categories", "media_file_id = ?"},
    {"media_file_scenes", "media_file_id = ?"},
    {"categories", "id IN (SELECT category_id FROM media_file_categories WHERE media_file_id = ?)"},
    {"scenes", "id IN (SELECT scene_id FROM media_file_scenes WHERE media_file_id = ?)"},
    {"content_types", "id IN (SELECT content_type_id FROM media_files WHERE id = ?)"},
    {"transcripts", "media_file_id = ?"},
    {"transcript_segments", OF_TRANSCRIPTS},
    {"transcript_deleted_text_ranges", OF_TRANSCRIPTS},
    {"transcript_deleted_gaps", OF_TRANSCRIPTS},
    {"transcript_highlighted_text_ranges", OF_TRANSCRIPTS},
    {"transcript_timeline_region_times", OF_TRANSCRIPTS},
    {"speakers",
     "id IN (SELECT speaker_id FROM transcript_segments WHERE transcript_id IN "
     "(SELECT id FROM transcripts WHERE media_file_id = ?))"},
    {"tags",
     "id IN (SELECT tag_id FROM transcript_highlighted_text_ranges WHERE transcript_id IN "
     "(SELECT id FROM transcripts WHERE media_file_id = ?))"},
    {"vads", "video_id = ?"},
    {"audio_events", "media_file_id = ?"},
    {"soundevents", "video_id = ?"},
    {"highlights", "video_id = ?"},
};

constexpr TableDump VECTOR_TABLES[] = {
    {"shots", "video_id = ?"},
    {"keyframes", "video_id = ?"},
    {"face_occurrences", "video_id = ?"},
    {"face_clusters", "video_id = ?"},
    {"media_search_documents", "media_file_id = ?"},
};

std::string quote_identifier(std::string_view name) {
  std::string out = "\"";
  for (char c : name) out += c == '"' ? std::string("\"\"") : std::string(1, c);
  return out + "\"";
}

std::string quote_literal(std::string_view text) {
  std::string out = "'";
  for (char c : text) out += c == '\'' ? std::string("''") : std::string(1, c);
  return out + "'";
}

bool is_left_out_column(std::string_view name) {
  const std::string lower = text::ascii_lower(name);
  return lower.find("embedding") != std::string::npos || lower.find("voiceprint") != std::string::npos ||
         lower.find("voice_profile") != std::string::npos;
}

Status dump_tables(db::Connection& conn, std::span<const TableDump> tables, std::int64_t id, nlohmann::json& into) {
  for (const auto& t : tables) {
    auto rows = load_table_rows_json(conn, t.table, t.condition, id);
    if (!rows) return failure(agent_bridge_error(rows.error()));
    into[std::string(t.table)] = std::move(*rows);
  }
  return {};
}

Result<nlohmann::json> build_video_data(workspace::WorkspaceDatabases& databases, std::int64_t media_file_id) {
  nlohmann::json data = nlohmann::json::object();
  if (auto st = dump_tables(databases.main(), WORKSPACE_TABLES, media_file_id, data); !st) return failure(st.error());
  auto vector = databases.existing_vector();
  if (!vector) return failure(agent_bridge_error(vector.error()));
  if (*vector == nullptr) {
    // No vector database yet: its tables are as empty as tables it does not have.
    for (const auto& t : VECTOR_TABLES) data[std::string(t.table)] = nlohmann::json::array();
    data["shot_understandings"] = nlohmann::json::array();
    return data;
  }
  if (auto st = dump_tables(**vector, VECTOR_TABLES, media_file_id, data); !st) return failure(st.error());
  nlohmann::json understandings = nlohmann::json::array();
  for (const auto& shot : data["shots"]) {
    auto sid = shot.find("id");
    if (sid == shot.end() || !sid->is_number_integer()) continue;
    auto rows = load_table_rows_json(databases.main(), "shot_understandings", "shot_id = ?", sid->get<std::int64_t>());
    if (!rows) return failure(agent_bridge_error(rows.error()));
    for (auto& row : *rows) understandings.push_back(std::move(row));
  }
  data["shot_understandings"] = std::move(understandings);
  return data;
}

}  // namespace

Result<nlohmann::json> load_table_rows_json(db::Connection& conn, std::string_view table, std::string_view condition,
                                            std::int64_t id) {
  auto info = conn.prepare("SELECT " + db::select_list<TableColumn>() + " FROM pragma_table_info(?)");
  if (!info) return failure(info.error());
  info->bind(1, std::string(table));
  auto columns = db::read_rows<TableColumn>(*info);
  if (!columns) return failure(columns.error());
  std::string pairs;
  for (const auto& column : *columns) {
    if (is_left_out_column(column.name)) continue;
    if (!pairs.empty()) pairs += ",";
    pairs += quote_literal(column.name) + ", " + quote_identifier(column.name);
  }
  nlohmann::json rows = nlohmann::json::array();
  if (pairs.empty()) return rows;
  const std::string object = "json_object(" + pairs + ")";
  auto select = conn.prepare("SELECT " + db::select_list<RowObject>({{"object", object}}) + " FROM " +
                             quote_identifier(table) + " WHERE " + std::string(condition));
  if (!select) return failure(select.error());
  select->bind(1, id);
  auto objects = db::read_rows<RowObject>(*select);
  if (!objects) return failure(objects.error());
  for (const auto& o : *objects) {
    auto parsed = json::parse(o.object);
    if (!parsed) return failure(parsed.error());
    rows.push_back(std::move(*parsed));
  }
  return rows;
}

Result<std::string> prepare_agent_session(std::int32_t workspace_id, const std::string& media_file_path,
                                          const std::string& custom_rules, AgentSessionKind kind) {
  auto ws = workspace::load_workspace_by_id(db::app_database_path(), workspace_id);
  if (!ws) return failure(ws.error());
  std::error_code ec;
  const fsys::path root = fsys::canonical(ws->local_path, ec);
  if (ec) return failure(agent_bridge_error(ec.message()));
  const fsys::path media = fsys::canonical(media_file_path, ec);
  if (ec) return failure(agent_bridge_error(ec.message()));
  if (!fs::is_within(root, media)) return failure(agent_bridge_error("workspace"));
  auto databases = workspace::WorkspaceDatabases::open(std::move(*ws), db::database_open_options());
  if (!databases) return failure(databases.error());

  auto found = databases->main().query_optional<std::int64_t>(
      "SELECT id FROM media_files WHERE file_path = ? ORDER BY id LIMIT 1", media_file_path);
  if (!found)
    return failure(i18n::tr("rust.index.error.open_sqlite_database_failed",
                            {{"path", databases->main_path().string()}, {"error", found.error()}}));
  if (!*found) return failure(i18n::lookup_message("rust.video_shots.error.media_not_indexed"));
  const std::int64_t media_file_id = **found;

  auto eligible = agent_session_eligible_segments(databases->main(), media_file_path);
  if (!eligible) return failure(eligible.error());
  if (eligible->empty()) return failure(i18n::lookup_message("rust.ai_highlights.error.transcript_required"));

  const auto since_epoch = time::now().time_since_epoch();
  if (since_epoch.count() < 0) return failure(agent_bridge_error("second time provided was later than self"));
  const std::string session_id =
      std::to_string(media_file_id) + "-" +
      std::to_string(std::chrono::duration_cast<std::chrono::nanoseconds>(since_epoch).count());
  auto folder = workspace::ensure_agent_bridge_dir(root);
  if (!folder) return failure(folder.error());
  const fsys::path file = *folder / (session_id + ".json");

  auto video_data = build_video_data(*databases, media_file_id);
  if (!video_data) return failure(video_data.error());
  nlohmann::json segments = nlohmann::json::array();
  for (const auto& s : *eligible) segments.push_back(eligible_segment_json(s));
  const std::string rules(text::trim(custom_rules));
  AgentSessionDocument document;
  document.session_id = session_id;
  document.workspace_id = workspace_id;
  document.media_file_path = media_file_path;
  document.video_data = std::move(*video_data);
  document.eligible_segments = std::move(segments);
  if (kind == AgentSessionKind::Highlights) {
    document.custom_highlight_rules = rules;
    document.highlight_result = nlohmann::json(nullptr);
  } else {
    document.manuscript = rules;
    document.duplicate_result = nlohmann::json(nullptr);
  }
  auto text = json::dump_strict(records::write(document), 2);
  if (!text) return failure(agent_bridge_error(text.error()));
  if (auto written = fs::atomic_write(file, *text); !written) return failure(agent_bridge_error(written.error()));

  const std::string path = text::to_valid_utf8(file.string());
  AgentBridgeSession session{media_file_path, session_id, std::move(*eligible), media_file_id, workspace_id, kind};
  if (auto st = register_agent_session(path, std::move(session)); !st) return failure(st.error());
  return path;
}

Result<std::string> prepare_agent_highlights(std::int32_t workspace_id, const std::string& media_file_path,
                                             const std::string& custom_highlight_rules) {
  return prepare_agent_session(workspace_id, media_file_path, custom_highlight_rules, AgentSessionKind::Highlights);
}

Result<std::string> prepare_agent_duplicates(std::int32_t workspace_id, const std::string& media_file_path,
                                             const std::string& custom_rules) {
  return prepare_agent_session(workspace_id, media_file_path, custom_rules, AgentSessionKind::Duplicates);
}

}  // namespace tamrix::ai
