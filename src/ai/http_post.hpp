// One POST over libcurl, shared by the LLM client, the AI task reports and the remote transcription
// service: a JSON body, or a multipart form of text and file parts.
//
// Every call builds its own handle (no connection reuse, nothing kept between calls), ignores every
// proxy setting of the system and the environment, follows no redirect (a redirect would carry the
// Authorization header elsewhere) and speaks only http and https. The time limit covers the whole
// exchange, from connecting until the body has been read. A raised cancel flag ends the transfer
// within 100 ms, so a caller that stops waiting never leaves a request behind. A request meant for
// the outside world can refuse a peer inside the machine or its network: the address the host
// resolved to is checked before the socket connects.
//
// Thread-safety: no shared state; any number of calls may run at once.
#pragma once

#include <atomic>
#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "support/result.hpp"

namespace tamrix::ai {

struct HttpHeader {
  std::string name;
  std::string value;
};

struct HttpReply {
  long status = 0;
  std::string body;
};

enum class HttpFailure { ClientNotBuilt, Transport, Cancelled, RefusedPeer };

struct HttpError {
  HttpFailure kind = HttpFailure::Transport;
  std::string message;
};

std::expected<HttpReply, HttpError> http_post_json(const std::string& url, const std::vector<HttpHeader>& headers,
                                                   const std::string& body, std::chrono::milliseconds time_limit,
                                                   const std::atomic<bool>* cancel = nullptr);

// One part of a multipart/form-data body. Text parts carry no file name; a part with a file name is
// sent as a file (its bytes are `value`). No part carries a content type.
struct MultipartPart {
  std::string name;
  std::string value;
  std::optional<std::string> file_name;
};

struct HttpPostLimits {
  std::chrono::milliseconds time_limit{30'000};
  const std::atomic<bool>* cancel = nullptr;
  bool refuse_internal_peers = false;
};

// The boundary is libcurl's, fresh for every request.
std::expected<HttpReply, HttpError> http_post_multipart(const std::string& url, const std::vector<HttpHeader>& headers,
                                                        const std::vector<MultipartPart>& parts,
                                                        const HttpPostLimits& limits);

// "404 Not Found"; "599 <unknown status code>" for a code without a standard reason phrase.
std::string http_status_text(long status);

}  // namespace tamrix::ai
