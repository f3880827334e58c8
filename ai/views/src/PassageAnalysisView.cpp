/*
 * Lays out a finished analysis as titled sections in a fixed order and leaves out a section whose
 * text or list is empty. The constructor builds all widgets once from the view's own copy of the
 * analysis. After that only the structure section changes: a click on its toggle calls
 * setStructureOpen, which turns the chevron and shows or hides the layers. Terms become buttons
 * when a lookup callback is given and selectable text otherwise.
 */
#include "mivela/ai/views/PassageAnalysisView.h"

#include <QAbstractButton>
#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

#include "StudyStyle.h"
#include "mivela/ai/views/ChunkTone.h"
#include "mivela/ai/views/StudyText.h"
#include "mivela/platform/SymbolImage.h"

namespace mivela {
namespace {

using study_style::ShadedLabel;
using study_style::column;
using study_style::TextStyle;

QString qText(const std::string& text) { return QString::fromStdString(text); }

ShadedLabel* selectableLabel(const QString& text, const QFont& font, study_style::Shade shade, QWidget* parent) {
  auto* result = new ShadedLabel(text, font, std::move(shade), parent);
  result->setWordWrap(true);
  result->setSelectable(true);
  return result;
}

ShadedLabel* bodyLabel(const std::string& text, QWidget* parent) {
  return selectableLabel(qText(text), study_style::font(TextStyle::body), study_style::primaryText, parent);
}

ShadedLabel* titleLabel(const QString& title, QWidget* parent) {
  return study_style::label(title, TextStyle::footnote, secondaryText, parent, false);
}


// A vertical capsule 3 wide along the left edge of its widget.
class Bar final : public QWidget {
 public:
  using Fill = std::function<QColor(const QPalette&)>;
  // The fill is a function and not a colour: it is asked at each paint with the current palette,
  // so the bar follows a change between light and dark.
  Bar(Fill fill, QWidget* parent) : QWidget(parent), fill_(std::move(fill)) {
    setFixedWidth(3);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Minimum);
  }
  // As tall as the row it stands in, never taller.
  QSize sizeHint() const override { return {3, 0}; }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    study_style::paintCapsule(painter, QRectF(rect()), fill_(palette()));
  }

 private:
  Fill fill_;
};

QColor levelBarFill(const QPalette& colors) { return study_style::withOpacity(study_style::primaryText(colors), 0.08); }

// A marker ("1", "·") and a text, the marker lowered to the text's first baseline.
QWidget* markedRow(const QString& marker, const QFont& markerFont, int markerMinWidth, const std::string& text,
                   QWidget* parent) {
  auto* row = new QWidget(parent);
  auto* layout = new QHBoxLayout(row);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(8);
  auto* mark = titleLabel(marker, row);
  mark->setFont(markerFont);
  // A shared minimum width makes the texts of numbered rows start at the same place, as long as
  // the numbers fit into it. Bullets pass 0 and take their natural width.
  mark->setMinimumWidth(markerMinWidth);
  const QFont body = study_style::font(TextStyle::body);
  // The two baselines meet when the marker moves down by the difference of the ascents: a body
  // ascent of 15 and a marker ascent of 11 lower it by 4. A marker font with the larger ascent is
  // not moved, since a negative margin would push it out of the row.
  const int lower = std::max(0, static_cast<int>(std::lround(QFontMetricsF(body).ascent() -
                                                             QFontMetricsF(markerFont).ascent())));
  mark->setContentsMargins(0, lower, 0, 0);
  layout->addWidget(mark, 0, Qt::AlignTop | Qt::AlignLeft);
  layout->addWidget(bodyLabel(text, row), 1);
  return row;
}

// A term and its meaning; a flat button over the whole row when terms can
// be looked up.
class TermButton final : public QAbstractButton {
 public:
  explicit TermButton(QWidget* parent) : QAbstractButton(parent) {
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::TabFocus);
  }

 protected:
  // Draws nothing of its own, so the row looks like plain text; the labels inside it paint
  // themselves.
  void paintEvent(QPaintEvent*) override {}
};

