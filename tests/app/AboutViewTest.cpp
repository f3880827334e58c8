/*
 * Drives the about page through its widgets and checks what it leaves behind: the stored rate
 * flag, the addresses handed to the desktop and the clipboard. A test first adjusts the fixture's
 * deployment, info or defaults and then calls makeView, which builds the page from them. Tests
 * that are not about the rate prompt store its flag as true beforehand, so the delayed alert
 * cannot come up in between. Alerts and sheets appear and go while the event loop runs, hence the
 * waits. The last test checks how addresses are formed, without a page.
 */
#include "mivela/app/about/AboutView.h"

#include <QClipboard>
#include <QDialog>
#include <QFontMetrics>
#include <QLabel>
#include <QMessageBox>
#include <QMimeData>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

#include <algorithm>
#include <fstream>

#include "app/HostTestSupport.h"
#include "mivela/app/HostText.h"

namespace mivela {
namespace {

namespace fs = std::filesystem;

struct AboutViewTest : test::HostWindowFixture {
  AboutViewTest() {
    fs::create_directories(resources);
    // The temporary stream is closed at the end of the statement, so the policy is on disk before
    // a page is built.
    std::ofstream(resources / "privacy_policy.html") << "<p>Policy</p>";
    deployment.productPage = "https://apps.example.org/mivela";
    deployment.privacyPage = "https://example.org/inputmethod_privacy_ios.html";
    deployment.supportAddress = "support@example.org";
    // Derived once here, so a test that wants no review address has to clear this field as well as
    // productPage.
    deployment.reviewPage = ProductDeployment::reviewPageOf(deployment.productPage);
    // One page per title, in the same order and numbered from 1: the title at index 15 gets
    // ".../project/16".
    for (std::size_t i = 0; i < AboutView::kAcknowledgements.size(); ++i) {
      deployment.acknowledgementPages.push_back("https://example.org/project/" + std::to_string(i + 1));
    }
  }

  // The page looks up its version through a lambda that holds this fixture, so a page must not
  // outlive the test. makePlayer returns no player, so the introduction runs without playing a
  // video.
  std::unique_ptr<AboutView> makeView() {
    return std::make_unique<AboutView>(AboutServices{
        .deployment = deployment,
        .defaults = defaults,
        .workspace = desktop.workspace,
        .infoString =
            [this](std::string_view key) -> std::optional<std::string> {
          const auto found = info.find(std::string(key));
          // A missing key is reported as no value rather than as an empty string; the version line
          // turns it into a dash.
          if (found == info.end()) return std::nullopt;
          return found->second;
        },
        .icon = fs::path(MIVELA_SOURCE_DIR) / "app/resources/mivelakeyboard.svg",
        .onboarding = {.resources = resources,
                       .makePlayer = [](const fs::path&) -> std::unique_ptr<VideoPlayer> { return nullptr; }}});
  }

  QPushButton* button(QWidget& view, const char* name) {
    auto* found = view.findChild<QPushButton*>(QString::fromLatin1(name));
    // EXPECT rather than ASSERT, because ASSERT needs a function that returns void.
    EXPECT_NE(found, nullptr) << name;
    return found;
  }

