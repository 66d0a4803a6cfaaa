// ggml's CPU code: one module per x86-64 instruction-set level (libggml-cpu-<level>.so) beside ggml's own
// shared libraries. The first kit call that computes loads the best module this processor runs, so a
// portable build still uses AVX-512 where the machine has it.
#pragma once

#include "ggml-backend.h"

namespace tamrix::speechkit {

// Idempotent. False when no CPU module could be loaded; that is said once on standard error, and then
// nothing that computes with ggml runs (sessions and network detectors do not open).
bool cpu_backend_loaded();

// A CPU back-end that computes with `threads` threads, freed with ggml_backend_free; null without a module.
ggml_backend_t cpu_backend_open(int threads);

}  // namespace tamrix::speechkit
