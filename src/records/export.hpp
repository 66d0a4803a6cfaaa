// The DaVinci Resolve plug-in's connection state, which the event "davinci-plugin-connection"
// carries. The bridge's other records are beside its commands in src/export.
#pragma once

#include <array>
#include <string_view>
#include <utility>

#include "records/fields.hpp"

namespace tamrix::exporting {

enum class DavinciConnectionStatus { Connected, Disconnected };

}  // namespace tamrix::exporting

// Field tables, in the order of each record's keys.

template <>
struct tamrix::records::EnumNames<tamrix::exporting::DavinciConnectionStatus> {
  static constexpr std::string_view name = "DavinciConnectionStatus";
  static constexpr std::string_view location = TAMRIX_DECLARED_AT("src/records/export.hpp");
  static constexpr std::array values{
      std::pair{exporting::DavinciConnectionStatus::Connected, std::string_view("connected")},
      std::pair{exporting::DavinciConnectionStatus::Disconnected, std::string_view("disconnected")},
  };
};
