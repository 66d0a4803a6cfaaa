// The crash dump: what the crash-reporter process knows of one fatal signal of the application, kept as
// a JSON document in the folder "Crashes" until the crash-reporting service has it.
//
//   {"format": "tamrix-crash-dump", "version": 1,
//    "event_id": 32 hex digits, "timestamp": RFC 3339 UTC, "release", "environment",
//    "signal": {"number", "name" ("SIGSEGV"), "code" (si_code), "address" (fault address, "0x…")},
//    "fatal_message": the program's fatal error that ended in the signal, or "",
//    "process": {"pid"},
//    "thread": {"id", "name"}  (the thread the signal was delivered to),
//    "frames": [{"address", "module", "module_offset", "function", "function_offset"}]
//              innermost first; "function" is empty where the module has no symbol for the address,
//    "modules": [{"path", "base", "end", "build_id"}]  (every file mapped into the process),
//    "breadcrumbs": [{"timestamp", "level", "category", "message"}]  (oldest first),
//    "session": {"sid", "started"} or null}
//
// Addresses are hexadecimal texts, so no reader loses bits to a double. The dump holds no memory of the
// process, no environment and no command line: nothing the user typed or stored reaches it.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace tamrix::crash {

// One line of /proc/<pid>/maps.
struct Mapping {
  std::uint64_t start = 0;
  std::uint64_t end = 0;
  std::uint64_t offset = 0;
  std::string path;  // empty for anonymous memory; "[stack]" and the like for the kernel's own
};
std::vector<Mapping> parse_maps(std::string_view text);

// What the application's signal handler sent.
struct CrashFacts {
  int signal = 0;
  int code = 0;
  std::uint64_t fault_address = 0;
  std::int64_t pid = 0;
  std::int64_t thread_id = 0;
  std::string thread_name;
  std::string fatal_message;
  std::vector<std::uint64_t> frames;  // innermost first; return addresses after the first
  std::string maps;                   // the process's /proc/self/maps at the time
};

struct DumpContext {
  std::string event_id;
  std::string timestamp;
  std::string release;
  std::string environment;
  nlohmann::json breadcrumbs = nlohmann::json::array();
  nlohmann::json session;  // {"sid", "started"} or null
};

// The dump, with every frame symbolised from the modules' own symbol tables.
nlohmann::json build_dump(const CrashFacts& facts, const DumpContext& context);
// "SIGSEGV", "SIGABRT", …; "SIG<number>" for one without a name here.
std::string signal_name(int signal);

// The service's event for a dump: a fatal native exception with its stack trace (outermost frame
// first, as the service orders them), the crashed thread, the loaded images and the breadcrumbs, with
// the operating system and machine context. No user, no host name.
nlohmann::json event_from_dump(const nlohmann::json& dump);

}  // namespace tamrix::crash
