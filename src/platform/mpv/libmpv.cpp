#include "platform/mpv/libmpv.hpp"

#include <dlfcn.h>

namespace tamrix::mpv {
namespace {

std::string loader_error(std::string_view fallback) {
  const char* e = ::dlerror();
  return e != nullptr ? std::string(e) : std::string(fallback);
}

template <class Fn>
bool find(void* handle, const char* name, Fn& out, std::string& error) {
  ::dlerror();
  void* symbol = ::dlsym(handle, name);
  if (symbol == nullptr) {
    error = loader_error(std::string("symbol not found: ") + name);
    return false;
  }
  out = reinterpret_cast<Fn>(symbol);
  return true;
}

}  // namespace

std::expected<std::unique_ptr<Library>, LoadFailure> Library::load(const std::string& file) {
  void* handle = ::dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
  if (handle == nullptr) return std::unexpected(LoadFailure{true, loader_error("cannot open " + file)});
  std::unique_ptr<Library> lib(new Library(handle));
  std::string error;
  if (!find(handle, "mpv_create", lib->create, error) || !find(handle, "mpv_initialize", lib->initialize, error) ||
      !find(handle, "mpv_terminate_destroy", lib->terminate_destroy, error) ||
      !find(handle, "mpv_set_option_string", lib->set_option_string, error) ||
      !find(handle, "mpv_set_property", lib->set_property, error) ||
      !find(handle, "mpv_get_property", lib->get_property, error) ||
      !find(handle, "mpv_command", lib->command, error) || !find(handle, "mpv_wait_event", lib->wait_event, error) ||
      !find(handle, "mpv_wakeup", lib->wakeup, error)) {
    return std::unexpected(LoadFailure{false, error});
  }
  return lib;
}

Library::~Library() {
  if (handle_ != nullptr) ::dlclose(handle_);
}

}  // namespace tamrix::mpv
