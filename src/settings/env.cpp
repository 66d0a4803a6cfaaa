#include "settings/env.hpp"

#include <cstdlib>

#include "support/text.hpp"
#include "support/xdg_dirs.hpp"

extern char** environ;

namespace tamrix::settings {

namespace {

bool is_blank(char c) { return c == ' ' || c == '\t'; }

std::string_view trim_blanks(std::string_view s) {
  while (!s.empty() && is_blank(s.front())) s.remove_prefix(1);
  while (!s.empty() && is_blank(s.back())) s.remove_suffix(1);
  return s;
}

bool is_key_start(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_'; }
bool is_env_key_char(char c) { return is_key_start(c) || (c >= '0' && c <= '9') || c == '.'; }

std::string line_error(std::size_t line, std::string_view what) {
  return "line " + std::to_string(line) + ": " + std::string(what);
}

// The value part of one entry, after the "=".
Result<std::string> read_value(std::string_view raw, std::size_t line) {
  std::string_view v = trim_blanks(raw);
  if (v.empty()) return std::string();
  const char quote = v.front();
  if (quote == '\'' || quote == '"') {
    std::string out;
    std::size_t i = 1;
    bool closed = false;
    for (; i < v.size(); ++i) {
      char c = v[i];
      if (c == quote) {
        closed = true;
        ++i;
        break;
      }
      if (quote == '"' && c == '\\') {
        if (++i == v.size()) break;
        switch (v[i]) {
          case 'n': out += '\n'; break;
          case 'r': out += '\r'; break;
          case 't': out += '\t'; break;
          case '"': out += '"'; break;
          case '\\': out += '\\'; break;
          case '$': out += '$'; break;
          default: return failure(line_error(line, std::string("unknown escape \\") + v[i] + " in quoted value"));
        }
        continue;
      }
      out += c;
    }
    if (!closed) return failure(line_error(line, "unterminated quoted value"));
    std::string_view rest = trim_blanks(v.substr(i));
    if (!rest.empty() && rest.front() != '#') return failure(line_error(line, "unexpected text after quoted value"));
    return out;
  }
  // A bare value ends at an inline comment, which must be separated from the value by a blank.
  for (std::size_t i = 1; i < v.size(); ++i) {
    if (v[i] == '#' && is_blank(v[i - 1])) return std::string(trim_blanks(v.substr(0, i)));
  }
  return std::string(v);
}

bool starts_with_public_prefix(std::string_view key) { return key.starts_with(public_env_prefix); }

}  // namespace

Result<std::vector<std::pair<std::string, std::string>>> read_env_entries(std::string_view text) {
  std::vector<std::pair<std::string, std::string>> entries;
  std::size_t line_number = 0;
  while (!text.empty()) {
    ++line_number;
    std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
    if (line.ends_with('\r')) line.remove_suffix(1);

    line = trim_blanks(line);
    if (line.empty() || line.front() == '#') continue;
    if (line.starts_with("export") && line.size() > 6 && is_blank(line[6])) line = trim_blanks(line.substr(7));

    std::size_t eq = line.find('=');
    if (eq == std::string_view::npos) return failure(line_error(line_number, "expected KEY=value"));
    std::string_view key = trim_blanks(line.substr(0, eq));
    if (key.empty()) return failure(line_error(line_number, "missing key before '='"));
    if (!is_key_start(key.front())) return failure(line_error(line_number, "key must start with a letter or '_'"));
    for (char c : key) {
      if (!is_env_key_char(c)) return failure(line_error(line_number, "invalid character in key"));
    }
    auto value = read_value(line.substr(eq + 1), line_number);
    if (!value) return failure(value.error());
    entries.emplace_back(std::string(key), std::move(*value));
  }
  return entries;
}

std::vector<EnvVar> process_environment() {
  std::vector<EnvVar> vars;
  for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
    std::string_view pair(*entry);
    std::size_t eq = pair.find('=');
    if (eq == std::string_view::npos || eq == 0) continue;
    std::string_view name = pair.substr(0, eq), value = pair.substr(eq + 1);
    if (!text::is_valid_utf8(name) || !text::is_valid_utf8(value)) continue;
    vars.push_back({std::string(name), std::string(value)});
  }
  return vars;
}

Result<EnvMap> merge_env(std::string_view text, std::span<const EnvVar> overrides) {
  auto entries = read_env_entries(text);
  if (!entries) return failure("Failed to parse env entry: " + entries.error());
  EnvMap map;
  for (auto& [key, value] : *entries) map.insert_or_assign(std::move(key), std::move(value));
  for (const EnvVar& var : overrides) {
    if (auto it = map.find(var.name); it != map.end()) {
      it->second = var.value;
    } else if (starts_with_public_prefix(var.name)) {
      map.emplace(var.name, var.value);
    }
  }
  return map;
}

Result<EnvMap> parse_embedded_env() { return merge_env(embedded_env_text(), process_environment()); }

Status validate_env_key(std::string_view key) {
  std::string_view trimmed = text::trim(key);
  if (trimmed.empty()) return failure("Environment variable key cannot be empty");
  for (char c : trimmed) {
    bool allowed = (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
    if (!allowed)
      return failure("Environment variable keys may only contain uppercase letters, numbers, and underscores");
  }
  if (trimmed.front() >= '0' && trimmed.front() <= '9')
    return failure("Environment variable keys cannot start with a number");
  return {};
}

Result<std::optional<std::string>> env_lookup(std::string_view key) {
  if (auto valid = validate_env_key(key); !valid) return failure(valid.error());
  auto map = parse_embedded_env();
  if (!map) return failure(map.error());
  auto it = map->find(std::string(key));
  if (it == map->end()) return std::optional<std::string>{};
  return std::optional<std::string>{it->second};
}

Result<AppEnvSnapshot> public_env_snapshot() {
  auto map = parse_embedded_env();
  if (!map) return failure(map.error());
  AppEnvSnapshot snapshot{.profile = "production", .values = {}};
  for (auto& [key, value] : *map) {
    if (starts_with_public_prefix(key)) snapshot.values.emplace(key, std::move(value));
  }
  return snapshot;
}

Result<std::optional<std::string>> frontend_env_lookup(std::string_view key) {
  if (auto valid = validate_env_key(key); !valid) return failure(valid.error());
  if (!starts_with_public_prefix(key))
    return failure("Frontend env keys must start with " + std::string(public_env_prefix));
  auto snapshot = public_env_snapshot();
  if (!snapshot) return failure(snapshot.error());
  auto it = snapshot->values.find(std::string(key));
  if (it == snapshot->values.end()) return std::optional<std::string>{};
  return std::optional<std::string>{it->second};
}

std::filesystem::path program_data_dir() {
  const char* value = std::getenv("PROGRAMDATA");
  if (value != nullptr && *value != '\0') return value;
  if (auto data_home = xdg::data_home()) return *data_home;
  return std::filesystem::path("/") / ".local" / "share";
}

std::string_view app_version() { return TAMRIX_APP_VERSION; }

Result<AppEnvSnapshot> get_public_env() { return public_env_snapshot(); }

Result<std::optional<std::string>> get_public_env_value(std::string_view key) { return frontend_env_lookup(key); }

std::string get_app_version() { return std::string(app_version()); }

}  // namespace tamrix::settings
