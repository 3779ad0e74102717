/*
 * Checks that every window still fits its texts when each text is made 40% longer. A
 * pseudo-translator is installed once for the whole run, so every translated text in every window
 * that nothingIsCut builds comes out lengthened. cutTexts walks the visible widgets of one window
 * and lists each text that is too wide or too tall for its room, overlaps a sibling's text, or
 * reaches out of its parent or the window. nothingIsCut builds one window per data row and
 * requires that list to be empty. textsAreLengthened pins down the lengthening itself, since the
 * first test proves nothing if texts do not grow.
 */
#include "Application.h"
#include "CheckFailuresDialog.h"
#include "CompareDialog.h"
#include "EventLogWindow.h"
#include "MainWindowFixture.h"
#include "PasswordDialog.h"
#include "PseudoTranslator.h"
#include "SettingsGrid.h"
#include "StatusBar.h"
#include "ToolStyle.h"
#include "ValueEditorDialog.h"

#include <functional>

#include <QAbstractButton>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QtTest>

namespace {

// The widest line of a text as a widget draws it, a mnemonic's "&" left out.
int textWidth(const QFontMetrics& metrics, QString text) {
    // An escaped "&&" is first turned into one other character so it survives the removal of the
    // lone mnemonic markers and is still measured as one character: "&Open" is measured as "Open",
    // "A&&B" as three characters.
    text.replace(QStringLiteral("&&"), QStringLiteral("\x01")).remove(u'&');
    int widest = 0;
    // Each line is measured on its own and the widest one wins; an empty text gives 0.
    for (const QString& line : text.split(u'\n'))
        widest = std::max(widest, metrics.horizontalAdvance(line));
    return widest;
}

// A label or button with a text.
QString shownText(const QWidget* widget) {
    // Widgets other than labels and buttons give an empty text, which callers take as having no
    // text to check.
    if (const auto* label = qobject_cast<const QLabel*>(widget))
        return label->text();
    if (const auto* button = qobject_cast<const QAbstractButton*>(widget))
        return button->text();
    return {};
}

// What is cut in a window: a label, button or group box whose text is wider than the room it
// has or that lies over another's, or a widget reaching out of its parent or of the window's
// client area.
QStringList cutTexts(QWidget* window) {
    QStringList cut;
    const auto name = [](const QWidget* widget, const QString& text) {
        return QStringLiteral("%1 \"%2\"").arg(widget->metaObject()->className(), text);
    };
    // findChildren is recursive here, so widgets nested at any depth are checked.
    for (QWidget* widget : window->findChildren<QWidget*>()) {
        // isVisibleTo also skips widgets hidden through a hidden ancestor, which take no room on
        // screen.
        if (!widget->isVisibleTo(window))
            continue;
        if (const QString text = shownText(widget); !text.isEmpty()) {
            // Only siblings are compared, because geometry() is in the parent's coordinates. An
            // overlapping pair is reported twice, once from each side.
            for (QWidget* other :
                 widget->parentWidget()->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
                if (other != widget && other->isVisibleTo(window) && !shownText(other).isEmpty() &&
                    other->geometry().intersects(widget->geometry()))
                    cut << name(widget, text) + QStringLiteral(" over ") +
                               name(other, shownText(other));
            }
        }
        // mapTo gives the widget's top-left corner in window coordinates, so the rectangle can be
        // tested against the window's own rect.
        const QRect inWindow(widget->mapTo(window, QPoint(0, 0)), widget->size());
        if (!window->rect().contains(inWindow) ||
            !widget->parentWidget()->rect().contains(widget->geometry()))
            cut << name(widget, widget->objectName()) + QStringLiteral(" out of its window");
        if (auto* label = qobject_cast<QLabel*>(widget); label && !label->text().isEmpty()) {
            // contentsRect already leaves out the frame; the label's margin is then taken off all
            // four sides.
            const QRect room = label->contentsRect().marginsRemoved(
                QMargins(label->margin(), label->margin(), label->margin(), label->margin()));
            const QFontMetrics metrics = label->fontMetrics();
            // With word wrap, the height comes from wrapping the text to the room's width in a box
            // tall enough never to limit it; without it, each line takes one font height, so
            // "A\nB" needs twice metrics.height().
            const int height = label->wordWrap()
                                   ? metrics
                                         .boundingRect(QRect(0, 0, room.width(), 100000),
                                                       Qt::TextWordWrap, label->text())
                                         .height()
                                   : metrics.height() * (label->text().count(u'\n') + 1);
            // Width is checked only without word wrap, because wrapped lines are fitted to the
            // room's width by the bounding rectangle above.
            if ((!label->wordWrap() && textWidth(metrics, label->text()) > room.width()) ||
                height > room.height())
                cut << name(label, label->text());
        } else if (auto* button = qobject_cast<QAbstractButton*>(widget);
                   button && !button->text().isEmpty()) {
            // The room the style leaves for the text is the button less what the style adds
            // around it.
            const QFontMetrics metrics = button->fontMetrics();
            auto* push = qobject_cast<QPushButton*>(button);
            // For buttons other than push buttons, the padding is what the size hint adds to the
            // text: a hint of 80 for a 50-wide text gives 30, so a 70-wide button leaves 40 and
            // its text is reported.
            const int padding =
                push ? buttonPadding(push)
                     : button->sizeHint().width() - textWidth(metrics, button->text());
            if (textWidth(metrics, button->text()) > button->width() - padding)
                cut << name(button, button->text());
        } else if (auto* box = qobject_cast<QGroupBox*>(widget); box) {
            // A group box title is measured in the box's font against the box's contents width.
            if (QFontMetrics(box->font()).horizontalAdvance(box->title()) >
                box->contentsRect().width())
                cut << name(box, box->title());
        }
    }
    return cut;
}

} // namespace

