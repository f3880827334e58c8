#pragma once
// The text-input client of one focus of an IBus input context, as the
// controller sees it: commits go out as commit-text, marked text as the
// preedit (underlined, with its caret), and the caret, selection and text
// come from the surrounding text that the application sends. An
// application that sends none (or has not yet) answers "not found" for the
// caret and gives no text. The cursor location that IBus reports is the
// caret's rectangle. Once the focus ends (detach) it writes nothing and
// knows nothing: IBus has moved the engine on. Main thread.

#include <ibus.h>

#include <functional>
#include <optional>
#include <string>

#include "mivela/platform/TextInputClient.h"

namespace mivela {

class IBusEngineClient final : public TextInputClient {
 public:
  // Converts an IBus rectangle (screen pixels, y growing downwards) into
  // the platform's (y growing upwards).
  using RectConverter = std::function<TextRect(const TextRect&)>;

  IBusEngineClient(IBusEngine* engine, std::string clientName, RectConverter toPlatform);

  // The focus has ended; nothing more goes to the engine.
  void detach();
  bool isAttached() const { return engine_ != nullptr; }
  // While muted, commits and marked text go nowhere (IBus has done them).
  void setMuted(bool muted) { muted_ = muted; }
  // IBus has cleared the preedit itself.
  void forgetPreedit() { preeditLength_ = 0; }

  // What IBus tells the engine about the application.
  void setCapabilities(guint capabilities) { capabilities_ = capabilities; }
  void setSurroundingText(const std::string& text, guint cursor, guint anchor);
  void setCursorLocation(int x, int y, int width, int height);

  // ---- TextInputClient ----
  void insertText(const std::string& text, TextRange replacementRange) override;
  void setMarkedText(const MarkedText& text, TextRange selectionRange, TextRange replacementRange) override;
  TextRange selectedRange() override;
  TextRange markedRange() override;
  std::int64_t length() override;
  std::optional<std::string> attributedSubstring(TextRange range) override;
  std::optional<TextRect> lineHeightRectangle(std::int64_t index) override;
  std::optional<std::string> bundleIdentifier() override;

 private:
  // The surrounding text in UTF-16, when the application gives it.
  struct Surrounding {
    std::u16string text;
    // UTF-16 offsets of the caret and the selection's other end.
    std::int64_t cursor = 0;
    std::int64_t anchor = 0;
  };
  const Surrounding* surrounding() const;
  void hidePreedit();

  IBusEngine* engine_;
  const std::string clientName_;
  const RectConverter toPlatform_;
  guint capabilities_ = 0;
  std::optional<Surrounding> surrounding_;
  std::optional<TextRect> cursorRect_;
  // UTF-16 length of the preedit shown; 0 when none.
  std::int64_t preeditLength_ = 0;
  bool muted_ = false;
};

}  // namespace mivela
