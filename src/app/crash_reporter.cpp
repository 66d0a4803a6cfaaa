/*
 * Reports crashes with the help of a second process: set_up_crash_reporting makes and installs the
 * client, start_crash_reporter spawns this same executable with a socket path and connects to it,
 * and serve_crash_reporter does the work on the other side. The client and its session have to
 * exist before the reporter is started, because the native capture is given that session.
 * end_crash_reporting_run closes the run through the reporter or, failing that, through the
 * client.
 */
#include "app/crash_reporter.hpp"

#include <spawn.h>
#include <unistd.h>

#include "app/app_config.hpp"
#include "platform/crash/native_capture.hpp"
#include "platform/crash/reporter.hpp"
#include "settings/logging.hpp"
#include "support/fs.hpp"
#include "support/process.hpp"
#include "support/random.hpp"

extern char** environ;

namespace tamrix::app {
namespace {

constexpr std::string_view LOG_TARGET = "tamrix_lib";
// Applies to each flush; a run that ends without a reporter makes two, so its limits add up to 6
// seconds.
constexpr std::chrono::seconds END_SEND_LIMIT{3};

}  // namespace

const std::string& crash_release() {
  static const std::string release = std::string(PRODUCT_NAME) + "@" + std::string(VERSION);
  return release;
}

std::shared_ptr<crash::Client> set_up_crash_reporting(const std::string& dsn, bool opens_a_run) {
  auto client = std::make_shared<crash::Client>(crash::ClientOptions{dsn, crash_release(), "production"});
  if (!dsn.empty() && !client->enabled()) {
    log::warn(LOG_TARGET, "SENTRY_DSN is not a valid data source name; crash reporting is disabled");
  }
  crash::install_client(client);
  if (opens_a_run) client->start_session();
  return client;
}

bool serve_crash_reporter(const std::string& socket_path, crash::Client& client) {
  return crash::serve_application(socket_path, client, crash::crash_folder(),
                                  [](std::string_view message) { log::warn(LOG_TARGET, message); });
}

bool start_crash_reporter(const crash::Client& client) {
  // The random part keeps instances running at the same time from using the same socket path.
  const std::string path = (fs::temp_root() / ("temp-socket-" + random_hex(8))).string();
  std::string exe = process::current_executable().string();
  std::string arg = "--crash-reporter-server=" + path;
  // posix_spawn takes pointers to non-const characters, so the path and the argument are local
  // strings that outlive the call.
  char* argv[] = {exe.data(), arg.data(), nullptr};
  pid_t pid = 0;
  // Not a managed child: it must outlive a crash of this process to report it.
  if (::posix_spawn(&pid, exe.c_str(), nullptr, nullptr, argv, environ) != 0) return false;
  const int connection = crash::connect_to_reporter(path, pid);
  if (connection < 0) return false;
  crash::attach_native_capture(connection, client.session());
  return true;
}

void end_crash_reporting_run(crash::Client& client) {
  // The run's opening update may still be on its way (a second launch lives for milliseconds): it
  // goes out before the update that closes the run.
  client.flush(END_SEND_LIMIT);
  // The reporter closes the record in this case; going on would send a second closing update.
  if (crash::announce_normal_end()) return;
  const auto session = client.session();
  // A client set up without opening a run may have no session to close.
  if (!session || !client.enabled()) return;
  client.send(
      client.envelope({crash::Client::session_end_item(client.options(), *session, crash::SessionEnd::Exited)}));
  client.flush(END_SEND_LIMIT);
}

}  // namespace tamrix::app
