// The speech server program of the GPU engine package ("vekasr"): an HTTP server on a loopback port
// that recognises one uploaded 16 kHz mono WAV per request with the speech kit.
//
//   vekasr --server --backend B --model M --host H --port P --language L --threads N --gpu-backend G
//
// GET /health answers 200 once the model is loaded. POST /v1/audio/transcriptions takes a multipart
// form ("file", "language", "response_format") and answers {"text", "segments":[{start,end,text}],
// "language"}; it needs the header "Authorization: Bearer <key>" with one of the keys of the
// environment variable CRISPASR_API_KEYS (comma-separated). Without a key the server does not start:
// an unchecked port on the machine would let any local program use it. Computation runs on the CPU
// here (the kit is built without CUDA); --gpu-backend is accepted and logged.
#pragma once

#include <functional>

namespace tamrix::asr {

// The program's whole life; the exit status: 0 after a clean stop, 2 for bad arguments, 3 when the
// model cannot be loaded, 4 when the port cannot be bound. `before_answering` runs once the port is
// bound, before the first connection is answered (connections queue meanwhile); the tests' build of
// the program holds its start there.
int run_engine_server(int argc, char** argv, const std::function<void()>& before_answering = {});

}  // namespace tamrix::asr
