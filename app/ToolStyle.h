#pragma once

#include <QPixmap>
#include <QProxyStyle>

// The platform's own style, with one change where that style is Fusion (the default on Linux):
// the group-box frame picture is read as the PNG it is. Fusion reads it leaving the format to
// be guessed, and the guess loads every image-format plug-in and the libraries behind them,
// about 200 kB of memory and a millisecond of start-up for one small picture.
class ToolStyle : public QProxyStyle {
public:
    explicit ToolStyle(const QString& baseKey);

    void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                       const QWidget* widget = nullptr) const override;

private:
    // Fusion's frame picture; none under another style (or another Qt without it).
    const QPixmap groupBoxFrame;
};

// A built-in PNG picture, read as PNG without guessing its format (see ToolStyle).
QPixmap ReadPng(const QString& path);