QWidget* termRow(const PassageAnalysis::Term& term, const PassageAnalysisView::Lookup& onLookup, QWidget* parent) {
  QWidget* row = nullptr;
  if (onLookup) {
    auto* button = new TermButton(parent);
    // The callback and the term are copied into the handler, which then does not depend on the
    // references passed to this function.
    QObject::connect(button, &QAbstractButton::clicked, button, [onLookup, stored = term.term] { onLookup(stored); });
    button->setAccessibleName(qText(term.term));
    button->setAccessibleDescription(studyText("查词"));
    row = button;
  } else {
    row = new QWidget(parent);
  }
  row->setObjectName(QStringLiteral("termRow"));
  auto* layout = column(row, 2);
  auto* termText = study_style::label(qText(term.term), TextStyle::body, study_style::primaryText, row);
  layout->addWidget(termText);
  ShadedLabel* meaningText = nullptr;
  if (!term.meaning.empty()) {
    meaningText = study_style::label(qText(term.meaning), TextStyle::subheadline, secondaryText, row);
    layout->addWidget(meaningText);
  }
  // Text can be selected only where the row is not a button, so that dragging over the text and
  // clicking the row do not compete for the mouse.
  if (!onLookup) {
    termText->setSelectable(true);
    if (meaningText != nullptr) meaningText->setSelectable(true);
  }
  return row;
}

QWidget* layerRow(const PassageAnalysis::Layer& layer, QWidget* parent) {
  auto* row = new QWidget(parent);
  row->setObjectName(QStringLiteral("layerRow"));
  auto* layout = new QHBoxLayout(row);
  // Each level after the first indents by 16: level 1 gives 0, level 2 gives 16 and level 3 gives
  // 32. Level 0 and negative levels are held at 0.
  layout->setContentsMargins(static_cast<int>(std::max<std::int64_t>(layer.level - 1, 0) * 16), 0, 0, 0);
  layout->setSpacing(10);
  // Layers below level 1 have neither indent nor bar.
  if (layer.level >= 1) {
    auto* bar = new Bar(levelBarFill, row);
    bar->setObjectName(QStringLiteral("levelBar"));
    layout->addWidget(bar);
  }
  auto* texts = new QWidget(row);
  auto* textColumn = column(texts, 2);
  if (!layer.label.empty()) {
    textColumn->addWidget(selectableLabel(qText(layer.label), study_style::font(TextStyle::footnote), secondaryText, texts));
  }
  textColumn->addWidget(bodyLabel(layer.text, texts));
  layout->addWidget(texts, 1);
  return row;
}

// The section title, a chevron pointing down while open and right while
// closed, and space to the full width.
class StructureToggle final : public QAbstractButton {
 public:
  StructureToggle(const QString& title, QWidget* parent) : QAbstractButton(parent), title_(title) {
    setMinimumHeight(30);
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(6);
    row->addWidget(titleLabel(title_, this), 0, Qt::AlignVCenter);
    // An empty widget that only holds an 11 by 11 place after the title. The toggle draws the
    // symbol there itself, because it has to be rotated.
    chevron_ = new QWidget(this);
    chevron_->setFixedSize(11, 11);
    chevron_->setAttribute(Qt::WA_TransparentForMouseEvents);
    row->addWidget(chevron_, 0, Qt::AlignVCenter);
    row->addStretch(1);
  }

  // Changes only the look and the accessible name. The layers are shown or hidden by
  // setStructureOpen, so call that one to fold the section.
  void setOpen(bool open) {
    open_ = open;
    setAccessibleName(studyText(open ? "收起%@" : "展开%@", title_));
    update();
  }
  bool isOpen() const { return open_; }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const QRectF box = QRectF(chevron_->geometry());
    // Moves the origin to the middle of the chevron's place, so the rotation turns the symbol
    // about its own centre. The image is then drawn from minus half the size, which puts it back
    // over that place.
    painter.translate(box.center());
    // A quarter turn against the clock while closed: it points right.
    if (!open_) painter.rotate(-90);
    // The screen's pixel ratio is passed on so that the symbol stays sharp on dense displays, and
    // the colour is read from the palette at each paint.
    const QImage symbol = SymbolImage::render(QStringLiteral("chevron.down"), 11, secondaryText(palette()),
                                              devicePixelRatioF());
    painter.drawImage(QPointF(-box.width() / 2, -box.height() / 2), symbol);
  }

 private:
  const QString title_;
  QWidget* chevron_ = nullptr;
  bool open_ = false;
};

}  // namespace

