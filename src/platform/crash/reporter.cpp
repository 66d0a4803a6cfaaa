/*
 * Collects what one application run sends over a socket and turns it into a crash dump or a
 * closing health record for the service. serve_application listens, starts a thread that sends
 * older dumps, and lets serve_connection feed each packet to receive, which gathers everything in
 * a Run. Only when the connection has ended does report judge that Run: a crash is written to disk
 * first and sent from there, otherwise the session is closed as exited or abnormal. The client is
 * shared by reference with the thread, which is joined before the function returns.
 */
#include "platform/crash/reporter.hpp"

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <optional>
#include <thread>
#include <vector>

#include "platform/crash/crash_dump.hpp"
#include "platform/crash/native_capture.hpp"
#include "support/fs.hpp"
#include "support/random.hpp"
#include "support/time.hpp"

namespace tamrix::crash {
namespace {

// In milliseconds, as poll takes it.
constexpr int CONNECT_WAIT_MS = 10000;
constexpr std::string_view DUMP_SUFFIX = ".crash.json";

// A folder that cannot be opened gives an empty list, because the error goes into ec instead of
// being thrown. Sorting makes the order repeatable, not chronological: the names keep_dump gives
// begin with random ids.
std::vector<std::filesystem::path> dumps_in(const std::filesystem::path& crashes) {
  std::vector<std::filesystem::path> found;
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(crashes, ec)) {
    if (entry.path().filename().string().ends_with(DUMP_SUFFIX)) found.push_back(entry.path());
  }
  std::sort(found.begin(), found.end());
  return found;
}

// The envelope of one dump: the event, the dump itself and, when the run's health record is known,
// the update that closes it as crashed.
std::string dump_envelope(const Client& client, const nlohmann::json& dump) {
  std::vector<EnvelopeItem> items;
  items.push_back(
      {{{"type", "event"}}, event_from_dump(dump).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace)});
  const std::string event_id = dump.value("event_id", "");
  items.push_back({{{"type", "attachment"},
                    {"filename", event_id + std::string(DUMP_SUFFIX)},
                    {"content_type", "application/json"}},
                   dump.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace)});
  // A run that never sent a valid hello has null here, and its envelope carries just the event and
  // the attachment.
  if (const auto& s = dump.value("session", nlohmann::json()); s.is_object()) {
    // The session record a dump is built with has only sid and started. A steady-clock start means
    // nothing to a later process, so the current time fills that field.
    items.push_back(Client::session_end_item(
        client.options(), {s.value("sid", ""), s.value("started", ""), std::chrono::steady_clock::now()},
        SessionEnd::Crashed));
  }
  return client.envelope(items, event_id);
}

// Building the envelope reads fields of a dump that may come from disk, and a field of the wrong
// type makes the JSON library throw; that counts as not sent.
bool send_dump(const Client& client, const nlohmann::json& dump) {
  try {
    return client.send_now(dump_envelope(client, dump));
  } catch (const nlohmann::json::exception&) {
    return false;  // a damaged dump is not sent; a kept one stays where it is
  }
}

// The file is removed only after the client reports success. A file that cannot be read, parsed or
// recognised, or whose sending fails, stays in the folder. If the removal itself fails, the same
// dump, with the same event id, goes out again at a later start.
bool send_dump_file(const Client& client, const std::filesystem::path& file) {
  auto text = fs::read_file(file);
  if (!text) return false;
  nlohmann::json dump = nlohmann::json::parse(*text, nullptr, false);
  if (dump.is_discarded() || !dump.is_object() || dump.value("format", "") != "tamrix-crash-dump") return false;
  if (!send_dump(client, dump)) return false;
  std::error_code ec;
  std::filesystem::remove(file, ec);
  return true;
}

// What one connection has delivered so far. Each field keeps its default until a message of its
// kind arrives, so an application that never connects leaves an empty Run, for which report sends
// nothing.
struct Run {
  std::optional<nlohmann::json> session;
  // When the run's record opened, on this process's clock: its hello says how long ago that was.
  std::chrono::steady_clock::time_point started_at;
  nlohmann::json breadcrumbs = nlohmann::json::array();
  std::string maps;
  std::optional<CrashRecord> crash;
  bool ended_normally = false;
};

