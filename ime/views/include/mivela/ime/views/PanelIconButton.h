#pragma once
// A flat button of the panels whose label is one of our own symbol icons
// (SymbolImage, the symbol set of mivela_platform_views) drawn at a
// symbol size in the secondary label colour, centred in a box that takes
// clicks everywhere. Main thread.

#include <QAbstractButton>
#include <QString>
#include <QSize>

namespace mivela {

class PanelIconButton final : public QAbstractButton {
 public:
  // `symbolSize` is the symbol's point size; `box` the clickable area.
  PanelIconButton(const QString& symbolName, double symbolSize, QSize box, QWidget* parent = nullptr);

  const QString& symbolName() const { return symbolName_; }
  // Whether the icon's resource was found and reads as SVG.
  bool hasIcon() const;

  QSize sizeHint() const override { return box_; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  const QString symbolName_;
  const double symbolSize_;
  const QSize box_;
};

}  // namespace mivela
