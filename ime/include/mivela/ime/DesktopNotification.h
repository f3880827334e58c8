#pragma once
// A desktop notification through the session's notification service
// (org.freedesktop.Notifications on the session bus), where there is one.

#include <string>

namespace mivela {

// Sends the notification without waiting for the service; false when there
// is no session bus to send it on. Any thread.
bool postDesktopNotification(const std::string& title, const std::string& body);

}  // namespace mivela