PassageAnalysisView::PassageAnalysisView(PassageAnalysis analysis, Lookup onLookup, bool foldsStructure,
                                         bool structureOpen, QWidget* parent)
    : QWidget(parent),
      analysis_(std::move(analysis)),
      onLookup_(std::move(onLookup)),
      foldsStructure_(foldsStructure),
      structureOpen_(structureOpen) {
  auto* sections = column(this, 20);
  // Adds an empty section with its title and returns its widget and layout for the caller to fill.
  // The order of the calls below is the order on screen, and the title doubles as the object name.
  const auto section = [&](const char* title) {
    auto* widget = new QWidget(this);
    widget->setObjectName(QString::fromUtf8(title));
    auto* layout = column(widget, 10);
    layout->addWidget(titleLabel(QString::fromUtf8(title), widget));
    sections->addWidget(widget);
    return std::pair{widget, layout};
  };
  const auto bulletSection = [&](const char* title, const std::vector<std::string>& items) {
    // Checked before section() is called, as that would already have added a title with nothing
    // under it.
    if (items.empty()) return;
    auto [widget, layout] = section(title);
    for (const auto& item : items) {
      layout->addWidget(markedRow(studyText("·"), study_style::font(TextStyle::body), 0, item, widget));
    }
  };

  // From here on the code reads the members, because the constructor's parameters have been moved
  // from.
  if (!analysis_.skeleton.empty()) {
    auto [widget, layout] = section(kSkeletonTitle);
    auto* block = new QWidget(widget);
    auto* blockLayout = new QHBoxLayout(block);
    blockLayout->setContentsMargins(0, 0, 0, 0);
    blockLayout->setSpacing(9);
    blockLayout->addWidget(new Bar(coreTint, block));
    blockLayout->addWidget(
        selectableLabel(qText(analysis_.skeleton), study_style::systemFont(17, QFont::Medium), study_style::primaryText, block),
        1);
    layout->addWidget(block);
  }
  if (!analysis_.meaning.empty()) {
    auto [widget, layout] = section(kMeaningTitle);
    layout->addWidget(selectableLabel(qText(analysis_.meaning), study_style::systemFont(17), study_style::primaryText, widget));
  }
  if (!analysis_.readingPath.empty()) {
    auto [widget, layout] = section(kReadingPathTitle);
    std::int64_t step = 0;
    for (const auto& text : analysis_.readingPath) {
      // Steps are numbered from 1, since the counter goes up before it is used.
      layout->addWidget(markedRow(studyNumber(++step), study_style::font(TextStyle::footnote), 14, text, widget));
    }
  }
  bulletSection(kPitfallsTitle, analysis_.pitfalls);
  if (!analysis_.paraphrase.empty()) {
    auto [widget, layout] = section(kParaphraseTitle);
    layout->addWidget(bodyLabel(analysis_.paraphrase, widget));
  }
  if (!analysis_.terms.empty()) {
    auto [widget, layout] = section(kTermsTitle);
    for (const auto& term : analysis_.terms) layout->addWidget(termRow(term, onLookup_, widget));
  }
  bulletSection(kMemoryTipsTitle, analysis_.memoryTips);
  bulletSection(kExamPointsTitle, analysis_.examPoints);
  if (!analysis_.structure.empty()) sections->addWidget(structureSection(this));
  // Extra height stays below the sections.
  sections->addStretch(1);
}

PassageAnalysisView::~PassageAnalysisView() = default;

// Builds the section and sets layers_, and toggle_ as well if the section folds. setStructureOpen
// depends on both.
QWidget* PassageAnalysisView::structureSection(QWidget* parent) {
  auto* widget = new QWidget(parent);
  widget->setObjectName(QString::fromUtf8(kStructureTitle));
  auto* layout = column(widget, 10);
  const QString title = QString::fromUtf8(kStructureTitle);
  if (foldsStructure_) {
    auto* toggle = new StructureToggle(title, widget);
    toggle->setOpen(structureOpen_);
    // The button does not flip its own state: the click asks the view for the opposite of
    // structureOpen_, and the view sets the button, so the two cannot drift apart.
    connect(toggle, &QAbstractButton::clicked, this, [this] { setStructureOpen(!structureOpen_); });
    toggle_ = toggle;
    layout->addWidget(toggle);
  } else {
    layout->addWidget(titleLabel(title, widget));
  }
  layers_ = new QWidget(widget);
  auto* layerColumn = column(layers_, 10);
  for (const auto& layer : analysis_.structure) layerColumn->addWidget(layerRow(layer, layers_));
  layout->addWidget(layers_);
  // A section that does not fold has no toggle to open it, so its layers are shown whatever
  // structureOpen_ says.
  layers_->setVisible(!foldsStructure_ || structureOpen_);
  return widget;
}

void PassageAnalysisView::setStructureOpen(bool open) {
  structureOpen_ = open;
  // Without folding, or with no structure in the analysis, there is nothing to switch; the value
  // is only remembered.
  if (!foldsStructure_ || layers_ == nullptr) return;
  // The cast holds because structureSection stores a StructureToggle in toggle_ whenever the
  // section folds, and the check above has ruled out the other cases.
  static_cast<StructureToggle*>(toggle_)->setOpen(open);
  layers_->setVisible(open);
  // Only opening fades; closing hides the layers at once.
  if (open) study_style::fadeIn(*layers_);
}

}  // namespace mivela
