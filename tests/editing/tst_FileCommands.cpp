/*
 * Drives the main window's Open, Save and Store commands through MainWindowFixture and a simulated
 * device, then checks what reached the device, the grids and the files. Open reads the [KT5]
 * section of a file, fills the grids and sends every setting in KeyOrder. Store sends the grid
 * values, and Save writes them into a new or hand-written file while keeping lines it does not
 * own. MessageWatch catches the messages shown to the user. The tests set the chosen files through
 * the fixture's openName and saveName, except fileDialogs, which answers a real QFileDialog
 * through AnswerModal.
 */
#include "MainWindowFixture.h"
#include "TStringGrid.h"
#include "TTableRule.h"

#include <chrono>
#include <functional>

#include <QApplication>
#include <QFile>
#include <QFileDialog>
#include <QLabel>
#include <QMessageBox>
#include <QStringEncoder>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolButton>
#include <QtTest>

namespace {

// Runs answer on the next modal widget of type T; the widget is closed afterwards whatever
// the answer did, so that exec() returns.
template <typename T> void AnswerModal(const std::function<void(T*)>& answer) {
    // The modal widget appears only after the caller enters exec(), which happens after
    // AnswerModal has returned. So a heap timer polls every 10 ms and deletes itself once it finds
    // the widget.
    auto* poll = new QTimer;
    // The timer is the connection's context object, so the lambda and its copy of answer go away
    // with the timer.
    QObject::connect(poll, &QTimer::timeout, poll, [poll, answer] {
        auto* modal = qobject_cast<T*>(QApplication::activeModalWidget());
        // No modal widget yet, or one of another type: keep polling.
        if (!modal)
            return;
        // The timer is stopped before answer runs, so a nested event loop inside answer cannot
        // trigger a second answer.
        poll->stop();
        poll->deleteLater();
        answer(modal);
        // If answer left the widget open, rejecting it makes exec() return instead of hanging the
        // test.
        if (modal->isVisible())
            modal->reject();
    });
    poll->start(10);
}

using Window = MainWindowFixture;

// A value for every setting, telling them apart, with a choice text and an empty value.
QMap<QString, QString> DistinctValues() {
    // Each key gets its lower-cased name plus "-v" (PORT1 becomes port1-v), so a value that lands
    // under the wrong key is easy to spot. Three keys are then overridden: APNUN becomes empty,
    // APNPW gets a password value, and IN1REP gets a choice text containing blanks.
    QMap<QString, QString> values;
    for (const QString& key : KeyOrder)
        values[key] = key.toLower() + QStringLiteral("-v");
    values[QStringLiteral("APNUN")] = QString();
    values[QStringLiteral("APNPW")] = QStringLiteral("secret");
    values[QStringLiteral("IN1REP")] = QStringLiteral("MS1 and MS2");
    return values;
}

} // namespace

class TestFileCommands : public QObject {
    Q_OBJECT
private slots:
    void openFillsTheGridsAndSendsEverySetting();
    void openRefusesWhatIsNoSettingsFile_data();
    void openRefusesWhatIsNoSettingsFile();
    void openWithoutDeviceStillFillsTheGrids();
    void storeAfterReadingSendsTheValuesBack();
    void storeNamesWhatDidNotReachTheDevice();
    void progressWhileSending();
    void noCommandRunsInsideAnother();
    void saveToANewFile();
    void saveIntoAHandWrittenFile();
    void openAndSaveAWindowsFile_data();
    void openAndSaveAWindowsFile();
    void failedSaveLeavesTheFile();
    void cancelledSaveWritesNothing();
    void fileDialogs_data();
    void fileDialogs();
};

