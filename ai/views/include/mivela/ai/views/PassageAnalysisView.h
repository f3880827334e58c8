#pragma once
// One passage analysis as a column of titled sections, each drawn only when
// its part of the analysis has content: skeleton, meaning, reading path,
// sticking points, paraphrase, key terms (buttons that look the term up when
// a lookup is given), memory tips, study points and the nesting of clauses,
// which can be folded behind a toggle. Section titles and the analysis's
// texts show verbatim and can be selected. Main thread.

#include <QWidget>

#include <functional>
#include <string>

#include "mivela/ai/PassageAnalysis.h"

class QAbstractButton;

namespace mivela {

class PassageAnalysisView final : public QWidget {
 public:
  using Lookup = std::function<void(const std::string& term)>;

  // Section titles, in drawing order.
  static constexpr const char* kSkeletonTitle = "主干";
  static constexpr const char* kMeaningTitle = "句意";
  static constexpr const char* kReadingPathTitle = "怎么读";
  static constexpr const char* kPitfallsTitle = "卡点";
  static constexpr const char* kParaphraseTitle = "换个说法";
  static constexpr const char* kTermsTitle = "重点词汇";
  static constexpr const char* kMemoryTipsTitle = "记忆点";
  static constexpr const char* kExamPointsTitle = "学习要点";
  static constexpr const char* kStructureTitle = "从句嵌套";

  // Without `onLookup` the terms are plain text.
  PassageAnalysisView(PassageAnalysis analysis, Lookup onLookup, bool foldsStructure, bool structureOpen,
                      QWidget* parent = nullptr);
  ~PassageAnalysisView() override;

  const PassageAnalysis& analysis() const { return analysis_; }
  bool structureOpen() const { return structureOpen_; }
  // The fold toggle, or null when the structure is not folded or absent.
  QAbstractButton* structureToggle() const { return toggle_; }
  // Shows or hides the folded layers (what the toggle does).
  void setStructureOpen(bool open);

 private:
  QWidget* structureSection(QWidget* parent);

  const PassageAnalysis analysis_;
  const Lookup onLookup_;
  const bool foldsStructure_;
  bool structureOpen_;
  QAbstractButton* toggle_ = nullptr;
  QWidget* layers_ = nullptr;
};

}  // namespace mivela
