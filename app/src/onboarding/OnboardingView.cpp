/*
 * Runs the introduction as a short row of pages above a bar with a skip button, progress dots and
 * a forward button. The list of pages is not stored but worked out anew by pages(), and refresh()
 * brings the shown page, the buttons and the dots in line with it and with `index_`. The forward
 * button goes through advance(), which moves on or finishes; skipping finishes directly. The video
 * player is made when the view is first shown on the video page, and then follows page changes and
 * hiding.
 */
#include "mivela/app/onboarding/OnboardingView.h"

#include <QFrame>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QPushButton>
#include <QStackedWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <stdexcept>

#include "mivela/app/HostText.h"
#include "mivela/app/onboarding/PrivacyPolicyView.h"
#include "mivela/platform/UserDefaults.h"

namespace mivela {
namespace {

constexpr const char* kAccent = "#4F82F7";
// The skip button and the box around the forward button share this width, which, with equal
// stretches between, keeps the dots centred whatever the button titles are.
constexpr int kBarButtonWidth = 120;

}  // namespace

OnboardingView::OnboardingView(OnboardingServices services, QString doneTitle, std::function<void()> onFinish,
                               QWidget* parent)
    : QWidget(parent),
      services_(std::move(services)),
      doneTitle_(std::move(doneTitle)),
      onFinish_(std::move(onFinish)),
      content_(new QStackedWidget(this)),
      videoPage_(new QWidget),
      skip_(new QPushButton(hostText("Onboarding_Skip"))),
      dotRow_(new QWidget),
      dotLayout_(new QHBoxLayout(dotRow_)),
      forward_(new QPushButton) {
  // pages() reads the defaults without a check and the policy page refuses a missing opener, so
  // both are demanded before refresh() runs at the end of this constructor.
  if (!services_.defaults || !services_.workspace) {
    throw std::invalid_argument("the introduction needs the defaults and the desktop's opener");
  }
  setObjectName(QStringLiteral("onboarding"));
  setMinimumSize(kMinimumWidth, kMinimumHeight);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);

  auto* videoLayout = new QVBoxLayout(videoPage_);
  videoLayout->setContentsMargins(32, 32, 32, 32);
  content_->addWidget(videoPage_);
  layout->addWidget(content_, 1);
  auto* divider = new QFrame(this);
  divider->setFrameShape(QFrame::HLine);
  divider->setFrameShadow(QFrame::Sunken);
  layout->addWidget(divider);

  auto* bar = new QWidget(this);
  auto* barLayout = new QHBoxLayout(bar);
  barLayout->setContentsMargins(24, 14, 24, 14);
  skip_->setParent(bar);
  skip_->setObjectName(QStringLiteral("onboarding-skip"));
  skip_->setAccessibleName(skip_->text());
  skip_->setFlat(true);
  skip_->setFixedWidth(kBarButtonWidth);
  skip_->setStyleSheet(QStringLiteral("QPushButton { border: none; text-align: left; color: palette(placeholder-text); }"));
  // Hidden on the last page, it keeps its place in the row.
  skip_->setGraphicsEffect(new QGraphicsOpacityEffect(skip_));
  connect(skip_, &QPushButton::clicked, this, [this] {
    if (onFinish_) onFinish_();
  });
  barLayout->addWidget(skip_);
  barLayout->addStretch(1);
  dotRow_->setParent(bar);
  dotLayout_->setContentsMargins(0, 0, 0, 0);
  dotLayout_->setSpacing(8);
  barLayout->addWidget(dotRow_);
  barLayout->addStretch(1);
  auto* forwardBox = new QWidget(bar);
  forwardBox->setFixedWidth(kBarButtonWidth);
  auto* forwardLayout = new QHBoxLayout(forwardBox);
  forwardLayout->setContentsMargins(0, 0, 0, 0);
  forward_->setParent(forwardBox);
  forward_->setObjectName(QStringLiteral("onboarding-forward"));
  forward_->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: white; border: none; border-radius: 15px;"
                                         " padding: 8px 18px; font-size: 14px; font-weight: 600; }")
                              .arg(QLatin1String(kAccent)));
  connect(forward_, &QPushButton::clicked, this, [this] { advance(); });
  forwardLayout->addStretch(1);
  forwardLayout->addWidget(forward_);
  barLayout->addWidget(forwardBox);
  layout->addWidget(bar);
  // Needs all the widgets above, the opacity effect included, so it comes last.
  refresh();
}

OnboardingView::~OnboardingView() = default;

std::filesystem::path OnboardingView::introVideo() const { return services_.resources / kIntroVideoFileName; }