// Takes one whole packet: the first byte is the kind, the rest its body. Unknown kinds and bodies
// that do not parse are ignored.
void receive(const char* data, std::size_t size, Run& run, std::size_t max_breadcrumbs) {
  if (size == 0) return;
  const std::string_view body(data + 1, size - 1);
  switch (data[0]) {
    case 'H': {
      auto hello = nlohmann::json::parse(body, nullptr, false);
      // The object test must come first, since indexing another JSON type by name throws. On an
      // object, a missing key is added as null and so fails its own type test.
      if (hello.is_object() && hello["sid"].is_string() && hello["started"].is_string() &&
          hello["elapsed"].is_number()) {
        const double elapsed = hello["elapsed"].get<double>();
        run.session = nlohmann::json{{"sid", hello["sid"]}, {"started", hello["started"]}};
        // An elapsed of 12.5 puts the start 12.5 seconds before now; a negative one counts as 0,
        // so the start is not in the future.
        run.started_at =
            std::chrono::steady_clock::now() - std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                                   std::chrono::duration<double>(std::max(elapsed, 0.0)));
      }
      break;
    }
    case 'B': {
      auto crumb = nlohmann::json::parse(body, nullptr, false);
      if (!crumb.is_object()) break;
      run.breadcrumbs.push_back(std::move(crumb));
      // Keeps the newest breadcrumbs: with a limit of 100, the 101st pushes out the first. A limit
      // of 0 keeps none.
      if (run.breadcrumbs.size() > max_breadcrumbs) run.breadcrumbs.erase(run.breadcrumbs.begin());
      break;
    }
    case 'M': run.maps.append(body); break;
    case 'C':
      // The record travels as raw bytes, so both processes must share the same struct layout; a
      // packet of any other size is dropped.
      if (size == sizeof(CrashRecord)) {
        CrashRecord r;
        std::memcpy(&r, data, sizeof r);
        // report reads this many entries from frames, so the count is capped at the array's size.
        r.frame_count = std::min<std::uint32_t>(r.frame_count, MAX_FRAMES);
        run.crash = r;
      }
      break;
    case 'E': run.ended_normally = true; break;
    default: break;
  }
}

void serve_connection(int fd, Run& run, std::size_t max_breadcrumbs) {
  // One recv returns one packet, and a packet larger than the buffer would lose its tail. Map
  // pieces take at most 4097 bytes.
  std::vector<char> buffer(64 * 1024);
  while (true) {
    const ssize_t n = ::recv(fd, buffer.data(), buffer.size(), 0);
    // Zero means the other side has closed, which also happens when its process dies; this is how
    // the end of the run is noticed. After an error the messages received so far are still
    // reported.
    if (n == 0) return;
    if (n < 0) {
      if (errno == EINTR) continue;
      return;
    }
    try {
      receive(buffer.data(), static_cast<std::size_t>(n), run, max_breadcrumbs);
    } catch (const nlohmann::json::exception&) {
      // A message of the wrong shape is dropped; the crash record after it still counts.
    }
  }
}

