#pragma once
// Cursor pictures drawn at run time into a pixmap the caller sized. Sizes
// are logical pixels; a pixmap with a device pixel ratio is drawn sharp.
#include <QColor>

class QPixmap;

// A cross with a circle of the given diameter (none below 1). Returns 0.
int createCursorPixmap(QPixmap* pixmap, int size, int crossLen, int circle, QColor colour);
// A haloed cross, an inner hardness circle and a dotted brush outline. Returns 0.
int createSmartBrushCursorPixmap(QPixmap* pixmap, int size, int crossLen, int inner, QColor colour);
