#pragma once
// What the provider editors share: the consent page shown in place of the
// form until the user agrees, the form (a settings list) with its Save
// button above it, the line that reports a failed save, the connection
// test's button and result line, and the field kinds of the forms. Every
// control carries an accessible name. Main thread.

#include <QLabel>
#include <QLineEdit>
#include <QSlider>
#include <QWidget>
#include <functional>
#include <string_view>
#include <vector>

class QComboBox;
class QProgressBar;
class QPushButton;
class QStackedWidget;

namespace mivela {

class SettingsList;
class SettingsSection;

// The consent page: a symbol, a title, the message and the two buttons.
class ProviderConsentView : public QWidget {
 public:
  struct Texts {
    QString symbol;  // of the program's symbol set
    QString title;
    QString message;
    QString agree;
    QString disagree;
  };
  ProviderConsentView(const Texts& texts, std::function<void()> agree, std::function<void()> disagree,
                      QWidget* parent = nullptr);
  QPushButton* agreeButton() const { return agree_; }
  QPushButton* disagreeButton() const { return disagree_; }

 private:
  QPushButton* agree_;
  QPushButton* disagree_;
};

// One line of caption text under the test button: blue for a success, red
// for a failure, decided by the outcome and never by the words.
class TestResultLine : public QLabel {
 public:
  explicit TestResultLine(QWidget* parent = nullptr);
  void showResult(const QString& text, bool success);
  void clearResult();
  bool isSuccess() const { return success_; }

 private:
  bool success_ = false;
};

// The connection test's button ("Test_Connection") with its busy indicator
// and, below it, the result line.
class ConnectionTestRow : public QWidget {
 public:
  explicit ConnectionTestRow(QWidget* parent = nullptr);
  QPushButton* button() const { return button_; }
  TestResultLine* result() const { return result_; }
  // Shows the indicator in place of the label while testing.
  void setTesting(bool testing);
  bool isTesting() const { return testing_; }

 private:
  QPushButton* button_;
  QProgressBar* busy_;
  TestResultLine* result_;
  bool testing_ = false;
};

// An editor page: the consent page until agreed, then the form. The form
// comes with a Save button and a failure line above it; a subclass fills
// form() and implements the hooks, then calls start().
class ProviderEditorPage : public QWidget {
 public:
  // Makes the consent page with its Agree and Disagree actions.
  using ConsentFactory = std::function<ProviderConsentView*(std::function<void()>, std::function<void()>)>;
  // A consent page of `texts`.
  static ConsentFactory consentWith(const ProviderConsentView::Texts& texts);
  // A consent page of the title and message of these keys, with
  // "Agree_And_Continue" and "Disagree".
  static ConsentFactory agreeAndContinue(const QString& symbol, std::string_view titleKey, std::string_view messageKey);

  bool showsForm() const;
  ProviderConsentView* consentView() const { return consent_; }
  QPushButton* saveButton() const { return save_; }
  // The reason the last save failed; hidden after a successful one.
  QLabel* saveFailure() const { return saveFailure_; }

 protected:
  ProviderEditorPage(const ConsentFactory& makeConsent, const QString& saveTitle, std::function<void()> dismiss,
                     QWidget* parent);

  SettingsList* form() const { return form_; }
  // The first sections of a form: "General_Settings" with the text of
  // `footerKey`, then "Provider_Settings" with the picker "Provider" over
  // `providers` (the names as written); a choice of the user calls `chosen`
  // with its index. Returns the provider section.
  SettingsSection* addProviderSections(std::string_view footerKey, const std::vector<QString>& providers,
                                       std::function<void(std::size_t)> chosen, QComboBox*& picker);
  // Shows the form when `hasAgreed`, else the consent page.
  void start(bool hasAgreed);
  void dismiss() const { dismiss_(); }
  void showSaveFailure(const QString& message);

  // Stores the consent (Agree).
  virtual void storeConsent() = 0;
  // The form comes on screen (it is shown, or the page showing it is).
  virtual void formWillShow() {}
  // Asked when the consent page comes on screen: whether the consent is
  // stored by now (given elsewhere), so that the form shows instead.
  virtual bool consentStoredMeanwhile() const { return false; }
  virtual void save() = 0;

  void showEvent(QShowEvent* event) override;

 private:
  void agree();

  const std::function<void()> dismiss_;
  QStackedWidget* pages_;
  ProviderConsentView* consent_;
  QWidget* formPage_;
  SettingsList* form_;
  QPushButton* save_;
  QLabel* saveFailure_;
};

// A slider over a range of real numbers in fixed steps (the handle moves
// by whole steps); valueChanged reports the index of the step.
class SteppedSlider : public QSlider {
 public:
  explicit SteppedSlider(QWidget* parent = nullptr);
  void setRange(double minimum, double maximum, double step);
  // Shows the step nearest to `value`, within the range; emits nothing.
  void showValue(double value);
  double value() const;
  double minimumValue() const { return minimum_; }
  double maximumValue() const { return maximum_; }
  double step() const { return step_; }

 private:
  double minimum_ = 0;
  double maximum_ = 1;
  double step_ = 1;
};

// Field kinds of the forms, each with its accessible name.
QLineEdit* makeMonospacedField(const QString& accessibleName, QWidget* parent);
QLineEdit* makeSecretField(const QString& accessibleName, QWidget* parent);
// A label (13 pt) on the leading side and `control` on the trailing side.
QWidget* makeLabelledRow(const QString& label, QWidget* control, QWidget* parent);
// Explanatory text of a section (caption size, secondary colour).
QLabel* makeCaption(const QString& text, QWidget* parent);

}  // namespace mivela
