/*
 * Resolves the endpoint, key and model of an AI task from the user's settings. The stored
 * suppliers are read and normalised, the enabled ones then get their keys, and
 * `resolve_action_model` picks from that list by the action's selection. The duplicate road first
 * checks one supplier and pins it in the selection, while the highlight road passes its selection
 * on as stored and may end at a fallback. `request_api_key` then turns the resolution into the key
 * a request carries.
 */
#include "jobs/model_supplier_choice.hpp"

#include <algorithm>

#include "i18n/messages.hpp"
#include "jobs/task_credentials.hpp"
#include "settings/env.hpp"
#include "support/text.hpp"

namespace tamrix::jobs {
namespace {

using settings::ActionModelSelection;
using settings::StoredModelSupplierConfig;

constexpr std::string_view SUPPLIER_RELAY_PATH = "/api/zentik-llm/v1";

std::string trimmed(std::string_view s) { return std::string(text::trim(s)); }

bool is_relay_model(std::string_view model) {
  return std::find(std::begin(RELAY_MODELS), std::end(RELAY_MODELS), model) != std::end(RELAY_MODELS);
}

std::vector<std::string> relay_models() { return {std::begin(RELAY_MODELS), std::end(RELAY_MODELS)}; }

// "scheme://host[:port]" of an address, lower-cased; the whole text when it has no authority.
std::string origin_of(std::string_view url) {
  const auto scheme_end = url.find("://");
  // The relay origin has a scheme, so a text without "://" can never equal it and needs no
  // lower-casing.
  if (scheme_end == std::string_view::npos) return std::string(url);
  const auto path = url.find_first_of("/?#", scheme_end + 3);
  // When nothing follows the authority, `path` is npos and the whole text is taken. A written port
  // stays part of the origin, so an address with ":443" differs from the same address without it.
  std::string origin(url.substr(0, path));
  std::transform(origin.begin(), origin.end(), origin.begin(), [](unsigned char c) { return std::tolower(c); });
  return origin;
}

std::string action_name(AiAction action) {
  return action == AiAction::DuplicateDetection ? "AI duplicate detection" : "AI highlight detection";
}

std::string supplier_required(AiAction action) {
  return i18n::lookup_message(action == AiAction::DuplicateDetection ? "rust.ai_duplicate.supplier_required"
                                                                     : "rust.ai_highlights.error.supplier_required");
}

// The suppliers as configured, normalised, each enabled one carrying its API key.
Result<std::vector<StoredModelSupplierConfig>> configured_suppliers(const settings::AppPaths& app) {
  auto stored = settings::load_model_suppliers(app);
  if (!stored) return failure(stored.error());
  // Normalising comes before the key lookup because it may add the relay entry, which needs its
  // key looked up too.
  auto suppliers = normalize_model_suppliers(std::move(*stored));
  for (auto& supplier : suppliers) {
    if (!supplier.enabled) continue;
    // A key that cannot be read fails the whole resolution, even if another supplier would have
    // been chosen. A key that is merely absent becomes empty and is judged once a supplier is
    // picked.
    auto key = settings::supplier_api_key(app, BACKEND_VAULT_PASSWORD, supplier);
    if (!key) return failure(key.error());
    supplier.api_key = key->value_or("");
  }
  return suppliers;
}

}  // namespace

StoredModelSupplierConfig default_relay_supplier() {
  return {std::string(RELAY_SUPPLIER_ID),   true,          std::string(RELAY_API_URL), "",
          std::string(RELAY_DEFAULT_MODEL), relay_models()};
}

std::vector<StoredModelSupplierConfig> normalize_model_suppliers(std::vector<StoredModelSupplierConfig> stored) {
  auto relay =
      std::find_if(stored.begin(), stored.end(), [](const auto& s) { return s.supplier_id == RELAY_SUPPLIER_ID; });
  const bool had_relay = relay != stored.end();
  std::optional<StoredModelSupplierConfig> kept;
  // Copied before the erase, which invalidates `relay`. If several relay entries are stored, the
  // first one decides the switch and the values kept.
  if (had_relay) kept = *relay;
  std::erase_if(stored, [](const auto& s) { return s.supplier_id == RELAY_SUPPLIER_ID; });
  // A switched-off relay leaves the list altogether. This return comes before the sort, so the
  // other suppliers keep their stored order.
  if (had_relay && !kept->enabled) return stored;
  if (!had_relay) {
    stored.push_back(default_relay_supplier());
  } else {
    StoredModelSupplierConfig rebuilt = default_relay_supplier();
    rebuilt.enabled = kept->enabled;
    if (auto url = trimmed(kept->api_url); !url.empty()) rebuilt.api_url = url;
    rebuilt.api_key = kept->api_key;
    // The list of models is the compiled one whatever was stored, so a stored model survives only
    // when its trimmed text is on that list; otherwise the default stays.
    if (kept->model && is_relay_model(text::trim(*kept->model))) rebuilt.model = kept->model;
    stored.push_back(std::move(rebuilt));
  }
  // The order decides the fallback in `resolve_action_model`, which takes the first enabled entry.
  // Entries with the same id keep their stored order, so the earlier one is found first.
  if (stored.size() >= 2)
    std::stable_sort(stored.begin(), stored.end(),
                     [](const auto& a, const auto& b) { return a.supplier_id < b.supplier_id; });
  return stored;
}

Result<ResolvedActionModel> resolve_action_model(const std::vector<StoredModelSupplierConfig>& suppliers,
                                                 const std::optional<ActionModelSelection>& selection,
                                                 AiAction action) {
  const StoredModelSupplierConfig* chosen = nullptr;
  // A blank, unknown or disabled choice is no error: `chosen` stays null and the next loop takes
  // the first enabled supplier with a non-blank id.
  if (selection && selection->supplier_id) {
    const std::string wanted = trimmed(*selection->supplier_id);
    if (!wanted.empty())
      for (const auto& s : suppliers)
        if (s.enabled && s.supplier_id == wanted) {
          chosen = &s;
          break;
        }
  }
  if (!chosen)
    for (const auto& s : suppliers)
      if (s.enabled && !text::trim(s.supplier_id).empty()) {
        chosen = &s;
        break;
      }

  const std::string relay_origin = origin_of(RELAY_API_URL);
  // Reached when no supplier is enabled, for example with the relay switched off and no other
  // configured. The result has no key, so `request_api_key` gives the login token only if the
  // configured base shares the relay's origin.
  if (!chosen) {
    auto base = settings::frontend_env_lookup("PUBLIC_API_BASE_URL");
    if (!base) return failure(base.error());
    // Blanks and trailing slashes are removed so that the joined path starts with a single slash;
    // a value of slashes alone ends up empty and is refused.
    std::string value = *base ? trimmed(**base) : std::string();
    while (!value.empty() && value.back() == '/') value.pop_back();
    if (value.empty()) return failure(std::string("PUBLIC_API_BASE_URL is not configured"));
    return ResolvedActionModel{value + std::string(SUPPLIER_RELAY_PATH), "", std::string(RELAY_DEFAULT_MODEL),
                               origin_of(value) == relay_origin};
  }

  ResolvedActionModel resolved;
  resolved.endpoint = trimmed(chosen->api_url);
  if (resolved.endpoint.empty()) return failure(action_name(action) + " model endpoint is not configured");
  std::vector<std::string> allowed;
  for (const auto& m : chosen->models.value_or(std::vector<std::string>{}))
    if (auto t = trimmed(m); !t.empty()) allowed.push_back(std::move(t));
  // A supplier that lists no models accepts any model name.
  auto allows = [&](const std::string& m) {
    return allowed.empty() || std::find(allowed.begin(), allowed.end(), m) != allowed.end();
  };
  const std::string selected = selection && selection->model ? trimmed(*selection->model) : std::string();
  const std::string own = chosen->model ? trimmed(*chosen->model) : std::string();
  // The order is selection, relay default, the supplier's own model, first listed model. With the
  // list {a, b}, selection c and own model b, c is not allowed, the default is not listed, and b
  // is used; with own model d it would be a. Without a list, only the selection or the own model
  // can serve.
  if (!selected.empty() && allows(selected)) {
    resolved.model = selected;
  } else if (std::find(allowed.begin(), allowed.end(), RELAY_DEFAULT_MODEL) != allowed.end()) {
    resolved.model = RELAY_DEFAULT_MODEL;
  } else if (!own.empty() && allows(own)) {
    resolved.model = own;
  } else if (!allowed.empty()) {
    resolved.model = allowed.front();
  } else {
    return failure(action_name(action) + " model is not configured");
  }
  resolved.api_key = trimmed(chosen->api_key);
  // The id alone is not enough, because the relay entry keeps a stored address: if that has
  // another origin, the entry counts as a foreign supplier and needs its own key.
  resolved.relay = chosen->supplier_id == RELAY_SUPPLIER_ID && origin_of(resolved.endpoint) == relay_origin;
  // Only the relay may stand in for a missing key with the user's login token.
  if (!resolved.relay && resolved.api_key.empty()) return failure(supplier_required(action));
  return resolved;
}

std::string request_api_key(const ResolvedActionModel& model, std::string_view login_token) {
  if (!text::trim(model.api_key).empty()) return model.api_key;
  return model.relay ? std::string(login_token) : std::string();
}

Result<ResolvedActionModel> resolve_duplicate_detection_model(const settings::AppPaths& app) {
  auto suppliers = configured_suppliers(app);
  if (!suppliers) return failure(suppliers.error());
  auto settings = settings::load_action_model_settings(app);
  if (!settings) return failure(settings.error());
  std::optional<ActionModelSelection> selection = settings->ai_detect_duplicate;
  // Without a chosen supplier this action checks the relay, not the first enabled entry.
  const std::string checked =
      selection && selection->supplier_id ? *selection->supplier_id : std::string(RELAY_SUPPLIER_ID);
  if (checked != RELAY_SUPPLIER_ID && checked != "aliyun-bailian")
    return failure(supplier_required(AiAction::DuplicateDetection));
  // The relay may lack a key because the login token can stand in for it. A switched-off relay is
  // no longer in the list, so it fails here.
  const bool usable = std::any_of(suppliers->begin(), suppliers->end(), [&](const auto& s) {
    return s.supplier_id == checked && s.enabled && !text::trim(s.api_url).empty() &&
           (checked == RELAY_SUPPLIER_ID || !text::trim(s.api_key).empty());
  });
  if (!usable) return failure(supplier_required(AiAction::DuplicateDetection));
  // The supplier used is the one just checked, not merely the first that sorts ahead of it.
  if (!selection) selection.emplace();
  // A model in the selection is kept. Since an enabled entry with this id exists, the supplier
  // fallbacks of `resolve_action_model` are not reached.
  selection->supplier_id = checked;
  return resolve_action_model(*suppliers, selection, AiAction::DuplicateDetection);
}

Result<ResolvedActionModel> resolve_highlight_detection_model(const settings::AppPaths& app) {
  auto suppliers = configured_suppliers(app);
  if (!suppliers) return failure(suppliers.error());
  auto settings = settings::load_action_model_settings(app);
  if (!settings) return failure(settings.error());
  return resolve_action_model(*suppliers, settings->ai_highlight_detection, AiAction::HighlightDetection);
}

}  // namespace tamrix::jobs
