/*
 * Shows a translation or learning records in a panel of fixed size, with a header of buttons above
 * a scrolling body. setState stores the whole state, refreshes the header and builds the body
 * anew; a tapped word rebuilds the body too. Button handlers read the callbacks from state_ at the
 * time of the click. The tapped word, the armed delete and the playing flag are kept outside
 * state_, so they outlive an update of the same content.
 */
#include "mivela/ime/views/TranslationResultView.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QProgressBar>
#include <QScrollArea>
#include <QVBoxLayout>
#include <algorithm>

#include "PanelColors.h"
#include "PanelWidgets.h"
#include "mivela/core/Localization.h"
#include "mivela/engine/AudioPlayerManager.h"
#include "mivela/ime/views/TappableWords.h"
#include "mivela/ime/views/VisualEffectView.h"

namespace mivela {
namespace {

using panel_widgets::PlainButton;
using panel_widgets::SymbolView;

// Leaves room for a 14 point symbol with 10 points above and below, 34 in all.
constexpr int kHeaderHeight = 40;
constexpr int kHeaderSymbolSize = 14;
constexpr int kHeaderPadding = 10;
constexpr const char* kSpeakSymbol = "speaker.wave.2.fill";
constexpr const char* kStopSymbol = "stop.circle.fill";

QString qt(const std::string& text) { return QString::fromStdString(text); }
QString localized(const char* key) { return qt(localizedString(key)); }

// Goes through QString so that letters beyond ASCII are lowered too. The result serves for
// comparing words, not for display.
std::string lowercased(const std::string& text) { return qt(text).toLower().toStdString(); }

// Replaces the colour's alpha instead of scaling it; a caller that wants to scale must multiply by
// the old alpha itself.
QColor withOpacity(QColor color, double opacity) {
  color.setAlphaF(static_cast<float>(opacity));
  return color;
}

QColor primaryAt(double opacity) { return withOpacity(QColor(Qt::black), opacity); }
QColor red() { return QColor(255, 59, 48); }

// A header button: a symbol with 10 points of padding around it.
PlainButton* headerButton(const QString& symbol, SymbolView** symbolView, QWidget* parent) {
  auto* button = new PlainButton(parent);
  auto* layout = new QHBoxLayout(button);
  layout->setContentsMargins(kHeaderPadding, kHeaderPadding, kHeaderPadding, kHeaderPadding);
  auto* view = new SymbolView(symbol, kHeaderSymbolSize, panel_colors::secondaryLabel(),
                              QSize(kHeaderSymbolSize, kHeaderSymbolSize), button);
  layout->addWidget(view);
  // Callers that never change the symbol pass null here.
  if (symbolView) *symbolView = view;
  button->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  return button;
}

// The menu icon: the image on a faint rounded plate, not a button.
class MenuIcon final : public QWidget {
 public:
  explicit MenuIcon(QWidget* parent) : QWidget(parent) {
    // The plate takes the left 22 points; the other 10 keep it off the panel's right edge.
    setFixedSize(22 + kHeaderPadding, 22);
    auto* image = new SymbolView(QStringLiteral("MenuIcon"), 18, QColor(), QSize(18, 18), this, false);
    // Centres the image on the plate: (22 - 18) / 2 = 2.
    image->move(2, 2);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath plate;
    plate.addRoundedRect(QRectF(0, 0, 22, 22), 4, 4);
    painter.fillPath(plate, primaryAt(0.1));
  }
};

// A wrapping label that grows downwards within the proposed width.
QLabel* wrappingLabel(const std::string& text, const QFont& font, const QColor& color, QWidget* parent) {
  QLabel* label = panel_widgets::label(qt(text), font, color, parent, true);
  label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  return label;
}

// A full-width plain button on a rounded plate whose children stack
// vertically with `padding` around them.
PlainButton* plateButton(QColor fill, double radius, int padding, int spacing, QWidget* parent,
                         QVBoxLayout** content) {
  auto* button = new PlainButton(parent);
  button->setPlate(fill, radius);
  auto* layout = new QVBoxLayout(button);
  layout->setContentsMargins(padding, padding, padding, padding);
  layout->setSpacing(spacing);
  *content = layout;
  return button;
}

}  // namespace

TranslationResultView::TranslationResultView(AudioPlayerManager* audioPlayer, QWidget* parent)
    : QWidget(parent), audioPlayer_(audioPlayer) {
  setFixedSize(kWidth, kHeight);
  // Created before the header and the scroll area, so it is stacked beneath them. The panel
  // already has its fixed size here, which the background copies.
  background_ = panel_widgets::popoverBackground(this, 18);

  auto* root = new QVBoxLayout(this);
  root->setContentsMargins(0, 0, 0, 0);
  root->setSpacing(0);
  buildHeader();
  root->addWidget(header_);

  scrollArea_ = new QScrollArea(this);
  scrollArea_->setFrameShape(QFrame::NoFrame);
  scrollArea_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  scrollArea_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  // The body follows the viewport's width, so long texts wrap instead of running out to the side,
  // where no scroll bar is offered.
  scrollArea_->setWidgetResizable(true);
  scrollArea_->setFocusPolicy(Qt::NoFocus);
  // QScrollArea::setWidget turns on the body's background fill. The style sheet clears it again,
  // so that the popover material shows through.
  scrollArea_->setStyleSheet(QStringLiteral("QScrollArea, QScrollArea > QWidget > QWidget { background: transparent; }"));
  scrollArea_->viewport()->setAutoFillBackground(false);
  root->addWidget(scrollArea_, 1);

  // Without a player the panel still shows its content, and speakTapped returns at once.
  if (audioPlayer_) {
    // Told before the player holds the new value, so the value comes along.
    playingSubscription_ = audioPlayer_->isPlaying.subscribe([this](const bool& playing) {
      isPlaying_ = playing;
      refreshHeader();
    });
  }
  // Builds a body from the default state, so body_ is valid even before the first setState;
  // bodyTexts relies on that.
  rebuildBody();
}

TranslationResultView::~TranslationResultView() = default;

// ---- Derived values ----

std::string TranslationResultView::speechText(const TranslationContent& content) {
  // A single record is spoken by its English word, and content.text is left aside; with no records
  // the result is empty. The other kinds speak content.text.
  switch (content.kind) {
    case TranslationContent::Kind::translation:
    case TranslationContent::Kind::learningRecords:
      return content.text;
    case TranslationContent::Kind::learningRecord:
      return content.records.empty() ? std::string() : content.records.front().englishWord;
  }
  return {};
}

std::string TranslationResultView::contentKey(const TranslationContent& content,
                                              const std::optional<std::string>& originalText) {
  // The original is part of the key, so the same translation of another original counts as new
  // content. Records are keyed by their spoken text alone: a changed meaning under the same word
  // keeps the tapped word and the armed delete.
  if (content.kind == TranslationContent::Kind::translation) return originalText.value_or("") + content.text;
  return speechText(content);
}

std::set<std::string> TranslationResultView::shownWords(const TranslationContent& content) {
  std::set<std::string> words;
  // A translation card has no record words, so it filters nothing out of the expressions.
  if (content.kind == TranslationContent::Kind::translation) return words;
  for (const LearningRecord& record : content.records) words.insert(lowercased(record.englishWord));
  return words;
}

std::vector<LearningRecord> TranslationResultView::deduplicated(const std::vector<LearningRecord>& records) {
  std::set<std::string> seen;
  std::vector<LearningRecord> kept;
  for (const LearningRecord& record : records) {
    const std::string key = lowercased(record.englishWord);
    // The first spelling wins and the order is kept: "Run", "run", "", "walk" gives "Run", "walk".
    // insert().second is false for a key already seen.
    if (key.empty() || !seen.insert(key).second) continue;
    kept.push_back(record);
  }
  return kept;
}

// Drops repeats first and then the words the card already shows, ignoring case. With "look up" on
// the card, the expressions "Look up", "Search", "search" leave only "Search".
std::vector<LearningRecord> TranslationResultView::shownExpressions(const TranslationContent& content,
                                                                    const AIExpressionState& aiState) {
  if (aiState.kind != AIExpressionState::Kind::ready) return {};
  const auto onCard = shownWords(content);
  std::vector<LearningRecord> shown;
  for (LearningRecord& record : deduplicated(aiState.expressions)) {
    // Moving is fine here, since the loop runs over the copies that deduplicated returned and
    // state_ keeps its own.
    if (!onCard.contains(lowercased(record.englishWord))) shown.push_back(std::move(record));
  }
  return shown;
}

// ---- State ----

void TranslationResultView::setState(TranslationResultViewState state) {
  // Stored before anything else, because the header and body are built from state_ and not from
  // the argument.
  state_ = std::move(state);
  const std::string key = contentKey(state_.content, state_.originalText);
  // Other content forgets the tapped word and disarms the delete; the
  // first content has nothing to forget.
  if (hasState_ && key != contentKey_) {
    tappedWord_.reset();
    confirmingDelete_ = false;
  }
  hasState_ = true;
  contentKey_ = key;
  refreshHeader();
  rebuildBody();
}

// ---- Header ----

void TranslationResultView::buildHeader() {
  header_ = new QWidget(this);
  header_->setFixedHeight(kHeaderHeight);
  auto* layout = new QHBoxLayout(header_);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(12);

  closeButton_ = headerButton(QStringLiteral("xmark.circle.fill"), nullptr, header_);
  closeButton_->onClick = [this] {
    if (state_.onClose) state_.onClose();
  };
  layout->addWidget(closeButton_, 0, Qt::AlignVCenter);
  // The stretch leaves the close button on the left and pushes the other items to the right edge.
  layout->addStretch(1);

  deleteButton_ = new PlainButton(header_);
  deleteButton_->setToolTip(localized("WordDetail_Delete_Help"));
  deleteButton_->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  auto* deleteLayout = new QHBoxLayout(deleteButton_);
  deleteLayout->setSpacing(4);
  deleteSymbol_ = new SymbolView(QStringLiteral("trash"), 13, panel_colors::secondaryLabel(), QSize(13, 13),
                                 deleteButton_);
  deleteLayout->addWidget(deleteSymbol_, 0, Qt::AlignVCenter);
  deleteLabel_ = panel_widgets::label(localized("WordDetail_Delete_Confirm"), panel_widgets::font(13), red(),
                                      deleteButton_);
  deleteLayout->addWidget(deleteLabel_, 0, Qt::AlignVCenter);
  deleteButton_->onClick = [this] { deleteTapped(); };
  layout->addWidget(deleteButton_, 0, Qt::AlignVCenter);

  speakButton_ = headerButton(QString::fromLatin1(kSpeakSymbol), &speakSymbol_, header_);
  speakButton_->onClick = [this] { speakTapped(); };
  layout->addWidget(speakButton_, 0, Qt::AlignVCenter);

  layout->addWidget(new MenuIcon(header_), 0, Qt::AlignVCenter);
}

// Sets every changing part of the header from state_, confirmingDelete_ and isPlaying_. It can be
// repeated at will, and must be called after any of them changes, or the header goes on showing
// the old value.
void TranslationResultView::refreshHeader() {
  speakSymbol_->setSymbol(QString::fromLatin1(isPlaying_ ? kStopSymbol : kSpeakSymbol),
                          panel_colors::secondaryLabel());

  // The button is offered only when the state brings something to call.
  deleteButton_->setVisible(static_cast<bool>(state_.onDelete));
  const bool armed = confirmingDelete_;
  const QColor color = armed ? red() : panel_colors::secondaryLabel();
  deleteSymbol_->setSymbol(armed ? QStringLiteral("trash.fill") : QStringLiteral("trash"), color);
  deleteLabel_->setVisible(armed);
  // The label's own padding and plate while armed, then 10 points around.
  const int h = kHeaderPadding + (armed ? 8 : 0);
  const int v = kHeaderPadding + (armed ? 4 : 0);
  // While armed, the margins are 18 by 14 but the plate stays 10 inside the widget, so it reaches
  // 8 points beyond the content sideways and 4 up and down. Otherwise both are 10 and the plate is
  // transparent.
  deleteButton_->layout()->setContentsMargins(h, v, h, v);
  deleteButton_->setPlateMargins(QMargins(kHeaderPadding, kHeaderPadding, kHeaderPadding, kHeaderPadding));
  deleteButton_->setPlate(armed ? withOpacity(red(), 0.12) : QColor(Qt::transparent), 6);
  deleteButton_->adjustSize();
}

// Deleting takes two taps: the first only arms the button and shows the confirming label, the
// second calls onDelete. New content in between disarms it, so the second tap can't hit another
// record.
void TranslationResultView::deleteTapped() {
  if (!confirmingDelete_) {
    confirmingDelete_ = true;
    refreshHeader();
    return;
  }
  // Disarmed and redrawn before the callback runs, because the callback may set a new state or
  // close the panel.
  confirmingDelete_ = false;
  refreshHeader();
  if (state_.onDelete) state_.onDelete();
}

void TranslationResultView::speakTapped() {
  if (!audioPlayer_) return;
  // The flag follows the player, not this button, so a tap here also stops a word started from the
  // action bar.
  if (isPlaying_) {
    audioPlayer_->stop();
  } else {
    audioPlayer_->play(speechText(state_.content), std::nullopt, kSpeechRate);
  }
}

// ---- Body ----

void TranslationResultView::rebuildBody() {
  // The word action bar keeps its place (and its done marks) across states.
  if (wordActionBar_) {
    if (tappedWord_) {
      // The bar is a child of the old body and would be deleted with it. For now it has no parent;
      // addWordActionBar must put it into the new body, so each kind of content has to call that
      // method.
      wordActionBar_->setParent(nullptr);
    } else {
      // No word is tapped any more, so the bar goes, and a null pointer makes the next tap create
      // a fresh one.
      wordActionBar_->deleteLater();
      wordActionBar_ = nullptr;
    }
  }
  // Deleted later: a tap inside the old body may be what got us here.
  if (QWidget* old = scrollArea_->takeWidget()) {
    // Deletion waits for the event loop, so the old body is hidden at once. takeWidget has handed
    // its ownership to us.
    old->hide();
    old->deleteLater();
  }
  // These point into the old body. They are cleared before the new rows are made, so whatever the
  // new state doesn't show stays null or empty.
  tappables_.clear();
  returnButton_ = nullptr;
  meaningButton_ = nullptr;
  recordRows_.clear();
  expressionRows_.clear();
  requestButton_ = nullptr;
  retryButton_ = nullptr;
  aiStatusText_.clear();

  // Set before the row builders run, since they use body_ as the parent of their widgets. It has
  // no parent itself until setWidget takes it over.
  body_ = new QWidget;
  body_->setAutoFillBackground(false);
  auto* layout = new QVBoxLayout(body_);
  layout->setContentsMargins(20, 0, 20, 15);
  layout->setSpacing(12);
  layout->setAlignment(Qt::AlignTop);
  switch (state_.content.kind) {
    case TranslationContent::Kind::translation:
      addTranslationRows(layout);
      break;
    case TranslationContent::Kind::learningRecord:
      addLearningRecordRows(layout);
      break;
    case TranslationContent::Kind::learningRecords:
      addLearningRecordsRows(layout);
      break;
  }
  addRequestButton(layout);
  addAISection(layout);
  layout->addStretch(1);
  // Comes last, when the layout is in place and filled; a layout added after setWidget would leave
  // the body unseen.
  scrollArea_->setWidget(body_);
}

TappableWords* TranslationResultView::addTappable(QVBoxLayout* layout, const std::string& text, const QFont& font) {
  auto* words = new TappableWords(text, font, [this](const std::string& word) { wordTapped(word); }, body_);
  // Null means that the caller puts the widget into a row of its own.
  if (layout) layout->addWidget(words);
  tappables_.push_back(words);
  return words;
}

void TranslationResultView::addTranslationRows(QVBoxLayout* layout) {
  if (state_.originalText && !state_.originalText->empty()) {
    addTappable(layout, *state_.originalText, panel_widgets::font(18, QFont::Bold));
  }
  auto* row = new QHBoxLayout;
  row->setSpacing(8);
  // The stretch gives the text all the width that the return button leaves over, and thereby
  // decides where it wraps.
  row->addWidget(addTappable(nullptr, state_.content.text, panel_widgets::font(state_.fontSize)), 1, Qt::AlignTop);
  auto* returnButton = new PlainButton(body_);
  returnButton->setPlate(primaryAt(0.08), 6);
  auto* returnLayout = new QHBoxLayout(returnButton);
  returnLayout->setContentsMargins(6, 6, 6, 6);
  returnLayout->addWidget(
      new SymbolView(QStringLiteral("return"), 13, panel_colors::secondaryLabel(), QSize(13, 13), returnButton));
  returnButton->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  returnButton->onClick = [this] {
    if (state_.onSelect) state_.onSelect(state_.content.text);
  };
  row->addWidget(returnButton, 0, Qt::AlignTop);
  returnButton_ = returnButton;
  layout->addLayout(row);
  addWordActionBar(layout);
}

void TranslationResultView::addLearningRecordRows(QVBoxLayout* layout) {
  // With no records a blank one is used, because front() of an empty vector is undefined; the card
  // then appears with empty texts.
  const LearningRecord record = state_.content.records.empty() ? LearningRecord{} : state_.content.records.front();
  auto* title = new QHBoxLayout;
  title->addWidget(addTappable(nullptr, record.englishWord, panel_widgets::font(20, QFont::Bold)), 0,
                   Qt::AlignBottom);
  QLabel* ipa = panel_widgets::label(qt(record.ipa), panel_widgets::font(14), panel_colors::secondaryLabel(), body_);
  title->addWidget(ipa, 0, Qt::AlignBottom);
  title->addStretch(1);
  layout->addLayout(title);
  addWordActionBar(layout);

  QVBoxLayout* content = nullptr;
  PlainButton* meaning = plateButton(QColor(Qt::transparent), 0, 0, 8, body_, &content);
  // The label lets clicks through to the block, so a tap on the meaning selects the word, unlike a
  // tap on the title, which opens the action bar.
  content->addWidget(wrappingLabel(record.meaning, panel_widgets::font(15), panel_colors::primaryLabel(), meaning));
  if (!record.example.empty()) {
    // A plate only: clicks on it belong to the meaning block.
    auto* box = new PlainButton(meaning);
    box->setPlate(primaryAt(0.05), 8);
    box->setAttribute(Qt::WA_TransparentForMouseEvents);
    auto* boxLayout = new QVBoxLayout(box);
    boxLayout->setContentsMargins(8, 8, 8, 8);
    boxLayout->setSpacing(4);
    boxLayout->addWidget(
        wrappingLabel(record.example, panel_widgets::font(14, QFont::Medium), panel_colors::primaryLabel(), box));
    boxLayout->addWidget(wrappingLabel(record.exampleCn, panel_widgets::font(13), panel_colors::secondaryLabel(), box));
    content->addWidget(box);
  }
  // The word is copied into the handler, since the local record is gone by the time of a click.
  meaning->onClick = [this, word = record.englishWord] {
    if (state_.onSelect) state_.onSelect(word);
  };
  layout->addWidget(meaning);
  meaningButton_ = meaning;
}

void TranslationResultView::addLearningRecordsRows(QVBoxLayout* outer) {
  auto* layout = new QVBoxLayout;
  layout->setSpacing(12);
  if (!state_.content.text.empty()) addTappable(layout, state_.content.text, panel_widgets::font(20, QFont::Bold));
  addWordActionBar(layout);
  // Records with an empty or repeated English word get no row, so recordRows_ can be shorter than
  // the state's list.
  for (const LearningRecord& record : deduplicated(state_.content.records)) {
    QVBoxLayout* content = nullptr;
    PlainButton* row = plateButton(primaryAt(0.05), 8, 8, 4, body_, &content);
    content->addWidget(
        wrappingLabel(record.englishWord, panel_widgets::font(16, QFont::Bold), panel_colors::primaryLabel(), row));
    std::string detail;
    // A space is added only between two filled parts: "n." and "water" give "n. water", and a
    // missing part leaves no stray space.
    for (const std::string* part : {&record.pos, &record.meaning}) {
      if (part->empty()) continue;
      if (!detail.empty()) detail += ' ';
      detail += *part;
    }
    if (!detail.empty()) {
      // Scales the label's own alpha, because withOpacity replaces it: 0.8 * 217 / 255 is about
      // 0.68.
      content->addWidget(wrappingLabel(detail, panel_widgets::font(14), withOpacity(panel_colors::primaryLabel(), 0.8 * panel_colors::primaryLabel().alphaF()), row));
    }
    row->onClick = [this, word = record.englishWord] {
      if (state_.onSelect) state_.onSelect(word);
    };
    row->setObjectName(qt(record.uniqueKey()));
    layout->addWidget(row);
    recordRows_.emplace_back(record.englishWord, row);
  }
  outer->addLayout(layout);
}

// Puts the bar for the tapped word at this place in the layout, or adds nothing when no word is
// tapped. A bar kept by rebuildBody is used again and only gets the current word, handler and
// parent.
void TranslationResultView::addWordActionBar(QVBoxLayout* layout) {
  if (!tappedWord_) return;
  if (!wordActionBar_) {
    wordActionBar_ = new WordActionBar(*tappedWord_, nullptr);
  }
  wordActionBar_->setWord(*tappedWord_);
  wordActionBar_->setOnAction([this](WordAction action) { wordAction(action); });
  wordActionBar_->setParent(body_);
  layout->addWidget(wordActionBar_);
  // setParent hides a widget, so a bar that moved from the old body must be shown again.
  wordActionBar_->show();
}

void TranslationResultView::addRequestButton(QVBoxLayout* layout) {
  // Offered only while no expressions have been asked for. In the other states addAISection shows
  // the progress, the failure or the result instead.
  if (!state_.onRequestAIExpression || state_.aiState.kind != AIExpressionState::Kind::none) return;
  auto* button = new PlainButton(body_);
  button->setPlate(primaryAt(0.08), 6);
  button->setPlateMargins(QMargins(0, 6, 0, 0));
  auto* content = new QHBoxLayout(button);
  // The upper 6 of the top margin matches the plate's margin and lies above it as a gap; the
  // second 6 is padding inside the plate.
  content->setContentsMargins(12, 6 + 6, 12, 6);
  content->addWidget(panel_widgets::label(localized("Translation_Literal"), panel_widgets::font(13, QFont::Medium),
                                          panel_colors::primaryLabel(), button));
  button->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  button->onClick = [this] {
    if (state_.onRequestAIExpression) state_.onRequestAIExpression();
  };
  layout->addWidget(button, 0, Qt::AlignLeft);
  requestButton_ = button;
}

void TranslationResultView::addAISection(QVBoxLayout* layout) {
  // Every kind but ready returns from within the switch; the code after it builds the list of
  // expressions.
  switch (state_.aiState.kind) {
    case AIExpressionState::Kind::none:
      return;
    case AIExpressionState::Kind::loading: {
      auto* row = new QHBoxLayout;
      row->setContentsMargins(0, 6, 0, 0);
      row->setSpacing(8);
      auto* spinner = new QProgressBar(body_);
      spinner->setRange(0, 0);  // indeterminate
      spinner->setTextVisible(false);
      spinner->setFixedSize(16, 6);
      row->addWidget(spinner, 0, Qt::AlignVCenter);
      aiStatusText_ = localized("Translation_AI_Generating");
      row->addWidget(panel_widgets::label(aiStatusText_, panel_widgets::font(13), panel_colors::secondaryLabel(), body_));
      row->addStretch(1);
      layout->addLayout(row);
      return;
    }
    case AIExpressionState::Kind::failed: {
      auto* row = new QHBoxLayout;
      row->setContentsMargins(0, 6, 0, 0);
      row->setSpacing(8);
      aiStatusText_ = localized("Translation_AI_Failed");
      row->addWidget(panel_widgets::label(aiStatusText_, panel_widgets::font(13), panel_colors::secondaryLabel(), body_));
      // Without a callback there is nothing to retry, so only the message is shown.
      if (state_.onRequestAIExpression) {
        auto* retry = new PlainButton(body_);
        auto* content = new QHBoxLayout(retry);
        content->setContentsMargins(0, 0, 0, 0);
        content->addWidget(
            panel_widgets::label(localized("Translation_Retry"), panel_widgets::font(13, QFont::Medium), panel_colors::accent(), retry));
        retry->onClick = [this] {
          if (state_.onRequestAIExpression) state_.onRequestAIExpression();
        };
        row->addWidget(retry);
        retryButton_ = retry;
      }
      row->addStretch(1);
      layout->addLayout(row);
      return;
    }
    case AIExpressionState::Kind::ready:
      break;
  }
  const auto expressions = shownExpressions(state_.content, state_.aiState);
  // Filtering may leave nothing; returning here avoids an empty list with its own gap.
  if (expressions.empty()) return;
  auto* list = new QVBoxLayout;
  list->setContentsMargins(0, 6, 0, 0);
  list->setSpacing(8);
  for (const LearningRecord& expression : expressions) {
    QVBoxLayout* content = nullptr;
    PlainButton* row = plateButton(primaryAt(0.06), 8, 10, 0, body_, &content);
    content->addWidget(wrappingLabel(expression.englishWord, panel_widgets::font(15), panel_colors::primaryLabel(), row));
    // Choosing an expression goes through the same onSelect as choosing a record, with the word
    // copied for later.
    row->onClick = [this, word = expression.englishWord] {
      if (state_.onSelect) state_.onSelect(word);
    };
    row->setObjectName(qt(expression.uniqueKey()));
    list->addWidget(row);
    expressionRows_.emplace_back(expression.englishWord, row);
  }
  layout->addLayout(list);
}

void TranslationResultView::wordTapped(const std::string& word) {
  // Copied before the rebuild. The tapped piece is still in its release handler at this point,
  // which is why rebuildBody only schedules the old body for deletion.
  tappedWord_ = word;
  rebuildBody();
}

void TranslationResultView::wordAction(WordAction action) {
  if (!tappedWord_) return;
  // A copy, because onWordAction may set a new state and so reset tappedWord_ while the word is
  // still in use.
  const std::string word = *tappedWord_;
  if (action == WordAction::speak) {
    // Always a new playback, even over one that runs.
    if (audioPlayer_) audioPlayer_->play(word, std::nullopt, kSpeechRate);
    // Speaking is handled here in full and isn't reported to onWordAction.
    return;
  }
  if (state_.onWordAction) state_.onWordAction(action, word);
}

// ---- What is on show ----

QWidget* TranslationResultView::closeButton() const { return closeButton_; }

QWidget* TranslationResultView::deleteButton() const {
  // isVisibleTo ignores whether the panel itself is on screen; isVisible would be false for every
  // child of a hidden panel.
  return deleteButton_->isVisibleTo(this) ? deleteButton_ : nullptr;
}

QString TranslationResultView::deleteSymbol() const { return deleteSymbol_->symbolName(); }

QWidget* TranslationResultView::speakButton() const { return speakButton_; }

QString TranslationResultView::speakSymbol() const { return speakSymbol_->symbolName(); }

// Lists the symbols from left to right as buildHeader laid them out, leaving out the delete symbol
// while its button is hidden.
QStringList TranslationResultView::headerSymbols() const {
  QStringList symbols{QStringLiteral("xmark.circle.fill")};
  if (deleteButton()) symbols << deleteSymbol();
  symbols << speakSymbol() << QStringLiteral("MenuIcon");
  return symbols;
}

std::vector<TappableWords*> TranslationResultView::tappableTexts() const { return tappables_; }

QStringList TranslationResultView::bodyTexts() const {
  QStringList texts;
  // The search goes through all levels, so labels inside rows and plates are found too. The order
  // is that of the object tree, which need not match the order on screen.
  for (const QObject* child : body_->findChildren<QObject*>()) {
    if (const auto* label = qobject_cast<const QLabel*>(child)) texts << label->text();
    if (const auto* words = dynamic_cast<const TappableWords*>(child)) texts << words->text();
  }
  return texts;
}

}  // namespace mivela
