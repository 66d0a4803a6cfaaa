// What the two analysis sidecars (speech emotion here, sound events in analysis) share: the program
// beside the executable, how it is started for a mode, and how the client's failures become the
// messages of an area (the emotion or the sound-event error keys).
#pragma once

#include <chrono>
#include <filesystem>
#include <string>
#include <string_view>

#include "platform/sidecar/sidecar.hpp"

namespace tamrix::speakers {

inline constexpr std::uint32_t SIDECAR_CONCURRENCY = 2;
inline constexpr std::chrono::seconds SIDECAR_TIMEOUT{1800};

// The sidecar program: "vek-onnx" in the folder of the running executable.
std::filesystem::path vek_onnx_program();

// The client settings for `mode` ("serve" or "serve-emotion"): arguments "--model", the model,
// "--concurrency", "2", mode; log lines under `target`, naming the process `name`.
sidecar::Config vek_onnx_config(std::string_view mode, std::string name, std::string model_changed_reason,
                                std::string target, std::filesystem::path program = vek_onnx_program(),
                                std::chrono::milliseconds timeout = SIDECAR_TIMEOUT);

// The translated text of a key whose only argument is {{error}}.
std::string sidecar_error(std::string_view key, std::string_view detail);
// <errors>sidecar_start_failed, _protocol_failed, _terminated, _write_failed (with the detail) or
// _timeout, for the error keys of an area ("rust.emotion.error.").
std::string sidecar_failure_text(std::string_view errors, const sidecar::Failure& failure);

}  // namespace tamrix::speakers
