#include "platform/embedkit/model_file.hpp"

#include <charconv>
#include <cstdio>
#include <fstream>

namespace tamrix::embedkit {

namespace {
constexpr std::string_view MAGIC = "tamrix-embedkit 1";
constexpr int LARGEST_DIMENSION = 65536;
}  // namespace

std::optional<ModelParameters> read_model_parameters(const char* path) {
  if (path == nullptr) return std::nullopt;
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::string line;
  if (!std::getline(in, line) || line != MAGIC) return std::nullopt;
  ModelParameters out;
  while (std::getline(in, line)) {
    if (line.empty()) continue;
    const auto space = line.find(' ');
    out.emplace(line.substr(0, space), space == std::string::npos ? "" : line.substr(space + 1));
  }
  return out;
}

std::optional<std::string> parameter(const ModelParameters& parameters, const std::string& key) {
  const auto it = parameters.find(key);
  if (it == parameters.end()) return std::nullopt;
  return it->second;
}

std::optional<int> model_dimension(const ModelParameters& parameters) {
  const auto text = parameter(parameters, "dimension");
  if (!text) return std::nullopt;
  int value = 0;
  const auto [end, ec] = std::from_chars(text->data(), text->data() + text->size(), value);
  if (ec != std::errc() || end != text->data() + text->size() || value <= 0 || value > LARGEST_DIMENSION)
    return std::nullopt;
  return value;
}

void report_unreadable_model(const char* path) {
  std::fprintf(stderr, "[embedkit] %s is not a model file this kit can run (it runs its own parameter files only)\n",
               path == nullptr ? "(null)" : path);
}

}  // namespace tamrix::embedkit
