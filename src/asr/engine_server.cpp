/*
 * Runs a small HTTP speech server from argument parsing to clean shutdown. Start-up goes from
 * cheap checks to costly ones: arguments, keys, port number, model load, then binding the port.
 * Each transcription request is checked for its key and file, then waits for a lock, since the
 * handlers share one recognition session. The upload passes through a short-lived file into
 * samples, then segments, then the JSON answer. A termination signal reaches the server through a
 * file-level pointer and ends the listening loop.
 */
#include "asr/engine_server.hpp"

#include <httplib.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "asr/buffer_transcription.hpp"
#include "asr/cuda_engine.hpp"
#include "asr/recognition_session.hpp"
#include "records/record.hpp"
#include "support/fs.hpp"
#include "support/json_reader.hpp"
#include "support/text.hpp"
#include "support/wav.hpp"

namespace tamrix::asr {
namespace {

void say(const std::string& line) {
  std::fputs((line + "\n").c_str(), stderr);
  std::fflush(stderr);
}

// Set only while the server listens; it is the one way the signal handler can reach the local
// server object.
httplib::Server* running_server = nullptr;

void on_terminate(int) {
  if (running_server != nullptr) running_server->stop();
}

std::set<std::string> configured_keys() {
  std::set<std::string> keys;
  const char* raw = std::getenv("CRISPASR_API_KEYS");
  if (raw == nullptr) return keys;
  std::string_view rest(raw);
  // " k1, k2,," yields k1 and k2: each piece is trimmed and blank ones are dropped, so a variable
  // holding only commas or spaces counts as having no key.
  while (!rest.empty()) {
    const auto comma = rest.find(',');
    const std::string_view key = text::trim(rest.substr(0, comma));
    if (!key.empty()) keys.emplace(key);
    if (comma == std::string_view::npos) break;
    rest.remove_prefix(comma + 1);
  }
  return keys;
}

void reply_error(httplib::Response& res, int status, const std::string& message) {
  nlohmann::json body{{"error", message}};
  res.status = status;
  res.set_content(json::dump(body), "application/json");
}

}  // namespace

int run_engine_server(int argc, char** argv, const std::function<void()>& before_answering) {
  std::map<std::string, std::string> args;
  bool server_mode = false;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--server") {
      server_mode = true;
    } else if (a.starts_with("--") && i + 1 < argc) {
      // The next argument is taken as the value whatever it looks like, and a repeated option
      // keeps its last value. An option at the very end has no value and is reported as unknown.
      args[a.substr(2)] = argv[++i];
    } else {
      say("unknown argument: " + a);
      return 2;
    }
  }
  for (const char* need : {"model", "port"}) {
    if (!args.contains(need)) {
      say(std::string("missing --") + need);
      return 2;
    }
  }
  if (!server_mode) {
    say("only --server mode is supported");
    return 2;
  }
  // Read before the model is opened, so a start without keys ends at once instead of after a long
  // load.
  const std::set<std::string> keys = configured_keys();
  if (keys.empty()) {
    say("CRISPASR_API_KEYS is not set: refusing to serve without a key");
    return 2;
  }
  const std::string host = args.contains("host") ? args["host"] : "127.0.0.1";
  const std::string backend = args.contains("backend") ? args["backend"] : "qwen3";
  const std::string default_language = args.contains("language") ? args["language"] : "zh";
  int port = 0;
  try {
    port = std::stoi(args["port"]);
  } catch (...) {
    // std::stoi throws both for text that does not start with a number and for one too large for
    // an int.
    say("invalid --port " + args["port"]);
    return 2;
  }
  say("vekasr: loading model " + args["model"] + " backend=" + backend +
      " gpu_backend=" + (args.contains("gpu-backend") ? args["gpu-backend"] : "none") + " (computing on the CPU)");
  // Loaded before the port is bound, so a client that gets an answer from /health knows the model
  // is ready.
  auto session = open_recognition_session(args["model"], backend, false);
  if (!session) {
    say("vekasr: model load failed: " + session.error());
    return 3;
  }
  httplib::Server server;
  // 83,886,080 bytes; at 16-bit samples, 32,000 bytes a second, that is roughly 43 minutes of
  // audio. The library itself refuses a larger body.
  server.set_payload_max_length(80ULL * 1024 * 1024);
  server.Get("/health", [](const httplib::Request&, httplib::Response& res) {
    res.set_content(R"({"status":"ok"})", "application/json");
  });
  // The library calls handlers from several threads. This lock guards the session and the serial
  // number, both captured by reference; they outlive every request because listening blocks inside
  // this function.
  std::mutex one_at_a_time;
  std::uint64_t serial = 0;
  server.Post("/v1/audio/transcriptions", [&](const httplib::Request& req, httplib::Response& res) {
    const std::string auth = req.get_header_value("Authorization");
    // "Bearer " is seven characters long; what follows must equal one configured key exactly.
    if (!auth.starts_with("Bearer ") || !keys.contains(auth.substr(7))) {
      reply_error(res, 401, "unauthorized");
      return;
    }
    if (!req.has_file("file")) {
      reply_error(res, 400, "missing file part");
      return;
    }
    std::string language = default_language;
    if (req.has_file("language")) language = std::string(text::trim(req.get_file_value("language").content));
    // Taken after the key and form checks, so a refused request never waits behind a running
    // recognition.
    std::lock_guard lock(one_at_a_time);
    // The folder lives only while a request is served: the program is stopped with SIGKILL, so a folder
    // kept for its whole life would stay behind in the user's temporary folder after every run.
    auto scratch = fs::PrivateTempDir::create("vekasr-");
    if (!scratch) {
      reply_error(res, 500, "cannot create a scratch folder: " + scratch.error());
      return;
    }
    const auto path = scratch->path() / ("upload-" + std::to_string(++serial) + ".wav");
    if (auto st = fs::atomic_write(path, req.get_file_value("file").content, 0600); !st) {
      reply_error(res, 500, st.error());
      return;
    }
    auto samples = wav::read_wav_mono_16k(path);
    std::error_code ignored;
    // Deleted as soon as the samples are in memory, before the slow recognition and even when
    // decoding failed. A failed removal can be ignored because the scratch folder is itself
    // temporary.
    std::filesystem::remove(path, ignored);
    if (!samples) {
      // Unreadable audio is the caller's error, hence 400; a failure of the recognition below is
      // the server's, hence 500.
      reply_error(res, 400, samples.error());
      return;
    }
    auto segments = transcribe_samples_to_segments(**session, *samples, language);
    if (!segments) {
      reply_error(res, 500, segments.error());
      return;
    }
    CudaEngineTranscription out;
    out.language = language;
    for (const auto& s : *segments) {
      const std::string piece(text::trim(s.text));
      // Blank segments are left out of both the text and the list, so the text is always the
      // listed pieces joined by single spaces: " Hi", " ", "there " become "Hi there" with two
      // segments.
      if (piece.empty()) continue;
      if (!out.text.empty()) out.text += " ";
      out.text += piece;
      out.segments.push_back({s.start, s.end, piece});
    }
    res.set_content(records::write_text(out), "application/json");
  });

  if (!server.bind_to_port(host, port)) {
    say("vekasr: cannot listen on " + host + ":" + std::to_string(port));
    return 4;
  }
  if (before_answering) before_answering();
  // Set before the handlers are installed, so the first signal already finds a server to stop.
  running_server = &server;
  std::signal(SIGTERM, on_terminate);
  std::signal(SIGINT, on_terminate);
  say("vekasr: listening on http://" + host + ":" + std::to_string(port));
  server.listen_after_bind();
  // The handlers stay installed after this function ends, while the server object is destroyed
  // with it; clearing the pointer makes a late signal do nothing.
  running_server = nullptr;
  return 0;
}

}  // namespace tamrix::asr
