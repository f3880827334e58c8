/*
 * Shows a sentence as a flow of small widgets, one for each run, where the reader can select a
 * chunk or look up a word. rebuildRuns splits the text and its chunks into runs, fills the flow
 * and ends in showSelection, which repaints the runs and replaces the card below the sentence.
 * Gestures on a run call back into the view, which changes the selection or hands the word to the
 * lookup callback. The selection is an index into drawable_, the chunk list that a rebuild
 * replaces, so it is checked against the list's size before it is shown.
 */
#include "mivela/ai/views/ChunkedSentenceView.h"

#include <QElapsedTimer>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

#include "StudyStyle.h"
#include "mivela/ai/SentenceRuns.h"
#include "mivela/ai/views/ChunkTone.h"
#include "mivela/ai/views/SentenceFlow.h"
#include "mivela/ai/views/StudyText.h"

namespace mivela {
namespace {

using study_style::TextStyle;

constexpr double kUnderlineHeight = 1.5;
constexpr double kUnderlineRaise = 1;
constexpr int kSpaceUnderText = 5;
constexpr int kRoleLineGap = 1;
constexpr int kRoleLineHeight = 14;

QFont roleFont() { return study_style::systemFont(10, QFont::Medium); }

// One run: its text on one line, then, in a chunked sentence, the role line.
// A selected chunk's runs are highlighted; every run of a chunk is
// underlined. Taps and long presses follow the run's chunk and word.
class RunView final : public QWidget {
 public:
  // Copies the chunk index and the word out of the run, because the run list is local to
  // rebuildRuns and is gone before the first gesture.
  RunView(ChunkedSentenceView& owner, const SentenceRuns::Run& run, QString text, std::optional<ChunkTone> tone,
          QString roleName)
      : QWidget(&owner),
        owner_(owner),
        text_(std::move(text)),
        chunk_(run.chunk),
        word_(run.word),
        tone_(tone),
        roleName_(std::move(roleName)) {
    setFont(study_style::font(TextStyle::body));
    longPress_.setSingleShot(true);
    longPress_.setInterval(ChunkedSentenceView::kLongPressMilliseconds);
    QObject::connect(&longPress_, &QTimer::timeout, this, [this] { firedLongPress(); });
    setAccessibleName(text_);
    // Only a word outside a chunk is looked up by a plain tap; inside a chunk a tap selects the
    // chunk instead.
    if (!chunk_ && word_) setAccessibleDescription(studyText("查词"));
  }

  QSize sizeHint() const override {
    const QFontMetricsF metrics(font());
    double width = metrics.horizontalAdvance(text_);
    double height = std::ceil(metrics.height());
    // The role line is reserved for a run without a role name too, so that all runs of a chunked
    // sentence have the same height for the same font. With a text height of 20 that makes 20 + 5
    // + 1 + 14 = 40. A role name wider than the text widens the run.
    if (owner_.hasDrawableChunks()) {
      height += kSpaceUnderText + kRoleLineGap + kRoleLineHeight;
      if (!roleName_.isEmpty()) width = std::max(width, QFontMetricsF(roleFont()).horizontalAdvance(roleName_));
    }
    return {static_cast<int>(std::ceil(width)), static_cast<int>(height)};
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    const QFontMetricsF metrics(font());
    // The block is the text and the space under it, without the role line. For a text height of 20
    // it is 25 high, and the underline runs from 22.5 to 24, inside the highlight.
    const double blockHeight = std::ceil(metrics.height()) + (owner_.hasDrawableChunks() ? kSpaceUnderText : 0);
    const QPalette& colors = palette();
    if (chunk_ && tone_) {
      const QColor tint = toneTint(*tone_, colors);
      // chunk_ holds a value here, so an empty selection cannot match it. Without the check above,
      // two empty optionals would compare equal.
      if (owner_.shownSelection() == chunk_) {
        painter.fillRect(QRectF(0, 0, width(), blockHeight), study_style::withOpacity(tint, highlightOpacity(*tone_)));
      }
      painter.setRenderHint(QPainter::Antialiasing);
      painter.fillRect(QRectF(0, blockHeight - kUnderlineRaise - kUnderlineHeight, width(), kUnderlineHeight), tint);
    }
    painter.setPen(study_style::primaryText(colors));
    painter.setFont(font());
    painter.drawText(QPointF(0, metrics.ascent()), text_);
    if (owner_.hasDrawableChunks() && !roleName_.isEmpty()) {
      const QFont role = roleFont();
      painter.setFont(role);
      painter.setPen(tone_ ? roleNameColor(*tone_, colors) : secondaryText(colors));
      painter.drawText(QPointF(0, blockHeight + kRoleLineGap + QFontMetricsF(role).ascent()), roleName_);
    }
  }