// With every text 40% longer, as a translation may make it, the windows grow rather than cut
// a text off.
class TestLongTexts : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void nothingIsCut_data();
    void nothingIsCut();
    void textsAreLengthened_data();
    void textsAreLengthened();

private:
    // Held as a member so it stays alive for the whole run after initTestCase installs it.
    PseudoTranslator translator;
};

void TestLongTexts::initTestCase() {
    // If installation failed, texts would keep their length and nothingIsCut would pass without
    // testing anything.
    QVERIFY(QCoreApplication::installTranslator(&translator));
}

void TestLongTexts::nothingIsCut_data() {
    QTest::addColumn<QString>("window");
    // Each name must match a branch in nothingIsCut exactly; any other name would silently test
    // the main window.
    for (const char* window :
         {"main window unplugged", "main window logged in", "value editor list",
          "value editor text", "password log-in", "password change", "event log", "comparison",
          "values that look wrong"})
        QTest::newRow(window) << QString::fromLatin1(window);
}

void TestLongTexts::nothingIsCut() {
    QFETCH(QString, window);
    MainWindowFixture fixture;
    MainWindow& main = fixture.window;
    QVERIFY(QTest::qWaitForWindowExposed(&main));
    // Only the unplugged row skips attaching, so the main window is also checked in its
    // not-attached layout.
    if (window != "main window unplugged")
        QVERIFY(fixture.attach());
    const SettingValues values = fixture.model().values();
    // The file copy differs from the device values, with PORT1 changed and IP2 removed, so the
    // comparison and check dialogs have differences to show.
    SettingValues file = values;
    file[QStringLiteral("PORT1")] = QStringLiteral("099");
    file.remove(QStringLiteral("IP2"));
    // Selects the value column of a row and emits clicked, so the main window opens its value
    // editor as a click would; the row decides which editor form appears.
    const auto openEditor = [&](TableIndex table, int row) -> QWidget* {
        SettingsGrid* grid = main.grid(table);
        grid->setCurrentCell(row, 1);
        emit grid->clicked();
        return &main.valueEditor();
    };
    // Declared after the fixture, so it is destroyed before the main window, and the dialog leaves
    // its parent before the parent is torn down.
    std::unique_ptr<QWidget> owned;
    QWidget* shown = &main;
    if (window == "value editor list") {
        shown = openEditor(MSTable, 2);
    } else if (window == "value editor text") {
        shown = openEditor(MSTable, 0);
    } else if (window == "password log-in" || window == "password change") {
        const bool logIn = window == "password log-in";
        // The answer callback does nothing, because only the dialog's layout is under test.
        main.passwordDialog().ask(QStringLiteral("Password"),
                                  logIn ? PasswordDialog::tr("Enter password:")
                                        : MainWindow::tr("Enter new password:"),
                                  [](int) {});
        shown = &main.passwordDialog();
    } else if (window == "event log") {
        main.showEventLog();
        shown = main.eventLogWindow();
    } else if (window == "comparison") {
        owned = std::make_unique<CompareDialog>(QStringLiteral("/tmp/site.kt5"), values, values,
                                                file, &main);
        shown = owned.get();
    } else if (window == "values that look wrong") {
        owned = std::make_unique<CheckFailuresDialog>(checkSettings(file), file, &main);
        shown = owned.get();
    }
    shown->show();
    // Being exposed is not enough: QTRY_VERIFY keeps the event loop running until the window is
    // also visible, so layout has settled before measuring.
    QVERIFY(QTest::qWaitForWindowExposed(shown));
    QTRY_VERIFY(shown->isVisible());
    const QStringList cut = cutTexts(shown);
    QVERIFY2(cut.isEmpty(), qPrintable(cut.join(u'\n')));
    // The main window must also show all of its content without scrollbars.
    if (shown == &main) {
        auto* scrollArea = main.findChild<QScrollArea*>(QStringLiteral("scrollArea"));
        QVERIFY(!scrollArea->horizontalScrollBar()->isVisible());
        QVERIFY(!scrollArea->verticalScrollBar()->isVisible());
    }
    // Dialogs are closed so no modal window stays open after the row ends.
    if (shown != &main)
        shown->close();
}