// Computed at each call, so a changed language or video file shows at the next refresh. With
// "zh-Hans", also the default when no language is stored, and the file present, the list is video,
// then policy; with "en" it is the policy alone. The list is never empty, which index() relies on.
std::vector<OnboardingPage> OnboardingView::pages() const {
  const std::string language = services_.defaults->stringForKey("appLanguage").value_or("zh-Hans");
  std::error_code error;
  // With the error code passed in, a path that cannot be examined counts as no video instead of
  // throwing.
  if (language.starts_with("zh") && std::filesystem::is_regular_file(introVideo(), error)) {
    return {OnboardingPage::introVideo, OnboardingPage::privacyPolicy};
  }
  return {OnboardingPage::privacyPolicy};
}

// The list may have shrunk since `index_` was set: a stored 1 with a single page left gives 0.
int OnboardingView::index() const { return std::min(index_, static_cast<int>(pages().size()) - 1); }

// With two pages, the first click takes index 0 to 1 and the second, now on the last page, calls
// `onFinish_`. With one page the first click already finishes.
void OnboardingView::advance() {
  const int count = static_cast<int>(pages().size());
  index_ = index();
  if (index_ < count - 1) {
    ++index_;
    refresh();
    // Playback follows the page: on the video it goes on, elsewhere it waits.
    if (player_) {
      if (currentPage() == OnboardingPage::introVideo) {
        player_->play();
      } else {
        player_->pause();
      }
    }
    return;
  }
  if (onFinish_) onFinish_();
}

void OnboardingView::refresh() {
  const auto list = pages();
  index_ = index();
  const bool last = index_ >= static_cast<int>(list.size()) - 1;
  if (currentPage() == OnboardingPage::introVideo) {
    content_->setCurrentWidget(videoPage_);
  } else {
    // Built the first time the policy is shown and reused afterwards; the stack owns it from
    // addWidget on.
    if (!policyPage_) {
      policyPage_ = new PrivacyPolicyView(services_.resources, services_.workspace);
      content_->addWidget(policyPage_);
    }
    content_->setCurrentWidget(policyPage_);
  }
  static_cast<QGraphicsOpacityEffect*>(skip_->graphicsEffect())->setOpacity(last ? 0.0 : 1.0);
  // An opacity of zero leaves the button clickable, so it is disabled as well.
  skip_->setEnabled(!last);
  forward_->setText(last ? doneTitle_ : hostText("Onboarding_Next"));
  forward_->setAccessibleName(forward_->text());

  // Deleting a layout item does not delete its widget, so both are removed by hand; takeAt returns
  // null once the row is empty.
  while (auto* item = dotLayout_->takeAt(0)) {
    delete item->widget();
    delete item;
  }
  for (int page = 0; page < static_cast<int>(list.size()); ++page) {
    auto* dot = new QWidget(dotRow_);
    dot->setObjectName(QStringLiteral("onboarding-dot"));
    dot->setAttribute(Qt::WA_StyledBackground);
    const bool current = page == index_;
    // The current page's dot is a pill of 20 by 8, the others are circles of 8 by 8.
    dot->setFixedSize(current ? 20 : 8, 8);
    QColor fill{QString::fromLatin1(kAccent)};
    if (!current) {
      fill = palette().color(QPalette::WindowText);
      fill.setAlphaF(0.15f);
    }
    dot->setStyleSheet(QStringLiteral("background: %1; border-radius: 4px;").arg(fill.name(QColor::HexArgb)));
    dotLayout_->addWidget(dot);
  }
}

std::vector<QWidget*> OnboardingView::dots() const {
  std::vector<QWidget*> result;
  for (int i = 0; i < dotLayout_->count(); ++i) result.push_back(dotLayout_->itemAt(i)->widget());
  return result;
}

void OnboardingView::startIntroVideo() {
  // Each show event leads here, so an existing player ends the call: there is no second player,
  // and showing the view again does not resume a paused video.
  if (player_ || currentPage() != OnboardingPage::introVideo) return;
  const auto make = services_.makePlayer ? services_.makePlayer : VideoPlayerFactory(makeMediaVideoPlayer);
  player_ = make(introVideo());
  // A factory may return null; the page then stays empty and the next show event tries again.
  if (!player_) return;
  auto* frame = player_->view();
  frame->setMaximumWidth(800);
  // The layout gives the frame to the video page as its parent, and with that the ownership that
  // the player otherwise keeps.
  videoPage_->layout()->addWidget(frame);
  videoPage_->layout()->setAlignment(frame, Qt::AlignHCenter);
  frame->show();
  player_->play();
}

void OnboardingView::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  refresh();
  startIntroVideo();
}

void OnboardingView::hideEvent(QHideEvent* event) {
  QWidget::hideEvent(event);
  if (player_) player_->pause();
}

}  // namespace mivela
