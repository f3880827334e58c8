/*
 * Drives the vocabulary page through its own buttons and fields, then compares what the rows show
 * with what the store and the SQLite lexicon hold. Time is in the tests' hands: the page's store
 * and the queue share the harness clock, so a clipboard poll comes due when a test advances the
 * clock and pumps the queue, and a phrase save ends while the queue is pumped. Stores made in one
 * test share the defaults, repository and pasteboard, so a new page starts from what an earlier
 * one left there. Two tests also open the page inside the whole settings window.
 */
#include "mivela/app/vocabulary/VocabularyManagementView.h"

#include <QApplication>
#include <QPointer>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QToolButton>
#include <gtest/gtest.h>

#include "HostTestSupport.h"
#include "lexicon/PinyinRepositoryHarness.h"
#include "mivela/app/MainSettingsView.h"
#include "mivela/core/Localization.h"
#include "mivela/platform/SymbolIcon.h"
#include "mivela/lexicon/VocabularyStore.h"
#include "mivela/platform/Pasteboard.h"
#include "mivela/pinyin/PinyinValidator.h"

namespace mivela {
namespace {

// Typing into a field: ASCII as key presses, a run of other characters in
// one piece, as an input method commits a word.
void typeInto(QLineEdit* field, const QString& text) {
  // Gathers neighbouring non-ASCII characters so that they arrive as one change. The abbreviation
  // fills on the first change and then stays, so "早上" in one piece gives "zs", where single
  // characters would leave it at "z".
  QString run;
  for (const QChar c : text) {
    if (c.unicode() >= 128) {
      run += c;
      continue;
    }
    // The waiting run goes in before the ASCII key, which keeps the order of mixed text.
    // std::exchange empties it in the same step.
    if (!run.isEmpty()) field->insert(std::exchange(run, QString()));
    QTest::keyClick(field, c.toLatin1());
  }
  // Text that ends in non-ASCII characters still has its last run waiting here.
  if (!run.isEmpty()) field->insert(run);
}

// The page in `window` (pages are no QObject types of their own, so found by
// name).
VocabularyManagementView* pageIn(QWidget& window) {
  // Gives null when the window holds no such page, so callers check the result first.
  return dynamic_cast<VocabularyManagementView*>(window.findChild<QWidget*>(QStringLiteral("vocabulary-management")));
}

// Builds pages over one harness lexicon. The tests change the pasteboard, the clock and the
// database from outside the page, as another application, passing time or a failing disk would.
struct VocabularyManagementViewTest : test::HostWindowFixture {
  VocabularyManagementViewTest() {
    queue.bindToCurrentThread();
    repository = harness.makeRepository();
  }

  // Each store gets the same defaults, pasteboard, queue and clock. A second store therefore finds
  // the clipboard history of the first.
  std::unique_ptr<VocabularyStore> makeStore(std::shared_ptr<PinyinRepository> lexicon) {
    return std::make_unique<VocabularyStore>(VocabularyStore::Collaborators{
        .repository = std::move(lexicon),
        .defaults = shared,
        .pasteboard = pasteboard,
        .mainQueue = &queue,
        .clock = harness.clock,
        .localizedString = [](std::string_view key) { return localizedString(key); },
    });
  }

  // Shows the page before returning it, and showing starts the clipboard monitoring. Text copied
  // before this call is thus recorded at once, text copied after it at the next tick().
  std::unique_ptr<VocabularyManagementView> makePage() {
    auto view = std::make_unique<VocabularyManagementView>(
        makeStore(repository),
        LexiconImportView::Services{.repository = repository, .syllables = PinyinValidator::shared()});
    view->resize(620, 560);
    view->show();
    return view;
  }

  // Another application's copy.
  void copy(const std::string& text) { pasteboard->setContent({text}, {"text/plain"}); }
  // One poll interval passes.
  void tick() {
    // The clock moves first: the queue runs on this clock, so pumping before the advance would
    // find the poll not yet due.
    harness.clock->advance(std::chrono::milliseconds(1000));
    queue.pump();
  }

