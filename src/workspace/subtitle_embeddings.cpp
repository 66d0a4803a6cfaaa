#include "workspace/subtitle_embeddings.hpp"

namespace tamrix::workspace {

Status delete_subtitle_embeddings(db::Connection& vector_conn, const std::vector<std::int64_t>& segment_ids) {
  if (segment_ids.empty()) return {};
  auto tx = vector_conn.transaction();
  if (!tx) return failure("Failed to delete subtitle embeddings: " + tx.error());
  auto st = vector_conn.prepare("DELETE FROM subtitle_embeddings WHERE rowid = ?");
  if (!st) return failure("Failed to delete subtitle embeddings: " + st.error());
  for (std::int64_t id : segment_ids) {
    st->reset();
    if (auto ran = st->bind(1, id).run(); !ran) return failure("Failed to delete subtitle embeddings: " + ran.error());
  }
  if (auto done = tx->commit(); !done) return failure("Failed to delete subtitle embeddings: " + done.error());
  return {};
}

}  // namespace tamrix::workspace
