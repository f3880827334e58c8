/*
 * Provides the common frame for provider settings pages: a consent screen and a form in one stack,
 * with a Save button and a failure line above the form. start() picks the screen, agree() stores
 * the consent and moves on to the form, and showEvent() prepares the form each time the page
 * appears with it. The rest are building blocks for such forms, among them a connection test row,
 * a slider with fractional steps and labelled fields. The page acts through storeConsent(),
 * formWillShow() and save(), whose order relative to the screen changes matters.
 */
#include "mivela/app/editors/ProviderEditorPage.h"

#include <QComboBox>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QIcon>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QSignalBlocker>
#include <QStackedWidget>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

#include "mivela/app/HostText.h"
#include "mivela/app/settings/SettingsRows.h"
#include "mivela/platform/SymbolIcon.h"

namespace mivela {
namespace {

const QColor kSuccessBlue(0, 122, 255);
const QColor kFailureRed(255, 59, 48);
constexpr qreal kCaption2 = 11;

// The bold flag is written either way, so calling this without it also turns off bold that the
// font already had.
void setPointSize(QWidget* widget, qreal size, bool bold = false) {
  QFont font = widget->font();
  font.setPointSizeF(size);
  font.setBold(bold);
  widget->setFont(font);
}

// Changes a copy of the label's palette, and in it just the role a label normally draws its text
// with, so the background and other colours stay.
void setTextColour(QLabel* label, const QColor& colour) {
  QPalette palette = label->palette();
  palette.setColor(QPalette::WindowText, colour);
  label->setPalette(palette);
}

}  // namespace

// Both buttons are created without a parent because the content widget they belong to doesn't
// exist yet; the body hands them over. The two callbacks must hold a function, since calling an
// empty std::function throws.
ProviderConsentView::ProviderConsentView(const Texts& texts, std::function<void()> agree,
                                         std::function<void()> disagree, QWidget* parent)
    : QWidget(parent), agree_(new QPushButton(texts.agree)), disagree_(new QPushButton(texts.disagree)) {
  setObjectName(QStringLiteral("consent"));
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  auto* scroll = new QScrollArea(this);
  // Makes the content follow the width of the view, so long text wraps and grows downwards instead
  // of running off to the side.
  scroll->setWidgetResizable(true);
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  outer->addWidget(scroll);
  auto* content = new QWidget;
  auto* layout = new QVBoxLayout(content);
  layout->setSpacing(24);
  layout->setContentsMargins(20, 40, 20, 40);
  auto* symbol = new QLabel(content);
  symbol->setPixmap(symbolIcon(texts.symbol, 64, palette().color(QPalette::Highlight)).pixmap(64, 64));
  symbol->setAlignment(Qt::AlignCenter);
  layout->addWidget(symbol);
  auto* title = new QLabel(texts.title, content);
  setPointSize(title, 20, true);
  title->setAlignment(Qt::AlignCenter);
  title->setWordWrap(true);
  layout->addWidget(title);
  auto* message = new QLabel(texts.message, content);
  setPointSize(message, 13);
  message->setWordWrap(true);
  message->setForegroundRole(QPalette::PlaceholderText);
  message->setContentsMargins(20, 0, 20, 0);
  layout->addWidget(message);
  layout->addStretch(1);
  layout->addSpacing(30);
  agree_->setParent(content);
  agree_->setObjectName(QStringLiteral("agree"));
  agree_->setAccessibleName(texts.agree);
  agree_->setDefault(true);
  agree_->setMinimumHeight(36);
  agree_->setMinimumWidth(200);
  agree_->setMaximumWidth(320);
  agree_->setStyleSheet(
      QStringLiteral("QPushButton { background: palette(highlight); color: white; border-radius: 12px; font-weight: "
                     "600; padding: 8px; }"));
  disagree_->setParent(content);
  disagree_->setObjectName(QStringLiteral("disagree"));
  disagree_->setAccessibleName(texts.disagree);
  disagree_->setFlat(true);
  layout->addWidget(agree_, 0, Qt::AlignHCenter);
  layout->addWidget(disagree_, 0, Qt::AlignHCenter);
  // The scroll area takes ownership of content here. Qt expects the content's layout to be in
  // place before this call.
  scroll->setWidget(content);
  connect(agree_, &QPushButton::clicked, this, [agree = std::move(agree)] { agree(); });
  connect(disagree_, &QPushButton::clicked, this, [disagree = std::move(disagree)] { disagree(); });
}

TestResultLine::TestResultLine(QWidget* parent) : QLabel(parent) {
  setObjectName(QStringLiteral("test-result"));
  setAccessibleName(QStringLiteral("test-result"));
  setWordWrap(true);
  setTextInteractionFlags(Qt::TextSelectableByMouse);
  setPointSize(this, kCaption2);
  hide();
}

// The outcome is shown by colour, so the text is also set as the accessible description. success_
// keeps the outcome itself.
void TestResultLine::showResult(const QString& text, bool success) {
  success_ = success;
  setText(text);
  setAccessibleDescription(text);
  setTextColour(this, success ? kSuccessBlue : kFailureRed);
  show();
}

// Resets success_ to false, so false stands for no result as well as for a failed one.
void TestResultLine::clearResult() {
  success_ = false;
  clear();
  hide();
}

ConnectionTestRow::ConnectionTestRow(QWidget* parent)
    : QWidget(parent),
      button_(new QPushButton(this)),
      busy_(new QProgressBar(this)),
      result_(new TestResultLine(this)) {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 2, 0, 2);
  layout->setSpacing(8);
  auto* line = new QHBoxLayout;
  button_->setObjectName(QStringLiteral("Test_Connection"));
  button_->setIcon(symbolIcon(QStringLiteral("bolt.horizontal.circle"), 14, palette().color(QPalette::ButtonText)));
  // An empty range from 0 to 0 puts a Qt progress bar into its busy state, without a percentage.
  busy_->setRange(0, 0);
  busy_->setTextVisible(false);
  busy_->setFixedSize(48, 8);
  busy_->setAccessibleName(QStringLiteral("testing"));
  busy_->hide();
  line->addWidget(button_);
  line->addWidget(busy_);
  line->addStretch(1);
  layout->addLayout(line);
  layout->addWidget(result_);
  // Gives the button its first caption, which the constructor hasn't set until now.
  setTesting(false);
}

