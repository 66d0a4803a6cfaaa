/*
 * Builds the requests of one remote transcription, sends them and reduces the replies to plain
 * values or a translated failure. The id from the task start and the key from the audio upload are
 * both fed into the final transcription request. The two small exchanges send JSON through one
 * helper, while the upload and the transcription send forms directly. Replies of the service pass
 * through one envelope reader; the storage's reply is judged separately, by its status and its own
 * "key". The upload address is checked against the client's host list before the audio leaves.
 */
#include "remote/remote_service.hpp"

#include <charconv>
#include <cmath>
#include <cstdlib>

#include <boost/url/parse.hpp>
#include <boost/url/url.hpp>
#include <nlohmann/json.hpp>

#include "ai/public_api.hpp"
#include "i18n/messages.hpp"
#include "settings/logging.hpp"
#include "support/json_reader.hpp"
#include "support/net_address.hpp"
#include "support/random.hpp"
#include "support/text.hpp"

namespace tamrix::remote {
namespace {

constexpr std::string_view LOG_TARGET = "tamrix_core::remote_transcription";
constexpr std::string_view TASK_START_PATH = "/api/task/start_v2";
constexpr std::string_view UPLOAD_URL_PATH = "/api/upload_url/v1";
constexpr std::string_view TRANSCRIBE_PATH = "/api/transcribe/v12";
constexpr double SECONDS_PER_CALL = 180.0;

// Meant for requests to `base_url`; the storage upload carries the address's own token as a form
// field instead.
std::vector<http::Header> bearer(const RemoteServiceClient& client) {
  return {{"Authorization", "Bearer " + client.auth_token}};
}

// A set variable replaces the default list and does not extend it. Set but empty, it gives an
// empty list, and then every upload address is refused.
std::vector<std::string> upload_hosts_from_environment() {
  const char* configured = std::getenv(std::string(REMOTE_UPLOAD_HOSTS_ENV).c_str());
  const std::string_view list = configured != nullptr ? std::string_view(configured) : REMOTE_UPLOAD_HOSTS_DEFAULT;
  std::vector<std::string> hosts;
  // Each round takes the text up to the next comma and steps past it; after the last entry `from`
  // is size + 1, which ends the loop. " A.com, ,*.b.org" gives "a.com" and "*.b.org".
  for (std::size_t from = 0; from <= list.size();) {
    std::size_t comma = list.find(',', from);
    if (comma == std::string_view::npos) comma = list.size();
    const std::string entry = text::ascii_lower(text::trim(list.substr(from, comma - from)));
    if (!entry.empty()) hosts.push_back(entry);
    from = comma + 1;
  }
  return hosts;
}

// The suffix compared keeps its dot: "*.qiniup.com" matches "up.qiniup.com", but neither
// "qiniup.com" nor "notqiniup.com". The comparison is by bytes, so host and entry must already be
// lower-case.
bool host_on_list(const std::string& host, const std::string& entry) {
  if (entry.starts_with("*.")) return host.size() > entry.size() - 1 && host.ends_with(entry.substr(1));
  return host == entry;
}

// Transport errors are wrapped here and reply errors in read_remote_reply, so callers hand the
// failure on as it is; wrapping it again would nest the message.
Result<nlohmann::json> post_json(const RemoteServiceClient& client, std::string_view path, const nlohmann::json& body,
                                 std::chrono::milliseconds limit) {
  auto sent = http::post_json(
      client.base_url + std::string(path),
      [&] {
        auto h = bearer(client);
        h.push_back({"Content-Type", "application/json"});
        return h;
      }(),
      json::dump(body), limit, client.cancel);
  if (!sent) return failure(remote_failure(sent.error().message));
  return read_remote_reply(*sent);
}

}  // namespace

// The shortest form of a double fits well inside the buffer, so the error code is not looked at.
// The exponent form is chosen when it is shorter: 100000 gives "1e+05".
std::string shortest_decimal(double value) {
  char buf[64];
  const auto end = std::to_chars(buf, buf + sizeof buf, value);
  return std::string(buf, end.ptr);
}

std::string remote_failure(std::string_view error) {
  return i18n::tr("rust.remote_transcription.failed", {{"error", std::string(error)}});
}

std::string redact_url(std::string_view url) {
  auto parsed = boost::urls::parse_uri_reference(url);
  if (parsed) {
    boost::urls::url u(*parsed);
    u.remove_userinfo();
    u.remove_query();
    u.remove_fragment();
    return std::string(u.buffer());
  }
  std::string out(url.substr(0, url.find_first_of("?#")));
  const std::size_t scheme = out.find("://");
  const std::size_t host_from = scheme == std::string::npos ? 0 : scheme + 3;
  const std::size_t at = out.find('@', host_from);
  // An "@" after the first "/" belongs to the path and stays. Without a "/" the find gives npos,
  // the largest value, so the comparison still holds.
  if (at != std::string::npos && at < out.find('/', host_from)) out.erase(host_from, at + 1 - host_from);
  return out;
}

// The refusal text is not yet wrapped in the general failure; upload_audio_file does that. The
// returned flag also decides whether the connection may reach an internal peer.
Result<bool> check_upload_address(std::string_view url, const std::vector<std::string>& upload_hosts) {
  const auto refused = [&] {
    return failure(i18n::tr("rust.remote_transcription.upload_address_refused", {{"url", redact_url(url)}}));
  };
  auto parsed = boost::urls::parse_uri(url);
  if (!parsed) return refused();
  const std::string scheme = text::ascii_lower(std::string(parsed->scheme()));
  const std::string host = text::ascii_lower(std::string(parsed->encoded_host()));
  if (host.empty() || parsed->has_userinfo()) return refused();
  bool named = false;
  bool listed = false;
  // The loop does not stop at the first match, because a literal entry may follow a wildcard that
  // already matched, and only the literal one sets `named`.
  for (const std::string& entry : upload_hosts) {
    named = named || host == entry;
    listed = listed || host_on_list(host, entry);
  }
  if (!listed) return refused();
  // Plain http needs both a literal entry and a loopback host; a wildcard match is not enough.
  if (scheme != "https" && !(scheme == "http" && named && net::is_loopback_host(host))) return refused();
  // A name is checked where it resolves to, once connected; a literal address here.
  if (!named && net::is_internal_address(host)) return refused();
  return named;
}

Result<RemoteServiceClient> make_remote_service_client(std::string auth_token, RemoteServiceLimits limits,
                                                       const std::atomic<bool>* cancel) {
  auto base = ai::resolve_public_api_base_url();
  if (!base) return failure(remote_failure(base.error()));
  // The values are given by position and must follow the field order of RemoteServiceClient.
  // `cancel` is only pointed to, so the flag must outlive the client.
  return RemoteServiceClient{std::move(*base), std::move(auth_token), upload_hosts_from_environment(), limits, cancel};
}

Result<nlohmann::json> read_remote_reply(const http::Reply& reply) {
  // The body is parsed before the status is looked at, so an HTML error page reports the parse
  // error and not its status code.
  auto body = json::parse(reply.body);
  if (!body) return failure(remote_failure(body.error()));
  const std::string status = std::to_string(reply.status);
  const bool ok_status = reply.status >= 200 && reply.status <= 299;
  if (ok_status && body->is_object()) {
    const auto success = body->find("success");
    // Only the boolean true counts as success; 1 or "true" falls through to the failure texts
    // below, even with a 2xx status.
    if (success != body->end() && success->is_boolean() && success->get<bool>()) {
      const auto result = body->find("result");
      if (result == body->end()) return failure(remote_failure("result"));
      return *result;
    }
  }
  if (!body->is_object()) return failure(remote_failure(status));
  // The first member present decides. Status 500 with {"error": {"code": 1}, "message": "x"} gives
  // "500", since "error" is there but is not a string.
  for (const char* member : {"error", "message"}) {
    const auto found = body->find(member);
    if (found == body->end()) continue;
    return failure(remote_failure(found->is_string() ? found->get_ref<const std::string&>() : status));
  }
  return failure(remote_failure(status));
}

// An empty string is accepted; only a missing member or another type fails.
Result<std::string> require_reply_string(const nlohmann::json& result, std::string_view name) {
  if (result.is_object()) {
    const auto found = result.find(name);
    if (found != result.end() && found->is_string()) return found->get<std::string>();
  }
  return failure(remote_failure(name));
}

Result<std::string> request_ai_task_start(const RemoteServiceClient& client) {
  const nlohmann::json body = {
      {"app", REMOTE_APP_NAME}, {"model_name", REMOTE_MODEL_NAME}, {"new_task", true}, {"type", REMOTE_TASK_TYPE}};
  auto result = post_json(client, TASK_START_PATH, body, client.limits.task_start);
  if (!result) return failure(std::move(result.error()));
  if (result->is_object()) {
    const auto id = result->find("id");
    if (id != result->end() && id->is_string()) return id->get<std::string>();
    // The id is sent on as form text, so a numeric id such as 42 is turned into "42".
    if (id != result->end() && id->is_number()) return json::dump(*id);
  }
  return failure(remote_failure("task_id"));
}

Result<UploadAddress> request_upload_address(const RemoteServiceClient& client) {
  // A new random name for each request keeps uploads from sharing an object key. Later steps use
  // the key from the reply, not this name.
  const std::string object_name = "tamrix_audio_upload_" + random_uuid_v4() + ".mp3";
  auto result = post_json(client, UPLOAD_URL_PATH, nlohmann::json{{"key", object_name}}, client.limits.upload_address);
  if (!result) return failure(std::move(result.error()));
  UploadAddress address;
  // Pairs each reply member with the field it fills. The first one missing ends the request and is
  // the one named in the failure.
  const std::pair<std::string_view, std::string*> members[] = {
      {"key", &address.key}, {"token", &address.token}, {"url", &address.url}};
  for (const auto& [member, into] : members) {
    auto value = require_reply_string(*result, member);
    if (!value) return failure(std::move(value.error()));
    *into = std::move(*value);
  }
  return address;
}

Result<std::string> upload_audio_file(const RemoteServiceClient& client, const UploadAddress& address,
                                      const std::string& audio) {
  // Must come before the log line and the request, as the address is taken from a reply.
  auto named = check_upload_address(address.url, client.upload_hosts);
  if (!named) return failure(remote_failure(named.error()));
  log::info(LOG_TARGET, "Uploading remote transcription audio: url=" + redact_url(address.url) +
                            " bytes=" + std::to_string(audio.size()));
  http::Request upload;
  upload.method = http::Request::Method::Post;
  upload.url = address.url;
  upload.form = {
      {"key", address.key, std::nullopt, std::nullopt},
      {"token", address.token, std::nullopt, std::nullopt},
      {"x-qn-meta-deleteAfterDays", std::string(REMOTE_STORAGE_RETENTION_DAYS), std::nullopt, std::nullopt},
      {"file", audio, address.key, std::nullopt},
  };
  upload.time_limit = client.limits.upload;
  upload.cancel = client.cancel;
  // A host name can resolve to an internal address, which shows only on connecting. Only a host
  // listed literally is exempt.
  upload.refuse_internal_peers = !*named;
  auto sent = http::send(upload);
  if (!sent) return failure(remote_failure(sent.error().message));
  if (sent->status < 200 || sent->status > 299) return failure(remote_failure(http::status_text(sent->status)));
  // A 2xx reply must still be JSON, or the upload fails; valid JSON without a usable "key" falls
  // back to the key that was requested.
  auto body = json::parse(sent->body);
  if (!body) return failure(remote_failure(body.error()));
  if (body->is_object()) {
    const auto key = body->find("key");
    if (key != body->end() && key->is_string()) return key->get<std::string>();
  }
  return address.key;
}

std::string call_count_text(double audio_seconds) {
  // A started block counts in full: 180 seconds give "1", 181 give "2" and 0 gives "0".
  return shortest_decimal(std::ceil(audio_seconds / SECONDS_PER_CALL));
}

std::vector<http::FormPart> build_transcribe_form(const RemoteTranscriptionOptions& options,
                                                  const std::string& remote_task_id, const std::string& upload_key,
                                                  double audio_seconds, const std::vector<std::string>& hot_words) {
  const auto text = [](std::string name, std::string value) {
    return http::FormPart{std::move(name), std::move(value), std::nullopt, std::nullopt};
  };
  // The field names go out exactly as spelled here, "maxLineLenght" included. All values are text;
  // the hot words travel as one JSON array in a single field, which is an empty array when there
  // are none.
  return {
      text("mainLanguage", options.language),
      text("audio_file_format", std::string(REMOTE_AUDIO_FORMAT)),
      text("task_id", remote_task_id),
      text("upload_key", upload_key),
      text("call_nums", call_count_text(audio_seconds)),
      text("maxLineLenght", std::to_string(options.max_line_length)),
      text("model", std::string(REMOTE_MODEL_NAME)),
      text("os", std::string(REMOTE_OS)),
      text("hot_words", json::dump(nlohmann::json(hot_words))),
      text("forced_split", "false"),
      text("davinci_version", std::string(REMOTE_DAVINCI_VERSION)),
  };
}

// `remote_task_id` comes from request_ai_task_start and `upload_key` from upload_audio_file, so
// both must have succeeded first.
Result<nlohmann::json> request_transcription(const RemoteServiceClient& client,
                                             const RemoteTranscriptionOptions& options,
                                             const std::string& remote_task_id, const std::string& upload_key,
                                             double audio_seconds, const std::vector<std::string>& hot_words) {
  http::Request request;
  request.method = http::Request::Method::Post;
  request.url = client.base_url + std::string(TRANSCRIBE_PATH);
  request.headers = bearer(client);
  request.form = build_transcribe_form(options, remote_task_id, upload_key, audio_seconds, hot_words);
  // The reply to this request already carries the transcription, so the limit has to cover the
  // service's whole working time; the default of 2,700,000 ms is 45 minutes.
  request.time_limit = client.limits.transcription;
  request.cancel = client.cancel;
  auto sent = http::send(request);
  if (!sent) return failure(remote_failure(sent.error().message));
  return read_remote_reply(*sent);
}

}  // namespace tamrix::remote
