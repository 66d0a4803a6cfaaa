/*
 * Runs the notification plug-in against a fake service on a private session bus and checks the
 * title and body as they arrive over D-Bus. The service answers from its own thread and main
 * context, so it can reply while the test thread is inside the plug-in. A promise carries the
 * outcome of its start-up back, and the test must see success there before it shows anything. Each
 * Notify call replaces one stored pair under a mutex, which the test thread then reads.
 */
#include <gio/gio.h>
#include <gtest/gtest.h>

#include <future>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "platform/shell/plugins.hpp"

using namespace tamrix;

namespace {

// A stand-in notification service on a private session bus: it owns the service's name on a
// connection and a loop of its own, and records the summary and body of each Notify call.
class StandInNotificationService {
 public:
  StandInNotificationService() : bus_(g_test_dbus_new(G_TEST_DBUS_NONE)) {
    // Starts the bus daemon and points DBUS_SESSION_BUS_ADDRESS at it, so this has to come before
    // the service thread asks for the address and before the plug-in connects.
    g_test_dbus_up(bus_);
    std::promise<bool> owned;
    auto owned_future = owned.get_future();
    thread_ = std::thread([this, &owned] { serve(owned); });
    // Blocks until serve() has reported. That hand-over also makes context_ and loop_, written
    // earlier on the other thread, visible to the destructor without a lock.
    ready_ = owned_future.get();
  }
  ~StandInNotificationService() {
    // Queued on the service's own context, so a quit asked before its loop runs is not lost.
    if (ready_)
      g_main_context_invoke(
          context_,
          [](gpointer loop) {
            g_main_loop_quit(static_cast<GMainLoop*>(loop));
            return G_SOURCE_REMOVE;
          },
          loop_);
    // When the name was not obtained the loop never runs and the thread ends by itself, so no quit
    // is needed. Joining first lets serve() close its connection while the bus is still up.
    thread_.join();
    g_test_dbus_down(bus_);
    g_object_unref(bus_);
  }
  bool ready() const { return ready_; }
  // Empty until the first Notify; after that a copy of the latest one only.
  std::optional<std::pair<std::string, std::string>> received() {
    std::lock_guard lock(mutex_);
    return received_;
  }

 private:
  // GIO checks incoming arguments against these signatures before on_call sees them, so the
  // positions read there rely on this text.
  static constexpr const char* introspection = R"(<node>
  <interface name="org.freedesktop.Notifications">
    <method name="GetServerInformation">
      <arg type="s" direction="out"/><arg type="s" direction="out"/>
      <arg type="s" direction="out"/><arg type="s" direction="out"/>
    </method>
    <method name="GetCapabilities"><arg type="as" direction="out"/></method>
    <method name="Notify">
      <arg type="s" direction="in"/><arg type="u" direction="in"/><arg type="s" direction="in"/>
      <arg type="s" direction="in"/><arg type="s" direction="in"/><arg type="as" direction="in"/>
      <arg type="a{sv}" direction="in"/><arg type="i" direction="in"/><arg type="u" direction="out"/>
    </method>
    <method name="CloseNotification"><arg type="u" direction="in"/></method>
  </interface>
</node>)";

  // Runs on the service thread. Every branch has to answer the invocation, or the caller would
  // wait until its call times out.
  static void on_call(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method,
                      GVariant* parameters, GDBusMethodInvocation* invocation, gpointer self_pointer) {
    auto* self = static_cast<StandInNotificationService*>(self_pointer);
    const std::string name = method;
    if (name == "GetServerInformation") {
      g_dbus_method_invocation_return_value(invocation, g_variant_new("(ssss)", "stand-in", "tamrix", "1", "1.2"));
    } else if (name == "GetCapabilities") {
      const gchar* capabilities[] = {"body", "body-markup", nullptr};
      g_dbus_method_invocation_return_value(invocation, g_variant_new("(^as)", capabilities));
    } else if (name == "Notify") {
      const gchar* summary = nullptr;
      const gchar* body = nullptr;
      // Counted from 0, arguments 3 and 4 are the summary and the body. "&s" borrows the text from
      // the parameters, hence the copy into strings below.
      g_variant_get_child(parameters, 3, "&s", &summary);
      g_variant_get_child(parameters, 4, "&s", &body);
      {
        // Stored before the reply goes out, so a caller that has its reply finds the pair in
        // received().
        std::lock_guard lock(self->mutex_);
        self->received_ = std::pair<std::string, std::string>{summary, body};
      }
      g_dbus_method_invocation_return_value(invocation, g_variant_new("(u)", 1u));
    } else {
      g_dbus_method_invocation_return_value(invocation, nullptr);
    }
  }

  void serve(std::promise<bool>& owned) {
    GMainContext* context = context_ = g_main_context_new();
    // Objects registered later are served in the context that is thread-default at that time.
    // Without this push the calls would go to the global context, which no one runs here.
    g_main_context_push_thread_default(context);
    GDBusConnection* connection = g_dbus_connection_new_for_address_sync(
        g_test_dbus_get_bus_address(bus_),
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, nullptr);
    GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(introspection, nullptr);
    const GDBusInterfaceVTable vtable{on_call, nullptr, nullptr, {}};
    bool ok = connection && node &&
              g_dbus_connection_register_object(connection, "/org/freedesktop/Notifications", node->interfaces[0],
                                                &vtable, this, nullptr, nullptr) != 0;
    if (ok) {
      GVariant* reply = g_dbus_connection_call_sync(
          connection, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
          g_variant_new("(su)", "org.freedesktop.Notifications", 0u), G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, -1,
          nullptr, nullptr);
      ok = reply != nullptr;
      if (reply) g_variant_unref(reply);
    }
    // Made even when the set-up failed, so the clean-up below is the same on both paths.
    loop_ = g_main_loop_new(context, FALSE);
    owned.set_value(ok);
    if (ok) g_main_loop_run(loop_);
    g_main_loop_unref(loop_);
    if (node) g_dbus_node_info_unref(node);
    if (connection) {
      g_dbus_connection_close_sync(connection, nullptr, nullptr);
      g_object_unref(connection);
    }
    g_main_context_pop_thread_default(context);
    g_main_context_unref(context);
  }

  GTestDBus* bus_;
  std::thread thread_;
  GMainContext* context_ = nullptr;
  GMainLoop* loop_ = nullptr;
  bool ready_ = false;
  std::mutex mutex_;
  std::optional<std::pair<std::string, std::string>> received_;
};

}  // namespace

// The title must come through unchanged while the body has its markup characters escaped: "<b>"
// arrives as "&lt;b&gt;" and "&" as "&amp;".
TEST(ShellNotification, TheTitleArrivesAsPlainTextAndTheBodyEscapedAsMarkup) {
  StandInNotificationService service;
  ASSERT_TRUE(service.ready()) << "the stand-in service did not get its name on the private bus";
  shell::NotificationPlugin plugin;
  auto shown = plugin.show({"Export & done <1>", std::string("Saved to <b>a & b</b>.mp4")});
  ASSERT_TRUE(shown) << shown.error();
  // Read without waiting, so the test counts on show() returning only after the service has taken
  // the call.
  auto received = service.received();
  ASSERT_TRUE(received);
  EXPECT_EQ(received->first, "Export & done <1>");
  EXPECT_EQ(received->second, "Saved to &lt;b&gt;a &amp; b&lt;/b&gt;.mp4");
}