void TestFileCommands::openFillsTheGridsAndSendsEverySetting() {
    QTemporaryDir dir;
    Window window;
    QVERIFY(window.Attach());
    window.Fill(DistinctValues());
    window.openName = dir.filePath(QStringLiteral("port.kt5"));
    // The file holds only PORT1, while the grids start filled with distinct values.
    QVERIFY(WriteAll(window.openName, "[KT5]\r\nPORT1=5000\r\n"));
    MessageWatch messages;
    window.Form().tbtnOpenClick();

    QStringList sent;
    QStringList values;
    // Open sends every key, not only those in the file. Keys the file lacks go out empty and show
    // empty in the grids, replacing the values filled before.
    for (const QString& key : KeyOrder) {
        const QString value = key == "PORT1" ? QStringLiteral("5000") : QString();
        sent << key + u'=' + value;
        values << value;
    }
    QCOMPARE(SetRequests(), sent);
    QCOMPARE(window.Values(), values);
    QCOMPARE(Sim().Value("PORT1"), QByteArray("5000"));
    QVERIFY(messages.texts.isEmpty());
    // Opening leaves the file's bytes as they were.
    QCOMPARE(ReadAll(window.openName), QByteArray("[KT5]\r\nPORT1=5000\r\n"));
}

void TestFileCommands::openRefusesWhatIsNoSettingsFile_data() {
    QTest::addColumn<QByteArray>("contents");
    QTest::addColumn<QString>("message");
    // A foreign section and an empty file are both refused for lacking [KT5]; the test fills %1
    // with the file's path.
    QTest::newRow("no settings section")
        << QByteArray("[Other]\r\nPORT1=5000\r\n")
        << "%1 is not a settings file: it has no [KT5] section. Nothing was changed.";
    QTest::newRow("empty file")
        << QByteArray()
        << "%1 is not a settings file: it has no [KT5] section. Nothing was changed.";
    // "<folder>" is a marker telling the test to create a directory under the file name instead of
    // writing contents, so the read fails.
    QTest::newRow("folder, not a file") << QByteArray("<folder>") << "Unable to read %1";
}

void TestFileCommands::openRefusesWhatIsNoSettingsFile() {
    QFETCH(QByteArray, contents);
    QFETCH(QString, message);
    QTemporaryDir dir;
    Window window;
    QVERIFY(window.Attach());
    window.Fill(DistinctValues());
    // Snapshot of the grids, compared after the refused open.
    const QStringList before = window.Values();
    window.openName = dir.filePath(QStringLiteral("wrong.kt5"));
    if (contents == "<folder>")
        QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("wrong.kt5")));
    else
        QVERIFY(WriteAll(window.openName, contents));
    MessageWatch messages;
    window.Form().tbtnOpenClick();
    QCOMPARE(messages.texts, QStringList{message.arg(window.openName)});
    // A refused file leaves the grids unchanged and sends nothing to the device.
    QCOMPARE(window.Values(), before);
    QCOMPARE(SetRequests(), QStringList{});
}

void TestFileCommands::openWithoutDeviceStillFillsTheGrids() {
    QTemporaryDir dir;
    Window window;
    // There is no Attach here, so no device is present; opening must still fill the grids.
    window.Fill(DistinctValues());
    window.openName = dir.filePath(QStringLiteral("site.kt5"));
    QVERIFY(WriteAll(window.openName, "[KT5]\r\nIN1REP=MS1 and MS2\r\nPROTO1=tcp\r\n"));
    MessageWatch messages;
    window.Form().tbtnOpenClick();
    QCOMPARE(window.Form().trIN1->GetValue(QStringLiteral("Reporting")), QString("MS1 and MS2"));
    QCOMPARE(window.Form().trMS->GetValue(QStringLiteral("Protocol")), QString("tcp"));
    // Port is absent from the file, so it is shown empty.
    QCOMPARE(window.Form().trMS->GetValue(QStringLiteral("Port")), QString());
    // One message names every setting, none is left out.
    QTRY_COMPARE(messages.texts.size(), 1);
    const QStringList lines = messages.texts.constFirst().split(u'\n');
    // One heading line plus one line per key; the last line, for IN2S, gives the reason it was not
    // sent.
    QCOMPARE(lines.size(), 1 + KeyOrder.size());
    QVERIFY(lines.last().endsWith(QStringLiteral("(IN2S): not sent, no device attached")));
    QCOMPARE(SetRequests(), QStringList{});
}

