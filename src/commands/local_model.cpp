// Commands of local model files and the GPU engine package.
// One line per command; see ipc/command_table.hpp for how a line becomes a dispatcher entry.
#include "commands/groups.hpp"

#include "ai/model_download.hpp"
#include "asr/cuda_engine.hpp"
#include "asr/model_directory.hpp"
#include "asr/model_files.hpp"

namespace tamrix::commands {

// Registers the commands for local model files and the GPU engine package, forwarding directory,
// deletion and engine calls to asr and the signed download address to ai. Each runs as a Task, so
// its function may be on a pool thread. The order of the lines carries over to the bindings
// module.
void bind_local_model(ipc::CommandTable& table) {
  using namespace ipc;
  // Adjacent literals join into one description. The \n at the end of a piece is the only line
  // break, so dropping it would merge two lines.
  bind(table,
       {"allow_local_model_directory", Task,
        " Allows a local model directory in the frontend's current file-access scope so that\n"
        " frontend file operations can reach external disks and other user-selected locations."},
       params("app", "path"), &asr::allow_model_directory);
  bind(table, {"get_signed_model_download_url", Task}, params("file_path", "api_token"),
       &ai::get_signed_model_download_url);
  bind(table,
       {"open_local_model_directory", Task,
        " Opens a local model directory through the backend so that preparing the directory,\n"
        " updating the file-access scope and the system file manager share one path handling."},
       params("app", "path"), &asr::open_model_directory);
  // Takes just the path, without the app that the two directory commands receive.
  bind(table,
       {"delete_local_model_file", Task,
        " Deletes a local model file through the backend so that external model directories\n"
        " do not depend on the frontend's file-system permissions."},
       params("path"), &asr::delete_local_model_file_at);
  bind(table, {"is_vekasr_cuda_engine_installed", Task}, params("app"), &asr::is_vekasr_cuda_engine_installed);
  bind(table, {"install_vekasr_cuda_engine_zip", Task}, params("app", "zip_path"),
       &asr::install_vekasr_cuda_engine_zip);
  bind(table, {"delete_vekasr_cuda_engine", Task}, params("app"), &asr::delete_vekasr_cuda_engine);
}

}  // namespace tamrix::commands
