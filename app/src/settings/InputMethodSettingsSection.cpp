/*
 * Builds the input method page: typing schemes, Chinese assists, corrections, learning, cloud sync
 * and the output script. Most rows are switches bound to a published property of the settings
 * model, so a change needs no save step here. Subscriptions keep the scheme picker, the busy
 * indicator and the last sync line in step with that model. Two things go beyond it: the sync
 * folder, which is read and written through the defaults passed in, and the fuzzy-pinyin page,
 * which gets a store of its own each time it is opened.
 */
#include "mivela/app/settings/InputMethodSettingsSection.h"

#include <QDateTime>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

#include <stdexcept>

#include "mivela/app/HostText.h"
#include "mivela/app/NavigationStack.h"
#include "mivela/app/settings/FuzzyPinyinSettingsView.h"
#include "mivela/app/settings/SettingsBinding.h"
#include "mivela/core/KeyboardSettingsStore.h"
#include "mivela/lexicon/ChineseOutputMode.h"
#include "mivela/lexicon/LexiconSyncFolder.h"
#include "mivela/platform/UserDefaults.h"

namespace mivela {
namespace {

// The object name is the key, so a switch can be found independently of the displayed wording.
// Rows appear in the order of the calls.
void addToggle(SettingsSection* section, const char* key, Published<bool>& property) {
  auto* row = new ToggleRow(hostText(key), section);
  row->toggle()->setObjectName(QString::fromLatin1(key));
  bindToggle(row->toggle(), property);
  section->addRow(row);
}

// Takes seconds since the start of 1970 and shows them in local time, in the short format of the
// system's locale. A timestamp of 0 would read as a date around the start of 1970, so the caller
// asks for a text only from 1 upwards.
QString lastSyncText(std::int64_t timestamp) {
  const QDateTime time = QDateTime::fromSecsSinceEpoch(timestamp);
  return hostText("Last_Sync") + QStringLiteral(": ") + QLocale::system().toString(time, QLocale::ShortFormat);
}

}  // namespace

InputMethodSettingsSection::InputMethodSettingsSection(KeyboardSettingsStore& settings, NavigationStack& stack,
                                                       std::function<std::unique_ptr<FuzzyPinyinStore>()> makeFuzzyStore,
                                                       SyncFolderServices syncFolder, QWidget* parent)
    : QWidget(parent),
      stack_(stack),
      makeFuzzyStore_(std::move(makeFuzzyStore)),
      syncFolderServices_(std::move(syncFolder)) {
  // An empty function would otherwise fail only when the user opens the fuzzy-pinyin page; here it
  // fails at construction, before any row is built.
  if (!makeFuzzyStore_) throw std::invalid_argument("the input page needs the fuzzy-pinyin store");
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  auto* list = new SettingsList(this);
  layout->addWidget(list);

  // 1. Double pinyin and its scheme, shown only while it is on.
  SettingsSection* method = list->addSection(hostText("Input_Method"));
  addToggle(method, "Double_Pinyin", settings.isDoublePinyinEnabled);
  std::vector<QString> schemeNames;
  // The names are derived from this list in the same order, so an added scheme gets its entry
  // without a change here, as long as displayNameKey has a key for it.
  std::vector<DoublePinyinScheme> schemes(kAllDoublePinyinSchemes.begin(), kAllDoublePinyinSchemes.end());
  for (const auto scheme : schemes) schemeNames.push_back(hostText(displayNameKey(scheme)));
  schemeRow_ = new PickerRow(hostText("Double_Pinyin_Scheme"), schemeNames, method);
  bindPicker(schemeRow_, settings.doublePinyinScheme, schemes);
  method->addRow(schemeRow_);
  // The callback holds a bare pointer to the row, so the subscription must not outlive it;
  // keepWith is given both for that reason. The same holds for the two subscriptions of the sync
  // row below.
  keepWith(schemeRow_, settings.isDoublePinyinEnabled.subscribe([row = schemeRow_](bool on) { row->setVisible(on); }));

  // 2. Shape codes; the settings model keeps Wubi apart from the other two.
  SettingsSection* shapes = list->addSection(hostText("Input_Scheme_Other"));
  addToggle(shapes, "Cangjie_Input", settings.isCangjieEnabled);
  addToggle(shapes, "Sucheng_Input", settings.isSuchengEnabled);
  addToggle(shapes, "Wubi_Input", settings.isWubiEnabled);

  // 3. Chinese assists and the way to the fuzzy-pinyin page.
  SettingsSection* assists = list->addSection(hostText("Chinese_Assist"));
  addToggle(assists, "Chinese_Lookup", settings.isChineseLookupEnabled);
  addToggle(assists, "Emoji_Search", settings.isEmojiEnabled);
  addToggle(assists, "Symbol_Search", settings.isSymbolsEnabled);
  addToggle(assists, "Rare_Characters", settings.isRareEnabled);
  // The page behind this button is made on the click, in openFuzzySettings(), and not together
  // with this section.
  auto* fuzzy = new QPushButton(hostText("Fuzzy_Settings") + QStringLiteral("  ›"), assists);
  fuzzy->setObjectName(QStringLiteral("Fuzzy_Settings"));
  fuzzy->setFlat(true);
  fuzzy->setStyleSheet(QStringLiteral("text-align: left; font-size: 13pt; padding: 2px 0;"));
  connect(fuzzy, &QPushButton::clicked, this, [this] { openFuzzySettings(); });
  assists->addRow(fuzzy);

  // 4. Smart input.
  SettingsSection* smart = list->addSection(hostText("Smart_Input"));
  addToggle(smart, "Pinyin_Correction", settings.isAutoCorrectEnabled);
  addToggle(smart, "Key_Correction", settings.isKeyboardCorrectEnabled);
  addToggle(smart, "Auto_Composition", settings.isAutoSplitEnabled);
  addToggle(smart, "Auto_Suggestion", settings.isAutoSuggestionEnabled);

  // 5. Learning.
  SettingsSection* learning = list->addSection(hostText("Candidate_Learning"));
  addToggle(learning, "Selection_History", settings.isSelectionRecordEnabled);
  addToggle(learning, "Return_Record_Full_Text", settings.isReturnRecordFullTextEnabled);
  addToggle(learning, "Frequency_Adjustment", settings.isSelectionFrequencyEnabled);

  // 6. Cloud sync with its state, and the output script.
  SettingsSection* other = list->addSection(QString());
  // This row is put together by hand because it holds more than a label and a switch. From left to
  // right it has the title above the last sync line, a stretch, the busy indicator and the switch.
  // The stretch takes up the spare width, so the switch stays at the right edge whether the
  // indicator is shown or not.
  auto* syncRow = new QWidget(other);
  auto* syncLayout = new QHBoxLayout(syncRow);
  syncLayout->setContentsMargins(0, 2, 0, 2);
  auto* texts = new QVBoxLayout;
  texts->setSpacing(2);
  auto* title = new QLabel(hostText("Cloud_Sync"), syncRow);
  QFont titleFont = title->font();
  titleFont.setPointSizeF(13);
  title->setFont(titleFont);
  lastSync_ = new QLabel(syncRow);
  // This font and titleFont are used again for the sync folder row, so that both rows look alike.
  QFont small = lastSync_->font();
  small.setPointSizeF(10);
  lastSync_->setFont(small);
  lastSync_->setForegroundRole(QPalette::PlaceholderText);
  texts->addWidget(title);
  texts->addWidget(lastSync_);
  syncLayout->addLayout(texts);
  syncLayout->addStretch(1);
  syncing_ = new QWidget(syncRow);
  auto* syncingLayout = new QHBoxLayout(syncing_);
  syncingLayout->setContentsMargins(0, 0, 4, 0);
  syncingLayout->setSpacing(4);
  auto* spinner = new QProgressBar(syncing_);
  spinner->setRange(0, 0);  // busy
  spinner->setTextVisible(false);
  spinner->setFixedSize(48, 8);
  auto* syncingText = new QLabel(hostText("Syncing"), syncing_);
  QFont syncingFont = syncingText->font();
  syncingFont.setPointSizeF(11);
  syncingText->setFont(syncingFont);
  syncingText->setForegroundRole(QPalette::PlaceholderText);
  syncingLayout->addWidget(spinner);
  syncingLayout->addWidget(syncingText);
  syncLayout->addWidget(syncing_);
  auto* syncSwitch = new CapsuleSwitch(syncRow);
  syncSwitch->setObjectName(QStringLiteral("Cloud_Sync"));
  // Bound directly, since addToggle would make a row of its own for the switch.
  bindToggle(syncSwitch, settings.isCloudSyncEnabled);
  syncLayout->addWidget(syncSwitch);
  keepWith(syncing_, settings.isSyncing.subscribe([indicator = syncing_](bool syncing) { indicator->setVisible(syncing); }));
  // A timestamp below 1 counts as no sync yet: for 0 the line is hidden and emptied, while for 1
  // or more it is shown with the formatted time.
  keepWith(lastSync_, settings.lastSyncTimestamp.subscribe([line = lastSync_](std::int64_t timestamp) {
    line->setVisible(timestamp >= 1);
    line->setText(timestamp >= 1 ? lastSyncText(timestamp) : QString());
  }));
  other->addRow(syncRow);
  // Without defaults there is nowhere to read or store the folder, so the row is left out, and
  // syncFolder_ and chooseSyncFolder_ get no widget here. Code that uses them has to make the same
  // check first, as chooseSyncFolder() does.
  if (syncFolderServices_.defaults) {
    // Where the records go, and the way to a folder another machine shares.
    auto* folderRow = new QWidget(other);
    auto* folderLayout = new QHBoxLayout(folderRow);
    folderLayout->setContentsMargins(0, 0, 0, 2);
    auto* folderTexts = new QVBoxLayout;
    folderTexts->setSpacing(2);
    auto* folderTitle = new QLabel(hostText("Sync_Folder"), folderRow);
    folderTitle->setFont(titleFont);
    syncFolder_ = new QLabel(folderRow);
    syncFolder_->setObjectName(QStringLiteral("sync-folder"));
    syncFolder_->setFont(small);
    syncFolder_->setForegroundRole(QPalette::PlaceholderText);
    syncFolder_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    syncFolder_->setTextFormat(Qt::PlainText);  // a folder's name is no markup
    syncFolder_->setWordWrap(true);
    auto* folderHint = new QLabel(hostText("Sync_Folder_Hint"), folderRow);
    folderHint->setFont(small);
    folderHint->setForegroundRole(QPalette::PlaceholderText);
    folderHint->setWordWrap(true);
    folderTexts->addWidget(folderTitle);
    folderTexts->addWidget(syncFolder_);
    folderTexts->addWidget(folderHint);
    // The texts take all the spare width, because the path and the hint wrap; the button keeps its
    // own size and stays level with the title.
    folderLayout->addLayout(folderTexts, 1);
    chooseSyncFolder_ = new QPushButton(hostText("Sync_Folder_Choose"), folderRow);
    chooseSyncFolder_->setObjectName(QStringLiteral("Sync_Folder_Choose"));
    chooseSyncFolder_->setAccessibleName(chooseSyncFolder_->text());
    connect(chooseSyncFolder_, &QPushButton::clicked, this, [this] { chooseSyncFolder(); });
    folderLayout->addWidget(chooseSyncFolder_, 0, Qt::AlignTop);
    syncFolder_->setText(QString::fromStdString(LexiconSyncFolder::current(*syncFolderServices_.defaults).string()));
    other->addRow(folderRow);
  }

  // The texts are written out while the values come from kAllChineseOutputModes, and position ties
  // them together: simplified has to be first there and traditional second. A new mode or another
  // order needs a change here too.
  auto* output = new PickerRow(hostText("Output_Mode"),
                               {hostText("Chinese_Simplified"), hostText("Chinese_Traditional")}, other);
  output->setObjectName(QStringLiteral("Output_Mode"));
  bindPicker(output, settings.chineseOutputMode,
             std::vector<ChineseOutputMode>(kAllChineseOutputModes.begin(), kAllChineseOutputModes.end()));
  other->addRow(output);
}

// Asks for a folder, starting from the current one, stores the answer and updates the line that
// shows it. Leaving the dialog without a choice changes nothing.
void InputMethodSettingsSection::chooseSyncFolder() {
  if (!syncFolderServices_.defaults) return;
  UserDefaults& defaults = *syncFolderServices_.defaults;
  const std::filesystem::path current = LexiconSyncFolder::current(defaults);
  std::optional<std::filesystem::path> chosen;
  // A chooser passed in with the services takes the place of the system dialog, so the folder can
  // be picked without showing one.
  if (syncFolderServices_.chooseFolder) {
    chosen = syncFolderServices_.chooseFolder(current, this);
  } else {
    const QString folder = QFileDialog::getExistingDirectory(this, hostText("Sync_Folder"),
                                                             QString::fromStdString(current.string()));
    // The dialog returns an empty string when it is cancelled, and chosen then stays unset.
    if (!folder.isEmpty()) chosen = std::filesystem::path(folder.toStdString());
  }
  // Covers both ways of having no folder: no value at all, and an empty path, which a passed-in
  // chooser could return.
  if (!chosen || chosen->empty()) return;
  LexiconSyncFolder::choose(defaults, *chosen);
  // Read back from the defaults instead of showing *chosen, so the line gives the folder that is
  // in effect after the call.
  syncFolder_->setText(QString::fromStdString(LexiconSyncFolder::current(defaults).string()));
}

// Every opening makes a new store and hands it to the view, which owns it from then on.
// makeFuzzyStore_ must not return null, since the view's constructor reads the store's options at
// once.
void InputMethodSettingsSection::openFuzzySettings() {
  auto store = makeFuzzyStore_();
  stack_.push(new FuzzyPinyinSettingsView(std::move(store)), hostText("Fuzzy_Settings"));
}

}  // namespace mivela