// Starting a test removes the previous result, but ending one leaves the result alone. A new
// result can therefore be shown before or after setTesting(false), though not before
// setTesting(true). The accessible name stays the same while the visible caption changes.
void ConnectionTestRow::setTesting(bool testing) {
  testing_ = testing;
  const QString text = hostText(testing ? "Testing_Connection" : "Test_Connection");
  button_->setText(text);
  button_->setAccessibleName(hostText("Test_Connection"));
  busy_->setVisible(testing);
  if (testing) result_->clearResult();
}

// Returns a factory because the view needs callbacks that the page can supply only during its own
// construction. The texts are captured by copy, so the factory stays usable after the caller's
// object is gone.
ProviderEditorPage::ConsentFactory ProviderEditorPage::consentWith(const ProviderConsentView::Texts& texts) {
  return [texts](std::function<void()> agree, std::function<void()> disagree) {
    return new ProviderConsentView(texts, std::move(agree), std::move(disagree));
  };
}

// The keys are turned into text when this is called, not when the consent view is created.
ProviderEditorPage::ConsentFactory ProviderEditorPage::agreeAndContinue(const QString& symbol,
                                                                        std::string_view titleKey,
                                                                        std::string_view messageKey) {
  return consentWith({.symbol = symbol,
                      .title = hostText(titleKey),
                      .message = hostText(messageKey),
                      .agree = hostText("Agree_And_Continue"),
                      .disagree = hostText("Disagree")});
}

// makeConsent runs inside the initialiser list, when the page isn't finished, so the factory must
// store the callbacks and not call them. dismiss has been moved from by then, which is why the
// callback goes through dismiss_.
ProviderEditorPage::ProviderEditorPage(const ConsentFactory& makeConsent, const QString& saveTitle,
                                       std::function<void()> dismiss, QWidget* parent)
    : QWidget(parent),
      dismiss_(std::move(dismiss)),
      pages_(new QStackedWidget(this)),
      consent_(makeConsent([this] { agree(); }, [this] { dismiss_(); })),
      formPage_(new QWidget),
      form_(new SettingsList(formPage_)),
      save_(new QPushButton(saveTitle, formPage_)),
      saveFailure_(new QLabel(formPage_)) {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(pages_);
  auto* formLayout = new QVBoxLayout(formPage_);
  formLayout->setContentsMargins(0, 0, 0, 0);
  auto* toolbar = new QHBoxLayout;
  toolbar->setContentsMargins(20, 4, 20, 0);
  saveFailure_->setObjectName(QStringLiteral("save-failure"));
  saveFailure_->setAccessibleName(QStringLiteral("save-failure"));
  saveFailure_->setWordWrap(true);
  setTextColour(saveFailure_, kFailureRed);
  saveFailure_->hide();
  // The stretch gives the message the free width, so long text wraps beside the button, which
  // stays at the top right.
  toolbar->addWidget(saveFailure_, 1);
  save_->setObjectName(QStringLiteral("save"));
  save_->setAccessibleName(saveTitle);
  save_->setDefault(true);
  toolbar->addWidget(save_, 0, Qt::AlignRight | Qt::AlignTop);
  formLayout->addLayout(toolbar);
  formLayout->addWidget(form_, 1);
  // A stacked widget shows the first page added to it, so the consent screen is current until
  // start() decides. Adding the pages also gives these parentless widgets their owner.
  pages_->addWidget(consent_);
  pages_->addWidget(formPage_);
  // The old message is hidden before save() runs; the other order would hide a failure that save()
  // has just reported.
  connect(save_, &QPushButton::clicked, this, [this] {
    saveFailure_->hide();
    save();
  });
}

