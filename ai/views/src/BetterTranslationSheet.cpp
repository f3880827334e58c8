/*
 * Shows the text and its current English above an area that is rebuilt whenever the model's phase
 * changes. The constructor lays out the fixed parts and hooks render() to the model, and the first
 * show event starts the request. From then on the model drives the display: a loading row, a
 * failure row with retry, or one card per option. Choosing a card passes its text on and closes
 * the sheet. Closing destroys the model first, so the handlers that may start a request check that
 * it still exists.
 */
#include "mivela/ai/views/BetterTranslationSheet.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QScrollArea>
#include <QVBoxLayout>

#include "StudyStyle.h"
#include "mivela/ai/views/AnalysisRows.h"
#include "mivela/ai/views/ChunkTone.h"
#include "mivela/ai/views/StudyText.h"

namespace mivela {
namespace {

using study_style::column;
using study_style::TextStyle;

// The width is fixed and the height may vary between the two limits; content taller than the sheet
// scrolls.
constexpr int kSheetWidth = 520;
constexpr int kSheetMinHeight = 360;
constexpr int kSheetMaxHeight = 640;


study_style::ShadedLabel* valueLabel(const std::string& text, QWidget* parent) {
  auto* label = study_style::label(QString::fromStdString(text), TextStyle::body, study_style::primaryText, parent);
  label->setSelectable(true);
  return label;
}

// A caption over a selectable value.
QWidget* field(const QString& caption, const std::string& value, QWidget* parent) {
  auto* widget = new QWidget(parent);
  auto* layout = column(widget, 6);
  layout->addWidget(study_style::label(caption, TextStyle::footnote, secondaryText, widget, false));
  layout->addWidget(valueLabel(value, widget));
  return widget;
}

// One option on a rounded plate with its replace button.
class OptionCard final : public QWidget {
 public:
  OptionCard(const std::string& option, QWidget* parent) : QWidget(parent) {
    // replaceButtons() finds the cards by this name.
    setObjectName(QStringLiteral("optionCard"));
    auto* layout = column(this, 10);
    layout->setContentsMargins(14, 14, 14, 14);
    layout->addWidget(valueLabel(option, this));
    replace = new PillButton(studyText("替换"), this);
    layout->addWidget(replace, 0, Qt::AlignLeft);
  }
  // Public so that the sheet can connect the click and hand the button out.
  QAbstractButton* replace = nullptr;

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    study_style::paintRoundedPlate(painter, QRectF(rect()), 14,
                                   study_style::withOpacity(study_style::primaryText(palette()), 0.05));
  }
};

}  // namespace

BetterTranslationSheet::BetterTranslationSheet(const PassageExplainer& explainer, std::string chinese,
                                               std::string current, Replace onReplace, QWidget* parent)
    : QDialog(parent),
      model_(std::make_unique<BetterTranslationModel>(explainer, std::move(chinese), std::move(current))),
      onReplace_(std::move(onReplace)) {
  // The sheet deletes itself when closed, so it must be created with new, and callers must not
  // keep using the pointer afterwards.
  setAttribute(Qt::WA_DeleteOnClose);
  setWindowModality(Qt::WindowModal);
  setFixedWidth(kSheetWidth);
  setMinimumHeight(kSheetMinHeight);
  setMaximumHeight(kSheetMaxHeight);
  setAutoFillBackground(true);
  setBackgroundRole(QPalette::Window);

  auto* outer = column(this, 0);
  auto* scroll = new QScrollArea(this);
  scroll->setFrameShape(QFrame::NoFrame);
  // The content follows the viewport's width, which suits the disabled horizontal bar: rows get
  // the room there is and the sheet scrolls only vertically.
  scroll->setWidgetResizable(true);
  scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  auto* content = new QWidget(scroll);
  auto* layout = column(content, 20);
  layout->setContentsMargins(20, 24, 20, 24);
  // Both texts were moved into the model by the initialiser list, so they are read back from it
  // here.
  layout->addWidget(field(QStringLiteral("中文"), model_->chinese(), content));
  layout->addWidget(field(QStringLiteral("现有英文"), model_->current(), content));

  auto* options = new QWidget(content);
  auto* optionsLayout = column(options, 10);
  auto* header = new QHBoxLayout();
  header->addWidget(study_style::label(studyText("大模型的说法"), TextStyle::footnote, secondaryText, options, false),
                    0, Qt::AlignVCenter);
  header->addStretch(1);
  retry_ = new SymbolButton(QStringLiteral("arrow.clockwise"), 14, SymbolButton::Shade::secondary, QSize(32, 32), false,
                            studyText("重新生成"), options);
  connect(retry_, &QAbstractButton::clicked, this, [this] {
    // Stays usable in every phase, so a new set of options can be asked for while others are on
    // display.
    if (model_) model_->start();
  });
  header->addWidget(retry_, 0, Qt::AlignVCenter);
  optionsLayout->addLayout(header);
  phaseArea_ = new QWidget(options);
  // render() fetches this layout from the area and fills it, so it has to exist before the first
  // render below.
  column(phaseArea_, 10);
  optionsLayout->addWidget(phaseArea_);
  layout->addWidget(options);
  // Takes up spare height, so short content stays at the top.
  layout->addStretch(1);
  scroll->setWidget(content);
  outer->addWidget(scroll);

  // The model belongs to the sheet, so capturing this is enough for the hook. The direct call then
  // draws the phase the model already holds, before any request has started.
  model_->onPhaseChange = [this] { render(); };
  render();
  resize(kSheetWidth, kSheetMinHeight);
}

