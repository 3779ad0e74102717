#include "ToolFont.h"

#include <QStringList>

QFont toolFont(int pixelSize) {
    // Tahoma where it exists; Liberation Sans has close enough metrics elsewhere.
    QFont font;
    font.setFamilies({QStringLiteral("Tahoma"), QStringLiteral("Liberation Sans")});
    font.setPixelSize(pixelSize);
    return font;
}
