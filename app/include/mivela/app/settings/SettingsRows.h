#pragma once
// The building blocks of the settings pages: the scrolling list of
// sections, the capsule switch and its row, the pop-up and segmented picker
// rows and the fixed shortcut row. Rows take their texts ready to show.
// None keeps a copy of a setting: the binding helpers
// (SettingsBinding.h) set them from the settings model without writing,
// write only on a user action and follow the model's changes. Main thread.

#include <QAbstractButton>
#include <QWidget>

#include <vector>

class QButtonGroup;
class QComboBox;
class QLabel;
class QVBoxLayout;

namespace mivela {

// A capsule switch, 38 by 22, green when on, with a white knob; a click on
// the capsule flips it.
class CapsuleSwitch : public QAbstractButton {
 public:
  explicit CapsuleSwitch(QWidget* parent = nullptr);
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;
};

// One titled group of rows of a settings page.
class SettingsSection : public QWidget {
 public:
  explicit SettingsSection(const QString& header, QWidget* parent = nullptr);
  void addRow(QWidget* row);

 private:
  QVBoxLayout* rows_;
};

// The scrolling form of one settings page: sections in order, at least 400
// high, as wide as the window.
class SettingsList : public QWidget {
 public:
  explicit SettingsList(QWidget* parent = nullptr);
  // An empty header gives a section without one.
  SettingsSection* addSection(const QString& header);

 private:
  QVBoxLayout* sections_;
};

// A label, then the switch at the trailing edge. Clicking the label does
// nothing.
class ToggleRow : public QWidget {
 public:
  explicit ToggleRow(const QString& label, QWidget* parent = nullptr);
  CapsuleSwitch* toggle() const { return switch_; }
  QLabel* label() const { return label_; }

 private:
  QLabel* label_;
  CapsuleSwitch* switch_;
};

// A label and a pop-up menu 150 wide at the trailing edge. The options are
// texts; the binding maps each to its value.
class PickerRow : public QWidget {
 public:
  PickerRow(const QString& label, const std::vector<QString>& options, QWidget* parent = nullptr);
  QComboBox* picker() const { return picker_; }

 private:
  QComboBox* picker_;
};

// A dimmed label above a segmented control of the options.
class SegmentedPickerRow : public QWidget {
 public:
  SegmentedPickerRow(const QString& label, const std::vector<QString>& options, QWidget* parent = nullptr);
  QButtonGroup* segments() const { return group_; }
  // -1: none.
  void setCurrentIndex(int index);
  int currentIndex() const;

 private:
  QButtonGroup* group_;
};

// A label and a fixed key text; it does not react to clicks.
class ShortcutInfoRow : public QWidget {
 public:
  ShortcutInfoRow(const QString& label, const QString& shortcut, QWidget* parent = nullptr);
  // The key text, for a page whose key text follows a setting.
  QLabel* keyLabel() const { return keyLabel_; }

 private:
  QLabel* keyLabel_;
};

}  // namespace mivela
