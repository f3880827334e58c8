/*
 * Runs a dialog that analyses one passage and offers practice sentences for it. The first show
 * starts the model; its changes arrive in renderPhase, which passes the chunks to the sentence
 * view, swaps the loading, failed or loaded widget and then calls renderPractice. Both renderers
 * remember what they drew last and rebuild their area only when that differs. Word lookups from
 * the passage, the analysis and the practice sentences meet in showLookup, which closes the
 * previous sheet before it opens another. Closing the dialog destroys the practice and then the
 * model, so code that runs afterwards has to check both pointers.
 */
#include "mivela/ai/views/PassageAnalysisPage.h"

#include <QFrame>
#include <QPainter>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QScrollArea>
#include <QShowEvent>
#include <QVBoxLayout>

#include "StudyStyle.h"
#include "mivela/ai/PassageExplainer.h"
#include "mivela/ai/views/AnalysisRows.h"
#include "mivela/ai/views/ChunkTone.h"
#include "mivela/ai/views/ChunkedSentenceView.h"
#include "mivela/ai/views/PassageAnalysisView.h"
#include "mivela/ai/views/StudyText.h"
#include "mivela/platform/UnicodeText.h"

namespace mivela {
namespace {

using study_style::column;
using study_style::TextStyle;
using PracticeKind = PassageAnalysisPractice::Phase::Kind;

constexpr int kPageWidth = 560;
constexpr int kPageHeight = 680;

// A hairline of the text colour, faint.
class Divider final : public QWidget {
 public:
  explicit Divider(QWidget* parent) : QWidget(parent) { setFixedHeight(1); }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.fillRect(rect(), study_style::withOpacity(study_style::primaryText(palette()), 0.12));
  }
};

QWidget* windowBar(QWidget* parent) {
  auto* bar = new QWidget(parent);
  bar->setAutoFillBackground(true);
  bar->setBackgroundRole(QPalette::Window);
  return bar;
}

}  // namespace

// The practice is constructed from *model_, so the model has to be initialised before it.
PassageAnalysisPage::PassageAnalysisPage(const PassageExplainer& explainer, std::string passage,
                                         WordLookupSheetFactory lookupSheet, QWidget* parent)
    : QDialog(parent),
      model_(std::make_unique<PassageAnalysisModel>(explainer, std::move(passage))),
      practice_(std::make_unique<PassageAnalysisPractice>(explainer, *model_)),
      lookupFactory_(std::move(lookupSheet)) {
  // The dialog deletes itself once closed, so it must be created with new, and a caller must not
  // use its pointer after that.
  setAttribute(Qt::WA_DeleteOnClose);
  setWindowModality(Qt::WindowModal);
  setWindowTitle(studyText("解析"));
  setFixedSize(kPageWidth, kPageHeight);
  setAutoFillBackground(true);
  setBackgroundRole(QPalette::Window);

  auto* page = column(this, 0);

  // Header: the title centred over the page, the close button at its leading end.
  auto* header = windowBar(this);
  auto* headerGrid = new QGridLayout(header);
  headerGrid->setContentsMargins(8, 2, 8, 2);
  auto* title = new study_style::ShadedLabel(studyText("解析"), study_style::font(TextStyle::body, QFont::Medium),
                                             study_style::primaryText, header);
  headerGrid->addWidget(title, 0, 0, Qt::AlignCenter);
  auto* close = new SymbolButton(QStringLiteral("xmark"), 17, SymbolButton::Shade::secondary, QSize(44, 44), false,
                                 studyText("关闭"), header);
  close->setShortcut(QKeySequence::Cancel);
  // reject ends in done(), which closes the sheet and drops the model and the practice.
  connect(close, &QAbstractButton::clicked, this, &QDialog::reject);
  // The button shares cell (0, 0) with the title. In a cell of its own, its 44 points would push
  // the title off the centre of the page.
  headerGrid->addWidget(close, 0, 0, Qt::AlignLeft | Qt::AlignVCenter);
  page->addWidget(header);

  auto* scroll = new QScrollArea(this);
  scroll->setFrameShape(QFrame::NoFrame);
  // The content follows the width of the viewport, so sentences wrap instead of needing the
  // horizontal scroll bar that is turned off below.
  scroll->setWidgetResizable(true);
  scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  auto* contentWidget = new QWidget(scroll);
  content_ = column(contentWidget, 28);
  content_->setContentsMargins(20, 12, 20, 24);
  passageView_ = new ChunkedSentenceView(model_->passage(), {}, true,
                                         [this](const std::string& word) { showLookup(word); }, contentWidget);
  content_->addWidget(passageView_);
  phaseArea_ = new QWidget(contentWidget);
  // Gives the area a layout that renderPhase later empties and fills; the area itself keeps its
  // place between the passage and the practice.
  column(phaseArea_, 28);
  content_->addWidget(phaseArea_);
  practiceArea_ = new QWidget(contentWidget);
  column(practiceArea_, 14);
  content_->addWidget(practiceArea_);
  content_->addStretch(1);
  scroll->setWidget(contentWidget);
  page->addWidget(scroll, 1);

  bottomBar_ = windowBar(this);
  auto* bottom = new QHBoxLayout(bottomBar_);
  bottom->setContentsMargins(20, 8, 20, 8);
  auto* regenerate = new SymbolButton(QStringLiteral("arrow.clockwise"), 16, SymbolButton::Shade::primary,
                                      QSize(44, 44), true, studyText("重新生成"), bottomBar_);
  connect(regenerate, &QAbstractButton::clicked, this, [this] { restartAnalysis(); });
  bottom->addWidget(regenerate);
  bottom->addStretch(1);
  page->addWidget(bottomBar_);

  // The callbacks capture the page, which owns both the model and the practice.
  model_->addObserver([this] { renderPhase(); });
  practice_->onChange = [this] { renderPractice(); };
  // Draws the state as it is now; the two callbacks above take care of later changes.
  renderPhase();
}

