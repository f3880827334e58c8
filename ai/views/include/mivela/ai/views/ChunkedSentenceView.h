#pragma once
// One English sentence drawn as a flowing line of runs (SentenceRuns in a
// SentenceFlow), its drawable chunks underlined in the colour of their role
// with the role's name under each chunk's first run. A tap on a chunk's run
// selects the chunk (highlighted, with a card of its role, text and note
// below the sentence) or clears it; a long press on a word of a chunk, or a
// tap on a word outside every chunk, hands the bare word to `onLookup`.
// While nothing is selected a hint can explain the gestures. Main thread.

#include <QWidget>

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "mivela/ai/PassageAnalysis.h"

class QLabel;
class QVBoxLayout;

namespace mivela {

class SentenceFlow;

class ChunkedSentenceView final : public QWidget {
 public:
  using Lookup = std::function<void(const std::string& word)>;

  // How long a press must last to count as a long press, and how far it may
  // move; a shorter press released in place is a tap.
  static constexpr int kLongPressMilliseconds = 350;
  static constexpr int kLongPressSlop = 10;

  ChunkedSentenceView(std::string text, std::vector<PassageAnalysis::Chunk> chunks, bool showsHint, Lookup onLookup,
                      QWidget* parent = nullptr);
  ~ChunkedSentenceView() override;

  const std::string& text() const { return text_; }
  // A different text clears the selection.
  void setText(std::string text);
  // The selection is kept by index; it shows again once the chunks have one there.
  void setChunks(std::vector<PassageAnalysis::Chunk> chunks);

  // The stored index among the drawable chunks; it may point past them.
  std::optional<std::size_t> selected() const { return selected_; }
  // The selected index when it names a drawable chunk.
  std::optional<std::size_t> shownSelection() const;
  // Selects the chunk, or clears the selection when it is the selected one.
  void toggleSelection(std::size_t chunk);
  void clearSelection();

  // The run widgets in run order (line breaks included), the card of the
  // selected chunk and the hint, for tests and accessibility tools.
  const std::vector<QWidget*>& runViews() const { return runViews_; }
  QWidget* card() const { return card_; }
  QLabel* hint() const { return hint_; }
  double lineSpacing() const;
  bool hasDrawableChunks() const { return !drawable_.empty(); }

  // Called by the run widgets.
  void lookUp(const std::string& word) const;

 protected:
  void changeEvent(QEvent* event) override;

 private:
  void rebuildRuns();
  void showSelection();

  std::string text_;
  std::vector<PassageAnalysis::Chunk> chunks_;
  const bool showsHint_;
  const Lookup onLookup_;
  std::optional<std::size_t> selected_;

  // The drawable chunks of the current text and chunks.
  std::vector<PassageAnalysis::Chunk> drawable_;
  QVBoxLayout* column_ = nullptr;
  QWidget* flowHost_ = nullptr;
  SentenceFlow* flow_ = nullptr;
  std::vector<QWidget*> runViews_;
  QWidget* card_ = nullptr;
  QLabel* hint_ = nullptr;
};

}  // namespace mivela
