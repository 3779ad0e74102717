#pragma once

#include <QIcon>
#include <QPixmap>
#include <QProxyStyle>

class QLineEdit;
class QPushButton;

// The platform's own style, with one change where that style is Fusion (the default on Linux):
// the group-box frame picture and the menu bar's extension arrows are read as the PNGs they
// are. Fusion reads them leaving the format to be guessed, and the guess loads every
// image-format plug-in and the libraries behind them, about 200 kB of memory and a millisecond
// of start-up for small pictures.
class ToolStyle : public QProxyStyle {
public:
    explicit ToolStyle(const QString& baseKey);

    void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                       const QWidget* widget = nullptr) const override;
    QIcon standardIcon(StandardPixmap standardIcon, const QStyleOption* option = nullptr,
                       const QWidget* widget = nullptr) const override;

private:
    // Fusion's frame picture; none under another style (or another Qt without it).
    const QPixmap groupBoxFrame;
};

// Sizes a dialog's button to `size`, or larger for a longer text or a larger font; Fusion's own
// floor of 80 pixels would make the tool's buttons wider than they have always been.
void setButtonSize(QPushButton* button, const QSize& size);

// What a push button's style adds around its text, a floor under the width left out.
int buttonPadding(const QPushButton* button);

// A line edit one pixel lower than the style asks, as the tool's have always been.
void setEditHeight(QLineEdit* edit);

// A built-in PNG picture, read as PNG without guessing its format (see ToolStyle).
QPixmap readPng(const QString& path);
