/*
 * Converts rectangles between Qt's coordinates, where y grows downwards, and the panels'
 * coordinates, where y grows upwards from the bottom of the primary screen. Both directions mirror
 * y around the flip base, so a round trip needs the same value in each.
 */
#include "mivela/ime/views/QtScreenGeometry.h"

#include <QGuiApplication>
#include <QScreen>
#include <cmath>

namespace mivela {

double qtFlipBase() {
  const QScreen* primary = QGuiApplication::primaryScreen();
  if (!primary) return 0;
  const QRect geometry = primary->geometry();
  // QRect::bottom() would be one less than this sum.
  return geometry.y() + geometry.height();
}

PanelScreens qtPanelScreens() {
  PanelScreens result;
  const double flipBase = qtFlipBase();
  const QScreen* primary = QGuiApplication::primaryScreen();
  const auto screens = QGuiApplication::screens();
  for (qsizetype i = 0; i < screens.size(); ++i) {
    const QScreen* screen = screens[i];
    result.screens.push_back(
        {platformRect(screen->geometry(), flipBase), platformRect(screen->availableGeometry(), flipBase)});
    if (screen == primary) result.mainIndex = static_cast<std::size_t>(i);
  }
  return result;
}

QRect qtGeometry(const TextRect& frame, double flipBase) {
  const auto round = [](double value) { return static_cast<int>(std::lround(value)); };
  // With a flip base of 1080, a frame at y 100 and 36 high gets the Qt top 1080 - 136 = 944.
  return {round(frame.x), round(flipBase - (frame.y + frame.height)), round(frame.width), round(frame.height)};
}

TextRect platformRect(const QRect& geometry, double flipBase) {
  return {static_cast<double>(geometry.x()), flipBase - (geometry.y() + geometry.height()),
          static_cast<double>(geometry.width()), static_cast<double>(geometry.height())};
}

}  // namespace mivela
