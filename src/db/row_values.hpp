// Row values: the clocks of stored rows and the narrowing of stored integers to the widths that
// interface records carry. (A row's columns are read through the row mapping, db/row_mapping.hpp.)
//
// Rows of the workspace databases are stamped with whole Unix seconds; the workspace registry
// (project_spaces) alone is stamped with Unix milliseconds. Both are 64-bit everywhere, so no
// stored time wraps in 2038. Identifiers are 64-bit in SQLite but 32-bit in the interface's
// records: checked_int32 is the one place where a value that does not fit becomes a failure
// instead of a silently wrong number.
//
// Thread-safety: pure functions (apart from the clock), callable from any thread.
#pragma once

#include <cstdint>
#include <string_view>

#include "support/result.hpp"

namespace tamrix::db {

// The value as a 32-bit integer, or "<name> is out of i32 range: <value>".
Result<std::int32_t> checked_int32(std::int64_t value, std::string_view name);

}  // namespace tamrix::db