  std::vector<std::string> shownClipboard() const {
    std::vector<std::string> texts;
    // The full text (the label may show it cut).
    for (QWidget* row : page->clipboardRows()) {
      texts.push_back(row->findChild<QLabel*>(QStringLiteral("text"))->toolTip().toStdString());
    }
    return texts;
  }

  // Loads the history anew instead of reading the rows, so a test can tell a change on screen from
  // one that was stored.
  std::vector<std::string> storedClipboard() const {
    std::vector<std::string> texts;
    for (const auto& item : page->store().clipboard().loadHistory()) texts.push_back(item.text);
    return texts;
  }

  // isVisibleTo() is false for anything inside a hidden pane, so a test selects the pane before it
  // expects true here.
  bool emptyStateShown(VocabularyManagementView::Pane pane) const {
    for (auto* state : page->paneWidget(pane)->findChildren<QWidget*>(QStringLiteral("empty-state"))) {
      if (state->isVisibleTo(page.get())) return true;
    }
    return false;
  }
  // Reads a property and not the visibility, so it also works for a pane that is not selected.
  QString emptySymbol(VocabularyManagementView::Pane pane) const {
    return page->paneWidget(pane)->findChild<QWidget*>(QStringLiteral("empty-state"))->property("symbol").toString();
  }

  QToolButton* rowButton(QWidget* row, const char* name) const {
    return row->findChild<QToolButton*>(QString::fromLatin1(name));
  }

  // Saves a phrase through the editor of a new draft.
  bool saveThroughEditor(const QString& chinese, const QString& english, const QString& abbr = {}) {
    // Returns true only if the editor has closed, which is how the page reports a successful save.
    // No editor at all, or one still open after the save ended, gives false.
    page->addPhraseButton()->click();
    PhraseEditorSheet* editor = page->editor();
    if (!editor) return false;
    typeInto(editor->chineseField(), chinese);
    typeInto(editor->englishField(), english);
    // Typing the Chinese text has already filled the abbreviation, so a given one replaces that
    // text instead of being added to it.
    if (!abbr.isEmpty()) {
      editor->abbreviationField()->clear();
      typeInto(editor->abbreviationField(), abbr);
    }
    editor->saveButton()->click();
    // The save ends on the queue, so the editor's state means nothing before `isSaving` has
    // fallen.
    queue.pumpUntil([&] { return !*page->store().isSaving; });
    return page->editor() == nullptr;
  }

