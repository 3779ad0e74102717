/*
 * Checks a style built on Fusion in two ways. Bringing up the main window with its toolbar and
 * settings group boxes must map no image-format plug-in library into the process, as read from
 * /proc/self/maps. A group box drawn by ToolStyle must also match Fusion's own drawing pixel for
 * pixel, over titled, untitled, checkable and bold cases.
 */
#include "MainWindow.h"
#include "SimFixture.h"
#include "ToolStyle.h"

#include <memory>

#include <QFile>
#include <QGroupBox>
#include <QImage>
#include <QStyleFactory>
#include <QtTest>

class TestToolStyle : public QObject {
    Q_OBJECT
private slots:
    // First: any picture read by guessing its format would load the plug-ins for good.
    void startUpLoadsNoImageFormatPlugin();
    void groupBoxFrameAsFusion_data();
    void groupBoxFrameAsFusion();
};

void TestToolStyle::startUpLoadsNoImageFormatPlugin() {
    QFile maps(QStringLiteral("/proc/self/maps"));
    // The loaded libraries are read from the kernel's map of the process, so the test is skipped
    // where that file cannot be opened.
    if (!maps.open(QIODevice::ReadOnly))
        QSKIP("no /proc/self/maps to read the loaded libraries from");
    QApplication::setStyle(new ToolStyle(QStringLiteral("fusion")));
    SimFixture sim;
    MainWindow window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    // The toolbar's icons and the settings' group boxes too, as after a log-in.
    window.toolBar()->show();
    window.settingsBox()->show();
    QCoreApplication::processEvents();
    // grab() paints the whole window, so any picture the painting reads is loaded before the map
    // is read below.
    window.grab();
    QByteArrayList plugins;
    // Each map line that names a file under an imageformats folder is a loaded plug-in; the
    // failure message lists those lines.
    for (const QByteArray& line : maps.readAll().split('\n')) {
        if (line.contains("/imageformats/"))
            plugins << line;
    }
    QVERIFY2(plugins.isEmpty(), plugins.join('\n').constData());
}

void TestToolStyle::groupBoxFrameAsFusion_data() {
    QTest::addColumn<QString>("title");
    QTest::addColumn<bool>("checkable");
    QTest::addColumn<bool>("bold");
    QTest::newRow("titled") << " Device State " << false << false;
    QTest::newRow("titled, bold") << " Device settings " << false << true;
    QTest::newRow("untitled") << "" << false << false;
    QTest::newRow("untitled, checkable") << "" << true << false;
    QTest::newRow("titled, checkable") << " Z1 " << true << true;
}

// The frame drawn from the picture read as PNG is Fusion's own, pixel for pixel.
void TestToolStyle::groupBoxFrameAsFusion() {
    QFETCH(QString, title);
    QFETCH(bool, checkable);
    QFETCH(bool, bold);
    // Both styles go through the same widget setup, so the style is the only difference between
    // the two images.
    const auto render = [&](QStyle* style) {
        QGroupBox box(title);
        box.setStyle(style);
        box.setCheckable(checkable);
        QFont font = box.font();
        font.setBold(bold);
        box.setFont(font);
        box.resize(218, 120);
        QImage image(box.size(), QImage::Format_ARGB32_Premultiplied);
        // Filling with transparent first gives pixels the box leaves unpainted the same value in
        // both images.
        image.fill(Qt::transparent);
        box.render(&image);
        return image;
    };
    std::unique_ptr<QStyle> fusion(QStyleFactory::create(QStringLiteral("fusion")));
    ToolStyle tool(QStringLiteral("fusion"));
    const QImage expected = render(fusion.get());
    const QImage drawn = render(&tool);
    // A null expected image would compare equal to a null drawn one, so it fails here instead.
    QVERIFY(!expected.isNull());
    QCOMPARE(drawn, expected);
}

QTEST_MAIN(TestToolStyle)
#include "tst_ToolStyle.moc"
