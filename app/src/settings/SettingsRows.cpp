/*
 * Supplies the building blocks of a settings page: a scrolling list holds titled sections, each
 * section is a card, and rows of several kinds go into the card. Pages create a section through
 * the list, build rows and hand them over with addRow, which puts them under the card's layout.
 * Rows hold no settings themselves; they expose a control or an index that other code reads, sets
 * and connects. Height flows one way: rows and sections keep their natural height, and the list
 * absorbs spare space or scrolls.
 */
#include "mivela/app/settings/SettingsRows.h"

#include <QButtonGroup>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

namespace mivela {
namespace {

constexpr int kSwitchWidth = 38;
constexpr int kSwitchHeight = 22;
// Half the switch width less half its height: 19 - 11 = 8. The knob centre thus sits at 11 or 27,
// and with a radius of 9 it leaves a 2 pixel rim at the ends.
constexpr int kKnobShift = 8;
constexpr int kPickerWidth = 150;
constexpr int kMinimumListHeight = 400;

QLabel* rowLabel(const QString& text, qreal pointSize, QWidget* parent, bool dimmed = false) {
  auto* label = new QLabel(text, parent);
  QFont font = label->font();
  font.setPointSizeF(pointSize);
  label->setFont(font);
  if (dimmed) label->setForegroundRole(QPalette::PlaceholderText);
  return label;
}

QHBoxLayout* rowLayout(QWidget* row, int vertical) {
  auto* layout = new QHBoxLayout(row);
  layout->setContentsMargins(0, vertical, 0, vertical);
  return layout;
}

}  // namespace

CapsuleSwitch::CapsuleSwitch(QWidget* parent) : QAbstractButton(parent) {
  // Being checkable lets QAbstractButton handle clicks, keys and signals, so this class adds just
  // the painting.
  setCheckable(true);
  setCursor(Qt::PointingHandCursor);
  setFixedSize(kSwitchWidth, kSwitchHeight);
}

QSize CapsuleSwitch::sizeHint() const { return {kSwitchWidth, kSwitchHeight}; }

void CapsuleSwitch::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  // The half-pixel inset keeps the antialiased edge inside the widget.
  const QRectF capsule(0.5, 0.5, kSwitchWidth - 1, kSwitchHeight - 1);
  QColor off = palette().color(QPalette::PlaceholderText);
  off.setAlphaF(0.2);
  painter.setPen(Qt::NoPen);
  painter.setBrush(isChecked() ? QColor(52, 199, 89) : off);
  painter.drawRoundedRect(capsule, kSwitchHeight / 2.0, kSwitchHeight / 2.0);
  const qreal knob = kSwitchHeight - 4;
  const QPointF centre(kSwitchWidth / 2.0 + (isChecked() ? kKnobShift : -kKnobShift), kSwitchHeight / 2.0);
  // The shadow is the same circle one pixel lower. It must be drawn before the white knob, which
  // covers all but its lower edge.
  painter.setBrush(QColor(0, 0, 0, 84));
  painter.drawEllipse(centre + QPointF(0, 1), knob / 2, knob / 2);
  painter.setBrush(Qt::white);
  painter.drawEllipse(centre, knob / 2, knob / 2);
}

