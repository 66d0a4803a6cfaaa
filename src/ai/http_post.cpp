/*
 * Sends JSON or multipart POST requests through libcurl and hands back the status and body, or a
 * typed failure. Both entry points create an easy handle, set the address, headers and body, and
 * pass it to one shared routine that applies the common options and drives the transfer. That
 * routine takes over neither the handle nor the header list; the entry points free them after it
 * returns. An HTTP error status is an ordinary reply here, not a failure.
 */
#include "ai/http_post.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <curl/curl.h>

#include <cstdio>
#include <mutex>

#include "support/net_address.hpp"

namespace tamrix::ai {
namespace {

// libcurl may call this many times for one body. Returning any other number than it delivered
// would make it abort the transfer with a write error.
std::size_t collect(char* data, std::size_t size, std::size_t count, void* user) {
  static_cast<std::string*>(user)->append(data, size * count);
  return size * count;
}

// An unlisted status gives an empty view, which the caller turns into a placeholder.
std::string_view reason_phrase(long status) {
  switch (status) {
    case 100: return "Continue";
    case 101: return "Switching Protocols";
    case 200: return "OK";
    case 201: return "Created";
    case 202: return "Accepted";
    case 204: return "No Content";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 304: return "Not Modified";
    case 307: return "Temporary Redirect";
    case 308: return "Permanent Redirect";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 402: return "Payment Required";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 406: return "Not Acceptable";
    case 408: return "Request Timeout";
    case 409: return "Conflict";
    case 410: return "Gone";
    case 413: return "Payload Too Large";
    case 415: return "Unsupported Media Type";
    case 422: return "Unprocessable Entity";
    case 429: return "Too Many Requests";
    case 500: return "Internal Server Error";
    case 501: return "Not Implemented";
    case 502: return "Bad Gateway";
    case 503: return "Service Unavailable";
    case 504: return "Gateway Timeout";
    default: return {};
  }
}

}  // namespace

// 404 gives "404 Not Found", and an unlisted 599 gives "599 <unknown status code>".
std::string http_status_text(long status) {
  std::string out = std::to_string(status);
  const auto phrase = reason_phrase(status);
  out.append(" ").append(phrase.empty() ? std::string_view("<unknown status code>") : phrase);
  return out;
}

namespace {

// This bounds how long a waiting transfer goes before the cancel flag is looked at again.
constexpr auto CANCEL_POLL = std::chrono::milliseconds(50);

// Refuses an address inside this network before the socket connects (so before any TLS handshake).
curl_socket_t open_outside_socket(void* refused, curlsocktype, curl_sockaddr* address) {
  char text[INET6_ADDRSTRLEN] = {};
  const void* raw = nullptr;
  if (address->family == AF_INET) raw = &reinterpret_cast<const sockaddr_in*>(&address->addr)->sin_addr;
  if (address->family == AF_INET6) raw = &reinterpret_cast<const sockaddr_in6*>(&address->addr)->sin6_addr;
  // Refusal is the default: a family other than IPv4 or IPv6 leaves the pointer null and is turned
  // away, as is an address that cannot be printed. The test sees the resolved address, so a host
  // name pointing inside the network is caught too.
  if (raw == nullptr || ::inet_ntop(address->family, raw, text, sizeof text) == nullptr ||
      net::is_internal_address(text)) {
    *static_cast<bool*>(refused) = true;
    return CURL_SOCKET_BAD;
  }
  return ::socket(address->family, address->socktype, address->protocol);
}

// Runs one prepared handle through a multi handle so the cancel flag is looked at between polls.
std::expected<HttpReply, HttpError> perform(CURL* curl, curl_slist* headers, const HttpPostLimits& limits) {
  HttpReply reply;
  char error[CURL_ERROR_SIZE] = {};
  bool refused = false;
  curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, error);
  curl_easy_setopt(curl, CURLOPT_PROXY, "");
  // The wildcard bypasses a proxy for every host, so the address checked when the socket opens is
  // the server's own and not a proxy's.
  curl_easy_setopt(curl, CURLOPT_NOPROXY, "*");
  curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
  // Redirects are not followed; a 302 comes back to the caller as the reply's status.
  curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 0L);
  // Keeps libcurl from using signals for its time-outs, which does not suit a program with several
  // threads.
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  // The limit covers the whole transfer including the connection, and libcurl takes 0 as no limit.
  curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, static_cast<long>(limits.time_limit.count()));
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &collect);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &reply.body);
  if (limits.refuse_internal_peers) {
    curl_easy_setopt(curl, CURLOPT_OPENSOCKETFUNCTION, &open_outside_socket);
    curl_easy_setopt(curl, CURLOPT_OPENSOCKETDATA, &refused);
  }
  CURLM* multi = curl_multi_init();
  if (multi == nullptr) return std::unexpected(HttpError{HttpFailure::ClientNotBuilt, "cannot create a libcurl multi handle"});
  curl_multi_add_handle(multi, curl);
  CURLcode rc = CURLE_OK;
  bool cancelled = false;
  // The count starts at 1 so that the loop is entered before libcurl has reported anything. The
  // flag is tested ahead of the first perform call, so a request cancelled beforehand sends
  // nothing.
  for (int running = 1; running > 0;) {
    if (limits.cancel != nullptr && limits.cancel->load()) {
      cancelled = true;
      break;
    }
    if (const CURLMcode mc = curl_multi_perform(multi, &running); mc != CURLM_OK) {
      // A multi error has no matching easy code, so a general one marks the failure and the real
      // text goes into the error buffer, from which the message is taken below.
      rc = CURLE_FAILED_INIT;
      std::snprintf(error, sizeof error, "%s", curl_multi_strerror(mc));
      break;
    }
    // The poll returns early on socket activity, so the interval does not slow a busy transfer. It
    // is skipped once nothing is running.
    if (running > 0) curl_multi_poll(multi, nullptr, 0, static_cast<int>(CANCEL_POLL.count()), nullptr);
  }
  if (!cancelled && rc == CURLE_OK) {
    // A running count of zero says only that the transfer ended; whether it succeeded is found in
    // the message queue.
    int left = 0;
    while (CURLMsg* msg = curl_multi_info_read(multi, &left)) {
      if (msg->msg == CURLMSG_DONE) rc = msg->data.result;
    }
  }
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &reply.status);
  // The easy handle is detached before the multi handle goes away and remains usable by the
  // caller, which still has to clean it up.
  curl_multi_remove_handle(multi, curl);
  curl_multi_cleanup(multi);
  // The order of these checks decides what is reported: cancellation first, then refusal, because
  // a refused address usually shows up as a transport error as well.
  if (cancelled) return std::unexpected(HttpError{HttpFailure::Cancelled, "the request was cancelled"});
  if (refused) {
    return std::unexpected(HttpError{HttpFailure::RefusedPeer, "the host resolves to an address inside this network"});
  }
  if (rc != CURLE_OK) {
    // libcurl does not fill the buffer for every error, so the general text for the code is the
    // fallback.
    std::string message = error[0] != '\0' ? std::string(error) : std::string(curl_easy_strerror(rc));
    return std::unexpected(HttpError{HttpFailure::Transport, std::move(message)});
  }
  return reply;
}

