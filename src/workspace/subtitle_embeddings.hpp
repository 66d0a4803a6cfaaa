// The subtitle vectors of the vector database: one 384-value vector per transcript segment, kept
// in the vec0 table subtitle_embeddings under the segment's id as rowid.
//
// Thread-safety: no state; each call uses its caller's connection.
#pragma once

#include <cstdint>
#include <vector>

#include "db/connection.hpp"
#include "support/result.hpp"

namespace tamrix::workspace {

// Removes the vectors of those segments in one transaction; an empty list removes nothing.
Status delete_subtitle_embeddings(db::Connection& vector_conn, const std::vector<std::int64_t>& segment_ids);

}  // namespace tamrix::workspace
