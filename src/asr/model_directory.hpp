// The local model folder as the interface manages it: allowed for the interface's file access (created
// when missing), opened in the desktop's file manager. Model files themselves are deleted by
// delete_local_model_file_at (model_files.hpp).
#pragma once

#include <string>

#include "platform/shell/app.hpp"
#include "support/result.hpp"

namespace tamrix::asr {

// Failures: "Model directory cannot be empty", "Model directory path must point to a directory",
// "Failed to create local model directory {path}: {error}",
// "Failed to allow local model directory {path} in fs scope: {error}".
Status allow_model_directory(shell::App& app, const std::string& path);
// The allow step, then "Failed to resolve local model directory {path}: {error}" or
// "Failed to open local model directory {path}: {error}".
Status open_model_directory(shell::App& app, const std::string& path);

}  // namespace tamrix::asr
