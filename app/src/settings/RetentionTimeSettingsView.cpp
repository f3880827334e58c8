/*
 * Builds the voice settings page as a scrolling list of sections and ties its controls to the
 * settings store, the shared defaults and the voice input manager. A click on a choice row writes
 * the setting and paints nothing; subscriptions then queue a redraw that reads the current values
 * and repaints the marks. Language rows merge three published values, the chosen language, the one
 * downloading and the installed set, so a change to any of them triggers the same full pass. What
 * a row shows is also kept as a text property on its mark label, which the query methods read
 * back.
 */
#include "mivela/app/settings/RetentionTimeSettingsView.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QShowEvent>
#include <QSlider>
#include <QVBoxLayout>

#include <cmath>
#include <stdexcept>

#include "mivela/app/HostText.h"
#include "mivela/app/settings/DisclosureLink.h"
#include "mivela/app/settings/SettingsBinding.h"
#include "mivela/core/KeyboardSettingsStore.h"
#include "mivela/platform/SymbolIcon.h"
#include "mivela/platform/UserDefaults.h"
#include "mivela/speech/VoiceInputManager.h"

namespace mivela {
namespace {

const QColor kBlue(0, 122, 255);
constexpr int kMarkSize = 14;

// The label is a host text key when localized is true and the finished name to display when it is
// false.
struct Language {
  const char* identifier;
  const char* label;
  bool localized;
};

// The order here is the order of the rows. The rows and languageIdentifiers() both come from this
// table, so a new entry reaches the page and the installed-model refresh together.
constexpr Language kLanguages[] = {
    {"zh_CN", "Lang_zh_CN", true},
    {"zh_HK", "Lang_zh_HK", true},
    {"yue_CN", "Lang_yue_CN", true},
    {"zh_TW", "Lang_zh_TW", true},
    {"en_US", "English (United States)", false},
    {"en_GB", "English (United Kingdom)", false},
    {"en_AU", "English (Australia)", false},
    {"en_CA", "English (Canada)", false},
    {"en_IN", "English (India)", false},
    {"ja_JP", "Lang_ja_JP", true},
    {"ko_KR", "한국어 (대한민국)", false},
    {"fr_FR", "Français (France)", false},
    {"de_DE", "Deutsch (Deutschland)", false},
    {"es_ES", "Español (España)", false},
    {"pt_PT", "Português (Portugal)", false},
};

// The first is the setting's default, so a fresh profile shows its choice.
constexpr std::pair<double, const char*> kRetentions[] = {
    {10, "Retention_10s"}, {15, "Retention_15s"}, {30, "Retention_30s"}, {60, "Retention_1m"}, {1800, "Retention_30m"}, {0, "Retention_Always"},
};

QLabel* secondaryText(const QString& text, qreal points, QWidget* parent) {
  auto* label = new QLabel(text, parent);
  QFont font = label->font();
  font.setPointSizeF(points);
  label->setFont(font);
  label->setForegroundRole(QPalette::PlaceholderText);
  label->setWordWrap(true);
  return label;
}

// The fixed size reserves the column even while the mark is empty, so rows don't shift when a mark
// comes or goes. Mouse events pass through to the button underneath.
QLabel* markLabel(QWidget* parent) {
  auto* label = new QLabel(parent);
  label->setFixedSize(kMarkSize, kMarkSize);
  label->setAttribute(Qt::WA_TransparentForMouseEvents);
  return label;
}

// A null symbol clears the mark. Pixmap and property must change together: isRetentionChecked()
// and marks() read the property, as a pixmap can't tell them which symbol it holds.
void showMark(QLabel* label, const char* symbol, const QColor& color) {
  label->setProperty("mark", symbol ? QString::fromLatin1(symbol) : QString());
  label->setPixmap(symbol ? symbolIcon(QString::fromLatin1(symbol), kMarkSize, color).pixmap(kMarkSize, kMarkSize)
                          : QPixmap());
}

// A plain button row: the label, a spacer, then the marks.
template <typename Marks>
QPushButton* choiceRow(const QString& text, QWidget* parent, Marks addMarks) {
  // The button's own text stays empty because a child label draws it, so the accessible name has
  // to carry the text.
  auto* button = new QPushButton(parent);
  button->setFlat(true);
  button->setAccessibleName(text);
  button->setCursor(Qt::PointingHandCursor);
  // QPushButton takes its size hint from its own text and icon, both empty here, and not from the
  // layout inside it, so the height is set by hand.
  button->setMinimumHeight(26);
  auto* layout = new QHBoxLayout(button);
  layout->setContentsMargins(0, 2, 0, 2);
  auto* label = new QLabel(text, button);
  QFont font = label->font();
  font.setPointSizeF(13);
  label->setFont(font);
  label->setAttribute(Qt::WA_TransparentForMouseEvents);
  layout->addWidget(label);
  layout->addStretch(1);
  // Runs before choiceRow returns, so callers can capture local pointers by reference and read
  // them straight afterwards.
  addMarks(layout, button);
  return button;
}

QString rateText(double rate) { return QString::asprintf("%.1fx", rate); }

}  // namespace

// Built from kLanguages on the first call and kept for the life of the program, so the returned
// reference stays valid.
const std::vector<std::string>& RetentionTimeSettingsView::languageIdentifiers() {
  static const std::vector<std::string> identifiers = [] {
    std::vector<std::string> all;
    for (const auto& language : kLanguages) all.emplace_back(language.identifier);
    return all;
  }();
  return identifiers;
}

RetentionTimeSettingsView::RetentionTimeSettingsView(KeyboardSettingsStore& settings,
                                                     RetentionTimeSettingsServices services, QWidget* parent)
    : QWidget(parent), settings_(settings), services_(std::move(services)) {
  // Checked before any child is built, since the code below dereferences both without testing them
  // again.
  if (!services_.manager || !services_.defaults) {
    throw std::invalid_argument("RetentionTimeSettingsView needs the voice input manager and the shared defaults");
  }
  setObjectName(QStringLiteral("voice"));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  auto* list = new SettingsList(this);
  layout->addWidget(list);

  // 1. Voice input.
  SettingsSection* voice = list->addSection(hostText("Voice_Input"));
  auto addToggle = [voice](const char* key) {
    auto* row = new ToggleRow(hostText(key), voice);
    // The untranslated key serves as object name, so finding a toggle by name doesn't depend on
    // the interface language.
    row->toggle()->setObjectName(QString::fromLatin1(key));
    row->toggle()->setAccessibleName(hostText(key));
    voice->addRow(row);
    return row->toggle();
  };
  bindToggle(addToggle("Simultaneous_Interpretation"), settings.isSimultaneousInterpretationEnabled);
  voice->addRow(secondaryText(hostText("Simultaneous_Interpretation_Description"), 11, voice));
  bindToggle(addToggle("Speak_On_Selection"), settings.speakOnSelectionEnabled);
  punctuation_ = addToggle("Voice_Auto_Punctuation");
  // boolForKey alone can't tell a missing value from a stored false. The lookup comes first so
  // that a missing value shows as on, while a stored false stays off.
  const auto stored = services_.defaults->objectForKey(kAutoPunctuationKey);
  punctuation_->setChecked(stored ? services_.defaults->boolForKey(kAutoPunctuationKey) : true);
  // The clicked signal fires for user action and not for setChecked(), so the initial state above
  // is never written back as if the user had chosen it.
  connect(punctuation_, &QAbstractButton::clicked, this, [this](bool checked) {
    services_.defaults->set(kAutoPunctuationKey, PropertyValue(checked));
  });

  auto* rateRow = new QWidget(voice);
  auto* rateLayout = new QHBoxLayout(rateRow);
  rateLayout->setContentsMargins(0, 2, 0, 2);
  auto* rateTitle = new QLabel(hostText("Speech_Rate"), rateRow);
  QFont titleFont = rateTitle->font();
  titleFont.setPointSizeF(13);
  rateTitle->setFont(titleFont);
  rate_ = new QSlider(Qt::Horizontal, rateRow);
  // The slider holds whole steps, so 5 to 20 stands for 0.5x to 2.0x.
  rate_->setRange(5, 20);  // tenths
  rate_->setSingleStep(1);
  rate_->setPageStep(1);
  rate_->setObjectName(QStringLiteral("Speech_Rate"));
  rate_->setAccessibleName(hostText("Speech_Rate"));
  rateText_ = secondaryText(QString(), 11, rateRow);
  rateText_->setWordWrap(false);
  // A fixed width keeps the slider from changing length as the text changes.
  rateText_->setFixedWidth(34);
  rateText_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  rateLayout->addWidget(rateTitle);
  rateLayout->addWidget(rate_, 1);
  rateLayout->addWidget(rateText_);
  voice->addRow(rateRow);
  keepWith(rate_, settings.speechRateMultiplier.subscribe([this](double rate) {
    // Without the blocker, setValue() would fire valueChanged and store the rounded rate. A stored
    // 1.23 moves the slider to 12 and shows "1.2x", yet the setting stays 1.23. A rate outside the
    // range is clamped on the slider, while the text shows the stored value.
    const QSignalBlocker quiet(rate_);
    rate_->setValue(static_cast<int>(std::lround(rate * 10)));
    rateText_->setText(rateText(rate));
  }));
  connect(rate_, &QSlider::valueChanged, this, [this](int tenths) {
    const double rate = tenths / 10.0;
    // Skips the write when the step already matches the setting, so subscribers aren't notified
    // for nothing.
    if (settings_.speechRateMultiplier.get() != rate) settings_.speechRateMultiplier = rate;
  });

  // 2. Retention.
  SettingsSection* retention = list->addSection(hostText("Session_Retention_Time"));
  for (const auto& [seconds, key] : kRetentions) {
    QLabel* check = nullptr;
    // The lambda hands the mark label out through check, which is set by the time choiceRow
    // returns.
    QPushButton* button = choiceRow(hostText(key), retention, [&check](QHBoxLayout* row, QWidget* owner) {
      check = markLabel(owner);
      row->addWidget(check);
    });
    connect(button, &QPushButton::clicked, this, [this, value = seconds] { settings_.voiceRetentionTime = value; });
    retention->addRow(button);
    // Retention rows have no status mark, hence the null in the middle; redrawRetention() touches
    // the check alone.
    retentionRows_.push_back({seconds, Row{button, nullptr, check}});
  }
  retention->addRow(secondaryText(hostText("Session_Retention_Time_Footer"), 11, retention));
  // The published value is ignored and redrawRetention() rereads the setting once the event loop
  // runs, so several quick changes all end on the latest one. With the view as context, Qt drops
  // the queued call if the view is gone.
  keepWith(this, settings.voiceRetentionTime.subscribe([this](double) { QMetaObject::invokeMethod(this, [this] { redrawRetention(); }, Qt::QueuedConnection); }));

  // 3. Language.
  SettingsSection* languages = list->addSection(hostText("Voice_Input_Language"));
  for (const auto& language : kLanguages) {
    // Literal names contain characters outside Latin-1, such as Korean, so they must be decoded as
    // UTF-8.
    const QString text = language.localized ? hostText(language.label) : QString::fromUtf8(language.label);
    QLabel* status = nullptr;
    QLabel* check = nullptr;
    QPushButton* button = choiceRow(text, languages, [&](QHBoxLayout* row, QWidget* owner) {
      status = markLabel(owner);
      check = markLabel(owner);
      row->addWidget(status);
      row->addWidget(check);
    });
    // The click handler owns a copy of the identifier, because the loop variable is gone by the
    // time it runs.
    connect(button, &QPushButton::clicked, this, [this, identifier = std::string(language.identifier)] {
      // The selection moves at once; the model request follows.
      settings_.voiceInputLanguage = identifier;
      services_.manager->ensureModel(identifier);
    });
    languages->addRow(button);
    languageRows_.push_back({language.identifier, Row{button, status, check}});
  }
  // Shared by the three subscriptions below. Each queued pass reads all three values afresh, so it
  // doesn't matter which of them changed or in what order.
  auto redrawLater = [this] { QMetaObject::invokeMethod(this, [this] { redrawLanguages(); }, Qt::QueuedConnection); };
  keepWith(this, settings.voiceInputLanguage.subscribe([redrawLater](const std::string&) { redrawLater(); }));
  keepWith(this, services_.manager->downloadingLocaleIdentifier.subscribe(
                     [redrawLater](const std::optional<std::string>&) { redrawLater(); }));
  keepWith(this, services_.manager->installedLocaleIdentifiers.subscribe(
                     [redrawLater](const std::set<std::string>&) { redrawLater(); }));

  // 4. Troubleshooting.
  if (services_.stack && services_.makeDiagnostics) {
    // This section exists only when both a stack and a diagnostics factory were supplied; the link
    // below dereferences the stack.
    SettingsSection* troubleshooting = list->addSection(hostText("Voice_Troubleshooting"));
    auto* link = new DisclosureLink(hostText("Voice_Diagnostics"), *services_.stack, services_.makeDiagnostics,
                                    troubleshooting);
    link->setObjectName(QStringLiteral("Voice_Diagnostics"));
    link->setIcon(symbolIcon(QStringLiteral("stethoscope"), 14, palette().color(QPalette::Highlight)));
    troubleshooting->addRow(link);
  }
  // Paints the first marks directly, since the subscriptions' redraws wait for the event loop.
  redrawRetention();
  redrawLanguages();
}

void RetentionTimeSettingsView::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // Spontaneous show events come from the window system, for instance when a minimised window
  // returns, and don't trigger a refresh.
  if (!event->spontaneous()) services_.manager->refreshInstalledLocales(languageIdentifiers());
}

