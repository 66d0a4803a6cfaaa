#include "export/davinci_processes.hpp"

#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <fstream>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <thread>

#include "export/davinci_plugin.hpp"
#include "i18n/messages.hpp"
#include "support/text.hpp"

namespace tamrix::davinci {
namespace {

namespace stdfs = std::filesystem;

constexpr int WAIT_ATTEMPTS = 20;
constexpr std::chrono::milliseconds WAIT_STEP{50};

// Backslashes as slashes, ASCII letters folded, as the plug-in's paths are compared.
std::string folded(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c == '\\') c = '/';
    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  }
  return out;
}

bool ends_a_path(std::string_view text, std::size_t at) {
  if (at >= text.size()) return true;
  if (text[at] == '"' || text[at] == '\'') return true;
  std::size_t pos = at;
  return text::is_white_space(text::decode_scalar(text, pos));
}

std::optional<std::string> read_file_text(const stdfs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

template <class Number>
std::optional<Number> number_of(std::string_view text) {
  Number value{};
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// One process as /proc tells it now; nothing when it is gone or unreadable.
std::optional<PluginProcess> read_process(std::uint32_t pid) {
  const stdfs::path dir = stdfs::path("/proc") / std::to_string(pid);
  auto stat = read_file_text(dir / "stat");
  if (!stat) return std::nullopt;
  // "pid (name) state ppid ..."; the name may hold spaces and parentheses, so it ends at the last ")".
  const std::size_t close = stat->rfind(')');
  if (close == std::string::npos) return std::nullopt;
  std::istringstream fields(stat->substr(close + 1));
  std::vector<std::string> after;
  for (std::string f; fields >> f;) after.push_back(std::move(f));
  // state is field 3, ppid field 4, starttime field 22 of the whole line.
  if (after.size() < 20) return std::nullopt;
  auto parent = number_of<std::uint32_t>(after[1]);
  auto start = number_of<std::uint64_t>(after[19]);
  if (!parent || !start) return std::nullopt;
  PluginProcess row{pid, *parent, {}, {}, *start};
  if (after[0] == "Z" || after[0] == "X") return row;
  std::error_code ec;
  row.executable = stdfs::read_symlink(dir / "exe", ec).string();
  if (ec) row.executable.clear();
  if (auto cmdline = read_file_text(dir / "cmdline")) {
    while (!cmdline->empty() && cmdline->back() == '\0') cmdline->pop_back();
    std::replace(cmdline->begin(), cmdline->end(), '\0', ' ');
    row.command_line = std::move(*cmdline);
  }
  return row;
}

const PluginProcess* find_row(const std::vector<PluginProcess>& listing, std::uint32_t pid) {
  auto it = std::find_if(listing.begin(), listing.end(), [&](const PluginProcess& p) { return p.pid == pid; });
  return it == listing.end() ? nullptr : &*it;
}

bool still_present(const std::vector<PluginProcess>& listing, const PluginProcess& original) {
  const PluginProcess* now = find_row(listing, original.pid);
  return now != nullptr && same_process(*now, original);
}

std::size_t depth_of(const std::vector<PluginProcess>& listing, std::uint32_t pid) {
  std::size_t depth = 0;
  for (const PluginProcess* row = find_row(listing, pid); row != nullptr && depth <= listing.size();
       row = find_row(listing, row->parent)) {
    ++depth;
  }
  return depth;
}

enum class KillOutcome { Killed, NotTheSame, Failed };

// Signals the process only while a pidfd holds it and it is still the listed one.
KillOutcome kill_if_same(const PluginProcess& original) {
  const int fd = static_cast<int>(::syscall(SYS_pidfd_open, static_cast<pid_t>(original.pid), 0));
  if (fd < 0) return errno == ESRCH ? KillOutcome::NotTheSame : KillOutcome::Failed;
  const auto now = read_process(original.pid);
  KillOutcome outcome = KillOutcome::NotTheSame;
  if (now && same_process(*now, original)) {
    outcome =
        ::syscall(SYS_pidfd_send_signal, fd, SIGKILL, nullptr, 0) == 0 ? KillOutcome::Killed : KillOutcome::Failed;
  }
  ::close(fd);
  return outcome;
}

std::string command_failed() { return i18n::lookup_message("rust.davinci_plugin.error.process_command_failed"); }

}  // namespace

bool same_process(const PluginProcess& a, const PluginProcess& b) {
  return a.pid == b.pid && a.executable == b.executable && a.command_line == b.command_line &&
         a.start_ticks == b.start_ticks;
}

bool is_plugin_process(const PluginProcess& process, const std::filesystem::path& plugin_root) {
  const std::string executable = folded(process.executable);
  const std::string_view name = std::string_view(executable).substr(executable.rfind('/') + 1);
  if (name != "electron" && name != "electron.exe") return false;
  const std::string command = folded(process.command_line);
  std::string root = folded(plugin_root.string());
  while (root.size() > 1 && root.back() == '/') root.pop_back();
  for (const std::string_view id : {PLUGIN_ID, DEV_PLUGIN_ID}) {
    const std::string pattern = root + "/" + std::string(id) + "/main.js";
    for (std::size_t at = command.find(pattern); at != std::string::npos; at = command.find(pattern, at + 1)) {
      if (ends_a_path(command, at + pattern.size())) return true;
    }
  }
  return false;
}

std::vector<std::uint32_t> collect_plugin_process_tree(const std::vector<PluginProcess>& listing,
                                                       const std::filesystem::path& plugin_root,
                                                       std::uint32_t own_pid) {
  std::vector<std::uint32_t> tree;
  std::map<std::uint32_t, std::uint64_t> started;  // member -> its start time
  for (const auto& row : listing) {
    if (row.pid != own_pid && !started.contains(row.pid) && is_plugin_process(row, plugin_root)) {
      started.emplace(row.pid, row.start_ticks);
      tree.push_back(row.pid);
    }
  }
  for (bool grew = !tree.empty(); grew;) {
    grew = false;
    for (const auto& row : listing) {
      if (row.pid == own_pid || started.contains(row.pid)) continue;
      auto parent = started.find(row.parent);
      if (parent == started.end() || row.start_ticks < parent->second) continue;
      started.emplace(row.pid, row.start_ticks);
      tree.push_back(row.pid);
      grew = true;
    }
  }
  return tree;
}

Result<std::vector<PluginProcess>> list_processes() {
  std::error_code ec;
  stdfs::directory_iterator it("/proc", ec);
  if (ec) return failure(command_failed());
  std::vector<PluginProcess> out;
  for (; it != stdfs::directory_iterator(); it.increment(ec)) {
    if (ec) return failure(command_failed());
    const auto pid = number_of<std::uint32_t>(it->path().filename().string());
    if (!pid) continue;
    if (auto row = read_process(*pid)) out.push_back(std::move(*row));
  }
  std::sort(out.begin(), out.end(), [](const PluginProcess& a, const PluginProcess& b) { return a.pid < b.pid; });
  return out;
}

Result<std::uint32_t> close_plugin_processes(const CloseOptions& options) {
  auto first = list_processes();
  if (!first) return failure(first.error());
  std::vector<std::uint32_t> targets = collect_plugin_process_tree(*first, options.plugin_root, options.own_pid);
  std::vector<std::pair<std::size_t, std::uint32_t>> ordered;
  for (const auto pid : targets) ordered.emplace_back(depth_of(*first, pid), pid);
  std::sort(ordered.begin(), ordered.end());

  std::uint32_t count = 0;
  for (const auto& [depth, pid] : ordered) {
    auto now = list_processes();
    if (!now) return failure(now.error());
    const PluginProcess& original = *find_row(*first, pid);
    if (!still_present(*now, original)) continue;
    switch (kill_if_same(original)) {
      case KillOutcome::Killed: ++count; break;
      case KillOutcome::NotTheSame: break;
      case KillOutcome::Failed: {
        auto after = list_processes();
        if (!after) return failure(after.error());
        if (still_present(*after, original)) return failure(command_failed());
        ++count;
        break;
      }
    }
  }

  for (int attempt = 1; attempt <= WAIT_ATTEMPTS; ++attempt) {
    auto now = list_processes();
    if (!now) return failure(now.error());
    const bool none_left = collect_plugin_process_tree(*now, options.plugin_root, options.own_pid).empty() &&
                           std::none_of(targets.begin(), targets.end(),
                                        [&](std::uint32_t pid) { return still_present(*now, *find_row(*first, pid)); });
    if (none_left) return count;
    std::this_thread::sleep_for(WAIT_STEP);
  }
  return failure(i18n::lookup_message("rust.davinci_plugin.error.process_close_failed"));
}

Result<std::uint32_t> close_davinci_plugin_processes() {
  return close_plugin_processes({davinci_plugin_root_dir(), static_cast<std::uint32_t>(::getpid())});
}

}  // namespace tamrix::davinci
