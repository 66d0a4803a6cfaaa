/*
 * Keeps one JSON result per shot and moves those results to new shot ids when shots are replaced.
 * Failures of both writes pass through the same translated message.
 */
#include "workspace/shot_understandings.hpp"

#include "i18n/messages.hpp"

namespace tamrix::workspace {

std::string persist_understanding_error(std::string_view error) {
  return i18n::tr("rust.shot_comprehend_to_vec.error.persist_understanding", {{"error", std::string(error)}});
}

// Ids below 1 are refused before any SQL runs. A second result for the same shot overwrites the
// first and moves updated_at.
Status store_shot_understanding(db::Connection& workspace_db, std::int64_t shot_id, const std::string& result_json) {
  if (shot_id < 1) return failure(persist_understanding_error("shot_id must be greater than zero"));
  auto done = workspace_db.execute(
      "INSERT INTO shot_understandings (shot_id, result_json) VALUES (?, ?) ON CONFLICT(shot_id) DO UPDATE SET "
      "result_json = excluded.result_json, updated_at = unixepoch()",
      shot_id, result_json);
  if (!done) return failure(persist_understanding_error(done.error()));
  return {};
}

// Runs as one transaction, deletions first, so an id listed in both vectors loses its result. A
// carried pair 4 to 12 changes just the key and keeps the JSON; a shot without a stored result
// matches no row, which is not a failure.
Status carry_shot_understandings(db::Connection& workspace_db, const std::vector<CarriedShot>& carried,
                                 const std::vector<std::int64_t>& dropped) {
  auto tx = workspace_db.transaction();
  if (!tx) return failure(persist_understanding_error(tx.error()));
  for (std::int64_t id : dropped)
    if (auto done = workspace_db.execute("DELETE FROM shot_understandings WHERE shot_id = ?", id); !done)
      return failure(persist_understanding_error(done.error()));
  // New ids never collide with old ones (the shots table's ids only grow), so moving in any order is safe.
  for (const auto& c : carried)
    if (auto done =
            workspace_db.execute("UPDATE shot_understandings SET shot_id = ? WHERE shot_id = ?", c.new_id, c.old_id);
        !done)
      return failure(persist_understanding_error(done.error()));
  if (auto done = tx->commit(); !done) return failure(persist_understanding_error(done.error()));
  return {};
}

}  // namespace tamrix::workspace
