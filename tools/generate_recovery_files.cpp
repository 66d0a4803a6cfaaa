// Build step: writes the interface's copy of the recovery documents' names.
//   generate_recovery_files <output folder>     (writes recovery-files.ts there)
// The program's normal exit removes the session snapshot by its name, so the page must save it under
// exactly that name. The file is replaced atomically, so concurrent builds never see half of it.
#include <string>

#include <nlohmann/json.hpp>

#include "generated_file.hpp"
#include "settings/recovery.hpp"

namespace {

std::string render() {
  return "// Generated at build time from the recovery files' names. Do not edit.\n"
         "// The document of the main window's session snapshot; the program's normal exit removes it.\n"
         "export const SESSION_RECOVERY_FILE = " +
         nlohmann::json(std::string(tamrix::settings::SESSION_RECOVERY_FILENAME)).dump() + ";\n";
}

}  // namespace

int main(int argc, char** argv) {
  return tamrix::tools::write_generated_file(argc, argv, "recovery-files.ts", render());
}