  void mousePressEvent(QMouseEvent* event) override {
    // A run with neither chunk nor word, or a press of another button, passes the event on to the
    // parent widget.
    if (event->button() != Qt::LeftButton || (!chunk_ && !word_)) {
      event->ignore();
      return;
    }
    pressed_ = true;
    moved_ = false;
    longPressed_ = false;
    pressedAt_ = event->position();
    held_.start();
    // The timer runs only for chunks. A word outside a chunk is looked up on release, so it needs
    // no long press.
    if (chunk_) longPress_.start();
  }

  void mouseMoveEvent(QMouseEvent* event) override {
    if (!pressed_) return;
    const QPointF delta = event->position() - pressedAt_;
    // Once the pointer has gone beyond the slop, the gesture is neither a tap nor a long press,
    // even if the pointer comes back to where it started.
    if (std::hypot(delta.x(), delta.y()) > ChunkedSentenceView::kLongPressSlop) {
      moved_ = true;
      longPress_.stop();
    }
  }

  void mouseReleaseEvent(QMouseEvent* event) override {
    if (!pressed_ || event->button() != Qt::LeftButton) return;
    pressed_ = false;
    longPress_.stop();
    // The elapsed time is checked besides the flag, since the release can be handled before the
    // timer's event is delivered. It also covers words outside chunks, whose timer never starts:
    // holding one for the full interval does nothing.
    if (longPressed_ || moved_ || held_.elapsed() >= ChunkedSentenceView::kLongPressMilliseconds) return;
    if (chunk_) {
      owner_.toggleSelection(*chunk_);
    } else if (word_) {
      owner_.lookUp(*word_);
    }
  }

 private:
  // Marks the gesture as used before the lookup, so the release that follows does not toggle the
  // chunk as well. This holds for a chunk's run without a word too, where the long press has no
  // other effect.
  void firedLongPress() {
    if (!pressed_ || moved_) return;
    longPressed_ = true;
    if (word_) owner_.lookUp(*word_);
  }

  ChunkedSentenceView& owner_;
  const QString text_;
  // Index into the owner's drawable_ list as it was when this run was built.
  const std::optional<std::size_t> chunk_;
  const std::optional<std::string> word_;
  const std::optional<ChunkTone> tone_;
  const QString roleName_;
  QTimer longPress_;
  QElapsedTimer held_;
  QPointF pressedAt_;
  bool pressed_ = false;
  bool moved_ = false;
  bool longPressed_ = false;
};

// The tone's tint as a capsule 10 wide and 3 high.
class ToneCapsule final : public QWidget {
 public:
  ToneCapsule(ChunkTone tone, QWidget* parent) : QWidget(parent), tone_(tone) {
    setFixedSize(10, 3);
    // Lets a click on the capsule reach the card under it.
    setAttribute(Qt::WA_TransparentForMouseEvents);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    study_style::paintCapsule(painter, QRectF(rect()), toneTint(tone_, palette()));
  }

