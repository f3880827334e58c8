#pragma once
// The shortcut recorders: a click starts a recording, the next key press of
// the program becomes the bound shortcut (its key code, its Shift, Control,
// Option and Command flags and the display name of makeDisplayName) and
// ends it; a second click ends it unchanged. While recording, a key monitor
// takes every key press, so none reaches a control; a modifier alone, Caps
// Lock and keys the input method has no code for leave the recording
// going. A recorder that leaves the screen ends its recording. Every key
// combination is accepted, none compared with the others.
//
// ShortcutRecorderRow: a settings row (label, recorder key cap); Escape
// becomes the shortcut "ESC", stored on the next turn of the event loop.
// ShortcutRecorderView: the recorder button alone; Escape cancels, any
// other key is stored at once.
//
// Both show the bound shortcut and follow its changes made elsewhere.
// Main thread; the bound property must outlive the recorder.

#include <QPushButton>
#include <QWidget>

#include <functional>
#include <memory>

#include "mivela/core/KeyShortcut.h"
#include "mivela/platform/Published.h"

class QKeyEvent;
class QLabel;

namespace mivela {

class KeyMonitor;

// The recording state both recorders share.
class ShortcutRecording {
 public:
  using KeyHandler = std::function<void(const QKeyEvent&)>;

  ShortcutRecording(Published<KeyShortcut>& shortcut, KeyHandler onKey, std::function<void()> redraw);
  ~ShortcutRecording();

  Published<KeyShortcut>& shortcut() const { return shortcut_; }
  bool isRecording() const { return recording_; }
  // Whether a key monitor is installed.
  bool isMonitoring() const { return monitor_ != nullptr; }

  void toggle();
  void begin();
  void end();

 private:
  Published<KeyShortcut>& shortcut_;
  KeyHandler onKey_;
  std::function<void()> redraw_;
  bool recording_ = false;
  std::unique_ptr<KeyMonitor> monitor_;
};

// The shortcut a key press records: nothing for a key the input method has
// no code for.
std::optional<KeyShortcut> recordedShortcut(const QKeyEvent& event);

class ShortcutRecorderRow : public QWidget {
 public:
  ShortcutRecorderRow(const QString& label, Published<KeyShortcut>& shortcut, QWidget* parent = nullptr);

  QPushButton* button() const { return button_; }
  bool isRecording() const { return recording_.isRecording(); }
  bool isMonitoring() const { return recording_.isMonitoring(); }

 protected:
  void hideEvent(QHideEvent* event) override;

 private:
  void handleKeyDown(const QKeyEvent& event);
  void redraw();

  QPushButton* button_;
  ShortcutRecording recording_;
  QString shown_;
  bool pending_ = false;
};

class ShortcutRecorderView : public QPushButton {
 public:
  // `accessibleName` names the button for assistive tools; empty: the
  // shortcut it shows.
  explicit ShortcutRecorderView(Published<KeyShortcut>& shortcut, const QString& accessibleName = {},
                                QWidget* parent = nullptr);

  bool isRecording() const { return recording_.isRecording(); }
  bool isMonitoring() const { return recording_.isMonitoring(); }

 protected:
  void hideEvent(QHideEvent* event) override;

 private:
  void handleKeyDown(const QKeyEvent& event);
  void redraw();

  ShortcutRecording recording_;
  QString shown_;
  QString accessibleName_;
};

}  // namespace mivela
