// Commands of local model files and the GPU engine package.
// One line per command; see ipc/command_table.hpp for how a line becomes a dispatcher entry.
#include "commands/groups.hpp"

namespace tamrix::commands {

void bind_local_model(ipc::CommandTable& table) {
  using namespace ipc;
  declare<Result<void>(std::string)>(table, "allow_local_model_directory", params("path"));
  declare<Result<std::string>(std::string, std::string)>(table, "get_signed_model_download_url",
                                                         params("file_path", "api_token"));
  declare<Result<void>(std::string)>(table, "open_local_model_directory", params("path"));
  declare<Result<void>(std::string)>(table, "delete_local_model_file", params("path"));
  declare<Result<bool>()>(table, "is_vekasr_cuda_engine_installed", params());
  declare<Result<void>(std::string)>(table, "install_vekasr_cuda_engine_zip", params("zip_path"));
  declare<Result<void>()>(table, "delete_vekasr_cuda_engine", params());
}

}  // namespace tamrix::commands
