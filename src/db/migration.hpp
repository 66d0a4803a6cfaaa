// Schema migration: brings files written by older versions of the program to the current layout.
//
// There is no stored schema version. Each step probes the catalogue (sqlite_master,
// pragma_table_info) and changes only what is out of date, so running the migration on a current
// file changes nothing. Every step runs in its own transaction: a failing step leaves nothing of
// itself behind, the steps before it stay applied, and the next opening tries again from step 1.
//
// Legacy rows that break a constraint of the new layout never make a file unopenable: the
// voice-activity rebuild drops ranges that cannot be kept (missing values, end before start,
// unknown media file, a second range at one position) and clears what can be cleared (a
// confidence outside 0..1, a transcript that no longer exists); the fold of the retired per-word
// table leaves out words whose values are not of their types.
#pragma once

#include <cstdint>

#include "db/connection.hpp"
#include "db/pool.hpp"
#include "support/result.hpp"

namespace tamrix::db {

// What the migration had to leave out or clear, for the caller's log.
struct MigrationReport {
  std::int64_t vads_rows_dropped = 0;
  std::int64_t vads_values_cleared = 0;
  std::int64_t transcript_words_left_out = 0;
};

// Runs every step on one connection; the failure text is the failing step's own.
Result<MigrationReport> migrate_database(Connection& conn);
Result<MigrationReport> migrate_database(Pool& pool);

}  // namespace tamrix::db
