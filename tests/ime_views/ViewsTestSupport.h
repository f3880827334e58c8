#pragma once
// Helpers of the panel tests: one offscreen QApplication for the process,
// the settings model over defaults in a temporary folder, a composition
// model over a small fixture lexicon with a main queue on a manual clock,
// and an action handler that hands choices to that model as the controller
// does and counts the rest.

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QRegularExpression>
#include <QGlyphRun>
#include <QRawFont>
#include <QTest>
#include <QTextLayout>
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "mivela/core/DarwinNotificationHelper.h"
#include "mivela/core/LocalizationOverride.h"
#include "mivela/platform/Bundle.h"
#include "mivela/core/KeyboardSettingsStore.h"
#include "mivela/engine/KeyViewModel.h"
#include "mivela/engine/LexiconInputQueryService.h"
#include "mivela/ime/KeyboardActionHandler.h"
#include "mivela/ime/views/FloatingPanelRegistry.h"
#include "mivela/lexicon/PinyinRepository.h"
#include "mivela/pinyin/PinyinSegmentValidator.h"
#include "mivela/pinyin/PinyinValidator.h"
#include "mivela/platform/Clock.h"
#include "mivela/platform/DistributedNotificationCenter.h"
#include "mivela/platform/MainQueue.h"
#include "mivela/platform/NotificationCenter.h"
#include "mivela/platform/SerialQueue.h"
#include "mivela/platform/UserDefaults.h"
#include "support/BuildLocations.h"
#include "support/LexiconFixture.h"
#include "support/ControllerEnvironment.h"
#include "support/TempDir.h"

namespace mivela::test {

// Created on first use and kept for the process: widgets outlive tests in
// the registry's weak list, never the application.
inline QApplication& application() {
  static QApplication* app = [] {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    static int argc = 1;
    static char name[] = "ime_views_tests";
    static char* argv[] = {name, nullptr};
    return new QApplication(argc, argv);
  }();
  return *app;
}

// What the views asked of the controller besides choosing.
struct HandlerCalls {
  std::vector<std::pair<std::string, ActiveLayer>> selected;
  std::vector<std::pair<std::string, std::string>> details;
  std::vector<std::optional<bool>> expanded;
  int cancelled = 0;
  std::vector<std::pair<std::string, std::string>> aiSelected;
};

// Stands in for the controller's panel actions: a choice goes to the
// composition model's mouse selection, as the controller's does.
class ViewModelActionHandler final : public KeyboardActionHandler {
 public:
  explicit ViewModelActionHandler(std::shared_ptr<KeyViewModel> model) : model_(std::move(model)) {}

  bool selectCandidate(const Candidate& candidate, ActiveLayer layer) override {
    calls.selected.emplace_back(candidate.text, layer);
    if (model_) model_->selectCandidate(candidate, layer);
    return true;
  }
  void showWordDetail(const Candidate& candidate, const std::string& lookupText) override {
    calls.details.emplace_back(candidate.text, lookupText);
  }
  void setCandidatesExpanded(std::optional<bool> expanded) override { calls.expanded.push_back(expanded); }
  bool cancelComposition() override {
    ++calls.cancelled;
    return true;
  }
  void selectAITranslation(const Candidate& candidate, const std::string& aiTranslation) override {
    calls.aiSelected.emplace_back(candidate.text, aiTranslation);
  }

  HandlerCalls calls;

 private:
  std::shared_ptr<KeyViewModel> model_;
};

// The settings model and a composition model over a fixture lexicon whose
// "ni" gives 你, 尼, 泥, 呢 in that order.
class PanelsFixture : public ::testing::Test, protected ControllerEnvironment {
 protected:
  PanelsFixture() {
    application();
    LexiconFixture lexicon(dir_ / "keyboard.db");
    lexicon.addChinese({.word = "你", .pinyin = "ni", .frequency = 9000});
    lexicon.addChinese({.word = "尼", .pinyin = "ni", .frequency = 5000});
    lexicon.addChinese({.word = "泥", .pinyin = "ni", .frequency = 3000});
    lexicon.addChinese({.word = "呢", .pinyin = "ni", .frequency = 1000});
    repository_ = std::make_unique<PinyinRepository>(PinyinRepositoryOptions{
        .databasePath = [path = lexicon.path()](bool) { return ResolvedDatabasePath{.path = path, .copied = false}; },
        .storedChineseOutputMode = [] { return std::optional<std::int64_t>(0); },
        .preferredLanguages = [] { return std::vector<std::string>{"zh-Hans-CN"}; },
        .connectInBackground = false,
    });
    auto syllables = std::make_shared<const PinyinValidator>(PinyinValidator::withSyllables({"ni", "hao"}));
    queries_ = LexiconInputQueryService::create({
        .repository = repository_.get(),
        .segmenter = PinyinSegmentValidator::create(syllables, nullptr, nullptr, nullptr),
        .syllables = syllables,
        .defaults = defaults_,
        .runInBackground = [](std::function<void()> work) { work(); },
    });
    model_ = KeyViewModel::create(
        {.defaults = defaults_, .mainQueue = &main_, .center = &center_, .queryService = queries_});
    model_->setInputMode(InputMode::chinese);
  }
  ~PanelsFixture() override {
    model_.reset();
    main_.pump();
  }