BetterTranslationSheet::~BetterTranslationSheet() = default;

std::vector<QAbstractButton*> BetterTranslationSheet::replaceButtons() const {
  std::vector<QAbstractButton*> buttons;
  // OptionCard declares no Q_OBJECT, so Qt's type lookup cannot single it out. The search goes by
  // object name and dynamic_cast confirms the type. Cards are created in option order, which the
  // child list keeps, and hidden ones are left out.
  for (auto* widget : phaseArea_->findChildren<QWidget*>(QStringLiteral("optionCard"))) {
    if (auto* card = dynamic_cast<OptionCard*>(widget); card != nullptr && !card->isHidden()) {
      buttons.push_back(card->replace);
    }
  }
  return buttons;
}

// Accepting and rejecting both pass through here. The model goes before the base call because that
// call emits the dialog's signals, and their handlers should already find model() null.
void BetterTranslationSheet::done(int result) {
  // The sheet goes away: its request is cancelled with the model.
  model_.reset();
  QDialog::done(result);
}

void BetterTranslationSheet::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  // A dialog can receive more than one show event; the started() check keeps later ones from
  // sending the request again.
  if (model_ && !model_->started()) model_->start();
}

void BetterTranslationSheet::render() {
  // Nothing has been drawn at first, and an empty shown_ equals no phase, so the first call always
  // builds the area. Later calls with an equal phase return early, which spares the cards a
  // rebuild.
  if (!model_ || shown_ == model_->phase()) return;
  const auto& phase = model_->phase();
  // Kept as a copy, because phase refers to the model's own value and would always compare equal
  // to itself.
  shown_ = phase;
  QLayout* layout = phaseArea_->layout();
  study_style::clearLayout(layout);
  switch (phase.kind) {
    case BetterTranslationModel::Phase::Kind::loading:
      layout->addWidget(new AnalysisLoadingRow(QStringLiteral("正在翻译…"), 100, phaseArea_));
      break;
    case BetterTranslationModel::Phase::Kind::failed:
      layout->addWidget(new AnalysisFailedRow(QString::fromStdString(phase.message), 100,
                                              [this] {
                                                // Retry goes through the same model as the header
                                                // button, so the new attempt comes back through
                                                // render() as well.
                                                if (model_) model_->start();
                                              },
                                              phaseArea_));
      break;
    case BetterTranslationModel::Phase::Kind::loaded:
      // A loaded phase without options leaves the area empty under its header.
      for (const auto& option : phase.options) {
        auto* card = new OptionCard(option, phaseArea_);
        // The option is captured by copy because accept() leads to done(), which destroys the
        // model and the list this loop reads. The callback runs first, while the sheet is still
        // open, and an empty one just closes it.
        connect(card->replace, &QAbstractButton::clicked, this, [this, option] {
          if (onReplace_) onReplace_(option);
          accept();
        });
        layout->addWidget(card);
        study_style::fadeIn(*card);
      }
      break;
  }
}

}  // namespace mivela