void TestFileCommands::storeAfterReadingSendsTheValuesBack() {
    Window window;
    // These values are set on the simulator before Attach, so they reach the grids through the
    // read made on attaching.
    Sim().SetValue("APN", "internet.example");
    Sim().SetValue("IN1REP", "MS1 and MS2");
    QVERIFY(window.Attach());
    QStringList stored;
    // The expected requests are built from the simulator's own values, in KeyOrder.
    for (const QString& key : KeyOrder)
        stored << key + u'=' + QString::fromLatin1(Sim().Value(key.toLatin1()));
    MessageWatch messages;
    window.Form().tbtnStoreCfgClick();
    QCOMPARE(SetRequests(), stored);
    QVERIFY(stored.contains("IN1REP=MS1 and MS2"));
    // After storing, every key holds on the device exactly the value that was sent for it.
    for (const QString& text : stored) {
        const qsizetype equals = text.indexOf(u'=');
        QCOMPARE(Sim().Value(text.left(equals).toLatin1()), text.mid(equals + 1).toLatin1());
    }
    // A short wait lets a late message arrive before the test checks that none appeared.
    QTest::qWait(50);
    QVERIFY(messages.texts.isEmpty());
}

void TestFileCommands::storeNamesWhatDidNotReachTheDevice() {
    Window window;
    QVERIFY(window.Attach());
    // Every value but one too long to send; the one that goes out is never acknowledged.
    const QString tooLong(60, u'7');
    for (TTableRule* table : window.Tables()) {
        for (const auto& [caption, key] : table->KeyOf())
            table->SetValue(caption, key == "PORT1" ? QStringLiteral("5000") : tooLong);
    }
    const QByteArray apn = Sim().Value("APN");
    // The simulator never answers, so PORT1 goes out but is never acknowledged.
    Sim().SetAnswer(SimCommunicator::Answer::Never);
    MessageWatch messages;
    window.Form().tbtnStoreCfgClick();

    QCOMPARE(SetRequests(), QStringList{"PORT1=5000"});
    QCOMPARE(Sim().Value("APN"), apn); // nothing cut and sent
    QTRY_COMPARE(messages.texts.size(), 1);
    const QStringList lines = messages.texts.constFirst().split(u'\n');
    QCOMPARE(lines.size(), 1 + KeyOrder.size());
    QCOMPARE(lines.at(1), QString("Connection settings: GPRS APN (APN): too long for one "
                                  "request, not sent"));
    // The PORT1 line is found from its place in KeyOrder, shifted by one for the heading line.
    QCOMPARE(lines.at(1 + KeyOrder.indexOf("PORT1")),
             QString("Monitoring Station (MS1): Port (PORT1): not acknowledged by the device"));
    // Nothing is cut: the value stays in the grid as it was.
    QCOMPARE(window.Form().trGPRSConnection->GetValue(QStringLiteral("GPRS APN")), tooLong);
}

void TestFileCommands::progressWhileSending() {
    Window window;
    QVERIFY(window.Attach());
    // Sampled from a timer: a loaded machine may miss a step, never the order or the end.
    Sim().SetLatency(std::chrono::milliseconds(40));
    TFormMain& form = window.Form();
    QStringList seen;
    bool buttonsOff = true;
    QTimer sample;
    connect(&sample, &QTimer::timeout, [&] {
        // Samples are taken only while the progress label is shown.
        if (!form.stProgress->isVisible())
            return;
        // Each distinct text is recorded once, in the order it appears.
        if (seen.isEmpty() || seen.last() != form.stProgress->text())
            seen << form.stProgress->text();
        // Once any sample finds one of the three buttons enabled, buttonsOff stays false.
        buttonsOff = buttonsOff && !form.tbtnOpen->isEnabled() && !form.tbtnSave->isEnabled() &&
                     !form.tbtnStoreCfg->isEnabled();
    });
    sample.start(5);
    // The sampling timer fires while this call runs, so the call must process events until sending
    // ends.
    form.tbtnStoreCfgClick();
    sample.stop();

    QVERIFY2(seen.size() > 2, qPrintable(seen.join(", ")));
    // The first text counts out of 28, and the last one reaches 28.
    QVERIFY(seen.first().endsWith(QStringLiteral(" of 28")));
    QCOMPARE(seen.last(), QString("28 of 28"));
    int previous = 0;
    for (const QString& text : seen) {
        // Takes the number before the first space, for example 7 from "7 of 28"; it must rise at
        // every recorded step.
        const int count = text.section(u' ', 0, 0).toInt();
        QVERIFY2(count > previous, qPrintable(seen.join(", ")));
        previous = count;
    }
    QVERIFY(buttonsOff);
    QVERIFY(!form.stProgress->isVisible());
    // When sending ends, the label is hidden and all three buttons are enabled again.
    QVERIFY(form.tbtnOpen->isEnabled() && form.tbtnSave->isEnabled() &&
            form.tbtnStoreCfg->isEnabled());
}

