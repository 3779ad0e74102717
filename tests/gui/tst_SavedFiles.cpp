#include "EventLogWindow.h"
#include "MainWindowFixture.h"

#include <sys/stat.h>

#include <QTemporaryDir>
#include <QtTest>

// The report and the event log's CSV hold what the settings hold and what happened on site:
// they are written as settings files are, a new one for its owner alone, and only to a file.
class TestSavedFiles : public QObject {
    Q_OBJECT
private slots:
    void writtenOnlyToAFileAndForItsOwner_data();
    void writtenOnlyToAFileAndForItsOwner();
};

void TestSavedFiles::writtenOnlyToAFileAndForItsOwner_data() {
    QTest::addColumn<QString>("command");
    QTest::addColumn<QString>("target"); // what the chosen name stands for
    QTest::addColumn<int>("mode");       // of the file written; 0: refused
    for (const QString command : {"report", "CSV"}) {
        const auto row = [&command](const char* name) -> QTestData& {
            return QTest::newRow(qPrintable(command + QStringLiteral(", ") + name)) << command;
        };
        row("a new file") << "none" << 0600;
        row("a replaced file keeps its mode") << "file" << 0644;
        row("a FIFO") << "fifo" << 0;
    }
}

void TestSavedFiles::writtenOnlyToAFileAndForItsOwner() {
    QFETCH(QString, command);
    QFETCH(QString, target);
    QFETCH(int, mode);
    QTemporaryDir dir;
    MainWindowFixture rig;
    MainWindow& window = rig.window;
    const QString name =
        dir.filePath(command == "report" ? QStringLiteral("site.pdf") : QStringLiteral("site.csv"));
    const QByteArray path = QFile::encodeName(name);
    if (target == "file")
        QVERIFY(writeAll(name, "old") && chmod(path.constData(), 0644) == 0);
    else if (target == "fifo")
        QVERIFY(mkfifo(path.constData(), 0644) == 0);

    MessageWatch messages;
    if (command == "report") {
        window.setFileChooser(MainWindow::FileQuestion::Report, [&name] { return name; });
        window.saveReport();
    } else {
        window.showEventLog();
        window.eventLogWindow()->setCsvFileChooser([&name] { return name; });
        window.eventLogWindow()->saveAsCsv();
    }
    struct stat info {};
    QCOMPARE(lstat(path.constData(), &info), 0);
    if (mode == 0) {
        QTRY_COMPARE(messages.texts, QStringList{"Unable to write to " + name});
        QVERIFY(S_ISFIFO(info.st_mode));
        return;
    }
    QVERIFY2(messages.texts.isEmpty(), qPrintable(messages.texts.join(u'\n')));
    QVERIFY(S_ISREG(info.st_mode));
    QCOMPARE(static_cast<int>(info.st_mode & 07777), mode);
    QVERIFY(readAll(name).startsWith(command == "report" ? "%PDF" : "\xEF\xBB\xBFtime,kind,text"));
}

QTEST_MAIN(TestSavedFiles)
#include "tst_SavedFiles.moc"
