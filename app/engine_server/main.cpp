// The GPU engine package's speech server program (see asr/engine_server.hpp).
#include "asr/engine_server.hpp"

int main(int argc, char** argv) { return tamrix::asr::run_engine_server(argc, argv); }
