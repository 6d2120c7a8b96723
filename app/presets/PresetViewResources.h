#pragma once
// What the quick look and the hover pop-up share: their close cross in the
// application's resources, and texts from preset files passed through the
// translator without ever losing a character.
#include <QString>

namespace PresetViewResources {

// Registers the pictures of the two views (once).
void init();

// The translation of text in the context "QObject"; the text itself, unchanged,
// when there is none.
QString translated(const QString& text);

} // namespace PresetViewResources
