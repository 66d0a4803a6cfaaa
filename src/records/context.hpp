// The blank-text helper that task handlers apply to optional setting texts.
#pragma once

#include <optional>
#include <string>

namespace tamrix::records {

// Gives the text back unchanged when it holds anything but white space (Unicode White_Space);
// nothing when it is absent, empty or blank, so that a blank entry behaves as no entry.
std::optional<std::string> non_blank_text(std::optional<std::string> text);

}  // namespace tamrix::records
