#pragma once
// The application's one-line messages on standard error.
#include <QString>

namespace errorline {

// The text with its control characters written as escapes ("\n", "\t",
// "\r", else "\xNN"), so a file name cannot split or garble the line; a
// byte a file name carries undecoded (filenames.h) as "\xNN" too.
QString escaped(const QString& text);

// "velmor-orvella: " and the escaped text, one line on standard error.
void print(const QString& text);

} // namespace errorline
