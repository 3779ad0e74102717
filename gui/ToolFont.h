#pragma once

#include <QFont>

// The font of every window of the tool, and of the application as a whole, so that a widget
// that lays out text before its window's font reaches it (a line edit does, as it is built)
// does not load a second typeface for nothing.
QFont toolFont(int pixelSize = 11);
