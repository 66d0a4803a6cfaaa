/*
 * Obtains a signed download address for a model file: it checks the requested path, resolves the
 * API base address, sends one request with the path as a query value, then reads the reply. The
 * address in the reply is handed on only if its scheme, host and path match what is expected. The
 * first failing step ends the call with its message, without a retry. The model file itself is not
 * fetched here.
 */
#include "ai/model_download.hpp"

#include <boost/url/parse.hpp>

#include "ai/public_api.hpp"
#include "i18n/messages.hpp"
#include "records/record.hpp"
#include "settings/env.hpp"
#include "settings/logging.hpp"
#include "support/http_client.hpp"
#include "support/json_reader.hpp"
#include "support/text.hpp"

namespace tamrix::ai {
namespace {

constexpr std::string_view MODEL_DOWNLOAD_LOG_TARGET = "tamrix_lib::model_download";
constexpr std::string_view FILE_HOST_DEFAULT = "cdn.tamrix.app";
constexpr std::chrono::seconds REQUEST_TIME_LIMIT{30};

bool is_blank(const std::optional<std::string>& s) { return !s || text::trim(*s).empty(); }

Result<std::string> api_base_url() {
  auto looked_up = settings::frontend_env_lookup(PUBLIC_API_BASE_URL_KEY);
  if (!looked_up) return failure(looked_up.error());
  // The value read here serves only to give a message of its own when the setting is missing,
  // blank or nothing but slashes; the address returned comes from the shared resolver.
  std::string base = *looked_up ? std::string(text::trim(**looked_up)) : std::string();
  while (!base.empty() && base.back() == '/') base.pop_back();
  if (base.empty()) {
    return failure(i18n::tr("rust.model_download.error.public_api_base_url_missing",
                            {{"key", std::string(PUBLIC_API_BASE_URL_KEY)}}));
  }
  // The login token goes to this address: the shared rule keeps it on https (or loopback).
  return resolve_public_api_base_url();
}

// A failed lookup is treated like an unset or blank variable, so the default host applies and the
// caller has no error to handle.
std::string file_host() {
  auto looked_up = settings::env_lookup(MODEL_FILE_HOST_KEY);
  if (looked_up && *looked_up && !text::trim(**looked_up).empty()) return std::string(text::trim(**looked_up));
  return std::string(FILE_HOST_DEFAULT);
}

}  // namespace

// Returns the trimmed path, and the caller must go on with that one, since the signed address is
// later compared with it. "?" and "#" are refused because a parsed URL keeps query and fragment
// outside its path, so "/model/a.bin?v=1" could not match.
Result<std::string> validate_model_file_path(std::string_view text) {
  const std::string_view trimmed = text::trim(text);
  if (trimmed.size() <= 6 || !trimmed.starts_with("/model/") || trimmed.find_first_of("?#") != std::string_view::npos)
    return failure(i18n::lookup_message("rust.model_download.error.invalid_file_path"));
  return std::string(trimmed);
}

std::string rejected_reply_text(std::string_view body, long status) {
  if (auto value = json::parse(body); value && value->is_object()) {
    const nlohmann::json* taken = nullptr;
    // A string "error" shuts out "message" even when it is blank: {"error":" ","message":"busy"}
    // ends in the status text, while {"error":{},"message":"busy"} gives busy. A body that is not
    // JSON also ends in the status text.
    if (auto e = value->find("error"); e != value->end() && e->is_string()) {
      taken = &*e;
    } else if (auto m = value->find("message"); m != value->end() && m->is_string()) {
      taken = &*m;
    }
    if (taken != nullptr) {
      const std::string_view t = text::trim(taken->get_ref<const std::string&>());
      if (!t.empty()) return std::string(t);
    }
  }
  return i18n::tr("rust.model_download.error.request_failed_with_status", {{"status", http::status_text(status)}});
}

Result<std::string> read_signed_url_reply(std::string_view body, std::string_view file_path) {
  auto reply = records::read_text<CdnUrlApiResponse>(body);
  if (!reply) return failure(i18n::tr("rust.model_download.error.parse_response_failed", {{"error", reply.error()}}));
  if (reply->success) {
    if (is_blank(reply->url)) return failure(i18n::lookup_message("rust.model_download.error.response_missing_url"));
    // The parsed view refers to the text inside `reply` and owns no copy, so it must not outlive
    // it.
    auto url = boost::urls::parse_uri(*reply->url);
    if (!url) {
      return failure(i18n::tr("rust.model_download.error.invalid_signed_url", {{"error", url.error().message()}}));
    }
    // The parts are compared as written, without decoding: a path answered as "/model/a%20b.bin"
    // does not match "/model/a b.bin". Comparing with the requested path also refuses a
    // well-formed address for a different model.
    if (url->scheme() != "https" || url->encoded_host() != file_host() || url->encoded_path() != file_path)
      return failure(i18n::lookup_message("rust.model_download.error.untrusted_signed_url"));
    return *reply->url;
  }
  // An "error" that is present but blank hides "message" and leads to the generic text; a
  // non-blank one is returned untrimmed.
  const std::optional<std::string>& taken = reply->error ? reply->error : reply->message;
  if (!is_blank(taken)) return failure(*taken);
  return failure(i18n::lookup_message("rust.model_download.error.request_failed_short"));
}

Result<std::string> get_signed_model_download_url(const std::string& file_path_arg, const std::string& api_token) {
  auto file_path = validate_model_file_path(file_path_arg);
  if (!file_path) return file_path;
  auto base = api_base_url();
  if (!base) return base;
  const std::string address = *base + std::string(SIGNED_URL_PATH);
  const std::string token(text::trim(api_token));
  log::info(MODEL_DOWNLOAD_LOG_TARGET, "Requesting signed model download URL: api_url=" + address + ", file_path=" +
                                           *file_path + ", has_api_token=" + (token.empty() ? "false" : "true"));

  http::Request request;
  request.url = address;
  request.query = {{"file_path", *file_path}};
  request.time_limit = REQUEST_TIME_LIMIT;
  // A blank token is no error here: the request goes out without the header.
  if (!token.empty()) request.headers.push_back({"Authorization", "Bearer " + token});
  auto sent = http::send(request);
  if (!sent) {
    if (sent.error().kind == http::Failure::ClientNotBuilt) {
      return failure(i18n::tr("rust.model_download.error.http_client_build_failed", {{"error", sent.error().message}}));
    }
    log::warn(MODEL_DOWNLOAD_LOG_TARGET,
              "Signed model download URL request failed: file_path=" + *file_path + ", error=" + sent.error().message);
    return failure(i18n::tr("rust.model_download.error.request_failed", {{"error", sent.error().message}}));
  }
  const std::string status = http::status_text(sent->status);
  log::info(MODEL_DOWNLOAD_LOG_TARGET,
            "Signed model download URL response received: file_path=" + *file_path + ", status=" + status);
  if (sent->status < 200 || sent->status > 299) {
    std::string text = rejected_reply_text(sent->body, sent->status);
    log::warn(MODEL_DOWNLOAD_LOG_TARGET, "Signed model download URL request rejected: file_path=" + *file_path +
                                             ", status=" + status + ", error=" + text);
    return failure(std::move(text));
  }
  auto address_read = read_signed_url_reply(sent->body, *file_path);
  if (!address_read) {
    log::warn(MODEL_DOWNLOAD_LOG_TARGET, "Invalid signed model download URL response: file_path=" + *file_path +
                                             ", error=" + address_read.error());
    return address_read;
  }
  // The log names the file path but not the signed address, which goes to the caller alone.
  log::info(MODEL_DOWNLOAD_LOG_TARGET, "Signed model download URL ready: file_path=" + *file_path);
  return address_read;
}

}  // namespace tamrix::ai
