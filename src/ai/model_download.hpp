// The signed download address of one model file, asked of the maker's public API.
//
// The service answers with an address on the maker's file host; it is accepted only over https, on
// exactly that host (the environment key MODEL_FILE_HOST) and for exactly the requested file, so a
// compromised or mistaken reply cannot send the user's download elsewhere. The login token travels
// only to the public API base address (https, see public_api.hpp) and never reaches a log line.
//
// Thread-safety: no shared state; calls may run at once.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "records/fields.hpp"
#include "support/result.hpp"

namespace tamrix::ai {

inline constexpr std::string_view MODEL_FILE_HOST_KEY = "MODEL_FILE_HOST";
inline constexpr std::string_view SIGNED_URL_PATH = "/api/get-cdn-url/v2";

struct CdnUrlApiResponse {
  bool success = false;
  std::optional<std::string> url;
  std::optional<std::string> message;
  std::optional<std::string> error;
  bool operator==(const CdnUrlApiResponse&) const = default;
};

// The trimmed path when it is longer than six bytes, starts with "/model/" and holds no "?" or "#".
Result<std::string> validate_model_file_path(std::string_view text);
// The service's own failure text, else the request_failed_with_status text.
std::string rejected_reply_text(std::string_view body, long status);
// The address of a 2xx reply, checked against the file host and the requested path.
Result<std::string> read_signed_url_reply(std::string_view body, std::string_view file_path);

Result<std::string> get_signed_model_download_url(const std::string& file_path, const std::string& api_token);

}  // namespace tamrix::ai

template <>
struct tamrix::records::Fields<tamrix::ai::CdnUrlApiResponse> {
  using T = tamrix::ai::CdnUrlApiResponse;
  static constexpr std::string_view name = "CdnUrlApiResponse";
  static constexpr auto list = std::tuple{field("success", &T::success), field("url", &T::url),
                                          field("message", &T::message), field("error", &T::error)};
};