PassageAnalysisPage::~PassageAnalysisPage() {
  // The practice observes the model: it goes first.
  practice_.reset();
  model_.reset();
}

// The flag lives in the model, so showing the dialog again does not start a second analysis.
void PassageAnalysisPage::startAnalysisOnce() {
  if (!model_ || model_->started()) return;
  model_->setStarted(true);
  model_->start();
}

// Starts without looking at the flag, for the regenerate button and for the retry in the failed
// row. Setting the flag keeps a later show event from starting yet another run.
void PassageAnalysisPage::restartAnalysis() {
  if (!model_) return;
  model_->setStarted(true);
  model_->start();
}

// Returns the chunks with spans that match this passage. The given spans are kept only if all of
// them fit; one missing, out of range or pointing at other text makes locateChunks place the whole
// list anew. In "She reads", the chunk "reads" with start 4 and length 5 fits, since 4 + 5 = 9 is
// the text's size and the nine characters end in "reads". An empty list counts as fitting.
std::vector<PassageAnalysis::Chunk> PassageAnalysisPage::passageChunks(const PassageAnalysis& analysis,
                                                                        std::string_view passage) {
  // Spans are compared in QString's UTF-16 units, so the passage is converted before its size is
  // used.
  const QString text = QString::fromUtf8(passage.data(), static_cast<qsizetype>(passage.size()));
  const bool allFit = std::all_of(analysis.chunks.begin(), analysis.chunks.end(), [&](const PassageAnalysis::Chunk& chunk) {
    if (!chunk.span || chunk.span->start < 0 || chunk.span->length < 0) return false;
    if (chunk.span->start + chunk.span->length > text.size()) return false;
    return text.mid(chunk.span->start, chunk.span->length) == QString::fromStdString(chunk.text);
  });
  if (allFit) return analysis.chunks;
  return PassageExplainer::locateChunks(analysis.chunks, passage);
}

// Strips whitespace and punctuation from both ends and leaves the inside alone: " (don't), "
// becomes "don't". Returns nothing if no other character is left.
std::optional<std::string> PassageAnalysisPage::lookupWord(std::string_view word) {
  const auto characters = unicode_text::characterRanges(word);
  const auto keep = [](const unicode_text::CharacterRange& character) {
    return !unicode_text::isWhitespaceCharacter(character.text) && !unicode_text::isPunctuationCharacter(character.text);
  };
  const auto first = std::find_if(characters.begin(), characters.end(), keep);
  if (first == characters.end()) return std::nullopt;
  // base() of the reverse iterator points one past the last kept character, which makes it the end
  // of the range. The search cannot fail here, because the forward search has already found a
  // character to keep.
  const auto last = std::find_if(characters.rbegin(), characters.rend(), keep).base();
  std::string result;
  for (auto it = first; it != last; ++it) result += it->text;
  return result;
}