void TestFileCommands::noCommandRunsInsideAnother() {
    QTemporaryDir dir;
    Window window;
    QVERIFY(window.Attach());
    Sim().SetLatency(std::chrono::milliseconds(10));
    TFormMain& form = window.Form();
    int asked = 0;
    // The file choosers are replaced by a counter that returns an empty name, so any attempt to
    // ask for a file shows in asked.
    form.ChooseOpenFile = [&] {
        ++asked;
        return QString();
    };
    form.ChooseSaveFile = form.ChooseOpenFile;
    bool fired = false;
    QTimer inner;
    inner.setSingleShot(true);
    // Fires 50 ms into a store that sends KeyOrder.size() requests at 10 ms each, and tries all
    // three commands from inside it.
    connect(&inner, &QTimer::timeout, [&] {
        fired = true;
        form.tbtnStoreCfgClick();
        form.tbtnOpenClick();
        form.tbtnSaveClick();
    });
    inner.start(50);
    form.tbtnStoreCfgClick();
    QVERIFY(fired);
    // Only the outer store sent requests, and neither the inner Open nor the inner Save even asked
    // for a file.
    QCOMPARE(SetRequests().size(), KeyOrder.size());
    QCOMPARE(asked, 0);
}

void TestFileCommands::saveToANewFile() {
    QTemporaryDir dir;
    Window window;
    window.Fill(DistinctValues());
    window.saveName = dir.filePath(QStringLiteral("new.kt5"));
    MessageWatch messages;
    window.Form().tbtnSaveClick();

    // A new file gets the [KT5] header and every key in KeyOrder, each line ending in CRLF.
    QByteArray expected("[KT5]\r\n");
    const QMap<QString, QString> values = DistinctValues();
    for (const QString& key : KeyOrder)
        expected += (key + u'=' + values.value(key)).toLatin1() + "\r\n";
    QCOMPARE(ReadAll(window.saveName), expected);
    // An empty value is written as the name and the equals sign alone.
    QVERIFY(expected.contains("\r\nAPNUN=\r\n"));
    QVERIFY(expected.contains("\r\nAPNPW=secret\r\n")); // masked on screen only
    QVERIFY(messages.texts.isEmpty());
}

void TestFileCommands::saveIntoAHandWrittenFile() {
    QTemporaryDir dir;
    Window window;
    window.Fill(DistinctValues());
    window.saveName = dir.filePath(QStringLiteral("hand.kt5"));
    // Besides [kt5], the file has a comment, a [Site] section with its own PORT1, a spaced entry,
    // a lower-case ip1, an entry that is not a setting, a second PORT1, and a trailing [Other]
    // section.
    const QByteArray handWritten = "; Written by hand for site 12\r\n"
                                   "[Site]\r\n"
                                   "PORT1=keep\r\n"
                                   "\r\n"
                                   "[kt5]\r\n"
                                   "; station 1 first\r\n"
                                   "PORT1 = 1\r\n"
                                   "ip1=10.0.0.1\r\n"
                                   "Comment=not ours\r\n"
                                   "PORT1=second\r\n"
                                   "\r\n"
                                   "[Other]\r\n"
                                   "APN=keep\r\n";
    QVERIFY(WriteAll(window.saveName, handWritten));
    window.Form().tbtnSaveClick();

    // Only the first PORT1 and IP1 inside [kt5] are replaced in place, keeping their spelling and
    // blanks. The comment, the Comment entry, the second PORT1 and the [Site] section stay as they
    // were.
    QByteArray expected = "; Written by hand for site 12\r\n"
                          "[Site]\r\n"
                          "PORT1=keep\r\n"
                          "\r\n"
                          "[kt5]\r\n"
                          "; station 1 first\r\n"
                          "PORT1 = port1-v\r\n"
                          "ip1=ip1-v\r\n"
                          "Comment=not ours\r\n"
                          "PORT1=second\r\n";
    const QMap<QString, QString> values = DistinctValues();
    // Every other key is appended at the end of the section, in KeyOrder, before the blank line
    // that precedes [Other].
    for (const QString& key : KeyOrder) {
        if (key != "PORT1" && key != "IP1")
            expected += (key + u'=' + values.value(key)).toLatin1() + "\r\n";
    }
    expected += "\r\n"
                "[Other]\r\n"
                "APN=keep\r\n";
    QCOMPARE(ReadAll(window.saveName), expected);
}

