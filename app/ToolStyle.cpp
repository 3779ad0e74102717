/*
 * Draws the group-box frame from a picture read once as PNG, and leaves every other primitive and
 * every other base style to QProxyStyle. The constructor loads the picture only when the base
 * style's name is "fusion" in any case, and drawPrimitive uses it only while it is not null.
 */
#include "ToolStyle.h"

#include <QGroupBox>
#include <QImageReader>
#include <QStyleOption>
#include <qdrawutil.h>

namespace {

// Where Fusion keeps its group-box frame, and how it places it (Qt 6).
const QString FusionGroupBoxFrame =
    QStringLiteral(":/qt-project.org/styles/commonstyle/images/fusion_groupbox.png");
constexpr int FusionGroupBoxTopMargin = 3;
constexpr QMargins FusionGroupBoxBorder(6, 6, 6, 6);

} // namespace

// With format detection off, only the PNG handler is tried; a missing or unreadable file gives a
// null image and so a null pixmap.
QPixmap ReadPng(const QString& path) {
    QImageReader reader(path, "png");
    reader.setAutoDetectImageFormat(false);
    return QPixmap::fromImage(reader.read());
}

ToolStyle::ToolStyle(const QString& baseKey)
    : QProxyStyle(baseKey),
      groupBoxFrame(baseStyle()->name().compare(QLatin1String("fusion"), Qt::CaseInsensitive) == 0
                        ? ReadPng(FusionGroupBoxFrame)
                        : QPixmap()) {}

void ToolStyle::drawPrimitive(PrimitiveElement element, const QStyleOption* option,
                              QPainter* painter, const QWidget* widget) const {
    if (element == PE_FrameGroupBox && !groupBoxFrame.isNull()) {
        const auto* box = qobject_cast<const QGroupBox*>(widget);
        // An untitled box without a check box starts its frame 3 pixels down; any other box leaves
        // room for its title row, the taller of the indicator and a text line, plus the same 3.
        const int topMargin = box && !box->isCheckable() && box->title().isEmpty()
                                  ? FusionGroupBoxTopMargin
                                  : qMax(pixelMetric(PM_ExclusiveIndicatorHeight, option, widget),
                                         option->fontMetrics.height()) +
                                        FusionGroupBoxTopMargin;
        // The 6-pixel edges of the picture are cut off as the frame's border and the rest is
        // stretched to fill the lowered rectangle.
        qDrawBorderPixmap(painter, option->rect.adjusted(0, topMargin, 0, 0), FusionGroupBoxBorder,
                          groupBoxFrame);
        return;
    }
    QProxyStyle::drawPrimitive(element, option, painter, widget);
}
