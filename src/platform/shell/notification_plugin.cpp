// Desktop notifications through libnotify, which talks to the session's notification service over
// D-Bus. The protocol reads the body as markup and the summary as plain text, so only the body is
// escaped: an escaped title would show its entities.
#include <glib.h>
#include <libnotify/notify.h>

#include "platform/shell/plugins.hpp"

namespace tamrix::shell {
namespace {

// The length is passed explicitly, and GLib allocates the result, so it is copied into a string
// and released with g_free.
std::string escape_markup(const std::string& text) {
  gchar* escaped = g_markup_escape_text(text.c_str(), static_cast<gssize>(text.size()));
  std::string out(escaped ? escaped : "");
  g_free(escaped);
  return out;
}

}  // namespace

Status NotificationPlugin::init(App& app) {
  app_name_ = app.context().product_name;
  return {};
}

Status NotificationPlugin::show(const Notification& n) {
  // libnotify is initialised by the first show() rather than by init(), so a missing service fails
  // that call and not the start; a later call tries again.
  if (!notify_is_initted() && !notify_init(app_name_.empty() ? "tamrix" : app_name_.c_str()))
    return failure("the notification service is not available");
  std::string body = n.body ? escape_markup(*n.body) : std::string();
  // An absent body is passed as null, while a present but empty one is passed as "".
  NotifyNotification* note = notify_notification_new(n.title.c_str(), n.body ? body.c_str() : nullptr, nullptr);
  GError* error = nullptr;
  gboolean shown = notify_notification_show(note, &error);
  g_object_unref(note);
  if (!shown) {
    // The message is copied before g_error_free releases it; the fixed text covers a failure that
    // set no error.
    std::string text = error && error->message ? error->message : "the notification service did not show it";
    if (error) g_error_free(error);
    return failure(text);
  }
  return {};
}

bool NotificationPlugin::handle(App&, const PluginCall& call, const Responder& r) {
  const auto& a = call.args;
  // Permission is always granted here, but the reply differs by operation: is_permission_granted
  // gets the boolean true, the other two the string "granted".
  if (call.operation == "is_permission_granted" || call.operation == "check_permissions" ||
      call.operation == "permission_state") {
    r.resolve(call.operation == "is_permission_granted" ? nlohmann::json(true) : nlohmann::json("granted"));
    return true;
  }
  if (call.operation == "request_permission") {
    r.resolve("granted");
    return true;
  }
  if (call.operation == "notify" || call.operation == "show") {
    // Accepts both {"options":{"title":"Done"}} and the flat {"title":"Done"}. A title that is
    // missing or not a string becomes empty, and such a body stays unset.
    const auto& opts = a.contains("options") ? a["options"] : a;
    Notification n;
    n.title = opts.contains("title") && opts["title"].is_string() ? opts["title"].get<std::string>() : "";
    if (opts.contains("body") && opts["body"].is_string()) n.body = opts["body"].get<std::string>();
    if (auto st = show(n); !st) r.reject(st.error());
    else r.resolve(nullptr);
    return true;
  }
  return false;
}

}  // namespace tamrix::shell
