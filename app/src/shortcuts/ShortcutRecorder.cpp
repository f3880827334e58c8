/*
 * Records a keyboard shortcut from a key press and stores it in a published setting. Two widgets,
 * a labelled settings row and a stand-alone button, use the same recording state: a click toggles
 * it, a KeyMonitor exists only while it is on, and hiding the widget ends it. A key goes from the
 * monitor to the widget's handler, becomes a KeyShortcut and is written to the setting, whose
 * subscription refreshes the shown text.
 */
#include "mivela/app/shortcuts/ShortcutRecorder.h"

#include <QFontDatabase>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QTimer>

#include "mivela/app/HostText.h"
#include "mivela/app/settings/SettingsBinding.h"
#include "mivela/app/shortcuts/KeyCodes.h"
#include "mivela/app/shortcuts/KeyMonitor.h"
#include "mivela/platform/SymbolIcon.h"

namespace mivela {
namespace {

// The four modifier bits a recorded shortcut keeps.
constexpr std::uint64_t kRecordedModifiers = 0x1E0000;
constexpr std::uint16_t kEscapeKeyCode = 53;
const QColor kBlue(0, 122, 255);
const QColor kRed(255, 59, 48);

// Builds a style sheet colour: kBlue at 0.1 gives "rgba(0, 122, 255, 0.100)". The opacity replaces
// any alpha the colour already had.
QString rgba(QColor color, double opacity) {
  color.setAlphaF(static_cast<float>(opacity));
  return QStringLiteral("rgba(%1, %2, %3, %4)")
      .arg(color.red())
      .arg(color.green())
      .arg(color.blue())
      .arg(color.alphaF(), 0, 'f', 3);
}

QFont monospaced(qreal pointSize) {
  QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
  font.setPointSizeF(pointSize);
  return font;
}

QString fromUtf8(const std::string& text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }

}  // namespace

// Empty for bare modifiers and keys without a code, in which case the callers keep recording. The
// stored modifiers are masked to bits 17 to 20, while the display name is made from the flags
// before masking.
std::optional<KeyShortcut> recordedShortcut(const QKeyEvent& event) {
  const auto key = KeyCodes::keyDown(event);
  if (!key) return std::nullopt;
  return KeyShortcut{.keyCode = key->keyCode,
                     .modifiers = key->modifierFlags & kRecordedModifiers,
                     .displayName = KeyShortcut::makeDisplayName(key->keyCode, key->modifierFlags)};
}

ShortcutRecording::ShortcutRecording(Published<KeyShortcut>& shortcut, KeyHandler onKey, std::function<void()> redraw)
    : shortcut_(shortcut), onKey_(std::move(onKey)), redraw_(std::move(redraw)) {}

// Defined here, where KeyMonitor is a complete type, as monitor_ needs in order to delete it.
ShortcutRecording::~ShortcutRecording() = default;

void ShortcutRecording::toggle() {
  if (recording_) {
    end();
  } else {
    begin();
  }
}

void ShortcutRecording::begin() {
  if (recording_) return;
  recording_ = true;
  monitor_ = std::make_unique<KeyMonitor>(onKey_);
  // Comes after the flag is set, because the widgets' redraw reads isRecording().
  redraw_();
}

// Does nothing when idle, so hideEvent can call it unconditionally. Resetting the monitor removes
// its application-wide event filter; this may happen inside the monitor's own handler, which
// KeyMonitor allows for by calling a copy.
void ShortcutRecording::end() {
  if (!recording_ && !monitor_) return;
  recording_ = false;
  monitor_.reset();
  redraw_();
}

ShortcutRecorderRow::ShortcutRecorderRow(const QString& label, Published<KeyShortcut>& shortcut, QWidget* parent)
    : QWidget(parent),
      button_(new QPushButton(this)),
      recording_(
          shortcut, [this](const QKeyEvent& event) { handleKeyDown(event); }, [this] { redraw(); }) {
  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(0, 2, 0, 2);
  auto* title = new QLabel(label, this);
  QFont font = title->font();
  font.setPointSizeF(13);
  title->setFont(font);
  layout->addWidget(title);
  layout->addStretch(1);
  layout->addWidget(button_);
  button_->setFont(monospaced(12));
  button_->setCursor(Qt::PointingHandCursor);
  button_->setAccessibleName(label);
  connect(button_, &QPushButton::clicked, this, [this] { recording_.toggle(); });
  // The callback captures this, so the subscription must not outlive the row.
  keepWith(this, shortcut.subscribe([this](const KeyShortcut& value) {
    shown_ = fromUtf8(value.displayName);
    redraw();
  }));
}

void ShortcutRecorderRow::hideEvent(QHideEvent* event) {
  recording_.end();
  QWidget::hideEvent(event);
}

void ShortcutRecorderRow::handleKeyDown(const QKeyEvent& event) {
  // A second key before the timer fires is ignored, so the first one wins.
  if (pending_) return;
  const auto recorded = recordedShortcut(event);
  if (!recorded) return;
  // Stored once the key press is over, then the recording ends.
  pending_ = true;
  // With this as context, the call is dropped if the row is destroyed first. If the row is merely
  // hidden first, the key is still stored and end() finds nothing to do.
  QTimer::singleShot(0, this, [this, shortcut = *recorded] {
    pending_ = false;
    recording_.shortcut() = shortcut;
    recording_.end();
  });
}

void ShortcutRecorderRow::redraw() {
  const bool recording = recording_.isRecording();
  button_->setText(recording ? hostText("Press_Key") : shown_);
  // Keeps the current shortcut readable while the button text shows the prompt.
  button_->setAccessibleDescription(shown_);
  const QColor primary = palette().color(QPalette::WindowText);
  button_->setStyleSheet(QStringLiteral("QPushButton { padding: 4px 8px; border-radius: 4px; background: %1;"
                                        " border: 1px solid %2; color: %3; }")
                             .arg(recording ? rgba(kBlue, 0.1) : rgba(primary, 0.05),
                                  recording ? rgba(kBlue, 1) : QStringLiteral("transparent"), rgba(primary, 1)));
}

ShortcutRecorderView::ShortcutRecorderView(Published<KeyShortcut>& shortcut, const QString& accessibleName,
                                           QWidget* parent)
    : QPushButton(parent),
      recording_(
          shortcut, [this](const QKeyEvent& event) { handleKeyDown(event); }, [this] { redraw(); }),
      accessibleName_(accessibleName) {
  setFont(monospaced(11));
  setCursor(Qt::PointingHandCursor);
  setIconSize(QSize(14, 14));
  connect(this, &QPushButton::clicked, this, [this] { recording_.toggle(); });
  keepWith(this, shortcut.subscribe([this](const KeyShortcut& value) {
    shown_ = fromUtf8(value.displayName);
    redraw();
  }));
}

void ShortcutRecorderView::hideEvent(QHideEvent* event) {
  recording_.end();
  QPushButton::hideEvent(event);
}

void ShortcutRecorderView::handleKeyDown(const QKeyEvent& event) {
  const auto recorded = recordedShortcut(event);
  if (!recorded) return;
  // Compares the key code alone, so Escape with modifiers cancels too. The shown text is not set
  // here: it follows the setting through the subscription.
  if (recorded->keyCode != kEscapeKeyCode) recording_.shortcut() = *recorded;  // Escape cancels
  recording_.end();
}

void ShortcutRecorderView::redraw() {
  const bool recording = recording_.isRecording();
  const QColor secondary = palette().color(QPalette::PlaceholderText);
  const QColor primary = palette().color(QPalette::WindowText);
  setText(recording ? hostText("Press_Hotkey") : shown_);
  setIcon(recording ? symbolIcon(QStringLiteral("record.circle"), 14, kRed)
                    : symbolIcon(QStringLiteral("keyboard"), 14, palette().color(QPalette::Highlight)));
  // Without a given name, the shortcut text itself serves as the name.
  setAccessibleName(accessibleName_.isEmpty() ? shown_ : accessibleName_);
  setAccessibleDescription(shown_);
  setStyleSheet(QStringLiteral("QPushButton { padding: 5px 10px; border-radius: 6px; background: %1;"
                               " border: 1px solid %2; color: %3; }")
                    .arg(recording ? rgba(kRed, 0.1) : rgba(secondary, 0.12),
                         recording ? rgba(kRed, 1) : rgba(secondary, 0.2), recording ? rgba(kRed, 1) : rgba(primary, 1)));
}

}  // namespace mivela
