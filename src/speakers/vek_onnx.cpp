/*
 * Describes how to run the `vek-onnx` program next to the running executable, and turns its
 * failures into translated messages. The configuration holds callbacks that own their strings, so
 * it can outlive the arguments it was built from.
 */
#include "speakers/vek_onnx.hpp"

#include "i18n/messages.hpp"
#include "settings/logging.hpp"
#include "support/process.hpp"

namespace tamrix::speakers {

std::filesystem::path vek_onnx_program() { return process::current_executable().parent_path() / "vek-onnx"; }

sidecar::Config vek_onnx_config(std::string_view mode, std::string name, std::string model_changed_reason,
                                std::string target, std::filesystem::path program, std::chrono::milliseconds timeout) {
  sidecar::Config config;
  config.program = std::move(program);
  // The mode is copied into a string because the view may be gone when the arguments are built.
  // The concurrency passed here is the value stored in the configuration below, and the two must
  // stay equal.
  config.arguments = [mode = std::string(mode)](const std::filesystem::path& model) {
    return std::vector<std::string>{"--model", model.string(), "--concurrency", std::to_string(SIDECAR_CONCURRENCY),
                                    mode};
  };
  config.concurrency = SIDECAR_CONCURRENCY;
  config.name = std::move(name);
  config.model_changed_reason = std::move(model_changed_reason);
  config.timeout = timeout;
  config.log = [target = std::move(target)](sidecar::LogLevel level, const std::string& text) {
    switch (level) {
      case sidecar::LogLevel::Info: log::info(target, text); break;
      case sidecar::LogLevel::Warn: log::warn(target, text); break;
      case sidecar::LogLevel::Error: log::error(target, text); break;
    }
  };
  return config;
}

std::string sidecar_error(std::string_view key, std::string_view detail) {
  return i18n::tr(key, {{"error", std::string(detail)}});
}

// `errors` is a key prefix that is joined without a separator, so it has to bring its own: "a.b."
// gives "a.b.sidecar_timeout". A timeout has no detail to insert.
std::string sidecar_failure_text(std::string_view errors, const sidecar::Failure& failure) {
  const std::string prefix(errors);
  switch (failure.kind) {
    case sidecar::FailureKind::StartFailed: return sidecar_error(prefix + "sidecar_start_failed", failure.detail);
    case sidecar::FailureKind::Protocol: return sidecar_error(prefix + "sidecar_protocol_failed", failure.detail);
    case sidecar::FailureKind::Terminated: return sidecar_error(prefix + "sidecar_terminated", failure.detail);
    case sidecar::FailureKind::WriteFailed: return sidecar_error(prefix + "sidecar_write_failed", failure.detail);
    case sidecar::FailureKind::Timeout: return i18n::lookup_message(prefix + "sidecar_timeout");
  }
  // Reached only for a kind outside the cases above.
  return i18n::lookup_message(prefix + "sidecar_timeout");
}

}  // namespace tamrix::speakers
