/*
 * Range-checks in 64 bits before narrowing: 2147483647 passes, while 2147483648 becomes a failure
 * that quotes the name and the value.
 */
#include "db/row_values.hpp"

#include <limits>
#include <string>

namespace tamrix::db {

Result<std::int32_t> checked_int32(std::int64_t value, std::string_view name) {
  if (value < std::numeric_limits<std::int32_t>::min() || value > std::numeric_limits<std::int32_t>::max()) {
    return failure(std::string(name) + " is out of i32 range: " + std::to_string(value));
  }
  return static_cast<std::int32_t>(value);
}

}  // namespace tamrix::db
