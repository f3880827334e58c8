// A failed cloud translation as the user meets it: the translation client
// against a provider on 127.0.0.1 that fails in ways other than a refused
// key, the failure announced to the current controller, and the tip shown by
// the program's own alert (offscreen) with the texts of the input method's
// string tables, in the interface language.

#include <QApplication>
#include <QMessageBox>
#include <gtest/gtest.h>

#include <atomic>

#include "ime/ControllerFixture.h"
#include "mivela/ai/CustomTranslationManager.h"
#include "mivela/core/Localization.h"
#include "mivela/ime/EngineTipAlert.h"
#include "mivela/platform/Bundle.h"
#include "mivela/platform/HttpClient.h"
#include "support/BuildLocations.h"
#include "support/LoopbackServer.h"

namespace mivela {
namespace {

using namespace std::chrono_literals;

// The engine tips on show.
std::vector<QMessageBox*> visibleEngineTips() {
  std::vector<QMessageBox*> tips;
  for (QWidget* widget : QApplication::topLevelWidgets()) {
    if (widget->objectName() == EngineTipAlert::kWindowName && widget->isVisible()) {
      tips.push_back(qobject_cast<QMessageBox*>(widget));
    }
  }
  return tips;
}

class TranslationFailureTipTest : public test::ControllerFixture {
 protected:
  TranslationFailureTipTest() {
    if (!QApplication::instance()) {
      if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
      application_ = std::make_unique<QApplication>(argc_, argv_);
    }
    // A server error, then a page of HTML with 200, then a refused key.
    provider_.server().Post("/translate", [this](const httplib::Request&, httplib::Response& response) {
      const int reply = replies_++;
      if (reply == 0) {
        response.status = 500;
        response.set_content("busy", "text/plain");
      } else if (reply == 1) {
        response.set_content("<html><body>Service paused</body></html>", "text/html");
      } else {
        response.status = 401;
      }
    });
    provider_.start();
    IMEControllerServices services = context_->services();
    services.engineTips = std::make_shared<EngineTipAlert>();
    services.localize = [this](std::string_view key) {
      return localizedString(key, LocalizationSources{.defaults = defaults_.get(),
                                                      .preferredLanguages = std::vector<std::string>{},
                                                      .mainBundle = &bundle_,
                                                      .codeBundle = &bundle_});
    };
    context_ = std::make_shared<IMEControllerContext>(std::move(services));
  }
  ~TranslationFailureTipTest() override {
    main_.pump();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    for (QMessageBox* tip : visibleEngineTips()) delete tip;
  }

  // One translation that fails; its answer is empty.
  void translateAndFail() {
    TranslationCustomConfig config;
    config.provider = TranslationProvider::custom;
    config.endpoint = provider_.url("/translate");
    config.isCustomAPIEnabled = true;
    std::optional<CustomTranslationManager::Pairs> answer;
    cloud_.translateBatch({"hello"}, "en", "zh-Hans", config, [&](CustomTranslationManager::Pairs pairs) {
      answer = std::move(pairs);
    });
    ASSERT_TRUE(main_.pumpUntil([&] { return answer.has_value(); }, 10s));
    EXPECT_TRUE(answer->empty());
  }
  // Waits for a tip with this text, then returns every tip on show.
  std::vector<QMessageBox*> tipsOnceShowing(const std::string& text) {
    EXPECT_TRUE(main_.pumpUntil(
        [&] {
          QCoreApplication::processEvents();
          for (QMessageBox* tip : visibleEngineTips()) {
            if (tip->text().toStdString() == text) return true;
          }
          return false;
        },
        10s))
        << text;
    return visibleEngineTips();
  }

  int argc_ = 1;
  char name_[10] = "ime_tests";
  char* argv_[2] = {name_, nullptr};
  std::unique_ptr<QApplication> application_;
  Bundle bundle_{std::filesystem::path(MIVELA_BUILD_BUNDLE) / "Contents" / "Library" / "Input Methods" /
                 "MivelaKeyboardMacOs.app"};
  std::atomic<int> replies_{0};
  test::LoopbackServer provider_;
  HttpClient http_{main_};
  CustomTranslationManager cloud_{{.http = &http_,
                                   .mainQueue = &main_,
                                   .postEngineFailed = [this](std::string reason) {
                                     SharedUserDefaults::postTranslationEngineFailed(std::move(reason), main_,
                                                                                     center_);
                                   },
                                   .timeout = 5s}};
};

TEST_F(TranslationFailureTipTest, AnAnsweringServiceIsNotCalledUnreachableAndTipsReplaceEachOther) {
  ASSERT_TRUE(connect("org.example.notes").activate());

  ASSERT_TRUE(defaults_->set(kAppLanguageKey, PropertyValue(std::string("en"))));
  translateAndFail();  // 500
  const std::string english =
      "The translation service could not complete the request. Check the network, the service address and the "
      "service's status.";
  auto tips = tipsOnceShowing(english);
  ASSERT_EQ(tips.size(), 1u);
  EXPECT_EQ(tips[0]->windowTitle().toStdString(), "Translation unavailable");

  // The tip stays up overnight; the next day's failure shows it anew, in
  // place of the old one.
  clock_->advance(24h);
  ASSERT_TRUE(defaults_->set(kAppLanguageKey, PropertyValue(std::string("zh-Hans"))));
  translateAndFail();  // HTML with 200
  tips = tipsOnceShowing("翻译服务未能完成请求，请检查网络、服务地址和服务状态。");
  ASSERT_EQ(tips.size(), 1u) << "two errors leave one tip";
  EXPECT_EQ(tips[0]->windowTitle().toStdString(), "翻译暂不可用");

  // A refused key the same day has its own text, in the same one window.
  translateAndFail();  // 401
  tips = tipsOnceShowing("翻译服务拒绝了 API 密钥，请在翻译设置中检查密钥。");
  EXPECT_EQ(tips.size(), 1u);
}

}  // namespace
}  // namespace mivela
