// Tests the include lines of every file under src/ against the layer order.
// The folder order: data flows one way through src/, so a folder includes only itself and the folders
// above it in kLayers. Every `#include "area/..."` of every file under src/ is checked, and a folder
// missing from the order fails too, so a new area has to take its place before it can be used.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace {

namespace fs = std::filesystem;

// Top to bottom: each folder may use the ones before it.
constexpr std::array<std::string_view, 24> LAYERS{
    "support",   "platform", "i18n",   "records",    "settings", "db",       "workspace", "media",
    "normalize", "tasks",    "files",  "transcript", "asr",      "speakers", "analysis",  "editing",
    "ai",        "remote",   "export", "indexing",   "jobs",     "ipc",      "commands",  "app",
};

std::optional<std::size_t> rank_of(std::string_view area) {
  const auto it = std::find(LAYERS.begin(), LAYERS.end(), area);
  if (it == LAYERS.end()) return std::nullopt;
  return static_cast<std::size_t>(it - LAYERS.begin());
}

// The folder an include path or a source path starts in: "platform/shell" for the platform layers,
// whose only other dependency is support.
std::string folder_of(const std::string& relative) {
  const auto first = relative.find('/');
  if (first == std::string::npos) return {};
  std::string area = relative.substr(0, first);
  if (area != "platform") return area;
  const auto second = relative.find('/', first + 1);
  return second == std::string::npos ? area : relative.substr(0, second);
}

struct Include {
  std::string file;  // relative to src/
  int line = 0;
  std::string path;
};

// Why `from` may not include `to`, or nothing when it may.
std::optional<std::string> refusal(const std::string& from, const std::string& to) {
  if (from == to) return std::nullopt;
  const bool from_platform = from.starts_with("platform");
  const bool to_platform = to.starts_with("platform");
  if (from_platform) {
    if (to == "support") return std::nullopt;
    return "a platform layer uses support only";
  }
  const std::string from_area = from_platform ? "platform" : from;
  const std::string to_area = to_platform ? "platform" : to;
  const auto from_rank = rank_of(from_area);
  const auto to_rank = rank_of(to_area);
  if (!from_rank) return "src/" + from_area + " has no place in the folder order";
  if (!to_rank) return "src/" + to_area + " has no place in the folder order";
  if (*to_rank > *from_rank) return "src/" + to_area + " lies below src/" + from_area + " in the folder order";
  return std::nullopt;
}

// The quoted path of an `#include "..."` line (blanks allowed around '#'), or nothing.
std::optional<std::string> quoted_include(std::string_view line) {
  auto skip_blanks = [&] {
    while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
  };
  skip_blanks();
  if (!line.starts_with('#')) return std::nullopt;
  line.remove_prefix(1);
  skip_blanks();
  if (!line.starts_with("include")) return std::nullopt;
  line.remove_prefix(7);
  const bool blank = !line.empty() && (line.front() == ' ' || line.front() == '\t');
  skip_blanks();
  if (!blank || !line.starts_with('"')) return std::nullopt;
  line.remove_prefix(1);
  const auto end = line.find('"');
  if (end == std::string_view::npos || end == 0) return std::nullopt;
  return std::string(line.substr(0, end));
}

std::vector<Include> project_includes(const fs::path& root) {
  std::vector<Include> out;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    if (!entry.is_regular_file()) continue;
    const auto ext = entry.path().extension();
    if (ext != ".hpp" && ext != ".cpp" && ext != ".h") continue;
    std::ifstream in(entry.path());
    std::string text;
    int number = 0;
    while (std::getline(in, text)) {
      ++number;
      const auto path = quoted_include(text);
      if (path && path->find('/') != std::string::npos) {
        out.push_back({fs::relative(entry.path(), root).generic_string(), number, *path});
      }
    }
  }
  return out;
}

TEST(IncludeOrder, RulesFollowTheFolderOrder) {
  struct Case {
    std::string from, to;
    bool allowed;
  };
  const std::vector<Case> cases{
      {"workspace", "db", true},
      {"db", "workspace", false},
      {"records", "settings", false},
      {"settings", "records", true},
      {"ipc", "records", true},
      {"records", "ipc", false},
      {"tasks", "workspace", true},
      {"workspace", "tasks", false},
      {"platform/shell", "support", true},
      {"platform/shell", "records", false},
      {"platform/shell", "platform/shell", true},
      {"platform/speechkit", "platform/shell", false},
      {"app", "platform/shell", true},
      {"i18n", "platform/shell", true},
      {"support", "platform/shell", false},
      {"nowhere", "support", false},
      {"commands", "nowhere", false},
      {"commands", "commands", true},
  };
  for (const auto& c : cases) EXPECT_EQ(!refusal(c.from, c.to).has_value(), c.allowed) << c.from << " -> " << c.to;
}

TEST(IncludeOrder, EverySourceIncludeRunsWithTheOrder) {
  const fs::path root = fs::path(TAMRIX_SOURCE_DIR) / "src";
  const auto includes = project_includes(root);
  ASSERT_GT(includes.size(), 100u) << "the source tree was not found at " << root;
  for (const auto& inc : includes) {
    const std::string to = folder_of(inc.path);
    // Includes of generated or local files (no folder of src/) are not the order's business.
    if (!fs::is_directory(root / to)) continue;
    if (auto why = refusal(folder_of(inc.file), to)) {
      ADD_FAILURE() << "src/" << inc.file << ":" << inc.line << " includes \"" << inc.path << "\": " << *why;
    }
  }
}

}  // namespace
