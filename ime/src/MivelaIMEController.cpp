/*
 * Connects one text client to the composition model that the controllers of a context share.
 * create() builds a controller, attaches its panels and subscribes it to settings;
 * activateSession() makes it the context's current controller and points the model's callbacks at
 * it. From then on text, marked text and candidates flow from the model through this controller to
 * its client and panels. Because the model is shared, deactivating and committing first check that
 * this controller is the bound one. Callbacks hold the controller weakly and do nothing once it is
 * gone.
 */
#include "mivela/ime/MivelaIMEController.h"

#include <algorithm>

#include "mivela/core/CloudSyncTrigger.h"
#include "mivela/core/KeyboardSettingsStore.h"
#include "mivela/core/SharedUserDefaults.h"
#include "mivela/engine/KeyViewModel.h"
#include "mivela/engine/TranslationIntegrationService.h"
#include "mivela/ime/ControllerPanels.h"
#include "mivela/ime/EngineTipPresenter.h"
#include "mivela/ime/IMEControllerContext.h"
#include "mivela/ime/views/DualLayerCandidateBarView.h"
#include "mivela/platform/Log.h"
#include "mivela/platform/MainQueue.h"
#include "mivela/platform/NotificationCenter.h"
#include "mivela/platform/WorkItem.h"