void PassageAnalysisPage::showLookup(const std::string& word) {
  auto trimmed = lookupWord(word);
  // A word that trims to nothing leaves a sheet that is already open as it is.
  if (!trimmed) return;
  // Has to come before the new target is stored, because closeLookup resets lookup_.
  closeLookup();
  lookup_ = std::move(trimmed);
  // Without a factory the target is still recorded, only no sheet appears.
  if (!lookupFactory_) return;
  QWidget* sheet = lookupFactory_(*lookup_, [this] { closeLookup(); }, this);
  if (sheet == nullptr) return;
  sheet_ = sheet;
  // Dismissed in any other way, the sheet takes the target with it.
  connect(sheet, &QObject::destroyed, this, [this, sheet] {
    // sheet_ may already be null when the sheet reports its end, so comparing the pointers alone
    // would miss it. If a newer sheet is open when an older one is finally deleted, neither test
    // holds and the newer target stays.
    if (sheet_ == sheet || sheet_.isNull()) lookup_.reset();
  });
  if (auto* dialog = qobject_cast<QDialog*>(sheet)) {
    connect(dialog, &QDialog::finished, this, [this, sheet] {
      // A dialog can finish and stay alive, so the destroyed signal alone would leave the target
      // set for too long.
      if (sheet_ == sheet) lookup_.reset();
    });
  }
  sheet->show();
}

void PassageAnalysisPage::closeLookup() {
  lookup_.reset();
  if (QWidget* sheet = sheet_.data()) {
    sheet_ = nullptr;
    sheet->hide();
    // The sheet is given a callback that leads here, so the call may come from its own code;
    // deletion waits until control is back in the event loop.
    sheet->deleteLater();
  }
}

// Accepting and rejecting both pass through here. The dialog's own deletion comes later, and in
// between model_ and practice_ are null, which the start methods and both renderers check for.
void PassageAnalysisPage::done(int result) {
  // The page goes away: both requests are cancelled with their owners.
  closeLookup();
  practice_.reset();
  model_.reset();
  QDialog::done(result);
}

// Show events can come again, for example after the dialog was hidden, hence the guarded start.
void PassageAnalysisPage::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  startAnalysisOnce();
}

void PassageAnalysisPage::renderPhase() {
  if (!model_) return;
  const auto& phase = model_->phase();
  const PassageAnalysis* analysis = model_->loadedAnalysis();
  // Without a loaded analysis the view gets an empty list, so the chunks of an earlier result do
  // not stay marked while a new one loads.
  passageView_->setChunks(analysis ? passageChunks(*analysis, model_->passage()) : std::vector<PassageAnalysis::Chunk>{});
  // Regenerating is offered only once there is a result; a failed analysis has the retry in its
  // own row.
  bottomBar_->setVisible(analysis != nullptr);
  // Rebuilding for an unchanged phase would throw away what the reader did in the analysis view,
  // such as opening the structure section.
  if (shownPhase_ != phase) {
    shownPhase_ = phase;
    study_style::clearLayout(phaseArea_->layout());
    QWidget* shown = nullptr;
    switch (phase.kind) {
      case PassageAnalysisModel::Phase::Kind::loading:
        shown = new AnalysisLoadingRow(QStringLiteral("正在解析…"), 120, phaseArea_);
        break;
      case PassageAnalysisModel::Phase::Kind::failed:
        shown = new AnalysisFailedRow(QString::fromStdString(phase.message), 120, [this] { restartAnalysis(); },
                                      phaseArea_);
        break;
      case PassageAnalysisModel::Phase::Kind::loaded:
        // Relies on loadedAnalysis() being non-null in the loaded phase. The view takes the
        // analysis by value, so it keeps its own copy when the model moves on.
        shown = new PassageAnalysisView(*analysis, [this](const std::string& term) { showLookup(term); }, true, false,
                                        phaseArea_);
        break;
    }
    phaseArea_->layout()->addWidget(shown);
    if (phase.kind == PassageAnalysisModel::Phase::Kind::loaded) study_style::fadeIn(*shown);
  }
  // Called even if the phase is unchanged, because the practice area's visibility depends on the
  // model.
  renderPractice();
}

