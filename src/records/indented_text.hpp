// A record as indented JSON text, for documents meant for people and other programs: two blanks per
// level, one member or element per line, "[]" for an empty list, members in declared order.
#pragma once

#include <string>

#include "records/record.hpp"

namespace tamrix::records {

// write_text's own output always parses, so only a broken invariant of the JSON library throws.
template <class T>
std::string write_indented_text(const T& value) {
  return json::dump(nlohmann::ordered_json::parse(write_text(value)), 2);
}

}  // namespace tamrix::records
