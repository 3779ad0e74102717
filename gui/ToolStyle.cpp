/*
 * Wraps the base style. When that style is Fusion, the constructor reads Fusion's group-box frame
 * as a PNG, and the frame's being non-null is the one test both overrides use. drawPrimitive then
 * paints group-box frames from that pixmap itself, and standardIcon builds the tool bar extension
 * arrows from PNGs read the same way. Under any other style, both overrides pass straight to the
 * base style. The free helpers size buttons and line edits to the tool's fixed dimensions.
 */
#include "ToolStyle.h"

#include <algorithm>

#include <QGroupBox>
#include <QGuiApplication>
#include <QImageReader>
#include <QLineEdit>
#include <QPushButton>
#include <QStyleOption>
#include <qdrawutil.h>

namespace {

// Where Fusion keeps its group-box frame, and how it places it (Qt 6).
const QString FusionGroupBoxFrame =
    QStringLiteral(":/qt-project.org/styles/commonstyle/images/fusion_groupbox.png");
// Fusion's gap above the frame when there is no title line.
constexpr int FusionGroupBoxTopMargin = 3;
// Corners of 6 pixels that qDrawBorderPixmap keeps unscaled while it stretches the middle of the
// picture.
constexpr QMargins FusionGroupBoxBorder(6, 6, 6, 6);

// Fusion's arrows of a menu or tool bar too narrow for its items, in each size it has (Qt 6).
const QString ExtensionArrows = QStringLiteral(":/qt-project.org/styles/commonstyle/images/%1.png");

// One pixmap per size, so QIcon picks the closest size for each request.
QIcon pngIcon(const QStringList& names) {
    QIcon icon;
    for (const QString& name : names)
        icon.addPixmap(readPng(ExtensionArrows.arg(name)));
    return icon;
}

} // namespace

int buttonPadding(const QPushButton* button) {
    QStyleOptionButton option;
    option.initFrom(button);
    option.text = button->text();
    // Measured around a text wider than any floor, so that only the padding is left.
    constexpr int Wide = 1000;
    // For example, a style returning 1016 for the 1000-wide contents gives a padding of 16.
    return button->style()
               ->sizeFromContents(QStyle::CT_PushButton, &option,
                                  QSize(Wide, button->fontMetrics().height()), button)
               .width() -
           Wide;
}

void setButtonSize(QPushButton* button, const QSize& size) {
    // TextShowMnemonic leaves the '&' of a shortcut out of the measured width.
    const int text = button->fontMetrics().size(Qt::TextShowMnemonic, button->text()).width();
    // Example: size 75 wide with a 60-pixel text and 16 of padding gives 76; a 40-pixel text keeps
    // 75.
    button->setFixedWidth(std::max(size.width(), text + buttonPadding(button)));
    button->setMinimumHeight(size.height());
}

void setEditHeight(QLineEdit* edit) {
    edit->setFixedHeight(edit->sizeHint().height() - 1);
}

QPixmap readPng(const QString& path) {
    QImageReader reader(path, "png");
    // With detection off, only the PNG reader is asked for.
    reader.setAutoDetectImageFormat(false);
    return QPixmap::fromImage(reader.read());
}

ToolStyle::ToolStyle(const QString& baseKey)
    : QProxyStyle(baseKey),
      groupBoxFrame(baseStyle()->name().compare(QLatin1String("fusion"), Qt::CaseInsensitive) == 0
                        ? readPng(FusionGroupBoxFrame)
                        : QPixmap()) {}

void ToolStyle::drawPrimitive(PrimitiveElement element, const QStyleOption* option,
                              QPainter* painter, const QWidget* widget) const {
    if (element == PE_FrameGroupBox && !groupBoxFrame.isNull()) {
        const auto* box = qobject_cast<const QGroupBox*>(widget);
        // A box that is neither checkable nor titled needs only the plain margin. Any other box,
        // or a widget that is not a QGroupBox, leaves room for a title line as tall as the larger
        // of the indicator and the font.
        const int topMargin = box && !box->isCheckable() && box->title().isEmpty()
                                  ? FusionGroupBoxTopMargin
                                  : qMax(pixelMetric(PM_ExclusiveIndicatorHeight, option, widget),
                                         option->fontMetrics.height()) +
                                        FusionGroupBoxTopMargin;
        qDrawBorderPixmap(painter, option->rect.adjusted(0, topMargin, 0, 0), FusionGroupBoxBorder,
                          groupBoxFrame);
        return;
    }
    QProxyStyle::drawPrimitive(element, option, painter, widget);
}

QIcon ToolStyle::standardIcon(StandardPixmap standardPixmap, const QStyleOption* option,
                              const QWidget* widget) const {
    // The same test as for the frame: these pictures are Fusion's.
    if (!groupBoxFrame.isNull()) {
        // The direction comes from the option first, then from the widget, then from the
        // application.
        const bool rightToLeft =
            (option ? option->direction
                    : (widget ? widget->layoutDirection() : QGuiApplication::layoutDirection())) ==
            Qt::RightToLeft;
        if (standardPixmap == SP_ToolBarHorizontalExtensionButton)
            return rightToLeft
                       ? pngIcon({"toolbar-ext-h-rtl-8", "toolbar-ext-h-rtl-16",
                                  "toolbar-ext-h-rtl-32"})
                       : pngIcon({"toolbar-ext-h-8", "toolbar-ext-h-16", "toolbar-ext-h-32"});
        if (standardPixmap == SP_ToolBarVerticalExtensionButton)
            return pngIcon({"toolbar-ext-v-5", "toolbar-ext-v-10", "toolbar-ext-v-20"});
    }
    return QProxyStyle::standardIcon(standardPixmap, option, widget);
}