  test::PinyinRepositoryHarness harness;
  // Takes the harness's clock and so has to be declared after the harness.
  MainQueue queue{harness.clock};
  std::shared_ptr<PinyinRepository> repository;
  // Carries over from one page to the next within a test. Replacing it gives the next page an
  // empty start.
  std::shared_ptr<UserDefaults> shared = UserDefaults::inMemory();
  std::shared_ptr<MemoryPasteboard> pasteboard = std::make_shared<MemoryPasteboard>();
  // Declared last and so destroyed first, while the queue, the repository and the pasteboard its
  // store uses still exist.
  std::unique_ptr<VocabularyManagementView> page;
};

using Pane = VocabularyManagementView::Pane;

TEST_F(VocabularyManagementViewTest, OpensOnPhrasesAndSwitchingPanesLeavesThePollAndTheListsAsTheyWere) {
  // Copied before the page exists, to show that the first showing records without a poll.
  copy("first copy");
  page = makePage();
  EXPECT_EQ(page->section(), Pane::phrases);
  EXPECT_TRUE(page->paneWidget(Pane::phrases)->isVisible());
  EXPECT_TRUE(page->paneButton(Pane::phrases)->isChecked());
  EXPECT_TRUE(page->store().clipboard().isMonitoring());
  // What was on the pasteboard when the page first showed is listed at once.
  EXPECT_EQ(shownClipboard(), std::vector<std::string>{"first copy"});

  page->paneButton(Pane::clipboard)->click();
  EXPECT_EQ(page->section(), Pane::clipboard);
  EXPECT_TRUE(page->paneWidget(Pane::clipboard)->isVisible());
  page->paneButton(Pane::lexicon)->click();
  EXPECT_TRUE(page->importView()->isVisible());
  page->paneButton(Pane::phrases)->click();
  // Monitoring depends on the page being visible, not on which pane is selected.
  EXPECT_TRUE(page->store().clipboard().isMonitoring());
  EXPECT_EQ(shownClipboard(), std::vector<std::string>{"first copy"});

  copy("second copy");
  tick();
  EXPECT_EQ(shownClipboard(), (std::vector<std::string>{"second copy", "first copy"}));

  // Hidden: nothing is recorded.
  page->hide();
  EXPECT_FALSE(page->store().clipboard().isMonitoring());
  // Each copy gets its own poll interval, so a monitor still running would have recorded both.
  copy("while away");
  tick();
  copy("last one");
  tick();
  EXPECT_EQ(storedClipboard(), (std::vector<std::string>{"second copy", "first copy"}));
  page->show();
  // Showing the page records what is on the pasteboard at that moment. "while away" had been
  // replaced by then and is lost.
  EXPECT_EQ(shownClipboard(), (std::vector<std::string>{"last one", "second copy", "first copy"}));
}

TEST_F(VocabularyManagementViewTest, AnotherSettingsTabRecordsNothingAndTheTabShowsANewPage) {
  auto services = this->services();
  // The window gets the same defaults as the stores made below, so both work on one set of data.
  services.defaults = shared;
  services.pages.lexicon = [this] { return repository; };
  services.pages.syllables = PinyinValidator::shared();
  services.pages.makeVocabularyStore = [this](std::shared_ptr<PinyinRepository> lexicon) { return makeStore(lexicon); };
  installation->installed = true;
  ContentView window(std::move(services), SettingsTab::lexicon);
  window.resize(1000, 760);
  window.show();
  copy("before");
  for (int i = 0; i < 3; ++i) QApplication::processEvents();
  tick();
  // A QPointer turns null when the page is deleted, which is how the test sees that leaving the
  // tab destroys it.
  QPointer<VocabularyManagementView> first = pageIn(window);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->store().clipboard().loadHistory().size(), 1u);

  window.settingsView()->select(SettingsTab::history);
  QApplication::processEvents();
  // A deleteLater() waits for control to return to an event loop, which does not happen inside a
  // test body. The pending deletions are therefore sent by hand.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(first.isNull());
  copy("missed");
  tick();
  copy("on the pasteboard now");
  tick();

