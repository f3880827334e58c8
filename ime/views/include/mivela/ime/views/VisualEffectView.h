#pragma once
// The translucent background of the panels: a rounded, see-through plate in
// the tone of a material, drawn behind a panel's content. Qt has no blur of
// what lies behind a window, so the material sets the plate's tone and
// opacity instead. Main thread.

#include <QColor>
#include <QWidget>

namespace mivela {

enum class VisualEffectMaterial { popover, menu, hudWindow, sidebar };
enum class VisualEffectBlendingMode { behindWindow, withinWindow };
enum class VisualEffectState { followsWindowActiveState, active, inactive };

class VisualEffectView final : public QWidget {
 public:
  struct Style {
    VisualEffectMaterial material = VisualEffectMaterial::popover;
    VisualEffectBlendingMode blendingMode = VisualEffectBlendingMode::behindWindow;
    VisualEffectState state = VisualEffectState::active;
    double cornerRadius = 0;

    friend bool operator==(const Style&, const Style&) = default;
  };

  explicit VisualEffectView(Style style, QWidget* parent = nullptr);

  // Takes new fields and redraws.
  void setStyle(Style style);
  const Style& style() const { return style_; }

  // The plate's fill for a style (before any window dimming).
  static QColor fillColor(const Style& style);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  Style style_;
};

}  // namespace mivela
