// The desktop notification reaches the session's notification service: a
// private session bus with a service of the freedesktop interface that
// records what it is sent.

#include "mivela/ime/DesktopNotification.h"

#include <gio/gio.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <optional>
#include <string>

namespace mivela {
namespace {

// Written by the bus callback and read by the test. The flag distinguishes a call with empty texts
// from no call at all.
struct Received {
  std::string title;
  std::string body;
  bool called = false;
};

// GLib runs this in the main context that was current when the object was registered, here the
// test's own thread while it iterates, so the record needs no lock.
void onCall(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method, GVariant* parameters,
            GDBusMethodInvocation* invocation, gpointer data) {
  auto& received = *static_cast<Received*>(data);
  if (std::string(method) == "Notify") {
    const gchar* title = nullptr;
    const gchar* body = nullptr;
    // Children count from 0 in the order of the interface's arguments, so 3 and 4 are the fourth
    // and fifth, the title and the body. "&s" borrows the string from the parameters without
    // copying, so there is nothing to free.
    g_variant_get_child(parameters, 3, "&s", &title);
    g_variant_get_child(parameters, 4, "&s", &body);
    // Assigning to the std::string fields copies the borrowed texts, which would otherwise end
    // with the parameters.
    received = {title, body, true};
  }
  // The reply must match the single "u" the interface declares as output. Returning a value also
  // gives up the invocation, so it must happen exactly once for each call.
  g_dbus_method_invocation_return_value(invocation, g_variant_new("(u)", 1u));
}

// The argument types have to agree with what the sender passes, since GDBus checks incoming calls
// against this description before it calls the handler.
constexpr const char* kInterface =
    "<node><interface name='org.freedesktop.Notifications'><method name='Notify'>"
    "<arg type='s' direction='in'/><arg type='u' direction='in'/><arg type='s' direction='in'/>"
    "<arg type='s' direction='in'/><arg type='s' direction='in'/><arg type='as' direction='in'/>"
    "<arg type='a{sv}' direction='in'/><arg type='i' direction='in'/><arg type='u' direction='out'/>"
    "</method></interface></node>";

TEST(DesktopNotification, ReachesTheSessionsNotificationServiceAndNeedsASessionBus) {
  const char* previous = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  // Copied before the variable is removed, because the pointer from getenv may not survive a
  // change to the environment.
  const std::optional<std::string> saved = previous ? std::optional<std::string>(previous) : std::nullopt;
  ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
  EXPECT_FALSE(postDesktopNotification("t", "b")) << "no session bus: nothing to send on";

  GTestDBus* bus = g_test_dbus_new(G_TEST_DBUS_NONE);
  g_test_dbus_up(bus);  // sets DBUS_SESSION_BUS_ADDRESS
  GError* error = nullptr;
  // A private connection for the service side. Both flags are needed for a message bus: one
  // authenticates as a client, the other performs the bus's greeting, which gives the connection
  // its unique name.
  GDBusConnection* service = g_dbus_connection_new_for_address_sync(
      g_test_dbus_get_bus_address(bus),
      static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                        G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, nullptr, &error);
  ASSERT_NE(service, nullptr) << (error ? error->message : "");
  GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(kInterface, nullptr);
  Received received;
  const GDBusInterfaceVTable table{onCall, nullptr, nullptr, {}};
  // Registered before the name is requested, so whoever finds the name also finds the object. An
  // id of 0 would mean failure. The table and the record are passed by pointer and must outlive
  // the connection's use of them.
  ASSERT_GT(g_dbus_connection_register_object(service, "/org/freedesktop/Notifications", node->interfaces[0], &table,
                                              &received, nullptr, nullptr),
            0u);
  GVariant* owned = g_dbus_connection_call_sync(
      service, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
      g_variant_new("(su)", "org.freedesktop.Notifications", 4u), nullptr, G_DBUS_CALL_FLAGS_NONE, 5000, nullptr,
      nullptr);
  ASSERT_NE(owned, nullptr);
  g_variant_unref(owned);

  EXPECT_TRUE(postDesktopNotification("词库已修复", "损坏的文件保存在：/tmp/x"));
  // The call is handled only when this thread iterates the main context. The iteration does not
  // block, so the deadline is checked on each round and a lost notification fails the test after
  // ten seconds instead of hanging it.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!received.called && std::chrono::steady_clock::now() < deadline) g_main_context_iteration(nullptr, FALSE);
  EXPECT_TRUE(received.called);
  EXPECT_EQ(received.title, "词库已修复");
  EXPECT_EQ(received.body, "损坏的文件保存在：/tmp/x");

  g_dbus_node_info_unref(node);
  // The service leaves the bus before the bus itself is stopped.
  g_dbus_connection_close_sync(service, nullptr, nullptr);
  g_object_unref(service);
  g_test_dbus_down(bus);
  g_object_unref(bus);
  // Restored for the tests that follow in this process; if there was no address at the start, none
  // is set.
  if (saved) ::setenv("DBUS_SESSION_BUS_ADDRESS", saved->c_str(), 1);
}

}  // namespace
}  // namespace mivela