  window.settingsView()->select(SettingsTab::lexicon);
  QApplication::processEvents();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  page.reset();
  auto* second = pageIn(window);
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(second->section(), Pane::phrases);
  std::vector<std::string> texts;
  for (const auto& item : *second->store().clipboardItems) texts.push_back(item.text);
  // "before" comes from the history the first page stored, and the top entry from the pasteboard
  // when the second page showed. "missed" was replaced while no page existed.
  EXPECT_EQ(texts, (std::vector<std::string>{"on the pasteboard now", "before"}));
}

TEST_F(VocabularyManagementViewTest, EmptyStatesAndAPhraseWithoutChinese) {
  page = makePage();
  EXPECT_TRUE(emptyStateShown(Pane::phrases));
  EXPECT_EQ(emptySymbol(Pane::phrases), QStringLiteral("text.badge.plus"));
  EXPECT_EQ(emptySymbol(Pane::clipboard), QStringLiteral("doc.on.clipboard"));
  page->setSection(Pane::clipboard);
  EXPECT_TRUE(emptyStateShown(Pane::clipboard));
  EXPECT_FALSE(page->clearClipboardButton()->isEnabled());

  // A phrase whose learning row has no Chinese word.
  const auto english = harness.fixture.addEnglish({.word = "only english", .type = "user_added", .typeNum = 1});
  harness.fixture.addLearning({.enId = english, .lastUsedDate = "2027-01-15"});
  // The row was written past the store, so the page is hidden and shown again to make it load the
  // phrases.
  page->hide();
  page->show();
  page->setSection(Pane::phrases);
  EXPECT_FALSE(emptyStateShown(Pane::phrases));
  const auto rows = page->phraseRows();
  ASSERT_EQ(rows.size(), 1u);
  // The label is left out altogether, not shown empty.
  EXPECT_EQ(rows[0]->findChild<QLabel*>(QStringLiteral("chinese")), nullptr);
  EXPECT_EQ(rows[0]->findChild<QLabel*>(QStringLiteral("english"))->text(), QStringLiteral("only english"));
  rowButton(rows[0], "copy")->click();
  EXPECT_EQ(pasteboard->plainTextItems(), (std::vector<std::optional<std::string>>{"only english"}));
  // The copied phrase is still on the pasteboard during this poll, so the store has to recognise
  // it as its own.
  tick();
  EXPECT_TRUE(storedClipboard().empty()) << "our own copy is not recorded";
  EXPECT_FALSE(page->clearClipboardButton()->isEnabled());
}

TEST_F(VocabularyManagementViewTest, CopiesRecordNothingAndDeletesActAtOnce) {
  copy("older");
  page = makePage();
  copy("newer");
  tick();
  ASSERT_TRUE(saveThroughEditor(QStringLiteral("你好世界"), QStringLiteral("hello world")));
  ASSERT_TRUE(saveThroughEditor(QStringLiteral("早上好"), QStringLiteral("good morning")));
  ASSERT_EQ(page->phraseRows().size(), 2u);

  // Copying an older entry and a phrase moves nothing, now or at the next poll.
  page->setSection(Pane::clipboard);
  auto rows = page->clipboardRows();
  ASSERT_EQ(rows.size(), 2u);
  rowButton(rows[1], "copy")->click();
  EXPECT_EQ(pasteboard->plainTextItems(), (std::vector<std::optional<std::string>>{"older"}));
  // "older" is now what the poll finds. Recording it again would move it above "newer".
  tick();
  rowButton(page->phraseRows()[0], "copy")->click();
  tick();
  EXPECT_EQ(shownClipboard(), (std::vector<std::string>{"newer", "older"}));
  EXPECT_EQ(storedClipboard(), (std::vector<std::string>{"newer", "older"}));

  // Deleting takes effect without a confirmation.
  rowButton(page->clipboardRows()[0], "delete")->click();
  EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
  // Checked without pumping: a clipboard entry goes at once, while the phrase deletion further
  // down ends on the queue.
  EXPECT_EQ(shownClipboard(), std::vector<std::string>{"older"});
  EXPECT_EQ(storedClipboard(), std::vector<std::string>{"older"});
  page->clearClipboardButton()->click();
  EXPECT_TRUE(storedClipboard().empty());
  EXPECT_TRUE(emptyStateShown(Pane::clipboard));
  EXPECT_FALSE(page->clearClipboardButton()->isEnabled());

  // The surviving phrase is read before the delete because the rows change with it. Reading it
  // also keeps the test free of any assumption about the order of phrases.
  const QString kept = page->phraseRows()[1]->findChild<QLabel*>(QStringLiteral("english"))->text();
  rowButton(page->phraseRows()[0], "delete")->click();
  queue.pumpUntil([&] { return page->store().phrases->size() == 1; });
  ASSERT_EQ(page->phraseRows().size(), 1u);
  EXPECT_EQ(page->phraseRows()[0]->findChild<QLabel*>(QStringLiteral("english"))->text(), kept);
}

TEST_F(VocabularyManagementViewTest, DraftsFromClipboardEntries) {
  copy("你好世界");
  page = makePage();
  copy("Hello world");
  tick();
  page->setSection(Pane::clipboard);
  // Rows are newest first, so row 0 is "Hello world". Latin text goes into the English field, and
  // its word initials give the abbreviation "hw".
  rowButton(page->clipboardRows()[0], "add-phrase")->click();
  PhraseEditorSheet* editor = page->editor();
  ASSERT_NE(editor, nullptr);
  EXPECT_TRUE(editor->isModal() || editor->windowModality() != Qt::NonModal);
  EXPECT_EQ(editor->width(), PhraseEditorSheet::kWidth);
  EXPECT_EQ(editor->englishField()->text(), QStringLiteral("Hello world"));
  EXPECT_EQ(editor->chineseField()->text(), QString());
  EXPECT_EQ(editor->abbreviationField()->text(), QStringLiteral("hw"));
  // The Chinese field is still empty, and a phrase needs both texts.
  EXPECT_FALSE(editor->saveButton()->isEnabled());
  typeInto(editor->chineseField(), QStringLiteral("你好世界"));
  EXPECT_EQ(editor->abbreviationField()->text(), QStringLiteral("hw")) << "a filled abbreviation stays";
  EXPECT_TRUE(editor->saveButton()->isEnabled());
  // The entry stays in the history; Escape closes the editor unsaved.
  QTest::keyClick(editor, Qt::Key_Escape);
  EXPECT_EQ(page->editor(), nullptr);
  EXPECT_FALSE(page->editingDraft().has_value());
  EXPECT_EQ(storedClipboard(), (std::vector<std::string>{"Hello world", "你好世界"}));
  EXPECT_TRUE(page->store().phrases->empty());

  // Row 1 is the Chinese entry, which fills the other field. Its abbreviation takes the pinyin
  // initials: ni hao shi jie gives "nhsj".
  rowButton(page->clipboardRows()[1], "add-phrase")->click();
  editor = page->editor();
  ASSERT_NE(editor, nullptr);
  EXPECT_EQ(editor->chineseField()->text(), QStringLiteral("你好世界"));
  EXPECT_EQ(editor->englishField()->text(), QString());
  EXPECT_EQ(editor->abbreviationField()->text(), QStringLiteral("nhsj"));
}

TEST_F(VocabularyManagementViewTest, TheAbbreviationFollowsItsRules) {
  page = makePage();
  page->addPhraseButton()->click();
  PhraseEditorSheet* editor = page->editor();
  ASSERT_NE(editor, nullptr);
  QLineEdit* abbr = editor->abbreviationField();
  typeInto(editor->chineseField(), QStringLiteral("早上"));
  EXPECT_EQ(abbr->text(), QStringLiteral("zs")) << "an empty abbreviation fills";
  typeInto(editor->chineseField(), QStringLiteral("好"));
  EXPECT_EQ(abbr->text(), QStringLiteral("zs")) << "later edits leave it";
  // Emptying the field makes it ready to fill again. The next edit completes "早上好啊", and zao shang
  // hao a gives "zsha", not only the initial of the new character.
  abbr->clear();
  typeInto(editor->chineseField(), QStringLiteral("啊"));
  EXPECT_EQ(abbr->text(), QStringLiteral("zsha")) << "emptied by hand, it fills again from the whole text";

  abbr->clear();
  // Capitals become small letters, and the space and the digit are dropped.
  typeInto(abbr, QStringLiteral("Ab 1c"));
  EXPECT_EQ(abbr->text(), QStringLiteral("abc"));
  abbr->clear();
  // Eleven letters typed, ten kept: the limit cuts off the "k".
  typeInto(abbr, QStringLiteral("abcdefghijk"));
  EXPECT_EQ(abbr->text(), QStringLiteral("abcdefghij"));

  // Fields of spaces keep Save disabled.
  struct Case {
    QString chinese, english;
    bool enabled;
  };
  // The abbreviation is still filled from the step above, so only the two texts decide here.
  // Spaces alone count as empty.
  for (const Case& c : {Case{QStringLiteral("   "), QStringLiteral("good"), false},
                        Case{QStringLiteral("早上好"), QStringLiteral("  "), false},
                        Case{QStringLiteral("早上好"), QStringLiteral("good"), true}}) {
    editor->chineseField()->setText(c.chinese);
    editor->englishField()->setText(c.english);
    EXPECT_EQ(editor->saveButton()->isEnabled(), c.enabled) << c.chinese.toStdString() << "|" << c.english.toStdString();
  }
  // Every character is filtered out, which empties the abbreviation. Save is then disabled
  // although both texts are filled in.
  abbr->setText(QStringLiteral("12 !"));
  EXPECT_EQ(abbr->text(), QString());
  EXPECT_FALSE(editor->saveButton()->isEnabled());
}

TEST_F(VocabularyManagementViewTest, AFailedSaveKeepsTheEditorAndASuccessfulOneClosesIt) {
  page = makePage();
  // The trigger makes SQLite itself refuse the learning row, so the failure comes up through the
  // real repository and store.
  harness.fixture.database().execute(
      "CREATE TRIGGER refuse BEFORE INSERT ON learning_table BEGIN SELECT RAISE(ABORT, 'refused'); END");
  // False here means that the editor stayed open, which the checks below then look into.
  EXPECT_FALSE(saveThroughEditor(QStringLiteral("早上好"), QStringLiteral("good morning"), QStringLiteral("zsh")));
  PhraseEditorSheet* editor = page->editor();
  ASSERT_NE(editor, nullptr);
  EXPECT_TRUE(editor->errorLabel()->isVisible());
  EXPECT_EQ(editor->errorLabel()->text().toStdString(), localizedString("Phrase_Save_Failed"));
  EXPECT_EQ(editor->chineseField()->text(), QStringLiteral("早上好"));
  EXPECT_EQ(editor->abbreviationField()->text(), QStringLiteral("zsh"));
  EXPECT_TRUE(editor->saveButton()->isEnabled()) << "available again once the save has ended";
  editor->cancelButton()->click();
  EXPECT_EQ(page->editor(), nullptr);
  EXPECT_TRUE(page->store().phrases->empty());

  // The store's message shows in the next editor until a save succeeds.
  page->addPhraseButton()->click();
  ASSERT_NE(page->editor(), nullptr);
  EXPECT_FALSE(page->editor()->errorLabel()->isHidden());
  page->editor()->cancelButton()->click();

  // Without the trigger the next save can succeed, and that success is what clears the message.
  harness.fixture.database().execute("DROP TRIGGER refuse");
  // Return is the default action: it saves.
  page->addPhraseButton()->click();
  typeInto(page->editor()->chineseField(), QStringLiteral("早上好"));
  typeInto(page->editor()->englishField(), QStringLiteral("good morning"));
  QTest::keyClick(page->editor()->englishField(), Qt::Key_Return);
  // Closing the editor waits for the save to end on the queue, so the queue is pumped until it is
  // gone.
  ASSERT_TRUE(queue.pumpUntil([&] { return page->editor() == nullptr; }));
  const auto rows = page->phraseRows();
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0]->findChild<QLabel*>(QStringLiteral("chinese"))->text(), QStringLiteral("早上好"));
  page->addPhraseButton()->click();
  EXPECT_TRUE(page->editor()->errorLabel()->isHidden());
}

