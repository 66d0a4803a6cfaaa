// The NVIDIA management library, loaded at run time ("libnvidia-ml.so.1"). Absent, `load` fails and
// callers treat the machine as having no NVIDIA device. Each user opens its own instance, initialises
// it, reads what it needs and shuts it down; nothing is kept between uses.
#pragma once

#include <string>

namespace tamrix::asr {

struct Nvml {
  using Device = void*;
  // The v2 memory structure: version word, then total, reserved, free, used (bytes).
  struct Memory {
    unsigned int version;
    unsigned long long total, reserved, free, used;
  };
  static constexpr unsigned int MEMORY_V2 = static_cast<unsigned int>(sizeof(Memory)) | (2U << 24U);
  static constexpr unsigned int TEXT_BUFFER = 96;
  static constexpr int CLOCK_SM = 1;

  void* lib = nullptr;
  int (*init)() = nullptr;
  int (*shutdown)() = nullptr;
  int (*count)(unsigned int*) = nullptr;
  int (*by_index)(unsigned int, Device*) = nullptr;
  int (*memory)(Device, Memory*) = nullptr;
  int (*name)(Device, char*, unsigned int) = nullptr;
  const char* (*error)(int) = nullptr;
  // Optional calls: missing from the library, they count as failing.
  int (*driver_version)(char*, unsigned int) = nullptr;
  int (*compute_capability)(Device, int*, int*) = nullptr;
  int (*cores)(Device, unsigned int*) = nullptr;
  int (*max_clock)(Device, int, unsigned int*) = nullptr;
  int (*uuid)(Device, char*, unsigned int) = nullptr;

  // The dynamic loader's text when the library cannot be opened or lacks a required call.
  std::string load_error;

  bool load();
  std::string text(int rc) const;
  Nvml() = default;
  Nvml(const Nvml&) = delete;
  Nvml& operator=(const Nvml&) = delete;
  ~Nvml();
};

}  // namespace tamrix::asr
