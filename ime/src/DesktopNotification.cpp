#include "mivela/ime/DesktopNotification.h"

#include <gio/gio.h>

#include <cstdlib>

#include "mivela/platform/Log.h"

namespace mivela {

bool postDesktopNotification(const std::string& title, const std::string& body) {
  // Without a session bus address there is no desktop to tell (a console, ssh).
  const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  if (address == nullptr || *address == '\0') return false;
  GError* error = nullptr;
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  if (bus == nullptr) {
    Logger("DesktopNotification").notice(std::string("no session bus: ") + (error ? error->message : "unknown"));
    if (error) g_error_free(error);
    return false;
  }
  GVariantBuilder actions;
  g_variant_builder_init(&actions, G_VARIANT_TYPE("as"));
  GVariantBuilder hints;
  g_variant_builder_init(&hints, G_VARIANT_TYPE("a{sv}"));
  // Notify(app_name, replaces_id, app_icon, summary, body, actions, hints, expire_timeout)
  g_dbus_connection_call(bus, "org.freedesktop.Notifications", "/org/freedesktop/Notifications",
                         "org.freedesktop.Notifications", "Notify",
                         g_variant_new("(susssasa{sv}i)", "Mivela", 0u, "", title.c_str(), body.c_str(), &actions,
                                       &hints, -1),
                         nullptr, G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr, nullptr);
  // Sent before the connection may go with the last reference; no reply is
  // waited for.
  g_dbus_connection_flush_sync(bus, nullptr, nullptr);
  g_object_unref(bus);
  return true;
}

}  // namespace mivela
