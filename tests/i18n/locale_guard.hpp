// Tests change the process-wide message language and the locale variables; this puts both back.
#pragma once

#include <array>
#include <cstdlib>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "i18n/messages.hpp"

namespace tamrix::i18n::testing {

class LocaleGuard {
 public:
  LocaleGuard() {
    for (std::size_t i = 0; i < names.size(); ++i) {
      if (const char* v = std::getenv(names[i])) saved[i] = v;
    }
  }
  ~LocaleGuard() {
    for (std::size_t i = 0; i < names.size(); ++i) {
      if (saved[i]) {
        ::setenv(names[i], saved[i]->c_str(), 1);
      } else {
        ::unsetenv(names[i]);
      }
    }
    set_language("en");
  }

  // The system language as the locale variables give it: LANG only, the others unset.
  static void set_system_language(const char* lang) {
    ::unsetenv("LC_ALL");
    ::unsetenv("LC_MESSAGES");
    if (lang) {
      ::setenv("LANG", lang, 1);
    } else {
      ::unsetenv("LANG");
    }
  }

  static void set_language(const std::string& locale) {
    nlohmann::json value = locale;
    sync_locale(&value);
  }

 private:
  static constexpr std::array<const char*, 3> names{"LC_ALL", "LC_MESSAGES", "LANG"};
  std::array<std::optional<std::string>, 3> saved;
};

}  // namespace tamrix::i18n::testing
