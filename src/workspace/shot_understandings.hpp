// Stored shot understandings: the full normalised understanding JSON of each shot, in the workspace
// database's `shot_understandings`, keyed by the shot's id in the vector database (no foreign key
// spans the two files, so the program keeps them in step: see video_shots.hpp's carried shots).
//
// Thread-safety: no state; every call works on the connection it is given.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "db/connection.hpp"
#include "support/result.hpp"
#include "workspace/video_shots.hpp"

namespace tamrix::workspace {

// "rust.shot_comprehend_to_vec.error.persist_understanding" with `error`.
std::string persist_understanding_error(std::string_view error);

// Insert or replace by shot id (updated_at moves). Failure: the persist-understanding text.
Status store_shot_understanding(db::Connection& workspace_db, std::int64_t shot_id, const std::string& result_json);
// After a re-vectorisation: rows of carried shots move to their new ids, rows of dropped shots go.
Status carry_shot_understandings(db::Connection& workspace_db, const std::vector<CarriedShot>& carried,
                                 const std::vector<std::int64_t>& dropped);

}  // namespace tamrix::workspace
