#pragma once
// The three tones that colour a chunk's marks by its grammatical role: the
// core of the clause, its modifiers, and the asides. The core and modifier
// tints have a light and a dark value; the aside tone follows the palette's
// text colour, dimmed. A palette counts as dark when its window colour is
// darker than its text colour. Main thread.

#include <QColor>
#include <QPalette>

#include "mivela/ai/PassageAnalysis.h"

namespace mivela {

enum class ChunkTone { core, modifier, aside };

ChunkTone chunkTone(PassageAnalysis::Role role);

bool isDarkPalette(const QPalette& palette);

// 176, 88, 60 in the light appearance; 224, 152, 120 in the dark one.
QColor coreTint(const QPalette& palette);
// 46, 130, 115 in the light appearance; 114, 192, 176 in the dark one.
QColor modifierTint(const QPalette& palette);

// The palette's text colour at the opacity of the system's secondary and
// tertiary label colours.
QColor secondaryText(const QPalette& palette);
QColor tertiaryText(const QPalette& palette);

// The underline and highlight colour of a tone (full opacity).
QColor toneTint(ChunkTone tone, const QPalette& palette);
// The colour of a role's name.
QColor roleNameColor(ChunkTone tone, const QPalette& palette);
// The opacity of a selected chunk's highlight.
double highlightOpacity(ChunkTone tone);

}  // namespace mivela