SettingsSection::SettingsSection(const QString& header, QWidget* parent) : QWidget(parent) {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(6);
  // An empty header adds no label, so the section starts directly with its card.
  if (!header.isEmpty()) {
    auto* title = rowLabel(header, 12, this, true);
    QFont font = title->font();
    font.setBold(true);
    title->setFont(font);
    layout->addWidget(title);
  }
  auto* card = new QFrame(this);
  card->setObjectName(QStringLiteral("settings-card"));
  // The id selector confines the style to the card; a bare declaration would be inherited by the
  // rows inside.
  card->setStyleSheet(QStringLiteral("#settings-card { background: palette(base); border-radius: 8px; }"));
  rows_ = new QVBoxLayout(card);
  rows_->setContentsMargins(12, 6, 12, 6);
  rows_->setSpacing(4);
  layout->addWidget(card);
  // Stops the list from stretching a section; spare height goes to the list's trailing stretch.
  setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

void SettingsSection::addRow(QWidget* row) {
  // Rows keep their natural height; the list scrolls instead of squeezing them.
  row->setSizePolicy(row->sizePolicy().horizontalPolicy(), QSizePolicy::Fixed);
  // Adding to the layout reparents the row to the card, so callers may build rows with the section
  // as parent.
  rows_->addWidget(row);
}

SettingsList::SettingsList(QWidget* parent) : QWidget(parent) {
  setMinimumHeight(kMinimumListHeight);
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  auto* scroll = new QScrollArea(this);
  scroll->setWidgetResizable(true);
  scroll->setFrameShape(QFrame::NoFrame);
  auto* content = new QWidget;
  sections_ = new QVBoxLayout(content);
  sections_->setContentsMargins(20, 12, 20, 20);
  sections_->setSpacing(18);
  // This stretch has to remain the last item, because addSection() counts on it and it pushes
  // short lists to the top.
  sections_->addStretch(1);
  // QScrollArea needs the layout in place before it receives the widget, and it takes ownership of
  // it here.
  scroll->setWidget(content);
  outer->addWidget(scroll);
}

SettingsSection* SettingsList::addSection(const QString& header) {
  auto* section = new SettingsSection(header);
  // Inserts just before the trailing stretch. The first section sees a count of 1 and goes to 0,
  // the second sees 2 and goes to 1. The insertion also gives the parentless section its parent.
  sections_->insertWidget(sections_->count() - 1, section);
  return section;
}

ToggleRow::ToggleRow(const QString& label, QWidget* parent)
    : QWidget(parent), label_(rowLabel(label, 13, this)), switch_(new CapsuleSwitch(this)) {
  setMinimumHeight(kSwitchHeight + 6);
  auto* layout = rowLayout(this, 2);
  layout->addWidget(label_);
  layout->addStretch(1);
  layout->addWidget(switch_);
}

PickerRow::PickerRow(const QString& label, const std::vector<QString>& options, QWidget* parent)
    : QWidget(parent), picker_(new QComboBox(this)) {
  auto* layout = rowLayout(this, 2);
  layout->addWidget(rowLabel(label, 13, this));
  layout->addStretch(1);
  for (const auto& option : options) picker_->addItem(option);
  // QComboBox selects the first item as soon as one is added. Resetting to -1 shows no choice
  // until a value is set.
  picker_->setCurrentIndex(-1);
  picker_->setFixedWidth(kPickerWidth);
  layout->addWidget(picker_);
}

SegmentedPickerRow::SegmentedPickerRow(const QString& label, const std::vector<QString>& options, QWidget* parent)
    : QWidget(parent), group_(new QButtonGroup(this)) {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 4, 0, 4);
  layout->setSpacing(8);
  layout->addWidget(rowLabel(label, 12, this, true));
  auto* segments = new QHBoxLayout;
  segments->setSpacing(0);
  group_->setExclusive(false);  // allows "none"; the binding keeps one at most
  for (std::size_t i = 0; i < options.size(); ++i) {
    auto* segment = new QToolButton(this);
    segment->setText(options[i]);
    segment->setCheckable(true);
    segment->setToolButtonStyle(Qt::ToolButtonTextOnly);
    segment->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // The id equals the option's index; setCurrentIndex() and currentIndex() depend on that.
    group_->addButton(segment, static_cast<int>(i));
    segments->addWidget(segment);
  }
  layout->addLayout(segments);
}

// Sets every segment, so an index with no segment, such as -1, clears them all. An exclusive group
// would refuse to uncheck its last checked button.
void SegmentedPickerRow::setCurrentIndex(int index) {
  for (QAbstractButton* segment : group_->buttons()) segment->setChecked(group_->id(segment) == index);
}

// Returns the id of the first checked segment, or -1 when none is checked.
int SegmentedPickerRow::currentIndex() const {
  for (QAbstractButton* segment : group_->buttons()) {
    if (segment->isChecked()) return group_->id(segment);
  }
  return -1;
}

ShortcutInfoRow::ShortcutInfoRow(const QString& label, const QString& shortcut, QWidget* parent) : QWidget(parent) {
  auto* layout = rowLayout(this, 2);
  layout->addWidget(rowLabel(label, 13, this));
  layout->addStretch(1);
  keyLabel_ = rowLabel(shortcut, 12, this, true);
  layout->addWidget(keyLabel_);
}

}  // namespace mivela
