#pragma once
// The rows and buttons the study pages share: the loading row (a small
// activity indicator and a title), the failure row (a message and "重试"),
// the pill-shaped text button, and a flat symbol button. Titles and messages
// show verbatim; the button labels are study keys. Main thread.

#include <QAbstractButton>
#include <QWidget>

#include <functional>

namespace mivela {

// A capsule of the text colour at 8 % under a label of the text colour,
// 14 on each side, at least 34 high.
class PillButton final : public QAbstractButton {
 public:
  PillButton(const QString& text, QWidget* parent = nullptr);
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override { return sizeHint(); }

 protected:
  void paintEvent(QPaintEvent* event) override;
};

// A symbol of the shared set centred in a fixed box, optionally on a circle
// of the text colour at 8 %; the whole box takes clicks.
class SymbolButton final : public QAbstractButton {
 public:
  enum class Shade { primary, secondary };
  SymbolButton(const QString& symbol, double side, Shade shade, QSize box, bool onCircle, const QString& accessibleName,
               QWidget* parent = nullptr);
  const QString& symbol() const { return symbol_; }
  QSize sizeHint() const override { return box_; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  const QString symbol_;
  const double side_;
  const Shade shade_;
  const QSize box_;
  const bool onCircle_;
};

class AnalysisLoadingRow final : public QWidget {
 public:
  AnalysisLoadingRow(const QString& title, int minHeight, QWidget* parent = nullptr);
  QString title() const;
};

class AnalysisFailedRow final : public QWidget {
 public:
  AnalysisFailedRow(const QString& message, int minHeight, std::function<void()> retry, QWidget* parent = nullptr);
  QString message() const;
  QAbstractButton* retryButton() const { return retry_; }

 private:
  QAbstractButton* retry_ = nullptr;
};

}  // namespace mivela
