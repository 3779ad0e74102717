#include "FirstPaint.h"

#include <QApplication>
#include <QLabel>
#include <QWidget>

// The floor of start-up and memory: an empty Qt Widgets window of the main window's size
// (width and height as arguments), painted once. With a third argument "text" it shows one line
// in the main window's font, which shows what drawing any text at all costs.
int main(int argc, char** argv) {
    mark("main");
    QApplication app(argc, argv);
    mark("app");
    const QStringList args = QApplication::arguments();
    QWidget window;
    window.setFixedSize(args.value(1, QStringLiteral("814")).toInt(),
                        args.value(2, QStringLiteral("475")).toInt());
    if (args.value(3) == QLatin1String("text")) {
        QFont font;
        font.setFamilies({QStringLiteral("Tahoma"), QStringLiteral("Liberation Sans")});
        font.setPixelSize(11);
        window.setFont(font);
        auto* line = new QLabel(QStringLiteral("USB: Disconnected"), &window);
        line->move(4, 4);
    }
    mark("built");
    FirstPaintProbe probe(window);
    window.show();
    return QApplication::exec();
}
