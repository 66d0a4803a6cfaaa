/*
 * Lists a workspace's face clusters and gives all faces of one cluster to a speaker, or releases
 * them. Both commands resolve the workspace through the app database, run the search schema on its
 * vector database and then work on a single connection leased from a pool opened for that call. An
 * assignment spans two databases: the speaker is looked up in the workspace database, then the
 * faces are updated in the vector database. That update is committed before the former and new
 * speakers' vectors are recomputed, because the recomputation starts its own transaction on the
 * same connection.
 */
#include "workspace/face_cluster_commands.hpp"

#include <limits>

#include "db/database.hpp"
#include "db/row_mapping.hpp"
#include "i18n/messages.hpp"
#include "settings/logging.hpp"
#include "workspace/face_store.hpp"
#include "workspace/workspace_store.hpp"

namespace tamrix::workspace {

namespace {

constexpr std::string_view LOG_TARGET = "tamrix_lib::commands::transcription";

// The range test runs in 64 bits, before the cast could change the value: 2147483647 passes,
// 2147483648 gives nullopt.
std::optional<std::int32_t> narrow(std::int64_t v) {
  if (v < std::numeric_limits<std::int32_t>::min() || v > std::numeric_limits<std::int32_t>::max()) return std::nullopt;
  return static_cast<std::int32_t>(v);
}

std::string int_conversion_error() { return face_db_error("out of range integral type conversion attempted"); }

// Running the schema first matters because open_face_vector_pool does not create a missing file.
Result<std::filesystem::path> prepared_vector_database(const WorkspaceRecord& workspace) {
  const auto path = db::vector_database_path(workspace.local_path);
  if (auto url = db::initialize_database(path, db::SEARCH_SCHEMA_SQL); !url) return failure(std::move(url.error()));
  return path;
}

Status check_workspace_speaker(const WorkspaceRecord& workspace, std::int32_t speaker_id) {
  auto conn = db::connect_database(db::workspace_database_path(workspace.local_path));
  if (!conn) return failure(std::move(conn.error()));
  // EXISTS yields one row holding 0 or 1 in either case, so an unknown speaker arrives as false
  // and a query error stays distinct from it. A speaker of another project space counts as
  // unknown.
  auto exists = conn->query_one<bool>("SELECT EXISTS(SELECT 1 FROM speakers WHERE id = ? AND project_space_id = ?)",
                                      static_cast<std::int64_t>(speaker_id), workspace.id);
  if (!exists) return failure("Failed to check workspace speaker: " + exists.error());
  if (!*exists)
    return failure(i18n::tr("rust.face_db.error.speaker_not_found", {{"speaker_id", std::to_string(speaker_id)}}));
  return {};
}

}  // namespace

Result<std::vector<WorkspaceFaceClusterRecord>> list_workspace_face_clusters(std::int32_t workspace_id) {
  auto workspace = load_workspace_by_id(db::app_database_path(), workspace_id);
  if (!workspace) return failure(std::move(workspace.error()));
  auto path = prepared_vector_database(*workspace);
  if (!path) return failure(std::move(path.error()));
  auto pool = open_face_vector_pool(*path);
  if (!pool) return failure(std::move(pool.error()));
  auto conn = pool->acquire();
  if (!conn) return failure(face_db_error(conn.error()));
  // COUNT(fo.person_id) skips NULLs, so the CASE names a person only when all faces of the cluster
  // agree. Persons 7, 7 give 7; 7, 7, NULL fails the count test (2 against 3); 7, 8 fails the MIN
  // = MAX test. Both failures give NULL, the same as an unassigned cluster.
  auto st = (*conn)->prepare(
      "SELECT fc.video_id, fc.cluster_id, COALESCE(MAX(fo.thumbnail_path), ''), COUNT(*), "
      "CASE WHEN COUNT(fo.person_id) = COUNT(*) AND MIN(fo.person_id) = MAX(fo.person_id) THEN MIN(fo.person_id) END "
      "FROM face_clusters fc JOIN face_occurrences fo ON fo.id = fc.occurrence_id "
      "GROUP BY fc.video_id, fc.cluster_id ORDER BY fc.video_id DESC, fc.cluster_id ASC");
  if (!st) return failure(face_db_error(st.error()));
  std::vector<WorkspaceFaceClusterRecord> out;
  bool out_of_range = false;
  auto rows = db::read_value_rows<std::int64_t, std::int64_t, std::string, std::int64_t, std::optional<std::int64_t>>(
      *st, {"face_clusters.video_id", "face_clusters.cluster_id", "thumbnail_path", "count", "person_id"});
  if (!rows) return failure(face_db_error(rows.error()));
  for (auto& [video_id, cluster_id, thumbnail, occurrences, person_id] : *rows) {
    const auto video = narrow(video_id);
    const auto cluster = narrow(cluster_id);
    const auto count = narrow(occurrences);
    // An absent person is valid and an unrepresentable one is not, yet both leave this empty; the
    // test below tells them apart by looking at person_id again.
    const auto person = person_id ? narrow(*person_id) : std::optional<std::int32_t>();
    if (!video || !cluster || !count || (person_id && !person)) {
      out_of_range = true;
      break;
    }
    out.push_back({*video, *cluster, std::move(thumbnail), *count, person});
  }
  // One value outside 32 bits fails the whole list; the clusters gathered so far are dropped
  // rather than returned as a partial result.
  if (out_of_range) return failure(int_conversion_error());
  return out;
}

Status assign_face_cluster_speaker(std::int32_t workspace_id, std::int32_t video_id, std::int32_t cluster_id,
                                   std::optional<std::int32_t> speaker_id) {
  auto workspace = load_workspace_by_id(db::app_database_path(), workspace_id);
  if (!workspace) return failure(std::move(workspace.error()));
  if (speaker_id)
    if (auto ok = check_workspace_speaker(*workspace, *speaker_id); !ok) return ok;
  auto path = prepared_vector_database(*workspace);
  if (!path) return failure(std::move(path.error()));
  // Cluster ids start at 0, video and speaker ids at 1.
  if (cluster_id < 0 || video_id < 1 || (speaker_id && *speaker_id < 1))
    return failure(face_db_error("invalid face cluster assignment"));
  auto pool = open_face_vector_pool(*path);
  if (!pool) return failure(std::move(pool.error()));
  auto lease = pool->acquire();
  if (!lease) return failure(face_db_error(lease.error()));
  db::Connection& conn = **lease;

  // Filled inside the transaction and used after it, hence declared outside the block.
  std::vector<std::int64_t> previous;
  std::int64_t changed = 0;
  {
    auto tx = conn.transaction();
    if (!tx) return failure(face_db_error(tx.error()));
    // The present owners must be read before the UPDATE overwrites them; afterwards nothing tells
    // whose vectors lost faces. Unassigned faces yield a NULL, which is skipped because it has no
    // vector.
    auto st = conn.prepare(
        "SELECT DISTINCT fo.person_id FROM face_occurrences fo JOIN face_clusters fc ON fc.occurrence_id = fo.id "
        "WHERE fc.video_id = ? AND fc.cluster_id = ?");
    if (!st) return failure(face_db_error(st.error()));
    st->bind_all(static_cast<std::int64_t>(video_id), static_cast<std::int64_t>(cluster_id));
    auto people = db::read_value_list<std::optional<std::int64_t>>(*st, "face_occurrences.person_id");
    if (!people) return failure(face_db_error(people.error()));
    for (const auto& person : *people)
      if (person) previous.push_back(*person);
    std::optional<std::int64_t> person;
    if (speaker_id) person = *speaker_id;
    auto updated = conn.execute(
        "UPDATE face_occurrences SET person_id = ? WHERE id IN "
        "(SELECT occurrence_id FROM face_clusters WHERE video_id = ? AND cluster_id = ?)",
        person, static_cast<std::int64_t>(video_id), static_cast<std::int64_t>(cluster_id));
    if (!updated) return failure(face_db_error(updated.error()));
    changed = *updated;
    // SQLite counts matched rows, even when the new value equals the old one. Zero therefore means
    // that the cluster has no faces, not that the speaker was already assigned.
    if (changed == 0)
      return failure(face_db_error("face cluster " + std::to_string(video_id) + ":" + std::to_string(cluster_id) +
                                   " was not found"));
    if (auto done = tx->commit(); !done) return failure(face_db_error(done.error()));
  }
  // If the new speaker already held some of these faces, it is in this list as well and is
  // recomputed twice with the same result.
  for (std::int64_t p : previous)
    if (auto r = refresh_person_embedding(conn, p); !r) return failure(std::move(r.error()));
  if (speaker_id)
    if (auto r = refresh_person_embedding(conn, *speaker_id); !r) return failure(std::move(r.error()));

  log::debug(LOG_TARGET, "Face cluster speaker association updated: workspace_id=" + std::to_string(workspace_id) +
                             ", video_id=" + std::to_string(video_id) + ", cluster_id=" + std::to_string(cluster_id) +
                             ", speaker_id=" + (speaker_id ? "Some(" + std::to_string(*speaker_id) + ")" : "None") +
                             ", occurrences=" + std::to_string(changed));
  return {};
}

}  // namespace tamrix::workspace
