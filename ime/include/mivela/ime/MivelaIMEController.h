#pragma once
// The input controller of one client connection: the input-method server
// creates one per client. The controller activated last is bound to the
// process-wide composition model and receives its callbacks; it commits the
// composition when its client loses focus, offers the input menu (settings,
// quit) and shows translation-engine tips. Main thread only; owned by the
// server's connection, with the process-wide state in its context.

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "mivela/core/InputMode.h"
#include "mivela/engine/MarkedTextRange.h"
#include "mivela/platform/Cancellable.h"
#include "mivela/platform/InputController.h"
#include "mivela/platform/TextRange.h"

namespace mivela {

class ControllerPanels;
class IMEControllerContext;
class WorkItem;

class MivelaIMEController final : public InputController, public std::enable_shared_from_this<MivelaIMEController> {
 public:
  static constexpr std::chrono::milliseconds kCandidatePanelHideDelay{50};
  static constexpr std::string_view kSettingsAddress = "mivelakeyboard://settings";

  // The controller of a new client connection: subscribes to the settings
  // and engine notifications, starts the settings relay and the database
  // bootstrap, and creates the translation bridge once per context.
  static std::shared_ptr<MivelaIMEController> create(std::shared_ptr<IMEControllerContext> context,
                                                     const Sender& client);
  // Cancels its delayed work and orders its panels out on the main queue.
  ~MivelaIMEController() override;

  // ---- Entry points of the input-method server ----
  void activateServer(const Sender& sender) override;
  void deactivateServer(const Sender& sender) override;
  void commitComposition(const Sender& sender) override;
  // Key downs and modifier changes.
  std::uint64_t recognizedEvents() const override;
  // Not handled until the key handling is in place.
  bool handleEvent(const KeyEvent& event, const Sender& sender) override;
  bool inputText(const std::string& text, const Sender& sender) override;
  InputMenu menu() override;

  // ---- Lifecycle ----
  // Makes this controller current: binds the composition model to it, resets
  // the composition and switches English typing off.
  void activateSession(const Sender& sender);
  // Commits the composition, hides the candidate panel and starts a lexicon
  // sync; nothing at all while a selection translation is awaited.
  void deactivateSession(const Sender& sender);
  // Inserts the composed text unless its letters already stand in the client
  // (live English), then resets the composition.
  void commitPendingComposition(const Sender& sender);
  // Deactivates and activates again with the current client.
  void reactivate();
  // Shows the tip for a failed translation engine ("api_auth",
  // "api_network", "system_download") unless shown today or dismissed.
  void showEngineFailureAlert(const std::string& reason);
  // Opens the host's settings page, on `tab` when given. A tab name outside
  // [A-Za-z0-9._~-] does not make an address, and nothing opens.
  void openSettings(const std::optional<std::string>& tab = std::nullopt);
  // Registers the input method again, ends its other running copies and then
  // this process.
  void terminateService();
  InputMenu buildMenu();
  // The settings address for `tab`, or nothing when it would not be one.
  static std::optional<std::string> settingsAddress(const std::optional<std::string>& tab);

  // ---- Writing into the client ----
  // Inserts final text at `replacementRange` (not found: at the caret). An
  // empty text only clears marked text that is shown.
  void commitText(const std::string& text, TextRange replacementRange = TextRange::notFound());
  // Shows the composition as marked text, single-underlined with the active
  // range thick and the invalid ranges red; an empty text clears it.
  void updateMarkedText(const std::string& text, const std::optional<MarkedTextRange>& activeRange,
                        const std::vector<MarkedTextRange>& invalidRanges);
  // The client's text of a range, read in pieces of at most 128 units; what
  // was read when the client stops giving text.
  static std::string clientText(TextInputClient& client, std::int64_t location, std::int64_t length);
  // The client of the latest framework call while it lives, else the
  // connection's client; null when neither exists.
  Sender resolvedClient() const;

  // ---- State ----
  InputMode currentInputMode() const { return currentInputMode_; }
  bool hasMarkedText() const { return hasMarkedText_; }
  bool isShiftToggledEnglish() const { return isShiftToggledEnglish_; }
  ControllerPanels* panels() const { return panels_.get(); }
  IMEControllerContext& context() const { return *context_; }

 private:
  MivelaIMEController(std::shared_ptr<IMEControllerContext> context, const Sender& client);

  void subscribeToNotifications();
  void bindViewModelCallbacks();
  // Hides the candidate panel now, or after kCandidatePanelHideDelay.
  void hideCandidatePanel(bool immediately);
  void setCurrentClient(const Sender& sender);
  void unlockAnchor();

  const std::shared_ptr<IMEControllerContext> context_;
  std::unique_ptr<ControllerPanels> panels_;

  InputMode currentInputMode_ = InputMode::chinesePreview;
  std::weak_ptr<TextInputClient> currentClient_;
  std::vector<Cancellable> cancellables_;
  TextRect lastKnownRect_;
  bool isAnchorLockedForComposition_ = false;
  std::optional<bool> lockedFlipAboveForComposition_;
  std::shared_ptr<WorkItem> pendingHideCandidateTask_;
  std::shared_ptr<WorkItem> pendingAnchorRetryTask_;
  bool isShiftToggledEnglish_ = false;
  bool hasMarkedText_ = false;
};

}  // namespace mivela
