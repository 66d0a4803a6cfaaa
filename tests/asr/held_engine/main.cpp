// Our engine server program as the engine tests build it. Each start that has bound its port appends
// its process id to the file named by TAMRIX_TEST_ENGINE_STARTS; while the file named by
// TAMRIX_TEST_ENGINE_HOLD exists, the start is held there: the port takes connections but nothing
// answers them, as with a server still loading onto its GPU.
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include "asr/engine_server.hpp"

int main(int argc, char** argv) {
  return tamrix::asr::run_engine_server(argc, argv, [] {
    if (const char* starts = std::getenv("TAMRIX_TEST_ENGINE_STARTS"))
      std::ofstream(starts, std::ios::app) << ::getpid() << "\n";
    const char* hold = std::getenv("TAMRIX_TEST_ENGINE_HOLD");
    std::error_code ec;
    while (hold != nullptr && std::filesystem::exists(hold, ec))
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
  });
}