void PassageAnalysisPage::renderPractice() {
  if (!practice_ || !model_) return;
  const auto& state = practice_->state();
  practiceArea_->setVisible(model_->loadedAnalysis() != nullptr);
  // Only the revealed set can differ here, so the existing rows are updated in place. A rebuild
  // would replace the very button that was just clicked and lose the chunk selected in a sentence.
  if (shownPracticePhase_ == state.phase && shownSentences_ == state.sentences) {
    for (std::size_t index = 0; index < revealRows_.size(); ++index) revealRows_[index](state.revealed.contains(index));
    return;
  }
  shownPracticePhase_ = state.phase;
  shownSentences_ = state.sentences;
  // The stored functions hold plain pointers to the row widgets, so they go before the layout is
  // cleared.
  revealRows_.clear();
  QLayout* layout = practiceArea_->layout();
  study_style::clearLayout(layout);
  layout->addWidget(study_style::label(studyText("举一反三"), TextStyle::footnote, secondaryText, practiceArea_, false));
  PassageAnalysisPractice* practice = practice_.get();
  const auto pill = [](const char* key, QWidget* parent) { return new PillButton(studyText(key), parent); };
  switch (state.phase.kind) {
    case PracticeKind::idle: {
      auto* ask = pill("出两句练练", practiceArea_);
      connect(ask, &QAbstractButton::clicked, this, [practice] { practice->requestPractice(); });
      layout->addWidget(ask);
      break;
    }
    case PracticeKind::loading:
      layout->addWidget(new AnalysisLoadingRow(QStringLiteral("正在出题…"), 80, practiceArea_));
      break;
    case PracticeKind::failed:
      layout->addWidget(new AnalysisFailedRow(QString::fromStdString(state.phase.message), 80,
                                              [practice] { practice->requestPractice(); }, practiceArea_));
      break;
    case PracticeKind::loaded: {
      for (std::size_t index = 0; index < state.sentences.size(); ++index) {
        const PracticeSentence& sentence = state.sentences[index];
        // Dividers stand between sentences, so there is none above the first.
        if (index > 0) {
          layout->addWidget(new Divider(practiceArea_));
        }
        auto* row = new QWidget(practiceArea_);
        row->setObjectName(QStringLiteral("practiceSentence"));
        auto* rowLayout = column(row, 12);
        // Starts without chunks; the reveal function below supplies them.
        auto* view = new ChunkedSentenceView(sentence.english, {}, false,
                                             [this](const std::string& word) { showLookup(word); }, row);
        rowLayout->addWidget(view);
        auto* toggle = pill("看解析", row);
        connect(toggle, &QAbstractButton::clicked, this, [practice, index] { practice->toggleReveal(index); });
        rowLayout->addWidget(toggle);
        // An empty text gets no label at all, and the null pointer tells the later loops to skip
        // it.
        auto* meaning = sentence.meaning.empty()
                            ? nullptr
                            : study_style::label(QString::fromStdString(sentence.meaning), TextStyle::body,
                                                 study_style::primaryText, row);
        auto* sameAs = sentence.sameAs.empty()
                           ? nullptr
                           : study_style::label(QString::fromStdString(sentence.sameAs), TextStyle::subheadline,
                                                secondaryText, row);
        for (auto* label : {meaning, sameAs}) {
          if (label == nullptr) continue;
          label->setSelectable(true);
          rowLayout->addWidget(label);
        }
        layout->addWidget(row);
        // Shows or hides one sentence's explanation. The chunks are copied into the function
        // because the practice may replace its sentences. One function is added for each sentence
        // in order, so its position in revealRows_ equals the sentence's index in the revealed
        // set.
        revealRows_.push_back([view, toggle, meaning, sameAs, chunks = sentence.chunks](bool revealed) {
          view->setChunks(revealed ? chunks : std::vector<PassageAnalysis::Chunk>{});
          toggle->setText(studyText(revealed ? "收起" : "看解析"));
          toggle->setAccessibleName(toggle->text());
          // The two captions differ in length, so the layout has to ask for the button's size
          // again.
          toggle->updateGeometry();
          for (auto* label : {meaning, sameAs}) {
            if (label != nullptr) label->setVisible(revealed);
          }
        });
        // Applies the current state at once; without this call the meaning would show before it is
        // revealed.
        revealRows_.back()(state.revealed.contains(index));
      }
      // Four more points above it.
      auto* moreRow = new QWidget(practiceArea_);
      auto* moreLayout = column(moreRow, 0);
      moreLayout->setContentsMargins(0, 4, 0, 0);
      auto* more = pill("再来一组", moreRow);
      connect(more, &QAbstractButton::clicked, this, [practice] { practice->requestPractice(); });
      moreLayout->addWidget(more);
      layout->addWidget(moreRow);
      break;
    }
  }
}

}  // namespace mivela
