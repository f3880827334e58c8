#pragma once
// The Qt edge of panel placement: Qt's screens as the platform's screens
// (y growing upwards from the bottom of the primary screen) and frames back
// as Qt window geometry (y growing downwards from the top). Main thread,
// with a QGuiApplication.

#include <QPoint>
#include <QRect>

#include "mivela/ime/views/PanelPlacement.h"

namespace mivela {

// The platform's y of a Qt y is flipBase - (y + height); flipBase is the
// Qt y of the primary screen's bottom edge.
double qtFlipBase();
// Every screen of the application, the primary one as the main screen.
PanelScreens qtPanelScreens();

QRect qtGeometry(const TextRect& frame, double flipBase);
TextRect platformRect(const QRect& geometry, double flipBase);

}  // namespace mivela