void TestFileCommands::openAndSaveAWindowsFile_data() {
    QTest::addColumn<QString>("encoding");
    QTest::addColumn<QString>("lineEnd");
    QTest::newRow("UTF-16 little-endian with its mark") << "UTF-16 LE"
                                                        << "\r\n";
    QTest::newRow("UTF-16 big-endian with its mark") << "UTF-16 BE"
                                                     << "\r\n";
    QTest::newRow("CR line ends") << "Latin-1"
                                  << "\r";
    QTest::newRow("UTF-16 with CR line ends") << "UTF-16 LE"
                                              << "\r";
}

void TestFileCommands::openAndSaveAWindowsFile() {
    QFETCH(QString, encoding);
    QFETCH(QString, lineEnd);
    // As an editor on Windows saves it: "ANSI" or "Unicode" with a byte-order mark.
    const auto saved = [&](const QString& text) {
        if (encoding == "Latin-1")
            return text.toLatin1();
        QStringEncoder encoder(encoding == "UTF-16 BE" ? QStringConverter::Utf16BE
                                                       : QStringConverter::Utf16LE,
                               QStringConverter::Flag::WriteBom);
        return QByteArray(encoder.encode(text));
    };
    const auto fileWith = [&](const QMap<QString, QString>& values) {
        // The comment contains letters outside Latin-1 only in the UTF-16 files, which can encode
        // them.
        QString text = (encoding == "Latin-1" ? QStringLiteral("; site 12")
                                              : QStringLiteral("; \u0141\u00F3d\u017A, site 12")) +
                       lineEnd + "[KT5]" + lineEnd;
        for (const QString& key : KeyOrder)
            text += key + u'=' + values.value(key) + lineEnd;
        // A blank line and a foreign section holding its own PORT1 follow; both must survive the
        // save.
        return text + lineEnd + "[Other]" + lineEnd + "PORT1=keep" + lineEnd;
    };
    QMap<QString, QString> fromFile;
    // The "-f" suffix differs from DistinctValues' "-v", so the values read from the file and the
    // values saved later can be told apart.
    for (const QString& key : KeyOrder)
        fromFile[key] = key.toLower() + QStringLiteral("-f");

    QTemporaryDir dir;
    Window window;
    QVERIFY(window.Attach());
    // Open and Save use the same file, so the save writes into the file that was opened.
    window.openName = window.saveName = dir.filePath(QStringLiteral("windows.kt5"));
    QVERIFY(WriteAll(window.openName, saved(fileWith(fromFile))));
    MessageWatch messages;
    window.Form().tbtnOpenClick();
    QStringList sent;
    QStringList shown;
    for (const QString& key : KeyOrder) {
        sent << key + u'=' + fromFile.value(key);
        shown << fromFile.value(key);
    }
    QCOMPARE(SetRequests(), sent);
    QCOMPARE(window.Values(), shown);

    window.Fill(DistinctValues());
    window.Form().tbtnSaveClick();
    // Save keeps the file's encoding, byte-order mark and line ends, and changes only the values.
    QCOMPARE(ReadAll(window.saveName), saved(fileWith(DistinctValues())));
    QVERIFY(messages.texts.isEmpty());
}