// The test above is only as good as the lengthening: each text of the window comes out 40%
// longer, placeholders and mnemonics kept.
void TestLongTexts::textsAreLengthened_data() {
    QTest::addColumn<QString>("source");
    QTest::addColumn<QString>("shown");
    // The tildes added to each line are 40% of its length, rounded up: "Close" has 5 characters
    // and gets 2. "Read %1 of %2" has 13 characters and gets 6. "&Open..." has 8 and gets 4.
    // Letters get accents, except placeholders and the letter after "&".
    QTest::newRow("word") << "Close"
                          << "Clösé~~";
    QTest::newRow("placeholder kept") << "Read %1 of %2"
                                      << "Réàd %1 öf %2~~~~~~";
    QTest::newRow("mnemonic kept") << "&Open..."
                                   << "&Opén...~~~~";
    // Lines are lengthened one by one: "Ctrl+O\tOpen" has 11 characters and gets 5 tildes, and
    // "F5" gets 1.
    QTest::newRow("each line") << "Ctrl+O\tOpen\nF5"
                               << "Ctrl+Ö\tÖpén~~~~~\nF5~";
    QTest::newRow("empty") << ""
                           << "";
}

void TestLongTexts::textsAreLengthened() {
    QFETCH(QString, source);
    QFETCH(QString, shown);
    // The context is fixed to "MainWindow"; the expected texts show the lengthening does not
    // depend on it.
    QCOMPARE(translator.translate("MainWindow", source.toUtf8().constData()), shown);
}

int main(int argc, char** argv) {
    // The program's own Application is built before the tests, so widgets run under the same
    // application object as the tool.
    Application app(argc, argv);
    TestLongTexts test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_LongTexts.moc"
