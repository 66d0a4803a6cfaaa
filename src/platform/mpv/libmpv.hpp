// libmpv, the media engine behind the embedded player, loaded at run time.
//
// The program never links against libmpv: a machine without it still runs, and only the player
// reports that the library is missing. `Library::load` opens the shared library with the system
// loader and finds the nine entry points the player uses; the types and constants are those of
// libmpv's own client header. Every engine made from a Library must be destroyed before it. The
// code itself stays mapped for the life of the process: libmpv and the libraries it pulls in keep
// thread-local and process-wide state that does not survive being unloaded.
//
// Thread-safety: loading and closing are not synchronised; libmpv's entry points themselves accept
// calls from any thread.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include <mpv/client.h>

#include "support/result.hpp"

namespace tamrix::mpv {

// The library's name for the system loader.
inline constexpr std::string_view MPV_LIBRARY = "libmpv.so.2";

struct LoadFailure {
  bool missing = false;  // the library itself could not be opened (rather than an entry point found)
  std::string text;      // the loader's words
};

class Library {
 public:
  // Opens `file` (a name the loader searches for, or a path) and finds the entry points.
  static std::expected<std::unique_ptr<Library>, LoadFailure> load(const std::string& file = std::string(MPV_LIBRARY));
  ~Library();
  Library(const Library&) = delete;
  Library& operator=(const Library&) = delete;

  mpv_handle* (*create)() = nullptr;
  int (*initialize)(mpv_handle*) = nullptr;
  void (*terminate_destroy)(mpv_handle*) = nullptr;
  int (*set_option_string)(mpv_handle*, const char*, const char*) = nullptr;
  int (*set_property)(mpv_handle*, const char*, mpv_format, void*) = nullptr;
  int (*get_property)(mpv_handle*, const char*, mpv_format, void*) = nullptr;
  int (*command)(mpv_handle*, const char**) = nullptr;
  mpv_event* (*wait_event)(mpv_handle*, double) = nullptr;
  void (*wakeup)(mpv_handle*) = nullptr;

 private:
  explicit Library(void* handle) : handle_(handle) {}
  void* handle_ = nullptr;
};

}  // namespace tamrix::mpv