// Exact comparison of doubles works because a click stores the same constant the row holds. A
// stored value missing from the table, such as 20, leaves every row unchecked.
void RetentionTimeSettingsView::redrawRetention() {
  const double current = settings_.voiceRetentionTime.get();
  for (const auto& [seconds, row] : retentionRows_) showMark(row.check, seconds == current ? "checkmark" : nullptr, kBlue);
}

void RetentionTimeSettingsView::redrawLanguages() {
  const std::string& selected = settings_.voiceInputLanguage.get();
  const auto& downloading = services_.manager->downloadingLocaleIdentifier.get();
  const auto& installed = services_.manager->installedLocaleIdentifiers.get();
  const QColor secondary = palette().color(QPalette::PlaceholderText);
  for (const auto& [identifier, row] : languageRows_) {
    // A download outranks the other states, and an empty optional equals no identifier. With en_US
    // selected and installed, fr_FR installed and de_DE downloading, en_US gets the blue check
    // alone, fr_FR a grey check and de_DE the arrow. A selected language that is downloading shows
    // both arrow and blue check.
    if (downloading == identifier) {
      showMark(row.status, "arrow.down.to.line", kBlue);
    } else if (installed.contains(identifier) && identifier != selected) {
      showMark(row.status, "checkmark", secondary);
    } else {
      showMark(row.status, nullptr, secondary);
    }
    showMark(row.check, identifier == selected ? "checkmark" : nullptr, kBlue);
  }
}