CURL* new_handle() {
  // curl_global_init is not thread-safe; curl_easy_init would otherwise call it on first use.
  static std::once_flag global_init;
  // Threads arriving during the first call wait until the initialisation has finished.
  std::call_once(global_init, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
  return curl_easy_init();
}

// libcurl copies each line, so the temporary string may go at once. No headers give a null list,
// and the caller frees whatever is returned.
curl_slist* header_list(const std::vector<HttpHeader>& headers) {
  curl_slist* list = nullptr;
  for (const auto& h : headers) list = curl_slist_append(list, (h.name + ": " + h.value).c_str());
  return list;
}

}  // namespace

std::expected<HttpReply, HttpError> http_post_json(const std::string& url, const std::vector<HttpHeader>& headers,
                                                   const std::string& body, std::chrono::milliseconds time_limit,
                                                   const std::atomic<bool>* cancel) {
  CURL* curl = new_handle();
  if (curl == nullptr) return std::unexpected(HttpError{HttpFailure::ClientNotBuilt, "cannot create a libcurl handle"});
  curl_slist* list = header_list(headers);
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_POST, 1L);
  // libcurl keeps this pointer without copying the body, which therefore has to stay unchanged
  // until the transfer ends. The explicit size below means a zero byte inside the body does not
  // cut it short.
  curl_easy_setopt(curl, CURLOPT_POSTFIELDS, body.data());
  curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
  // The last value leaves the internal address check off for JSON posts; only the multipart call
  // lets its caller choose.
  auto reply = perform(curl, list, HttpPostLimits{time_limit, cancel, false});
  // The list is freed only now because the handle refers to it throughout the transfer.
  curl_slist_free_all(list);
  curl_easy_cleanup(curl);
  return reply;
}

std::expected<HttpReply, HttpError> http_post_multipart(const std::string& url, const std::vector<HttpHeader>& headers,
                                                        const std::vector<MultipartPart>& parts,
                                                        const HttpPostLimits& limits) {
  CURL* curl = new_handle();
  if (curl == nullptr) return std::unexpected(HttpError{HttpFailure::ClientNotBuilt, "cannot create a libcurl handle"});
  curl_mime* form = curl_mime_init(curl);
  for (const MultipartPart& p : parts) {
    curl_mimepart* part = curl_mime_addpart(form);
    curl_mime_name(part, p.name.c_str());
    // The bytes are copied into the part with an explicit length, so binary content with zero
    // bytes is kept whole.
    curl_mime_data(part, p.value.data(), p.value.size());
    // Only a part given a file name is sent as a file; the others go out as plain form fields.
    if (p.file_name) curl_mime_filename(part, p.file_name->c_str());
  }
  curl_slist* list = header_list(headers);
  // libcurl would announce a large body with "Expect: 100-continue" and wait for the go-ahead.
  list = curl_slist_append(list, "Expect:");
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  // This option also makes the request a POST and has libcurl write the multipart content type
  // with its boundary.
  curl_easy_setopt(curl, CURLOPT_MIMEPOST, form);
  auto reply = perform(curl, list, limits);
  curl_slist_free_all(list);
  curl_easy_cleanup(curl);
  // The form belongs to the transfer of this handle, so it is released after the handle.
  curl_mime_free(form);
  return reply;
}

}  // namespace tamrix::ai
