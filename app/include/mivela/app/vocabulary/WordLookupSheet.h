#pragma once
// The modal sheet of one English word or phrase: the text as passed (title,
// speech, web search, dictionary, copy and analysis all use it), the learning
// record found for it ignoring case, and chips for its actions. For a text
// holding a space it also opens the passage analysis page for the text and
// the better-translation sheet for the record, whose choice replaces the
// record's English text. The record is read when the sheet first shows; the
// database is written only by that replacement. Main thread; the web search
// and the dictionary go to the desktop on a worker, and an open that fails
// says why in the sheet.

#include <QDialog>
#include <QPointer>

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "mivela/core/LearningRecord.h"
#include "mivela/platform/Workspace.h"

class QAbstractButton;
class QLabel;
class QVBoxLayout;

namespace mivela {

class AudioPlayerManager;
class Clock;
class Pasteboard;
class PinyinRepository;

class WordLookupSheet final : public QDialog {
 public:
  static constexpr int kWidth = 480;
  static constexpr int kMinimumHeight = 220;
  static constexpr int kMaximumHeight = 560;
  static constexpr const char* kAnalysisTitle = "解析";
  static constexpr const char* kRetranslateTitle = "换译文";

  // Replaces the record's English text with the chosen one.
  using OnReplace = std::function<void(const std::string& english)>;

  struct Services {
    std::shared_ptr<PinyinRepository> repository;  // required
    std::shared_ptr<AudioPlayerManager> player;    // required
    std::shared_ptr<Pasteboard> pasteboard;        // required
    std::shared_ptr<Workspace> workspace;          // required
    std::shared_ptr<Clock> clock;                  // required: "now" of a replacement
    // Opens the passage analysis page for `passage` over `parent` and gives
    // its window; null: "解析" is disabled.
    std::function<QWidget*(const std::string& passage, QWidget* parent)> openAnalysis = nullptr;
    // Opens the better-translation sheet for the record's Chinese and its
    // current English over `parent`; it calls `onReplace` with the chosen
    // text and then closes itself. Null: "换译文" opens nothing for a record.
    std::function<QWidget*(const std::string& chinese, const std::string& current, OnReplace onReplace,
                           QWidget* parent)>
        openBetterTranslation = nullptr;
  };

  // How presenting pages make the sheet: for `word` over `parent`, `onClose`
  // asking the presenter to close it.
  using Factory = std::function<WordLookupSheet*(const std::string& word, std::function<void()> onClose,
                                                 QWidget* parent)>;
  // Makes the pages the sheet opens: the analysis page for a passage, given
  // the factory of lookup sheets for the words long-pressed in it.
  using AnalysisPageMaker = std::function<QWidget*(const std::string& passage, Factory lookup, QWidget* parent)>;
  // The one factory of a program: sheets over `services` whose analysis
  // pages come from `makeAnalysisPage` (null: none) and open sheets made by
  // this same factory, so that sheet and page stack either way.
  static Factory factory(Services services, AnalysisPageMaker makeAnalysisPage);

  WordLookupSheet(std::string word, std::function<void()> onClose, Services services, QWidget* parent = nullptr);
  ~WordLookupSheet() override;

  const std::string& word() const { return word_; }
  const std::optional<LearningRecord>& record() const { return record_; }
  bool loaded() const { return loaded_; }

  // The operations behind the chips.
  void loadRecord();
  void speakWord();
  void openWebSearch();
  void openDictionary();
  void copyWord();
  void openAnalysis();
  void openRetranslate();
  // Writes `english` over the record's English text (and the record's
  // Chinese word back with its reading data); closes the sheet when the
  // English row was written, else shows why.
  void saveReplacement(const LearningRecord& record, const std::string& english);
  // What the desktop answered to an address the sheet handed it: an open
  // that failed shows its message under the record.
  void showOpenResult(Workspace::OpenResult result);

  // The web-search address of a text and the dictionary addresses of a
  // word: with the text encoded as one query value or one path segment.
  static std::string webSearchURL(const std::string& word);
  static std::string eudicURL(const std::string& word);
  static std::string systemDictionaryURL(const std::string& word);
  // Not empty after trimming spaces (Zs) and tabs; a line break is content.
  static bool holdsContent(const std::string& text);

  QAbstractButton* closeButton() const { return close_; }
  // The chips in order.
  std::vector<QAbstractButton*> chips() const;
  QAbstractButton* chip(const char* name) const;
  QLabel* notFoundLabel() const { return notFound_; }
  QWidget* definitionBox() const { return definition_; }
  QWidget* exampleBox() const { return example_; }
  QLabel* ipaLabel() const { return ipa_; }
  QLabel* errorLabel() const { return error_; }
  // The windows opened over the sheet, while open.
  QWidget* analysisPage() const { return analysis_; }
  QWidget* retranslateSheet() const { return retranslate_; }

  void reject() override;

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void showRecord();
  void fitHeight();

  const std::string word_;
  std::function<void()> onClose_;
  Services services_;
  std::optional<LearningRecord> record_;
  bool loaded_ = false;

  QAbstractButton* close_ = nullptr;
  QVBoxLayout* recordArea_ = nullptr;
  QLabel* notFound_ = nullptr;
  QLabel* ipa_ = nullptr;
  QWidget* definition_ = nullptr;
  QWidget* example_ = nullptr;
  QLabel* error_ = nullptr;
  QWidget* chipRow_ = nullptr;
  QPointer<QWidget> analysis_;
  QPointer<QWidget> retranslate_;
};

}  // namespace mivela
