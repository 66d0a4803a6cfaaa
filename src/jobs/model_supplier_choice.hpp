// The model-supplier choice of the AI tasks: which OpenAI-compatible endpoint, API key and model
// an AI duplicate or highlight detection uses, from the LLM suppliers the user configured
// ("model_supplier") and the choice per action ("action_model_settings").
//
// The maker's relay ("norva") is always offered: the stored list is normalised so that it holds
// exactly one relay entry (unless the user switched it off) with the four relay models, and the
// list is sorted by supplier id. Nothing is cached: each resolution reads the settings again.
//
// Credentials: a supplier's API key comes from the sensitive store, never from the settings
// file. The user's login token for the maker's service is meant for the relay alone, so a
// resolution says whether its endpoint is the relay (`relay`); a supplier other than the relay
// without an API key is refused instead of being sent the login token.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "settings/app_paths.hpp"
#include "settings/settings_records.hpp"
#include "support/result.hpp"

namespace tamrix::jobs {

inline constexpr std::string_view RELAY_SUPPLIER_ID = "norva";
// The production API base address followed by the relay's path; compiled in, not configurable.
inline constexpr std::string_view RELAY_API_URL = "https://api.tamrix.app/api/zentik-llm/v1";
inline constexpr std::string_view RELAY_DEFAULT_MODEL = "qwen3.8-omni-flash";
inline constexpr std::string_view RELAY_MODELS[] = {"qwen3.8-omni-flash", "claude-haiku-5.5", "qwen3.8-flash",
                                                    "deepseek-flash"};

struct ResolvedActionModel {
  std::string endpoint;
  std::string api_key;
  std::string model;
  bool relay = false;  // the endpoint lies on the origin of the relay address
  bool operator==(const ResolvedActionModel&) const = default;
};

enum class AiAction { DuplicateDetection, HighlightDetection };

settings::StoredModelSupplierConfig default_relay_supplier();
std::vector<settings::StoredModelSupplierConfig> normalize_model_suppliers(
    std::vector<settings::StoredModelSupplierConfig> stored);

// The rule shared by both actions, on a normalised list whose entries already carry their keys.
Result<ResolvedActionModel> resolve_action_model(const std::vector<settings::StoredModelSupplierConfig>& suppliers,
                                                 const std::optional<settings::ActionModelSelection>& selection,
                                                 AiAction action);

// The key a request carries: the supplier's own, else, on the relay alone, the user's login token.
std::string request_api_key(const ResolvedActionModel& model, std::string_view login_token);

Result<ResolvedActionModel> resolve_duplicate_detection_model(const settings::AppPaths& app);
Result<ResolvedActionModel> resolve_highlight_detection_model(const settings::AppPaths& app);

}  // namespace tamrix::jobs