// Gives null when no row has exactly this value, so callers must test the result.
QAbstractButton* RetentionTimeSettingsView::retentionRow(double seconds) const {
  for (const auto& [value, row] : retentionRows_) {
    if (value == seconds) return row.button;
  }
  return nullptr;
}

QAbstractButton* RetentionTimeSettingsView::languageRow(const std::string& identifier) const {
  for (const auto& [value, row] : languageRows_) {
    if (value == identifier) return row.button;
  }
  return nullptr;
}

// Reports what is painted, not the setting, so after a change it keeps the old answer until the
// queued redraw has run.
bool RetentionTimeSettingsView::isRetentionChecked(double seconds) const {
  for (const auto& [value, row] : retentionRows_) {
    if (value == seconds) return !row.check->property("mark").toString().isEmpty();
  }
  return false;
}

// Also reads the painted marks. The selected language reports installed as false even when its
// model is present, because redrawLanguages() leaves out the grey check there.
RetentionTimeSettingsView::LanguageMarks RetentionTimeSettingsView::marks(const std::string& identifier) const {
  for (const auto& [value, row] : languageRows_) {
    if (value != identifier) continue;
    const QString status = row.status->property("mark").toString();
    return {.downloading = status == QLatin1String("arrow.down.to.line"),
            .installed = status == QLatin1String("checkmark"),
            .selected = !row.check->property("mark").toString().isEmpty()};
  }
  return {};
}

}  // namespace mivela
