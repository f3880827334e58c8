/*
 * Sorts grammatical roles into three tones and turns a tone into colours taken from the given
 * palette. A role goes through chunkTone first; the tone then picks the tint, the colour of the
 * role's name and the strength of the highlight. Nothing is stored here, so painting again after a
 * palette change gives the new colours.
 */
#include "mivela/ai/views/ChunkTone.h"

namespace mivela {
namespace {

QColor textAt(const QPalette& palette, double opacity) {
  QColor color = palette.color(QPalette::WindowText);
  color.setAlphaF(static_cast<float>(opacity));
  return color;
}

}  // namespace

ChunkTone chunkTone(PassageAnalysis::Role role) {
  using Role = PassageAnalysis::Role;
  switch (role) {
    case Role::subject:
    case Role::predicate:
    case Role::object:
    case Role::complement:
      return ChunkTone::core;
    case Role::adverbial:
    case Role::attributive:
    case Role::appositive:
      return ChunkTone::modifier;
    case Role::parenthetical:
    case Role::connector:
    case Role::other:
      break;
  }
  return ChunkTone::aside;
}

// Dark means that the window background is darker than its text, such as lightness 0.1 against
// 0.9. Equal lightness counts as light.
bool isDarkPalette(const QPalette& palette) {
  return palette.color(QPalette::Window).lightnessF() < palette.color(QPalette::WindowText).lightnessF();
}

QColor coreTint(const QPalette& palette) { return isDarkPalette(palette) ? QColor(224, 152, 120) : QColor(176, 88, 60); }

QColor modifierTint(const QPalette& palette) {
  return isDarkPalette(palette) ? QColor(114, 192, 176) : QColor(46, 130, 115);
}

// The system's label colours are black or white at these opacities.
QColor secondaryText(const QPalette& palette) { return textAt(palette, 0.5); }
QColor tertiaryText(const QPalette& palette) { return textAt(palette, 0.26); }

QColor toneTint(ChunkTone tone, const QPalette& palette) {
  switch (tone) {
    case ChunkTone::core:
      return coreTint(palette);
    case ChunkTone::modifier:
      return modifierTint(palette);
    case ChunkTone::aside:
      break;
  }
  return tertiaryText(palette);
}

// An aside's name is text to be read, so it takes opacity 0.5 instead of its tint's fainter 0.26.
QColor roleNameColor(ChunkTone tone, const QPalette& palette) {
  return tone == ChunkTone::aside ? secondaryText(palette) : toneTint(tone, palette);
}

double highlightOpacity(ChunkTone tone) { return tone == ChunkTone::aside ? 0.35 : 0.14; }

}  // namespace mivela
