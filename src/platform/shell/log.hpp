// The shell's logging facade. The shell and its plug-ins log through it; the application points it
// at the program's logger once that is installed (until then lines go to standard error). The
// interface's own records arrive here with targets that begin "webview:". Thread-safe.
#pragma once

#include <functional>
#include <string_view>

namespace tamrix::shell {

enum class LogLevel { Trace, Debug, Info, Warn, Error };

using LogSink = std::function<void(LogLevel level, std::string_view target, std::string_view message)>;

void set_log_sink(LogSink sink);
void log(LogLevel level, std::string_view target, std::string_view message);

inline void log_info(std::string_view target, std::string_view message) { log(LogLevel::Info, target, message); }
inline void log_warn(std::string_view target, std::string_view message) { log(LogLevel::Warn, target, message); }
inline void log_error(std::string_view target, std::string_view message) { log(LogLevel::Error, target, message); }
inline void log_debug(std::string_view target, std::string_view message) { log(LogLevel::Debug, target, message); }

}  // namespace tamrix::shell
