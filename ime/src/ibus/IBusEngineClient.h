#pragma once
// The text-input client of one focus of an IBus input context, as the
// controller sees it: commits go out as commit-text, marked text as the
// preedit (underlined, with its caret), and the caret, selection and text
// come from the surrounding text that the application sends. An
// application that sends none (or has not yet) answers "not found" for the
// caret and gives no text. The cursor location that IBus reports is the
// caret's rectangle. The preedit holds the text a commit of the composition
// gives, for IBus commits it by itself when the application loses the
// focus or resets (the engine hears of a focus loss only after IBus has
// moved it on to another context). Where the input method's own candidate panel cannot
// be placed at the caret (a Wayland session, or an application that gives
// no caret rectangle), each page of candidates also goes to IBus's lookup
// table, which the desktop's panel draws at the caret, and what the own
// panel shows beside the page (the translations) goes to IBus's auxiliary
// text, which that panel draws with the table. Once the focus ends
// (detach) it writes nothing and knows nothing. Main thread.

#include <ibus.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "mivela/platform/TextInputClient.h"

namespace mivela {

class IBusEngineClient final : public TextInputClient {
 public:
  // Converts an IBus rectangle (screen pixels, y growing downwards) into
  // the platform's (y growing upwards).
  using RectConverter = std::function<TextRect(const TextRect&)>;

  struct LookupTableOptions {
    // The desktop's panel draws every page (a Wayland session, where no
    // window of the input method can be placed at global coordinates).
    bool always = false;
    // Whether the candidates stand in a column.
    std::function<bool()> vertical = nullptr;
  };

  // What a commit of the composition gives now ("zhongguo" while the marked
  // text shows "zhong guo").
  using CompositionText = std::function<std::string()>;

  IBusEngineClient(IBusEngine* engine, std::string clientName, RectConverter toPlatform,
                   CompositionText compositionText, LookupTableOptions lookupTable);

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
  void showCandidatePage(const std::vector<std::string>& texts, std::int64_t highlighted,
                         const CandidatePagePosition& position) override;
  // IBus's lookup table draws the pages where no panel of the input method
  // can stand at the caret (see above).
  bool drawsCandidatePages() const override;
  // Shown as IBus's auxiliary text while the lookup table is.
  void showCandidateAnnotation(const std::string& text) override;

  // Whether the page on show went to IBus's lookup table.
  bool showsLookupTable() const { return lookupTableShown_; }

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
  void hideLookupTable();
  void hideAuxiliaryText();

  IBusEngine* engine_;
  const std::string clientName_;
  const RectConverter toPlatform_;
  const CompositionText compositionText_;
  guint capabilities_ = 0;
  std::optional<Surrounding> surrounding_;
  std::optional<TextRect> cursorRect_;
  // UTF-16 length of the preedit shown; 0 when none.
  std::int64_t preeditLength_ = 0;
  const LookupTableOptions lookupTable_;
  bool lookupTableShown_ = false;
  // The auxiliary text on show; empty when none.
  std::string auxiliaryText_;
  bool muted_ = false;
};

}  // namespace mivela