  // Initialised from the base fixture's folder before the constructor body runs, which already
  // writes into it.
  fs::path resources = dir / "resources";
  ProductDeployment deployment;
  std::map<std::string, std::string> info = {{"CFBundleShortVersionString", "1.2"}, {"CFBundleVersion", "45"}};
};

TEST_F(AboutViewTest, TheVersionLineShowsADashForAMissingValue) {
  defaults->set(AboutView::kHasShownRateAlertKey, PropertyValue(true));
  const QString label = hostText("About_Version");
  EXPECT_EQ(makeView()->versionText(), label + " 1.2 (45)");
  // Each value is replaced on its own: without the build number the line reads 1.2 with a dash in
  // the brackets, and with neither value both places hold a dash.
  info.erase("CFBundleVersion");
  auto view = makeView();
  EXPECT_EQ(view->versionText(), label + QString::fromUtf8(" 1.2 (\u2014)"));
  auto* line = view->findChild<QLabel*>("about-version");
  ASSERT_NE(line, nullptr);
  EXPECT_EQ(line->text(), view->versionText());
  EXPECT_TRUE(line->textInteractionFlags() & Qt::TextSelectableByMouse);
  info.clear();
  EXPECT_EQ(makeView()->versionText(), label + QString::fromUtf8(" \u2014 (\u2014)"));
}

TEST_F(AboutViewTest, TheRateAlertComesOnceAboutASecondAfterTheFirstAppearance) {
  auto view = makeView();
  view->show();
  QTest::qWait(300);
  EXPECT_EQ(view->rateAlert(), nullptr) << "not at once";
  // The 5000 is only an upper limit; the wait ends as soon as the alert exists.
  ASSERT_TRUE(QTest::qWaitFor([&] { return view->rateAlert() != nullptr; }, 5000));
  // The flag is stored by the time the alert is up, before any answer, so closing the program on
  // an open alert does not bring it back.
  EXPECT_TRUE(defaults->boolForKey(AboutView::kHasShownRateAlertKey));
  EXPECT_EQ(view->rateAlert()->text(), hostText("Alert_Guide_Rate_Message"));
  view->rateAlert()->findChild<QPushButton*>("confirm")->click();
  EXPECT_EQ(desktop.opened(1), (std::vector<std::string>{"https://apps.example.org/mivela?action=write-review"}));
  ASSERT_TRUE(QTest::qWaitFor([&] { return view->rateAlert() == nullptr; }, 2000));

  // Shown again, or a new page: no more.
  view->hide();
  view->show();
  auto again = makeView();
  again->show();
  // Longer than the delay of about a second, so a missing alert means that none was due, not that
  // it is late.
  QTest::qWait(1500);
  EXPECT_EQ(view->rateAlert(), nullptr);
  EXPECT_EQ(again->rateAlert(), nullptr);
}

TEST_F(AboutViewTest, AStoredFalseStillAsksAndAPageLeftEarlyStoresTheFlag) {
  // A stored false has to count like an absent flag: only true stops the prompt.
  defaults->set(AboutView::kHasShownRateAlertKey, PropertyValue(false));
  auto view = makeView();
  view->show();
  ASSERT_TRUE(QTest::qWaitFor([&] { return view->rateAlert() != nullptr; }, 5000));
  view->rateAlert()->findChild<QPushButton*>("cancel")->click();

  // Puts the profile back to one that has never asked, for the second half of the test.
  defaults->removeObject(AboutView::kHasShownRateAlertKey);
  auto early = makeView();
  early->show();
  // The page goes before its delay has passed. The flag must still become true afterwards, so
  // storing it cannot depend on the page being alive.
  early.reset();
  ASSERT_TRUE(QTest::qWaitFor([&] { return defaults->boolForKey(AboutView::kHasShownRateAlertKey); }, 5000));
  // Gives anything still pending for the destroyed page time to run inside this test.
  QTest::qWait(100);
}

TEST_F(AboutViewTest, WithoutAReviewAddressThereIsNoRatePrompt) {
  deployment.productPage.clear();
  deployment.reviewPage.clear();
  auto view = makeView();
  view->show();
  QTest::qWait(1500);
  EXPECT_EQ(view->rateAlert(), nullptr);
  // Asks for the object and not for the bool, since boolForKey could not tell an absent flag from
  // a stored false.
  EXPECT_FALSE(defaults->objectForKey(AboutView::kHasShownRateAlertKey)) << "a later deployment with an address may ask";
}

TEST_F(AboutViewTest, TheProductsNameBreaksBetweenWordsUnderItsIcon) {
  defaults->set(AboutView::kHasShownRateAlertKey, PropertyValue(true));
  auto view = makeView();
  view->show();
  auto* product = view->findChild<QToolButton*>("app-icon");
  ASSERT_NE(product, nullptr);
  EXPECT_EQ(product->accessibleName(), hostText("AppNameMac"));
  // Putting a space back for each line break must give the exact name; a break inside a word would
  // leave an extra space.
  EXPECT_EQ(product->text().split(QLatin1Char('\n')).join(QLatin1Char(' ')), QStringLiteral("Mivela Keyboard"));
  const QFontMetrics metrics(product->font());
  for (const QString& line : product->text().split(QLatin1Char('\n'))) {
    // Measured in the button's own font, as the width of a line depends on it.
    EXPECT_LE(metrics.horizontalAdvance(line), AboutView::kAppIconCaptionWidth) << line.toStdString();
  }
  // A name of one short word stays on one line; the rest of a long one is
  // shortened at its end on the second.
  EXPECT_EQ(AboutView::captionLines(QStringLiteral("Mivela"), product->font(), AboutView::kAppIconCaptionWidth), QStringLiteral("Mivela"));
  const QStringList lines =
      AboutView::captionLines(QStringLiteral("Mivela Keyboard with a very long further name"), product->font(),
                              AboutView::kAppIconCaptionWidth)
          .split(QLatin1Char('\n'));
  // Stops the test here if the count is wrong, because both lines are indexed next.
  ASSERT_EQ(lines.size(), 2);
  EXPECT_TRUE(lines[0].startsWith(QStringLiteral("Mivela"))) << lines[0].toStdString();
  EXPECT_TRUE(lines[1].endsWith(QChar(0x2026))) << lines[1].toStdString();
  saveScreenshot(*product, QStringLiteral("about-product-icon-en.png"));
}

TEST_F(AboutViewTest, TheReplaySheetClosesBySkipAndByTheLastForward) {
  defaults->set(AboutView::kHasShownRateAlertKey, PropertyValue(true));
  // The Chinese interface together with an existing video file gives an introduction of two pages,
  // which the forward half of the loop needs.
  defaults->set("appLanguage", PropertyValue(std::string("zh-Hans")));
  std::ofstream(resources / OnboardingView::kIntroVideoFileName) << "video";
  auto view = makeView();
  view->show();
  // Both ways out are tried on one page, so the second round also shows that the sheet can be
  // opened again after it has gone.
  for (const bool bySkip : {true, false}) {
    SCOPED_TRACE(bySkip ? "skip" : "forward");
    button(*view, "replay-intro")->click();
    // A QPointer becomes null when its object is destroyed, so the wait at the end of the round
    // proves that the sheet was deleted and not merely hidden.
    QPointer<QDialog> sheet = view->introSheet();
    ASSERT_NE(sheet, nullptr);
    EXPECT_TRUE(sheet->isVisible());
    EXPECT_EQ(sheet->windowModality(), Qt::WindowModal);
    auto* onboarding = sheet->findChild<OnboardingView*>();
    ASSERT_NE(onboarding, nullptr);
    ASSERT_EQ(onboarding->pages().size(), 2u);
    EXPECT_EQ(onboarding->index(), 0) << "every opening starts at the first page";
    if (bySkip) {
      onboarding->skipButton()->click();
    } else {
      // The first click moves from page 0 to page 1, the last, where the button's text changes;
      // the second click closes the sheet.
      onboarding->forwardButton()->click();
      EXPECT_EQ(onboarding->forwardButton()->text(), hostText("Onboarding_Done"));
      onboarding->forwardButton()->click();
    }
    ASSERT_TRUE(QTest::qWaitFor([&] { return sheet.isNull(); }, 2000));
    EXPECT_EQ(view->introSheet(), nullptr);
  }
}

TEST_F(AboutViewTest, TheLinksOpenOnTheDesktopAndShareCopiesTheProductPage) {
  defaults->set(AboutView::kHasShownRateAlertKey, PropertyValue(true));
  auto view = makeView();
  view->show();
  std::vector<QString> titles;
  for (auto* title : view->findChildren<QLabel*>("acknowledgement-title")) titles.push_back(title->text());
  std::vector<QString> expected;
  // A string view need not end in a null character, so its length is passed along.
  for (const auto title : AboutView::kAcknowledgements) expected.push_back(QString::fromUtf8(title.data(), title.size()));
  EXPECT_EQ(titles, expected);
  // Compares one title with a literal including its full-width brackets; the comparison above
  // would not notice a title damaged in the table itself.
  EXPECT_EQ(expected[10], QString::fromUtf8("Chinese Wikipedia\uFF08zhwiki dump\uFF09"));

  // Index 15 belongs to the sixteenth title and must open ".../project/16", which ties each link
  // to the page at its own position.
  view->findChildren<QPushButton*>("acknowledgement-link")[15]->click();
  button(*view, "privacy-link")->click();
  button(*view, "contact-link")->click();
  button(*view, "rate-link")->click();
  view->findChild<QToolButton*>("app-icon")->click();
  // Each link is handed to the desktop on its own; they may arrive in any order.
  auto opened = desktop.opened(5);
  // After sorting, the plain product page comes before the same address with a query, and
  // "mailto:" comes last.
  std::sort(opened.begin(), opened.end());
  EXPECT_EQ(opened, (std::vector<std::string>{"https://apps.example.org/mivela",
                                              "https://apps.example.org/mivela?action=write-review",
                                              "https://example.org/inputmethod_privacy_ios.html",
                                              "https://example.org/project/16", "mailto:support@example.org"}));
  EXPECT_EQ(view->findChildren<QToolButton*>("app-icon").size(), 1u) << "no further applications configured";

  // Known text beforehand, so that what is read below can only come from the share button.
  QGuiApplication::clipboard()->setText("before");
  button(*view, "share-link")->click();
  const QMimeData* data = QGuiApplication::clipboard()->mimeData();
  ASSERT_NE(data, nullptr);
  // Plain text must be the single format offered, with no separate link format beside it.
  EXPECT_EQ(data->formats(), QStringList{"text/plain"});
  EXPECT_EQ(data->text(), QStringLiteral("https://apps.example.org/mivela"));

  for (auto* control : view->findChildren<QAbstractButton*>()) {
    EXPECT_FALSE(control->accessibleName().isEmpty()) << control->objectName().toStdString();
  }
}

TEST(ProductDeploymentTest, TheReviewFormAndTheBuildsDeployment) {
  EXPECT_EQ(ProductDeployment::reviewPageOf("https://a.example/p"), "https://a.example/p?action=write-review");
  // An existing query is extended with "&", and the addition goes before the fragment, since
  // anything after "#" would belong to the fragment.
  EXPECT_EQ(ProductDeployment::reviewPageOf("https://a.example/p?id=3#top"),
            "https://a.example/p?id=3&action=write-review#top");
  // No product page gives no review page, the state in which the rate prompt stays away.
  EXPECT_EQ(ProductDeployment::reviewPageOf(""), "");
  const auto built = ProductDeployment::ofBundle(MIVELA_BUILD_BUNDLE);
  // Links find their page by position, so the built bundle needs exactly one address per title.
  EXPECT_EQ(built.acknowledgementPages.size(), AboutView::kAcknowledgements.size());
  for (const auto& page : built.acknowledgementPages) EXPECT_TRUE(page.starts_with("https://")) << page;
}

}  // namespace
}  // namespace mivela
