// The two schema scripts, embedded at build time from src/db/sql exactly as kept there.
//
// WORKSPACE_SCHEMA_SQL creates the 25 tables (with their seed rows and indexes) of both kinds of
// db.sqlite, the application database and every workspace database; SEARCH_SCHEMA_SQL creates the
// vector database vec.sqlite, whose vec0 tables need sqlite-vec registered first. Both only create
// what is missing, so they are safe to run on any existing file; changing existing tables is the
// schema migration's job.
#pragma once

#include <string_view>

namespace tamrix::db {

extern const std::string_view WORKSPACE_SCHEMA_SQL;
extern const std::string_view SEARCH_SCHEMA_SQL;

}  // namespace tamrix::db