 private:
  const ChunkTone tone_;
};

// The selected chunk's role, text and note on a rounded plate; a tap on it
// clears the selection.
class ChunkCard final : public QWidget {
 public:
  // The labels take copies of the role name, text and note, so the card does not depend on the
  // chunk after construction and may outlive a change of drawable_.
  ChunkCard(ChunkedSentenceView& owner, const PassageAnalysis::Chunk& chunk) : QWidget(&owner), owner_(owner) {
    const ChunkTone tone = chunkTone(chunk.role);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(14, 14, 14, 14);
    column->setSpacing(6);
    auto* heading = new QHBoxLayout();
    heading->setSpacing(6);
    heading->addWidget(new ToneCapsule(tone, this), 0, Qt::AlignVCenter);
    heading->addWidget(study_style::label(QString::fromUtf8(PassageAnalysis::chineseName(chunk.role).data(),
                                                            static_cast<qsizetype>(PassageAnalysis::chineseName(chunk.role).size())),
                                          TextStyle::footnote,
                                          [tone](const QPalette& colors) { return roleNameColor(tone, colors); }, this,
                                          false),
                       0, Qt::AlignVCenter);
    heading->addStretch(1);
    column->addLayout(heading);
    auto* text = study_style::label(QString::fromStdString(chunk.text), TextStyle::subheadline, secondaryText, this);
    // At most two lines.
    text->setMaximumHeight(static_cast<int>(std::ceil(QFontMetricsF(text->font()).lineSpacing() * 2)));
    column->addWidget(text);
    if (!chunk.note.empty()) {
      column->addWidget(study_style::label(QString::fromStdString(chunk.note), TextStyle::body, study_style::primaryText, this));
    }
    setAccessibleName(QString::fromStdString(chunk.text));
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    study_style::paintRoundedPlate(painter, QRectF(rect()), 14,
                                   study_style::withOpacity(study_style::primaryText(palette()), 0.05));
  }
  // A plain widget ignores the press, and the release would then go elsewhere. Accepting it makes
  // the card receive the matching release.
  void mousePressEvent(QMouseEvent* event) override { event->accept(); }
  void mouseReleaseEvent(QMouseEvent* event) override {
    // Releasing outside the card cancels the tap, as with a button.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) owner_.clearSelection();
  }

