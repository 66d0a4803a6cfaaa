// The kit's own model files: "tamrix-embedkit 1" on the first line, then "key value" lines (a key
// may repeat; blank lines are skipped). Every back-end of the kit reads its parameters this way.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace tamrix::embedkit {

using ModelParameters = std::multimap<std::string, std::string>;

// Nothing when the file cannot be read or does not start with the kit's first line.
std::optional<ModelParameters> read_model_parameters(const char* path);
// The first value of `key`, or nothing.
std::optional<std::string> parameter(const ModelParameters& parameters, const std::string& key);
// The "dimension" value when it is a whole number in 1..65536.
std::optional<int> model_dimension(const ModelParameters& parameters);
// The line every back-end writes to standard error when it is handed a file it cannot run.
void report_unreadable_model(const char* path);

}  // namespace tamrix::embedkit