TEST_F(VocabularyManagementViewTest, EveryButtonHasATooltipAndAnAccessibleName) {
  // The copied text and the phrase saved below give both lists a row, so the row buttons are
  // checked too.
  copy("some text");
  page = makePage();
  ASSERT_TRUE(saveThroughEditor(QStringLiteral("你好"), QStringLiteral("hello")));
  page->addPhraseButton()->click();
  for (auto* button : page->findChildren<QAbstractButton*>()) {
    // Hidden buttons are skipped, except those of clipboard rows: their pane is not the selected
    // one, yet they have to be named as well.
    if (!button->isVisibleTo(page.get()) && button->parentWidget()->objectName() != QStringLiteral("clipboard-row")) {
      continue;
    }
    EXPECT_FALSE(button->toolTip().isEmpty()) << button->objectName().toStdString();
    EXPECT_FALSE(button->accessibleName().isEmpty()) << button->objectName().toStdString();
    // A button that names a symbol needs an icon for it, or it would show without its picture.
    const QString symbol = button->property("symbol").toString();
    if (!symbol.isEmpty()) {
      EXPECT_TRUE(hasSymbolIcon(symbol)) << symbol.toStdString();
    }
  }
}

TEST_F(VocabularyManagementViewTest, Screenshots) {
  for (const char* language : {"en", "zh-Hans"}) {
    test::setInterfaceLanguage(language);
    const QString suffix = QString::fromLatin1(language);
    // Without new defaults the second language would start with the first one's clipboard history.
    shared = UserDefaults::inMemory();
    // The lexicon is emptied for the same reason. The learning and mapping rows refer to words by
    // id, so they go before the words.
    for (const char* table : {"learning_table", "cn_en_mapping", "english_table", "chinese_table"}) {
      harness.fixture.database().execute(std::string("DELETE FROM ") + table);
    }
    page = makePage();
    saveScreenshot(*page, QStringLiteral("vocabulary-phrases-empty-%1.png").arg(suffix));
    page->setSection(Pane::clipboard);
    saveScreenshot(*page, QStringLiteral("vocabulary-clipboard-empty-%1.png").arg(suffix));
    copy("A rather long line of copied text that goes on and on so that it needs more than the two lines "
         "that a clipboard row may show, and the rest is cut off with an ellipsis at the end of the second line");
    // The pasteboard holds one text at a time, so each copy needs its own poll before the next one
    // replaces it.
    tick();
    copy("早上好");
    tick();
    copy("Hello world");
    tick();
    saveScreenshot(*page, QStringLiteral("vocabulary-clipboard-%1.png").arg(suffix));
    page->setSection(Pane::phrases);
    ASSERT_TRUE(saveThroughEditor(QStringLiteral("你好世界"), QStringLiteral("hello world")));
    ASSERT_TRUE(saveThroughEditor(QStringLiteral("早上好"), QStringLiteral("good morning")));
    const auto english = harness.fixture.addEnglish({.word = "see you", .type = "user_added", .typeNum = 9});
    harness.fixture.addLearning({.enId = english, .lastUsedDate = "2027-01-15"});
    // The English-only phrase was added straight to the database, so the store has to be told to
    // read it.
    page->store().reloadPhrases();
    saveScreenshot(*page, QStringLiteral("vocabulary-phrases-%1.png").arg(suffix));
    // Set after the two successful saves above, which it would have refused as well.
    harness.fixture.database().execute(
        "CREATE TRIGGER refuse BEFORE INSERT ON learning_table BEGIN SELECT RAISE(ABORT, 'refused'); END");
    page->addPhraseButton()->click();
    typeInto(page->editor()->chineseField(), QStringLiteral("新的短语"));
    typeInto(page->editor()->englishField(), QStringLiteral("a new phrase"));
    page->editor()->saveButton()->click();
    // The error text appears once the save has ended, so the picture waits for that.
    queue.pumpUntil([&] { return !*page->store().isSaving; });
    ASSERT_NE(page->editor(), nullptr);
    saveScreenshot(*page->editor(), QStringLiteral("phrase-editor-error-%1.png").arg(suffix));
    // The trigger would outlast this round, refuse the next language's saves and make its own
    // CREATE TRIGGER fail on the existing name.
    harness.fixture.database().execute("DROP TRIGGER refuse");
    page->editor()->cancelButton()->click();

    // Last comes the page inside the settings window, with a store of its own over the same data,
    // so the picture shows the phrases and copies made above.
    auto services = this->services();
    services.pages.lexicon = [this] { return repository; };
    services.pages.syllables = PinyinValidator::shared();
    services.pages.makeVocabularyStore = [this](std::shared_ptr<PinyinRepository> lexicon) {
      return makeStore(lexicon);
    };
    installation->installed = true;
    ContentView window(std::move(services), SettingsTab::lexicon);
    window.resize(1000, 800);
    window.show();
    QApplication::processEvents();
    ASSERT_NE(pageIn(window), nullptr);
    saveScreenshot(window, QStringLiteral("settings-lexicon-vocabulary-%1.png").arg(suffix));
  }
  // The interface language outlasts the page, so English is put back for later tests.
  test::setInterfaceLanguage("en");
}

}  // namespace
}  // namespace mivela