namespace mivela {
namespace {

const Logger& logger() {
  static const Logger log("IMEController");
  return log;
}

constexpr std::int64_t kContextBeforeCaret = 3;

// These are the characters that a URI allows unescaped anywhere, so a tab name made of them can be
// appended to the settings address without percent-encoding.
bool isAddressCharacter(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '_' ||
         c == '~' || c == '-';
}

// What the own panel shows beside the page for the highlighted candidate,
// as one line: its translation, and the AI translation where the panel
// shows one on the page. Empty without translations (outside the
// bilingual preview).
std::string candidateAnnotation(const KeyViewModel& model, const std::vector<Candidate>& candidates,
                                const std::optional<TranslationLists>& translations) {
  if (!translations) return {};
  const auto& service = model.translationService();
  const std::optional<TranslationResult> ai = service ? service->lastAITranslation() : std::nullopt;
  // Splits the candidates with the view's own paging, so that a position in items can be compared
  // with highlightedIndex(), which counts within the page.
  const auto items = DualLayerCandidateBarView::pageItems(candidates, model.currentPage(), model.pageBreakpoints());
  std::string translation;
  std::string aiTranslation;
  for (std::size_t position = 0; position < items.size(); ++position) {
    const auto values = DualLayerCandidateBarView::cellValues(items[position], translations, ai);
    if (static_cast<std::int64_t>(position) == model.highlightedIndex()) translation = values.translation;
    // Unlike the translation, this is taken from whichever cell of the page carries one,
    // highlighted or not; with several, the last wins.
    if (!values.aiTranslation.empty()) aiTranslation = values.aiTranslation;
  }
  if (aiTranslation.empty()) return translation;
  // With the translation "hello" and the AI translation "hi" the line reads "hello  |  AI: hi";
  // with the second alone it reads "AI: hi".
  return translation.empty() ? "AI: " + aiTranslation : translation + "  |  AI: " + aiTranslation;
}

}  // namespace

// The context must not be null, which create() checks. panels_ reads context_, so context_ has to
// be declared first in the class: members are initialized in declaration order. panels_ may end up
// null, and its users test for that.
MivelaIMEController::MivelaIMEController(std::shared_ptr<IMEControllerContext> context, const Sender& client)
    : InputController(client),
      context_(std::move(context)),
      panels_(context_->services().makePanels ? context_->services().makePanels() : nullptr) {}

// Finishes what the constructor cannot do: weak pointers to the controller exist only once a
// shared_ptr owns it, and the panels and subscriptions need them. Returns null without a context.
std::shared_ptr<MivelaIMEController> MivelaIMEController::create(std::shared_ptr<IMEControllerContext> context,
                                                                 const Sender& client) {
  if (!context) return nullptr;
  std::shared_ptr<MivelaIMEController> controller(new MivelaIMEController(std::move(context), client));
  controller->setCurrentClient(client);
  if (controller->panels_) {
    // The views act through the controller and find the caret in its client;
    // neither keeps the controller alive.
    std::weak_ptr<MivelaIMEController> weak = controller;
    controller->panels_->attachController(weak, [weak]() -> std::shared_ptr<TextInputClient> {
      auto self = weak.lock();
      return self ? self->resolvedClient() : nullptr;
    });
  }
  if (const auto& makeAIPanel = controller->context_->services().makeAIPanel) {
    // A factory that returns null leaves the route as it was.
    if (auto ai = makeAIPanel(controller)) controller->routes_.ai = std::move(ai);
  }
  controller->subscribeToNotifications();
  if (const auto& start = controller->context_->services().startDatabaseBootstrap) start();
  controller->context_->ensureTranslationBridge();
  return controller;
}

// The panels are moved into a task on the main queue, which closes them there and holds them until
// it has run. The controller itself may therefore be released on another thread.
MivelaIMEController::~MivelaIMEController() {
  if (pendingHideCandidateTask_) pendingHideCandidateTask_->cancel();
  if (panels_) {
    std::shared_ptr<ControllerPanels> panels = std::move(panels_);
    context_->services().mainQueue->post([panels] { panels->orderOutAll(); });
  }
}

// ---- Entry points ----

void MivelaIMEController::activateServer(const Sender& sender) { activateSession(sender); }

void MivelaIMEController::deactivateServer(const Sender& sender) {
  // A client that is not bound has no composition of its own: the shared
  // one belongs to the bound client and stays.
  if (!context_->isBound(*this)) {
    InputController::deactivateServer(sender);
    return;
  }
  deactivateSession(sender);
}

void MivelaIMEController::commitComposition(const Sender& sender) {
  if (context_->isBound(*this)) commitPendingComposition(sender);
}

// Modifier changes are asked for as well as key presses, because the lone Shift that toggles
// English is recognized by its release, which brings no keyDown.
std::uint64_t MivelaIMEController::recognizedEvents() const { return EventMask::keyDown | EventMask::flagsChanged; }

InputMenu MivelaIMEController::menu() { return buildMenu(); }

// ---- Subscriptions and binding ----

void MivelaIMEController::subscribeToNotifications() {
  const auto& services = context_->services();
  std::weak_ptr<MivelaIMEController> weak = weak_from_this();

  // Every controller follows the mode, current or not.
  cancellables_.push_back(services.settings->currentMode.subscribe([weak](const InputMode& mode) {
    auto self = weak.lock();
    if (!self) return;
    self->currentInputMode_ = mode;
    // The model is shared, so one mode change arrives here once for each living controller, every
    // time with the same value.
    self->context_->viewModel().setInputMode(mode);
  }));

  NotificationCenter* center = services.center;
  // Registers an observer on the main queue and stores its removal in cancellables_. The lock
  // keeps the controller alive while the action runs. The removal holds a plain pointer to the
  // center, which must outlive the controller.
  auto observe = [&](std::string_view name, std::function<void(MivelaIMEController&, const Notification&)> action) {
    auto token = center->addObserver(
        std::string(name),
        [weak, action = std::move(action)](const Notification& note) {
          if (auto self = weak.lock()) action(*self, note);
        },
        NotificationCenter::Delivery::main);
    cancellables_.emplace_back([center, token] { center->removeObserver(token); });
  };

  observe(KeyboardSettingsStore::kSettingsDidChange, [](MivelaIMEController& self, const Notification&) {
    // Only the current controller acts; otherwise one change would be applied to the shared model
    // as many times as there are controllers.
    if (self.context_->currentController().get() == &self) self.applyChangedSettings();
  });
  if (services.startSettingsRelay) services.startSettingsRelay();
  observe(SharedUserDefaults::kTranslationEngineFailed, [](MivelaIMEController& self, const Notification& note) {
    if (self.context_->currentController().get() != &self) return;
    // A failed engine will not deliver the awaited selection translation.
    self.context_->endAwaitingSelectionTranslation();
    // Without a reason in the notification no alert is shown, but the wait has already been ended.
    if (const auto* reason = note.info<std::string>("reason")) self.showEngineFailureAlert(*reason);
  });
}

void MivelaIMEController::bindViewModelCallbacks() {
  // The model has one slot for each callback, so binding here also takes the output away from the
  // controller that was bound before; no separate unbinding is needed.
  context_->setCurrentController(shared_from_this());
  KeyViewModel& model = context_->viewModel();
  std::weak_ptr<MivelaIMEController> weak = weak_from_this();

  model.onTextOutput = [weak](const std::string& text) {
    if (auto self = weak.lock()) self->commitText(text);
  };
  model.onRequestTextBeforeCursor = [weak]() -> std::optional<std::string> {
    auto self = weak.lock();
    if (!self) return std::nullopt;
    auto client = self->resolvedClient();
    if (!client) return std::nullopt;
    const TextRange caret = client->selectedRange();
    if (caret.isNotFound() || caret.location <= 0) return std::nullopt;
    // Never reaches before the start of the text: a caret at 2 reads 2 units from 0, a caret at 10
    // reads 3 units from 7.
    const std::int64_t length = std::min(caret.location, kContextBeforeCaret);
    return clientText(*client, caret.location - length, length);
  };
  model.onMarkedTextUpdate = [weak](const std::string& text, const std::optional<MarkedTextRange>& active,
                                    const std::vector<MarkedTextRange>& invalid) {
    if (auto self = weak.lock()) self->updateMarkedText(text, active, invalid);
  };
  model.onCandidatesUpdate = [weak](const std::vector<Candidate>& candidates) {
    if (auto self = weak.lock()) self->showCandidates(candidates, std::nullopt);
  };
  model.onCandidatesWithTranslationsUpdate = [weak](const std::vector<Candidate>& candidates,
                                                    const TranslationLists& translations) {
    if (auto self = weak.lock()) self->showCandidates(candidates, translations);
  };
  // The awaited translation is state of the context, not of a controller, so these two callbacks
  // hold the context and do not depend on this controller being alive.
  const std::weak_ptr<IMEControllerContext> context = context_;
  model.isAwaitingSelectionTranslation = [context] {
    auto shared = context.lock();
    return shared && shared->isAwaitingSelectionTranslation();
  };
  model.endAwaitingSelectionTranslation = [context] {
    if (auto shared = context.lock()) shared->endAwaitingSelectionTranslation();
  };
  model.onPredictionsEmpty = [weak] {
    if (auto self = weak.lock()) {
      // Hiding affects only the controller's own panel; the client learns of the emptied page from
      // the publish that follows.
      self->hideCandidatePanel(true);
      self->publishCandidatePage();
    }
  };
  model.onClearMarkedText = [weak] {
    if (auto self = weak.lock()) self->updateMarkedText({}, std::nullopt, {});
  };
  routes_.voice->bindVoiceInput();
}

// ---- Lifecycle ----

void MivelaIMEController::activateSession(const Sender& sender) {
  InputController::activateServer(sender);
  setCurrentClient(sender);
  if (panels_) panels_->resetPlacement();
  routes_.translation->resetPlacement();
  unlockAnchor();
  hasMarkedText_ = false;
  // The composition it waited for is dropped below.
  deferredPunctuation_.reset();
  // Bound before the reset, so that whatever the reset reports goes to this controller and not to
  // the one bound earlier.
  bindViewModelCallbacks();
  KeyViewModel& model = context_->viewModel();
  model.reset();
  // The flag and the model's forced English must change together, since key handling reads both.
  // Each session starts with the toggle off.
  isShiftToggledEnglish_ = false;
  model.setForcedEnglish(false);
  // What the input method told while no client was there.
  if (const auto status = context_->takePendingStatus()) {
    if (const auto client = resolvedClient()) client->showStatus(*status);
  }
}

void MivelaIMEController::deactivateSession(const Sender& sender) {
  // The translation shortcut took the selection away from the client; the
  // focus change it causes must not end the composition or hide anything.
  if (context_->isAwaitingSelectionTranslation()) return;
  setCurrentClient(sender);
  commitPendingComposition(sender);
  // Delayed rather than immediate: if candidates are shown again before the delay ends,
  // showCandidates() cancels the hide and the panel stays without a flicker.
  hideCandidatePanel(false);
  InputController::deactivateServer(sender);
  if (const auto& sync = context_->services().cloudSync) sync->sync(false, [] {});
}

void MivelaIMEController::commitPendingComposition(const Sender& sender) {
  setCurrentClient(sender);
  // settleDeferredPunctuation() may call back into this method. It empties deferredPunctuation_
  // first, so the second call passes this test and commits the letters instead of recursing
  // without end.
  if (deferredPunctuation_) {
    settleDeferredPunctuation();
    return;
  }
  KeyViewModel& model = context_->viewModel();
  const bool waiting = context_->isAwaitingSelectionTranslation();
  // With nothing typed, an awaited selection translation is left alone: neither a commit nor a
  // reset happens.
  if (waiting && model.currentInput().empty()) return;
  const std::string composed = model.composedText();
  if (composed.empty() && !waiting) return;
  // Live English letters already stand in the client as typed.
  if (model.liveInsertedCount() == 0) commitText(composed);
  // Needed on both paths. After live letters such as "cat" it is the only step: the model forgets
  // them, the client keeps its text, and no second "cat" is inserted.
  model.reset();
}

void MivelaIMEController::reactivate() {
  // Resolved once and held, so both halves work on the same client and it cannot disappear between
  // them.
  const auto client = resolvedClient();
  deactivateSession(client);
  activateSession(client);
}

void MivelaIMEController::applyChangedSettings() {
  // What the user is typing stays: a settings change is no end of the
  // composition (only a change of the input method itself resets it).
  KeyViewModel& model = context_->viewModel();
  model.applySettings();
  // The candidates on display were found under the old settings, so the letters are looked up
  // again; without letters there is nothing to repeat.
  if (!model.currentInput().empty()) model.scheduleQuery();
}

void MivelaIMEController::showEngineFailureAlert(const std::string& reason) {
  const auto& services = context_->services();
  // Dismissal is kept per reason: turning off the tip for one failure leaves the tips for others.
  // The reason also completes the message key, so each one needs its own "Engine_Tip_" text.
  if (!services.sharedDefaults->shouldShowEngineTip(reason)) return;
  const std::string message = context_->localized("Engine_Tip_" + reason);
  if (!services.engineTips) {
    logger().notice("translation engine tip for " + reason + " not shown: no presenter");
    return;
  }
  // The answer may come after this controller is gone, so the callback captures the defaults and a
  // copy of the reason, not the controller.
  SharedUserDefaults* defaults = services.sharedDefaults;
  services.engineTips->present(context_->localized("Engine_Tip_Title"), message, context_->localized("OK"),
                               context_->localized("Engine_Tip_Do_Not_Show_Again"), [defaults, reason](bool suppress) {
                                 if (suppress) defaults->dismissEngineTip(reason);
                               });
}

std::optional<std::string> MivelaIMEController::settingsAddress(const std::optional<std::string>& tab) {
  std::string address(kSettingsAddress);
  if (!tab) return address;
  // The test for empty stands apart because all_of is true for an empty string. A tab "voice" adds
  // "?tab=voice"; "a&b" is refused, since the "&" would start another query parameter.
  if (tab->empty() || !std::all_of(tab->begin(), tab->end(), isAddressCharacter)) return std::nullopt;
  return address + "?tab=" + *tab;
}

void MivelaIMEController::openSettings(const std::optional<std::string>& tab) {
  const auto address = settingsAddress(tab);
  if (!address) {
    logger().error("no settings address for the tab name given");
    return;
  }
  const auto& services = context_->services();
  if (!services.openURL) return;
  // The outcome goes to the client that chose the item, while it is there.
  std::weak_ptr<TextInputClient> asking = resolvedClient();
  std::weak_ptr<const IMEControllerContext> context = context_;
  // The address is copied into the callback, because the local one ends with this method while the
  // result may come later.
  services.openURL(*address, [asking, context, address = *address](Workspace::OpenResult result) {
    std::string reason;
    std::string messageKey = Workspace::failureMessageKey(result);
    switch (result) {
      case Workspace::OpenResult::opened:
        logLine("MivelaKeyboard: opened " + address);
        return;
      case Workspace::OpenResult::noHandler:
        reason = "no application handles " + address.substr(0, address.find(':')) + ": addresses";
        // Nothing handles the settings addresses until the host has
        // registered itself, and no host could be started in its place: the
        // user is told to start it once.
        messageKey = "Settings_Open_No_Handler";
        break;
      case Workspace::OpenResult::openerMissing:
        reason = "no opener (xdg-open) is installed";
        break;
      case Workspace::OpenResult::failed:
        reason = "the opener could not be started, or failed";
        break;
    }
    // In the program's own log as well as the system's.
    logger().error("cannot open " + address + ": " + reason);
    logLine("MivelaKeyboard: cannot open " + address + ": " + reason);
    const auto shared = context.lock();
    const auto client = asking.lock();
    // The log entries above are written in any case; the notice needs both the context, for its
    // text, and the client that asked.
    if (shared && client) client->showNotice(shared->localized(messageKey));
  });
}

void MivelaIMEController::terminateService() {
  const auto& services = context_->services();
  // Registration has to come first, as the process's exit function does not return.
  if (services.registerInputMethod) services.registerInputMethod();
  if (services.exitProcess) services.exitProcess();
}

InputMenu MivelaIMEController::buildMenu() {
  // The menu can outlive the controller; an item chosen after that does nothing.
  std::weak_ptr<MivelaIMEController> weak = weak_from_this();
  InputMenu menu;
  menu.push_back({.title = context_->localized("Settings_Menu_Item"),
                  .action = "openSettingsFromMenu:",
                  .isSeparator = false,
                  .perform = [weak] {
                    if (auto self = weak.lock()) self->openSettings();
                  }});
  menu.push_back(InputMenuItem::separator());
  menu.push_back({.title = context_->localized("Quit_Service_Menu_Item"),
                  .action = "quitService",
                  .isSeparator = false,
                  .perform = [weak] {
                    if (auto self = weak.lock()) self->terminateService();
                  }});
  return menu;
}

// ---- Helpers ----

InputController::Sender MivelaIMEController::resolvedClient() const {
  // The client last set wins while it is alive; otherwise the base class's client is used. The
  // result can be null, so callers test it.
  if (auto client = currentClient_.lock()) return client;
  return client();
}

// Replaces all three routes at once and fills gaps with the base routes, so other methods can call
// a route without a null test. Passing no AI route therefore drops the panel that create()
// installed. A new voice route is bound at the next bindViewModelCallbacks().
void MivelaIMEController::setRoutes(ControllerRoutes routes) {
  if (!routes.translation) routes.translation = std::make_shared<TranslationPanelRoute>();
  if (!routes.ai) routes.ai = std::make_shared<AIPanelRoute>();
  if (!routes.voice) routes.voice = std::make_shared<VoiceInputRoute>();
  routes_ = std::move(routes);
}

void MivelaIMEController::setCurrentClient(const Sender& sender) {
  // A null sender keeps the client already known, so callers may pass on whatever they were given.
  if (sender) currentClient_ = sender;
}

void MivelaIMEController::publishCandidatePage() {
  const auto client = resolvedClient();
  if (!client) return;
  const KeyViewModel& model = context_->viewModel();
  std::vector<std::string> texts;
  for (std::int64_t i = 0; i < model.pageSize(); ++i) {
    const auto candidate = model.candidateAtPageIndex(i);
    // The last page may be short: with a page size of 9 and 4 candidates left, the loop ends at
    // index 4.
    if (!candidate) break;
    texts.push_back(candidate->text);
  }
  // An empty page has no highlight, which is told as -1.
  const std::int64_t highlighted = texts.empty() ? -1 : model.highlightedIndex();
  const CandidatePagePosition position{.page = model.currentPage(),
                                       .pageCount = static_cast<std::int64_t>(model.pageBreakpoints().size()),
                                       .isExpanded = model.isExpanded()};
  // A page is sent again only if its texts, highlight or position changed. All three are compared,
  // since moving the highlight or expanding can leave the texts as they were.
  if (texts == publishedPage_ && highlighted == publishedHighlight_ && position == publishedPosition_) return;
  publishedPage_ = texts;
  publishedHighlight_ = highlighted;
  publishedPosition_ = position;
  client->showCandidatePage(texts, highlighted, position);
}

void MivelaIMEController::showCandidates(const std::vector<Candidate>& candidates,
                                         std::optional<TranslationLists> translations) {
  publishCandidatePage();
  // Where the desktop draws the page, the translations go with it.
  if (const auto client = resolvedClient(); client && client->drawsCandidatePages()) {
    // Sent even when empty, so that an annotation from earlier candidates does not stay beside the
    // new page.
    client->showCandidateAnnotation(candidateAnnotation(context_->viewModel(), candidates, translations));
  }
  if (!panels_) return;
  // A hide still pending from earlier would otherwise close the panel shown below.
  if (pendingHideCandidateTask_) pendingHideCandidateTask_->cancel();
  // When the desktop draws the page, the own panel is hidden so that the candidates do not appear
  // twice.
  if (const auto client = resolvedClient(); client && client->drawsCandidatePages()) {
    panels_->hideCandidatePanel();
    return;
  }
  // The translations are moved away here, so this must remain their last use.
  panels_->showCandidatePanel(context_->viewModel().candidateBarState(candidates, std::move(translations)));
}

void MivelaIMEController::unlockAnchor() {
  if (panels_) panels_->unlockAnchor();
}

void MivelaIMEController::hideCandidatePanel(bool immediately) {
  // Cancelling first leaves at most one hide pending, and an immediate hide is not followed by an
  // older delayed one.
  if (pendingHideCandidateTask_) pendingHideCandidateTask_->cancel();
  pendingHideCandidateTask_.reset();
  if (!panels_) return;
  if (immediately) {
    panels_->hideCandidatePanel();
    return;
  }
  std::weak_ptr<MivelaIMEController> weak = weak_from_this();
  pendingHideCandidateTask_ = context_->services().mainQueue->postAfter(kCandidatePanelHideDelay, [weak] {
    // The delay can outlast the controller, so both it and its panels are tested again when the
    // task runs.
    auto self = weak.lock();
    if (self && self->panels_) self->panels_->hideCandidatePanel();
  });
}

}  // namespace mivela