  void type(const std::string& letters) {
    for (const char letter : letters) model_->appendInput(std::string(1, letter));
    settle();
  }
  void settle() {
    model_->queryQueue().sync([] {});
    main_.pump();
  }
  // Moves the manual clock on and runs what became due.
  void advance(std::chrono::milliseconds by) {
    clock_->advance(by);
    main_.pump();
  }

  std::unique_ptr<PinyinRepository> repository_;
  std::shared_ptr<LexiconInputQueryService> queries_;
  std::shared_ptr<KeyViewModel> model_;
  // Every floating panel of the test's panels.
  FloatingPanelRegistry panelRegistry_;
};

// Every glyph of the text in `font` comes from a font that has it:
// no missing-glyph box.
// The languages the screenshots are taken in.
inline const std::vector<std::string> kScreenshotLanguages = {"en", "zh-Hans"};

// While it lives, the views look their texts up in the built program's own
// tables (the host bundle) in `language`, as the programs do; screenshots
// then show real labels, clipped or not, instead of keys.
class RealLocalization {
 public:
  explicit RealLocalization(const std::string& language) {
    Bundle::setMainBundlePath(std::filesystem::path(MIVELA_BUILD_BUNDLE));
    setLocalizationLanguageOverride(language);
  }
  ~RealLocalization() {
    setLocalizationLanguageOverride(std::nullopt);
    Bundle::setMainBundlePath(std::nullopt);
  }
  RealLocalization(const RealLocalization&) = delete;
  RealLocalization& operator=(const RealLocalization&) = delete;
};

// No label or button under `root` shows a table key ("Sort_Frequency")
// instead of its text.
inline void expectNoRawKeys(const QWidget& root) {
  static const QRegularExpression key(QStringLiteral("^[A-Z][A-Za-z0-9]*(_[A-Za-z0-9]+)+$"));
  for (const QLabel* label : root.findChildren<QLabel*>()) {
    EXPECT_FALSE(key.match(label->text()).hasMatch()) << label->text().toStdString();
  }
  for (const QAbstractButton* button : root.findChildren<QAbstractButton*>()) {
    EXPECT_FALSE(key.match(button->text()).hasMatch()) << button->text().toStdString();
    EXPECT_FALSE(key.match(button->toolTip()).hasMatch()) << button->toolTip().toStdString();
  }
}

inline void expectRealGlyphs(const QString& text, const QFont& font) {
  QTextLayout layout(text, font);
  layout.beginLayout();
  layout.createLine();
  layout.endLayout();
  int glyphs = 0;
  for (const QGlyphRun& run : layout.glyphRuns()) {
    for (const quint32 index : run.glyphIndexes()) {
      EXPECT_NE(index, 0u) << text.toStdString() << " in " << run.rawFont().familyName().toStdString();
      ++glyphs;
    }
  }
  EXPECT_EQ(glyphs, text.size()) << text.toStdString();
  for (const QChar c : text) {
    bool found = false;
    for (const QGlyphRun& run : layout.glyphRuns()) found = found || run.rawFont().supportsCharacter(c);
    EXPECT_TRUE(found) << text.toStdString();
  }
}

inline std::vector<Candidate> chineseCandidates(const std::vector<std::string>& texts) {
  std::vector<Candidate> result;
  for (const auto& text : texts) result.push_back(Candidate{.text = text, .pinyin = "x"});
  return result;
}

}  // namespace mivela::test
