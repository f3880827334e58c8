#pragma once
// The key path with the program's real candidate panels, offscreen: an
// application for each test unless the process has one, and controllers
// that get CandidatePanels on one 1440x900 screen.

#include <QApplication>

#include <memory>

#include "ime/KeyPathFixture.h"
#include "mivela/ime/views/CandidatePanels.h"
#include "mivela/ime/views/FloatingPanelRegistry.h"

namespace mivela::test {

class PanelKeyPathFixture : public KeyPathFixture {
 protected:
  // Starts the offscreen application unless the process already runs one.
  void startApplication() {
    if (QApplication::instance()) return;
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    application_ = std::make_unique<QApplication>(argc_, argv_);
  }
  // Rebuilds the context over these services, its controllers getting the
  // program's panels over the composition model, on one screen.
  void useRealPanels(IMEControllerServices services) {
    services.makePanels = [this]() -> std::unique_ptr<ControllerPanels> {
      return std::make_unique<CandidatePanels>(CandidatePanelsServices{
          .viewModel = model_,
          .settings = &settings_,
          .mainQueue = &main_,
          .panelRegistry = &panelRegistry_,
          .screens = [] { return PanelScreens{{{{0, 0, 1440, 900}, {0, 0, 1440, 875}}}, 0}; },
          .flipBase = [] { return 900.0; },
      });
    };
    context_ = std::make_shared<IMEControllerContext>(std::move(services));
  }
  // Closes the clients (their panels go with their controllers) and the
  // server, and lets the main queue finish: a test's destructor calls it
  // before its own members and the application go.
  void closeClients() {
    clients_.clear();
    server_.reset();
    main_.pump();
  }

  int argc_ = 1;
  char name_[10] = "ime_tests";
  char* argv_[2] = {name_, nullptr};
  std::unique_ptr<QApplication> application_;
  // Every floating panel of the test's controllers.
  FloatingPanelRegistry panelRegistry_;
};

}  // namespace mivela::test
