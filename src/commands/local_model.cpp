// Commands of local model files and the GPU engine package.
// One line per command; see ipc/command_table.hpp for how a line becomes a dispatcher entry.
#include "commands/groups.hpp"

#include "asr/model_directory.hpp"
#include "asr/model_files.hpp"

namespace tamrix::commands {

void bind_local_model(ipc::CommandTable& table) {
  using namespace ipc;
  bind(table, "allow_local_model_directory", params("app", "path"), &asr::allow_model_directory);
  declare<Result<std::string>(std::string, std::string)>(table, "get_signed_model_download_url",
                                                         params("file_path", "api_token"));
  bind(table, "open_local_model_directory", params("app", "path"), &asr::open_model_directory);
  bind(table, "delete_local_model_file", params("path"), &asr::delete_local_model_file_at);
  declare<Result<bool>()>(table, "is_vekasr_cuda_engine_installed", params());
  declare<Result<void>(std::string)>(table, "install_vekasr_cuda_engine_zip", params("zip_path"));
  declare<Result<void>()>(table, "delete_vekasr_cuda_engine", params());
}

}  // namespace tamrix::commands