// The dump's file in the crash folder, written whole; the failure says why there is none.
Result<std::filesystem::path> keep_dump(const Result<std::filesystem::path>& crashes, const std::string& event_id,
                                        const nlohmann::json& dump) {
  // A missing crash folder is passed on as this call's own failure, so report has one path for
  // every dump that could not be kept.
  if (!crashes) return failure(crashes.error());
  const auto file = *crashes / (event_id + std::string(DUMP_SUFFIX));
  const auto text = dump.dump(2, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
  if (auto written = fs::atomic_write(file, text, 0600); !written) return failure(written.error());
  return file;
}

void report(Client& client, const Result<std::filesystem::path>& crashes, const Run& run, const ReporterLog& warn) {
  // A crash outranks a normal end: once a record has arrived, ended_normally is not looked at. The
  // dump is written whether or not the client is enabled.
  if (run.crash) {
    const CrashRecord& r = *run.crash;
    // strnlen bounds both texts by their arrays, so a missing terminator cannot lead the read past
    // them.
    CrashFacts facts{r.signal,
                     r.code,
                     r.fault_address,
                     r.pid,
                     r.thread_id,
                     std::string(r.thread_name, strnlen(r.thread_name, sizeof r.thread_name)),
                     std::string(r.fatal_message, strnlen(r.fatal_message, sizeof r.fatal_message)),
                     std::vector<std::uint64_t>(r.frames, r.frames + r.frame_count),
                     run.maps};
    DumpContext context{random_hex(16),           time::rfc3339_utc(time::now()),
                        client.options().release, client.options().environment,
                        run.breadcrumbs,          run.session ? *run.session : nlohmann::json()};
    const nlohmann::json dump = build_dump(facts, context);
    const auto kept = keep_dump(crashes, context.event_id, dump);
    // Written before it is sent, so a failed or interrupted sending leaves a file for the next
    // start.
    if (kept) {
      (void)send_dump_file(client, *kept);
      return;
    }
    // The crash and its closed health record still go out, only without a retry at the next start.
    warn("Failed to keep the crash dump: " + kept.error());
    (void)send_dump(client, dump);
    return;
  }
  if (!run.session || !client.enabled()) return;
  // A run that closes without 'E' and without a crash record ends as Abnormal, for example after
  // SIGKILL, which no handler can catch.
  const Session session{run.session->value("sid", ""), run.session->value("started", ""), run.started_at};
  (void)client.send_now(client.envelope({Client::session_end_item(
      client.options(), session, run.ended_normally ? SessionEnd::Exited : SessionEnd::Abnormal)}));
}

}  // namespace

Result<std::filesystem::path> crash_folder() {
  // The outer folder must pass its check before anything is created inside it; the inner one is
  // then checked the same way.
  const auto base = fs::temp_root() / ("com.norva.tamrix-" + std::to_string(::getuid()));
  if (auto mine = fs::ensure_private_dir(base); !mine) return failure(mine.error());
  const auto folder = base / "Crashes";
  if (auto mine = fs::ensure_private_dir(folder); !mine) return failure(mine.error());
  return folder;
}

bool serve_application(const std::string& socket_path, Client& client, const Result<std::filesystem::path>& crashes,
                       const ReporterLog& warn) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  if (socket_path.size() >= sizeof address.sun_path) return false;
  std::memcpy(address.sun_path, socket_path.data(), socket_path.size());
  const int listener = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
  if (listener < 0) return false;
  // From listen on, a connecting application is queued even before accept is called. Failures up
  // to here return before the thread exists, so there is nothing to join.
  if (::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(listener, 1) != 0) {
    ::close(listener);
    return false;
  }
  // The dumps earlier runs left go out beside the serving, so that a slow service never keeps a
  // crashing application waiting; the list is taken before this run can add one.
  std::thread earlier([&client, pending = crashes ? dumps_in(*crashes) : std::vector<std::filesystem::path>()] {
    if (!client.enabled()) return;
    for (const auto& file : pending) (void)send_dump_file(client, file);
  });
  Run run;
  pollfd waiting{listener, POLLIN, 0};
  // On a timeout the Run stays empty; the older dumps are still sent and the result is still true.
  if (::poll(&waiting, 1, CONNECT_WAIT_MS) == 1) {
    if (const int connection = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC); connection >= 0) {
      serve_connection(connection, run, client.options().max_breadcrumbs);
      ::close(connection);
    }
  }
  ::close(listener);
  ::unlink(socket_path.c_str());
  report(client, crashes, run, warn);
  // The thread uses the caller's client, so it must end before this returns. Coming after report,
  // the wait cannot hold up this run's crash.
  earlier.join();
  return true;
}

}  // namespace tamrix::crash
