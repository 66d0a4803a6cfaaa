/*
 * Turns blank optional texts into nothing.
 */
#include "records/context.hpp"

#include "support/text.hpp"

namespace tamrix::records {

std::optional<std::string> non_blank_text(std::optional<std::string> text) {
  // The absence check must run first, because *text needs a value.
  if (!text || text::trim(*text).empty()) return std::nullopt;
  return text;
}

}  // namespace tamrix::records
