/*
 * Opens the pool an indexing run writes through and turns a failed open into one translated
 * message. The options are built afresh for each open, and the error text also serves callers
 * outside this file.
 */
#include "media/index_database.hpp"

#include "i18n/messages.hpp"
#include "support/text.hpp"

namespace tamrix::media {

db::PoolOptions index_pool_options() {
  db::PoolOptions options;
  options.max_connections = 1;
  options.acquire_timeout = std::chrono::milliseconds(30'000);
  options.idle_timeout = std::chrono::milliseconds(600'000);
  options.max_lifetime = std::chrono::milliseconds(1'800'000);
  options.connection.create_if_missing = false;
  return options;
}

std::string open_database_error(std::string_view error, std::optional<std::filesystem::path> database_path) {
  // A path need not be valid UTF-8, so it is converted first; "-" stands in when the caller knows
  // no path.
  const std::string path = database_path ? text::to_valid_utf8(database_path->native()) : std::string("-");
  return i18n::tr("rust.index.error.open_sqlite_database_failed", {{"path", path}, {"error", std::string(error)}});
}

Result<db::Pool> open_index_database(const std::filesystem::path& database_path) {
  auto pool = db::Pool::open(database_path, index_pool_options());
  if (!pool) return failure(open_database_error(pool.error(), database_path));
  return pool;
}

}  // namespace tamrix::media
