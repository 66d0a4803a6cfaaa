/*
 * Runs one blocking HTTP exchange through libcurl and turns the outcome into a Reply or a
 * classified Error. send() sets up an easy handle from the Request, perform() drives it, and
 * libcurl calls back into collect() for body bytes and, when asked, into open_outside_socket()
 * before a socket is made. The callbacks report through flags on send()'s stack, which it reads
 * after the transfer to choose the Failure kind. An HTTP error status such as 404 still comes back
 * as a Reply.
 */
#include "support/http_client.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <curl/curl.h>

#include <mutex>

#include "support/net_address.hpp"

namespace tamrix::http {
namespace {

// Ties the reply body to its bound for collect(). `body` points into send()'s Reply, so both must
// outlive the transfer.
struct Sink {
  std::string* body;
  std::optional<std::size_t> limit;
  bool overflowed = false;
};

std::size_t collect(char* data, std::size_t size, std::size_t count, void* user) {
  auto* sink = static_cast<Sink*>(user);
  const std::size_t n = size * count;
  // The check runs before the append, so the body never grows past the limit. With a limit of 10
  // and 8 bytes held, a chunk of 3 would make 11 and is refused, while a chunk of 2 fits exactly.
  if (sink->limit && sink->body->size() + n > *sink->limit) {
    // The write error alone would look like any other failed transfer; this flag lets send()
    // report BodyTooLarge.
    sink->overflowed = true;
    return 0;  // makes libcurl end the transfer with a write error
  }
  sink->body->append(data, n);
  return n;
}

constexpr int CANCEL_POLL_MS = 50;

// Refuses an address inside this network before the socket connects.
curl_socket_t open_outside_socket(void* refused, curlsocktype, curl_sockaddr* address) {
  char text[INET6_ADDRSTRLEN] = {};
  const void* raw = nullptr;
  if (address->family == AF_INET) raw = &reinterpret_cast<const sockaddr_in*>(&address->addr)->sin_addr;
  if (address->family == AF_INET6) raw = &reinterpret_cast<const sockaddr_in6*>(&address->addr)->sin6_addr;
  // A family other than IPv4 or IPv6 leaves `raw` null and is refused too, as is an address that
  // cannot be turned into text: what cannot be judged gets no socket.
  if (raw == nullptr || ::inet_ntop(address->family, raw, text, sizeof text) == nullptr ||
      net::is_internal_address(text)) {
    *static_cast<bool*>(refused) = true;
    // libcurl takes this as a failed connection attempt and may try another address of the host,
    // which then passes through here as well.
    return CURL_SOCKET_BAD;
  }
  return ::socket(address->family, address->socktype, address->protocol);
}

// curl_easy_perform through a multi handle, so the cancel flag is looked at between short polls
// (a stalled peer would otherwise be noticed only at libcurl's next progress call, up to a second).
CURLcode perform(CURL* curl, const std::atomic<bool>* cancel, bool& cancelled) {
  CURLM* multi = curl_multi_init();
  if (multi == nullptr) return CURLE_OUT_OF_MEMORY;
  curl_multi_add_handle(multi, curl);
  CURLcode rc = CURLE_OK;
  // Starting at 1 gets the loop entered; curl_multi_perform then stores the number of unfinished
  // transfers, 0 once this one has ended, well or badly. The flag is tested first, so a request
  // cancelled beforehand never connects.
  for (int running = 1; running > 0;) {
    if (cancel != nullptr && cancel->load()) {
      cancelled = true;
      rc = CURLE_ABORTED_BY_CALLBACK;
      break;
    }
    if (curl_multi_perform(multi, &running) != CURLM_OK) {
      rc = CURLE_FAILED_INIT;
      break;
    }
    // Returns early on socket activity, so the interval only bounds an idle wait before the flag
    // is looked at again.
    if (running > 0) curl_multi_poll(multi, nullptr, 0, CANCEL_POLL_MS, nullptr);
  }
  // The return code of curl_multi_perform says nothing about the transfer itself, whose result
  // arrives in the DONE message. Without this step a failed connection would be returned as
  // CURLE_OK.
  if (!cancelled && rc == CURLE_OK) {
    int left = 0;
    while (CURLMsg* msg = curl_multi_info_read(multi, &left)) {
      if (msg->msg == CURLMSG_DONE) rc = msg->data.result;
    }
  }
  // The easy handle has to leave the multi handle before either is cleaned up. It stays usable, so
  // send() can still query it.
  curl_multi_remove_handle(multi, curl);
  curl_multi_cleanup(multi);
  return rc;
}

// An empty result marks a code outside this table; status_text() puts a placeholder in its place.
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

std::string status_text(long status) {
  std::string out = std::to_string(status);
  const auto phrase = reason_phrase(status);
  out.append(" ").append(phrase.empty() ? std::string_view("<unknown status code>") : phrase);
  return out;
}

std::expected<Reply, Error> send(const Request& request) {
  // curl_global_init is not thread-safe; curl_easy_init would otherwise call it on first use.
  static std::once_flag global_init;
  std::call_once(global_init, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });

  CURL* curl = curl_easy_init();
  if (curl == nullptr) return std::unexpected(Error{Failure::ClientNotBuilt, "cannot create a libcurl handle"});
  curl_slist* list = nullptr;
  for (const auto& h : request.headers) list = curl_slist_append(list, (h.name + ": " + h.value).c_str());
  curl_mime* mime = nullptr;
  // These are plain C handles, so each return from here on must be preceded by one finish(). It
  // captures `mime` and `list` by reference and frees their latest values; null is accepted for
  // both.
  const auto finish = [&] {
    curl_mime_free(mime);
    curl_slist_free_all(list);
    curl_easy_cleanup(curl);
  };

