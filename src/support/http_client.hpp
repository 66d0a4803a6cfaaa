// HTTP requests over libcurl, shared by every client of the program (LLM suppliers, AI task reports,
// the model download service, the GPU engine server).
//
// Every call builds its own handle (no connection reuse, nothing kept between calls), ignores every
// proxy setting of the system and the environment, follows no redirect (a redirect would carry the
// Authorization header elsewhere; a caller that follows one checks its target first, see
// `Reply::location`) and speaks only http and https. A body bound also refuses a reply whose
// announced Content-Length passes it, before the body is read. The time limit covers the whole
// exchange, from connecting until the body has been read. A raised cancel flag ends the transfer
// within 100 ms, so a caller that stops waiting never leaves a request behind. A request meant for
// the outside world can refuse a peer inside this machine or its network: the address the host
// resolves to is checked before the socket connects (before any TLS handshake).
//
// Thread-safety: no shared state; any number of calls may run at once.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "support/result.hpp"

namespace tamrix::http {

struct Header {
  std::string name;
  std::string value;
};

struct Reply {
  long status = 0;
  std::string body;
  // The absolute address a redirect (3xx with Location) points to.
  std::optional<std::string> location;
};

// ClientNotBuilt: no handle could be made. Timeout: a time limit ran out. BodyTooLarge: the reply went
// past the caller's bound. Rejected: a multipart part the client refused (its content type).
// RefusedPeer: the host resolved to an address inside this network and the request forbade that.
enum class Failure { ClientNotBuilt, Transport, Timeout, BodyTooLarge, Rejected, Cancelled, RefusedPeer };

struct Error {
  Failure kind = Failure::Transport;
  std::string message;
};

// One part of a multipart/form-data body: a plain field, or a file's bytes with a name and type.
struct FormPart {
  std::string name;
  std::string data;
  std::optional<std::string> file_name;
  std::optional<std::string> content_type;
};

struct Request {
  enum class Method { Get, Post } method = Method::Get;
  std::string url;
  // Appended to the url form-encoded ("?a=1&b=2"); only for requests whose url has no query yet.
  std::vector<std::pair<std::string, std::string>> query;
  std::vector<Header> headers;
  std::string body;            // POST body unless `form` is given
  std::vector<FormPart> form;  // POST as multipart/form-data when not empty
  std::chrono::milliseconds time_limit{30000};
  std::optional<std::chrono::milliseconds> connect_time_limit;
  std::optional<std::size_t> max_body_bytes;
  const std::atomic<bool>* cancel = nullptr;
  bool refuse_internal_peers = false;
  // Certificate authorities to trust instead of the system's (a PEM file).
  std::optional<std::string> ca_file;
};

std::expected<Reply, Error> send(const Request& request);

// POST of a JSON text.
std::expected<Reply, Error> post_json(const std::string& url, const std::vector<Header>& headers,
                                      const std::string& body, std::chrono::milliseconds time_limit,
                                      const std::atomic<bool>* cancel = nullptr);

// "404 Not Found"; "599 <unknown status code>" for a code without a standard reason phrase.
std::string status_text(long status);

}  // namespace tamrix::http
