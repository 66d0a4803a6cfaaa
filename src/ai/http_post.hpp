// One JSON POST over libcurl, shared by the LLM client and the AI task reports.
//
// Every call builds its own handle (no connection reuse, nothing kept between calls), ignores every
// proxy setting of the system and the environment, follows no redirect (a redirect would carry the
// Authorization header elsewhere) and speaks only http and https. The time limit covers the whole
// exchange, from connecting until the body has been read. A raised cancel flag ends the transfer
// within a fraction of a second, so a caller that stops waiting never leaves a request behind.
//
// Thread-safety: no shared state; any number of calls may run at once.
#pragma once

#include <atomic>
#include <chrono>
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

enum class HttpFailure { ClientNotBuilt, Transport };

struct HttpError {
  HttpFailure kind = HttpFailure::Transport;
  std::string message;
};

std::expected<HttpReply, HttpError> http_post_json(const std::string& url, const std::vector<HttpHeader>& headers,
                                                   const std::string& body, std::chrono::milliseconds time_limit,
                                                   const std::atomic<bool>* cancel = nullptr);

// "404 Not Found"; "599 <unknown status code>" for a code without a standard reason phrase.
std::string http_status_text(long status);

}  // namespace tamrix::ai