  std::string url = request.url;
  for (std::size_t i = 0; i < request.query.size(); ++i) {
    const auto& [key, value] = request.query[i];
    // Key and value are escaped separately, so an "&" or "=" inside them cannot split the pair.
    // The pairs q = "a b" and n = "1" add "?q=a%20b&n=1".
    char* k = curl_easy_escape(curl, key.data(), static_cast<int>(key.size()));
    char* v = curl_easy_escape(curl, value.data(), static_cast<int>(value.size()));
    url.append(i == 0 ? "?" : "&").append(k != nullptr ? k : "").append("=").append(v != nullptr ? v : "");
    curl_free(k);
    curl_free(v);
  }

  Reply reply;
  Sink sink{&reply.body, request.max_body_bytes};
  // libcurl may write here until the handle is cleaned up. The buffer can stay empty after a
  // failure, hence the test of its first byte below.
  char error[CURL_ERROR_SIZE] = {};
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, error);
  // An empty string, unlike an unset option, also keeps libcurl from using the proxy environment
  // variables.
  curl_easy_setopt(curl, CURLOPT_PROXY, "");
  curl_easy_setopt(curl, CURLOPT_NOPROXY, "*");
  curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 0L);
  // Keeps libcurl from using signals for its timeouts, which does not suit calls from several
  // threads.
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, static_cast<long>(request.time_limit.count()));
  if (request.max_body_bytes) {
    curl_easy_setopt(curl, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(*request.max_body_bytes));
  }
  if (request.ca_file) curl_easy_setopt(curl, CURLOPT_CAINFO, request.ca_file->c_str());
  if (request.connect_time_limit) {
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(request.connect_time_limit->count()));
  }
  if (request.method == Request::Method::Post) {
    if (!request.form.empty()) {
      mime = curl_mime_init(curl);
      for (const auto& part : request.form) {
        curl_mimepart* p = curl_mime_addpart(mime);
        curl_mime_name(p, part.name.c_str());
        // The part's bytes are copied with an explicit length, so data containing NUL bytes stays
        // whole.
        curl_mime_data(p, part.data.data(), part.data.size());
        if (part.file_name) curl_mime_filename(p, part.file_name->c_str());
        if (part.content_type && curl_mime_type(p, part.content_type->c_str()) != CURLE_OK) {
          finish();
          return std::unexpected(Error{Failure::Rejected, "invalid content type " + *part.content_type});
        }
      }
      curl_easy_setopt(curl, CURLOPT_MIMEPOST, mime);
      // libcurl would announce a large body with "Expect: 100-continue" and wait for the go-ahead.
      list = curl_slist_append(list, "Expect:");
    } else {
      curl_easy_setopt(curl, CURLOPT_POST, 1L);
      // libcurl keeps only this pointer; the body stays alive because send() blocks until the
      // transfer ends. Without the explicit size below, the length would be taken up to the first
      // NUL.
      curl_easy_setopt(curl, CURLOPT_POSTFIELDS, request.body.data());
      curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
    }
  } else {
    curl_easy_setopt(curl, CURLOPT_HTTPGET, 1L);
  }
  // Set only now because appending "Expect:" may have created the list: without request headers it
  // was null until then.
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, list);
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &collect);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &sink);
  // Raised by open_outside_socket(). A host with several addresses may still be reached through
  // another one, so the flag counts only when the transfer failed.
  bool refused = false;
  if (request.refuse_internal_peers) {
    curl_easy_setopt(curl, CURLOPT_OPENSOCKETFUNCTION, &open_outside_socket);
    curl_easy_setopt(curl, CURLOPT_OPENSOCKETDATA, &refused);
  }
  bool cancelled = false;
  const CURLcode rc = perform(curl, request.cancel, cancelled);
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &reply.status);
  // The redirect address belongs to the handle, so it is copied before finish().
  if (char* location = nullptr; curl_easy_getinfo(curl, CURLINFO_REDIRECT_URL, &location) == CURLE_OK && location)
    reply.location = std::string(location);
  finish();
  if (rc != CURLE_OK) {
    std::string message = error[0] != '\0' ? std::string(error) : std::string(curl_easy_strerror(rc));
    Failure kind = Failure::Transport;
    // Both conditions arise only with a bound set, which makes the dereference of `max_body_bytes`
    // valid.
    if (sink.overflowed || rc == CURLE_FILESIZE_EXCEEDED) {
      kind = Failure::BodyTooLarge;
      message = "reply body larger than " + std::to_string(*request.max_body_bytes) + " bytes";
    } else if (rc == CURLE_OPERATION_TIMEDOUT) {
      kind = Failure::Timeout;
    } else if (cancelled) {
      kind = Failure::Cancelled;
      message = "the request was cancelled";
    } else if (refused) {
      kind = Failure::RefusedPeer;
      message = "the host resolves to an address inside this network";
    }
    return std::unexpected(Error{kind, std::move(message)});
  }
  return reply;
}

std::expected<Reply, Error> post_json(const std::string& url, const std::vector<Header>& headers,
                                      const std::string& body, std::chrono::milliseconds time_limit,
                                      const std::atomic<bool>* cancel) {
  Request request;
  request.method = Request::Method::Post;
  request.url = url;
  // No content type is added here; it has to come in `headers`, since libcurl otherwise labels the
  // body as form data.
  request.headers = headers;
  request.body = body;
  request.time_limit = time_limit;
  request.cancel = cancel;
  return send(request);
}

}  // namespace tamrix::http