void TestFileCommands::failedSaveLeavesTheFile() {
    QTemporaryDir dir;
    Window window;
    window.Fill(DistinctValues());
    window.saveName = dir.filePath(QStringLiteral("locked.kt5"));
    const QByteArray old("[KT5]\r\nAPN=old\r\n");
    QVERIFY(WriteAll(window.saveName, old));
    // Making the file read-only forces the save to fail.
    QVERIFY(QFile::setPermissions(window.saveName,
                                  QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther));
    MessageWatch messages;
    window.Form().tbtnSaveClick();
    QCOMPARE(messages.texts, QStringList{"Unable to write to " + window.saveName});
    // The failed save leaves the old bytes intact.
    QCOMPARE(ReadAll(window.saveName), old);
}

void TestFileCommands::cancelledSaveWritesNothing() {
    QTemporaryDir dir;
    Window window;
    window.Fill(DistinctValues());
    MessageWatch messages;
    // With no save name, the command writes nothing and shows no message.
    window.saveName.clear();
    window.Form().tbtnSaveClick();
    QTest::qWait(50);
    QVERIFY(messages.texts.isEmpty());
    QVERIFY(QDir(dir.path()).isEmpty());
}

void TestFileCommands::fileDialogs_data() {
    QTest::addColumn<bool>("forOpen");
    QTest::newRow("open") << true;
    QTest::newRow("save") << false;
}

void TestFileCommands::fileDialogs() {
#if defined(__SANITIZE_THREAD__)
    // QFileDialog reads the folder on a thread of Qt's own, whose hand-offs happen inside the
    // uninstrumented library and would be reported as races.
    QSKIP("QFileDialog's own thread is invisible to ThreadSanitizer");
#endif
    QFETCH(bool, forOpen);
    QTemporaryDir dir;
    QVERIFY(WriteAll(dir.filePath(QStringLiteral("site.kt5")), "[KT5]\r\n"));
    // Uses the real application windows instead of the fixture, so ChooseOpenFile and
    // ChooseSaveFile show a real QFileDialog.
    AppWindows windows;
    TFormMain& form = windows.FormMain;
    form.show();
    const auto choose = [&] { return forOpen ? form.ChooseOpenFile() : form.ChooseSaveFile(); };

    QStringList filters;
    QString suffix;
    bool existingOnly = false;
    bool confirmsOverwrite = true;
    // Records the dialog's settings, points it at the temporary folder, and picks "site" without
    // an extension.
    AnswerModal<QFileDialog>([&](QFileDialog* dialog) {
        filters = dialog->nameFilters();
        suffix = dialog->defaultSuffix();
        existingOnly = dialog->fileMode() == QFileDialog::ExistingFile;
        confirmsOverwrite = !dialog->testOption(QFileDialog::DontConfirmOverwrite);
        dialog->setDirectory(dir.path());
        // The dialog leaves a focused name box as the user typed it: take the focus away
        // first. A name without an extension gets ".kt5".
        if (QWidget* focused = dialog->focusWidget())
            focused->clearFocus();
        dialog->selectFile(QStringLiteral("site"));
        static_cast<QDialog*>(dialog)->accept(); // as the dialog's own button does
    });
    const QString chosen = choose();
    // The default suffix turns "site" into site.kt5 in the chosen folder.
    QCOMPARE(chosen, dir.filePath(QStringLiteral("site.kt5")));
    QCOMPARE(filters, QStringList{"Settings(*.kt5)"});
    QCOMPARE(suffix, QString("kt5"));
    // Open accepts only existing files; Save does not ask before overwriting.
    QCOMPARE(existingOnly, forOpen);
    if (!forOpen)
        QVERIFY(!confirmsOverwrite);

    // The next showing starts with the file last chosen; cancelling gives the empty text.
    QStringList startsWith;
    // The second showing is cancelled after recording which file it started with.
    AnswerModal<QFileDialog>([&](QFileDialog* dialog) {
        startsWith = dialog->selectedFiles();
        dialog->reject();
    });
    QCOMPARE(choose(), QString());
    QCOMPARE(startsWith, QStringList{chosen});
}

int main(int argc, char** argv) {
    // The QApplication is created before the test object, as the widgets require.
    QApplication app(argc, argv);
    TestFileCommands test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_FileCommands.moc"
