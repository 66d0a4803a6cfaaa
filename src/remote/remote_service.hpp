// The client side of the maker's remote transcription service.
//
// One remote transcription makes four POST exchanges, each only after the one before succeeded, and
// none retried: the AI-task start (the remote task id), the upload-address request (an object key,
// an upload token and an address on the service's storage), the audio upload to that address, and
// the transcription request, whose result value goes to the result parser. The service's replies
// share one envelope: a 2xx status and {"success": true, "result": ...}; anything else fails with the
// envelope's "error", else its "message", else the status code.
//
// Credentials: the user's login token goes as "Authorization: Bearer …" to the service's own base
// address (PUBLIC_API_BASE_URL, https, or http on a loopback host) and never to the storage. The
// upload address comes from outside, so it is checked before anything is sent to it: https, a host
// on the storage allow-list (TAMRIX_REMOTE_UPLOAD_HOSTS overrides the built-in list; "*.name"
// matches every host under name), and no address inside this machine or its network unless the
// list names that host literally (the tests' loopback storage). No redirect is followed. Addresses
// in failure texts and logs lose their query strings and credentials.
//
// Every failure is the text of "rust.remote_transcription.failed" with the reason as its error.
//
// Thread-safety: a client is one value used by one remote transcription; nothing is shared.
#pragma once

#include <atomic>
#include <chrono>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "remote/remote_options.hpp"
#include "support/http_client.hpp"
#include "support/result.hpp"

namespace tamrix::remote {

inline constexpr std::string_view REMOTE_APP_NAME = "tamrix";
inline constexpr std::string_view REMOTE_TASK_TYPE = "new_transcribe";
inline constexpr std::string_view REMOTE_MODEL_NAME = "qwen-audio-3.1-asr-flash-filetrans";
inline constexpr std::string_view REMOTE_AUDIO_FORMAT = ".mp3";
inline constexpr std::string_view REMOTE_OS = "windows";
inline constexpr std::string_view REMOTE_DAVINCI_VERSION = "20";
inline constexpr std::string_view REMOTE_STORAGE_RETENTION_DAYS = "2";
inline constexpr std::string_view REMOTE_UPLOAD_HOSTS_ENV = "TAMRIX_REMOTE_UPLOAD_HOSTS";
inline constexpr std::string_view REMOTE_UPLOAD_HOSTS_DEFAULT = "*.qiniup.com,*.tamrix.app";

struct RemoteServiceLimits {
  std::chrono::milliseconds task_start{30'000};
  std::chrono::milliseconds upload_address{30'000};
  std::chrono::milliseconds upload{300'000};
  std::chrono::milliseconds transcription{2'700'000};
};

struct RemoteServiceClient {
  std::string base_url;  // without a trailing "/"
  std::string auth_token;
  std::vector<std::string> upload_hosts;
  RemoteServiceLimits limits;
  const std::atomic<bool>* cancel = nullptr;  // a raised flag drops the exchange in flight
};

struct UploadAddress {
  std::string key;
  std::string token;
  std::string url;
};

// The base address and the storage allow-list of this run.
Result<RemoteServiceClient> make_remote_service_client(std::string auth_token, RemoteServiceLimits limits = {},
                                                       const std::atomic<bool>* cancel = nullptr);

Result<std::string> request_ai_task_start(const RemoteServiceClient& client);
Result<UploadAddress> request_upload_address(const RemoteServiceClient& client);
// The upload key: the storage reply's "key" when it is a string, else the address's key.
Result<std::string> upload_audio_file(const RemoteServiceClient& client, const UploadAddress& address,
                                      const std::string& audio);
Result<nlohmann::json> request_transcription(const RemoteServiceClient& client,
                                             const RemoteTranscriptionOptions& options,
                                             const std::string& remote_task_id, const std::string& upload_key,
                                             double audio_seconds, const std::vector<std::string>& hot_words);

// The envelope's "result" (any value, null included).
Result<nlohmann::json> read_remote_reply(const http::Reply& reply);
// A copy of the object's string member `name`; its failure names the member.
Result<std::string> require_reply_string(const nlohmann::json& result, std::string_view name);
std::vector<http::FormPart> build_transcribe_form(const RemoteTranscriptionOptions& options,
                                                  const std::string& remote_task_id, const std::string& upload_key,
                                                  double audio_seconds, const std::vector<std::string>& hot_words);
// The shortest decimal text that reads back as `value` ("3", "12.5").
std::string shortest_decimal(double value);
// ceil(seconds / 180) as its shortest decimal text.
std::string call_count_text(double audio_seconds);

// Fails with "rust.remote_transcription.upload_address_refused" when the address may not be used; on
// success tells whether the host was named literally (only then may it lie inside this network).
Result<bool> check_upload_address(std::string_view url, const std::vector<std::string>& upload_hosts);
// The address without user information, query and fragment.
std::string redact_url(std::string_view url);
// "rust.remote_transcription.failed" with `error`.
std::string remote_failure(std::string_view error);

}  // namespace tamrix::remote