 private:
  ChunkedSentenceView& owner_;
};

}  // namespace

ChunkedSentenceView::ChunkedSentenceView(std::string text, std::vector<PassageAnalysis::Chunk> chunks, bool showsHint,
                                         Lookup onLookup, QWidget* parent)
    : QWidget(parent),
      text_(std::move(text)),
      chunks_(std::move(chunks)),
      showsHint_(showsHint),
      onLookup_(std::move(onLookup)) {
  column_ = new QVBoxLayout(this);
  column_->setContentsMargins(0, 0, 0, 0);
  column_->setSpacing(14);
  flowHost_ = new QWidget(this);
  flow_ = new SentenceFlow(6, flowHost_);
  flow_->setContentsMargins(0, 0, 0, 0);
  column_->addWidget(flowHost_);
  hint_ = study_style::label(studyText("点意群看它挂在哪 · 长按单词查词"), TextStyle::caption, tertiaryText, this);
  column_->addWidget(hint_);
  // Extra height stays below the sentence and its card.
  column_->addStretch(1);
  // Comes last because it ends in showSelection, which uses the flow, the column and the hint.
  rebuildRuns();
}

ChunkedSentenceView::~ChunkedSentenceView() = default;

// A new sentence drops the selection, since the old index would point to an unrelated chunk.
void ChunkedSentenceView::setText(std::string text) {
  if (text == text_) return;
  text_ = std::move(text);
  selected_.reset();
  rebuildRuns();
}

// Keeps the selection, unlike setText. With chunk 2 selected, an empty list hides the card, and a
// later list that yields at least three drawable chunks shows the card for index 2 again.
void ChunkedSentenceView::setChunks(std::vector<PassageAnalysis::Chunk> chunks) {
  if (chunks == chunks_) return;
  chunks_ = std::move(chunks);
  rebuildRuns();
}

// The index that may be used on drawable_, or nothing. Read the selection through this method
// before indexing, as selected_ can be left over from a longer list.
std::optional<std::size_t> ChunkedSentenceView::shownSelection() const {
  if (selected_ && *selected_ < drawable_.size()) return selected_;
  return std::nullopt;
}

void ChunkedSentenceView::toggleSelection(std::size_t chunk) {
  // Tapping the selected chunk again clears it. An empty selection does not equal any index, so
  // the first tap goes to the other branch.
  if (selected_ == chunk) {
    selected_.reset();
  } else {
    selected_ = chunk;
  }
  showSelection();
}

void ChunkedSentenceView::clearSelection() {
  selected_.reset();
  showSelection();
}

double ChunkedSentenceView::lineSpacing() const { return flow_->lineSpacing(); }

void ChunkedSentenceView::lookUp(const std::string& word) const {
  if (onLookup_) onLookup_(word);
}

void ChunkedSentenceView::changeEvent(QEvent* event) {
  QWidget::changeEvent(event);
  // The runs paint from the palette; the tints follow it.
  if (event->type() == QEvent::PaletteChange) {
    for (QWidget* run : runViews_) run->update();
  }
}

void ChunkedSentenceView::rebuildRuns() {
  // A run may be inside its own gesture handler: it goes away later.
  study_style::clearLayout(flow_);
  // showSelection calls update on each entry, so pointers to the removed widgets must not stay in
  // the list.
  runViews_.clear();

  const QString text = QString::fromStdString(text_);
  const SentenceRuns runs(text_, chunks_);
  // The runs' chunk numbers index this list and not chunks_. It is set before the runs are made,
  // because the loop below reads the roles from it.
  drawable_ = runs.chunks;
  flow_->setLineSpacing(drawable_.empty() ? 6 : 4);
  for (const auto& run : runs.runs) {
    QWidget* view = nullptr;
    // A line break stands in the flow as an empty widget of no size that only carries the
    // line-break mark.
    if (run.kind == SentenceRuns::Run::Kind::lineBreak) {
      view = new QWidget(flowHost_);
      view->setFixedSize(0, 0);
      SentenceFlow::setLineBreak(*view, true);
    } else {
      std::optional<ChunkTone> tone;
      QString roleName;
      if (run.chunk) {
        const PassageAnalysis::Role role = drawable_[*run.chunk].role;
        tone = chunkTone(role);
        // Only the run that starts a chunk gets the name, so a chunk of several runs shows its
        // role once.
        if (run.startsChunk) {
          const std::string_view name = PassageAnalysis::chineseName(role);
          // A string_view need not end in a null character, so the length is passed along.
          roleName = QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size()));
        }
      }
      // QString::mid counts UTF-16 units, so the run's range has to count them too. Byte offsets
      // into text_ would cut at the wrong place after the first non-ASCII character.
      view = new RunView(*this, run, text.mid(run.range.start, run.range.length), tone, roleName);
      view->setParent(flowHost_);
      if (run.kind == SentenceRuns::Run::Kind::space) SentenceFlow::setCollapsible(*view, true);
    }
    flow_->addWidget(view);
    // setParent leaves a widget hidden, and a child added to a parent already on screen does not
    // appear by itself, so it is shown explicitly.
    view->show();
    runViews_.push_back(view);
  }
  showSelection();
}

// Brings the screen in line with the selection. The card is made anew each time instead of being
// updated, so it also follows a changed chunk list under an unchanged index.
void ChunkedSentenceView::showSelection() {
  for (QWidget* run : runViews_) run->update();
  if (card_ != nullptr) {
    column_->removeWidget(card_);
    card_->hide();
    // A tap on the card arrives here from the card's own release handler, so deleting it at once
    // would destroy the object whose method is still running.
    card_->deleteLater();
    card_ = nullptr;
  }
  if (const auto chosen = shownSelection()) {
    card_ = new ChunkCard(*this, drawable_[*chosen]);
    // Position 1 is right after the sentence and before the hint.
    column_->insertWidget(1, card_);
    card_->show();
    study_style::fadeIn(*card_);
  }
  // The hint explains tapping chunks, so it needs chunks to tap and gives way to an open card.
  hint_->setVisible(card_ == nullptr && showsHint_ && !drawable_.empty());
  updateGeometry();
}

}  // namespace mivela
