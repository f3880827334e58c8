/*
 * Lays out pickers for the candidate bar and the app language, each tied to one published property
 * of the settings model passed in. addPicker makes every row: it splits a list of value and text
 * pairs into two parallel lists, shows the texts and binds the values. The texts are read while
 * the constructor runs, and nothing here sets them again later.
 */
#include "mivela/app/settings/AppearanceSettingsSection.h"

#include <QComboBox>
#include <QVBoxLayout>

#include "mivela/app/HostText.h"
#include "mivela/app/settings/SettingsBinding.h"
#include "mivela/core/KeyboardSettingsStore.h"

namespace mivela {
namespace {

// Keeps a setting's value beside the text shown for it, so that the lists below cannot pair them
// wrongly by a slip in order.
template <typename T>
struct Option {
  T value;
  QString text;
};

// Position alone ties a text to its value once the pairs are split. In the font size picker
// texts[3] is "20" and values[3] is CandidateFontSize::size16, so go by the pair and not by the
// enumerator's name.
template <typename T>
void addPicker(SettingsSection* section, const char* labelKey, Published<T>& property,
               const std::vector<Option<T>>& options) {
  std::vector<QString> texts;
  std::vector<T> values;
  for (const auto& option : options) {
    texts.push_back(option.text);
    values.push_back(option.value);
  }
  auto* row = new PickerRow(hostText(labelKey), texts, section);
  // The object name is the key itself, so the picker can be found whatever wording hostText
  // returns.
  row->picker()->setObjectName(QString::fromLatin1(labelKey));
  row->picker()->setAccessibleName(hostText(labelKey));
  bindPicker(row, property, values);
  section->addRow(row);
}

}  // namespace

AppearanceSettingsSection::AppearanceSettingsSection(KeyboardSettingsStore& settings, QWidget* parent)
    : QWidget(parent) {
  setObjectName(QStringLiteral("appearance"));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  auto* list = new SettingsList(this);
  layout->addWidget(list);

  SettingsSection* bar = list->addSection(hostText("Candidate_Bar"));
  addPicker<CandidateBarOrientation>(bar, "Candidate_Orientation_Title", settings.candidateBarOrientation,
                                     {{CandidateBarOrientation::horizontal, hostText("Candidate_Orientation_Horizontal")},
                                      {CandidateBarOrientation::vertical, hostText("Candidate_Orientation_Vertical")}});
  // By point size: the text is the size.
  addPicker<CandidateFontSize>(bar, "Candidate_Font_Size", settings.candidateFontSize,
                               {{CandidateFontSize::size14, QStringLiteral("14")},
                                {CandidateFontSize::small, QStringLiteral("16")},
                                {CandidateFontSize::medium, QStringLiteral("18")},
                                {CandidateFontSize::size16, QStringLiteral("20")},
                                {CandidateFontSize::large, QStringLiteral("24")}});
  addPicker<InputMode>(bar, "Candidate_Mode", settings.currentMode,
                       {{InputMode::chinese, hostText("Mode_Chinese")},
                        {InputMode::chinesePreview, hostText("Mode_ChinesePreview")}});
  addPicker<DualCandidateOutputMode>(bar, "Dual_Output_Mode_Title", settings.dualCandidateOutputMode,
                                     {{DualCandidateOutputMode::default_, hostText("Dual_Mode_Default")},
                                      {DualCandidateOutputMode::chineseOnly, hostText("Dual_Mode_ChineseOnly")},
                                      {DualCandidateOutputMode::englishOnly, hostText("Dual_Mode_EnglishOnly")}});

  SettingsSection* app = list->addSection(hostText("App_Settings"));
  // English is a literal and reads the same whatever hostText returns; the two Chinese names go
  // through hostText.
  addPicker<AppLanguage>(app, "App_Language", settings.appLanguage,
                         {{AppLanguage::english, QStringLiteral("English")},
                          {AppLanguage::simplifiedChinese, hostText("Chinese_Simplified")},
                          {AppLanguage::traditionalChinese, hostText("Chinese_Traditional")}});
}

}  // namespace mivela