// Adds the general section and the provider section, and returns the latter so the caller can
// append its own rows. picker is an output: it is overwritten with the new combo box, which the
// labelled row then adopts.
SettingsSection* ProviderEditorPage::addProviderSections(std::string_view footerKey,
                                                         const std::vector<QString>& providers,
                                                         std::function<void(std::size_t)> chosen, QComboBox*& picker) {
  SettingsSection* general = form_->addSection(hostText("General_Settings"));
  general->addRow(makeCaption(hostText(footerKey), general));
  SettingsSection* section = form_->addSection(hostText("Provider_Settings"));
  picker = new QComboBox;
  picker->setObjectName(QStringLiteral("Provider"));
  for (const auto& name : providers) picker->addItem(name);
  // activated fires when the user picks an entry, not when code sets the current index, so showing
  // a stored choice doesn't call chosen. Entry i is providers[i], and the test keeps -1 from
  // turning into a huge unsigned index.
  connect(picker, &QComboBox::activated, this, [chosen = std::move(chosen)](int index) {
    if (index >= 0) chosen(static_cast<std::size_t>(index));
  });
  section->addRow(makeLabelledRow(hostText("Provider"), picker, section));
  return section;
}

bool ProviderEditorPage::showsForm() const { return pages_->currentWidget() == formPage_; }

// Selects the screen without calling formWillShow(); showEvent() does that once the page is shown.
void ProviderEditorPage::start(bool hasAgreed) { pages_->setCurrentWidget(hasAgreed ? formPage_ : consent_); }

// Consent is stored before the form appears. formWillShow() is called here because the page is
// already visible, so switching screens brings it no show event of its own.
void ProviderEditorPage::agree() {
  storeConsent();
  pages_->setCurrentWidget(formPage_);
  formWillShow();
}

// The message stays until the next click on Save hides it.
void ProviderEditorPage::showSaveFailure(const QString& message) {
  saveFailure_->setText(message);
  saveFailure_->setAccessibleDescription(message);
  saveFailure_->show();
}

// Consent may have been stored while the page was hidden, in which case it moves on to the form.
// The second test isn't an else, so a form reached that way is prepared too. Since show events
// repeat, formWillShow() has to cope with being called many times.
void ProviderEditorPage::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  if (!showsForm() && consentStoredMeanwhile()) pages_->setCurrentWidget(formPage_);
  if (showsForm()) formWillShow();
}

SteppedSlider::SteppedSlider(QWidget* parent) : QSlider(Qt::Horizontal, parent) {}

// Maps a fractional range onto whole positions: 0 to 2 in steps of 0.1 gives positions 0 to 20.
// step must not be zero. Signals are blocked because a new range can move the handle, which would
// look like an edit by the user.
void SteppedSlider::setRange(double minimum, double maximum, double step) {
  minimum_ = minimum;
  maximum_ = maximum;
  step_ = step;
  const QSignalBlocker quiet(this);
  QSlider::setRange(0, static_cast<int>(std::lround((maximum - minimum) / step)));
  setSingleStep(1);
  setPageStep(1);
}

// Clamps to the range and goes to the nearest step without emitting signals. With a range of 0 to
// 2 and a step of 0.1, 0.73 lands on position 7, and value() then returns about 0.7. setRange()
// has to come first, since it supplies the limits and the step.
void SteppedSlider::showValue(double value) {
  const QSignalBlocker quiet(this);
  setSliderPosition(static_cast<int>(std::lround((std::clamp(value, minimum_, maximum_) - minimum_) / step_)));
}

// Hides QSlider::value(), which counts steps. Code that holds the object as a plain QSlider gets
// the position, not this value.
double SteppedSlider::value() const { return minimum_ + QSlider::value() * step_; }

QLineEdit* makeMonospacedField(const QString& accessibleName, QWidget* parent) {
  auto* field = new QLineEdit(parent);
  field->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
  field->setAccessibleName(accessibleName);
  field->setClearButtonEnabled(false);
  return field;
}

QLineEdit* makeSecretField(const QString& accessibleName, QWidget* parent) {
  auto* field = new QLineEdit(parent);
  // Masks the characters on screen only; text() still returns what was typed.
  field->setEchoMode(QLineEdit::Password);
  field->setAccessibleName(accessibleName);
  return field;
}

// Puts the control into a new row, which becomes its parent and so its owner. The pointer the
// caller holds stays valid as long as the row lives.
QWidget* makeLabelledRow(const QString& label, QWidget* control, QWidget* parent) {
  auto* row = new QWidget(parent);
  auto* layout = new QHBoxLayout(row);
  layout->setContentsMargins(0, 2, 0, 2);
  auto* text = new QLabel(label, row);
  setPointSize(text, 13);
  // A shared minimum width lines up the controls of neighbouring rows, as long as their labels fit
  // into it.
  text->setMinimumWidth(160);
  layout->addWidget(text);
  control->setParent(row);
  layout->addWidget(control, 1);
  // The label also serves as the spoken name, unless the control already has one of its own.
  if (control->accessibleName().isEmpty()) control->setAccessibleName(label);
  return row;
}

QLabel* makeCaption(const QString& text, QWidget* parent) {
  auto* caption = new QLabel(text, parent);
  setPointSize(caption, 12);
  caption->setWordWrap(true);
  caption->setForegroundRole(QPalette::PlaceholderText);
  return caption;
}

}  // namespace mivela
