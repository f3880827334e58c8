#pragma once
// The engine tip as a small window of its own: title, message, one button and
// a "do not show again" box (left out when it has no title). It is shown without taking the keyboard focus
// from the client and without a modal loop, so typing goes on while it is
// up; each tip closes itself. One tip is up at a time: a new tip takes the
// place of the one still open, so a run of failures leaves one window. Main
// thread, with the application object alive.

#include <QPointer>

#include "mivela/ime/EngineTipPresenter.h"

class QMessageBox;

namespace mivela {

class EngineTipAlert final : public EngineTipPresenter {
 public:
  // The object name of each tip window, for finding it among the windows.
  static constexpr const char* kWindowName = "EngineTipAlert";

  void present(const std::string& title, const std::string& message, const std::string& buttonTitle,
               const std::string& suppressionTitle, std::function<void(bool suppress)> completion) override;

 private:
  // The tip on show; null once it closed.
  QPointer<QMessageBox> open_;
};

}  // namespace mivela
