#pragma once

#include "Controls.h"
#include "MainWindow.h"
#include "MessageWatch.h"
#include "SimFixture.h"

#include <QAction>
#include <QApplication>
#include <QFile>
#include <QMap>
#include <QStringList>
#include <QWidget>
#include <QtTest>

// The 28 settings in file and device order: table by table, each by caption.
inline const QStringList KeyOrder{
    "APN",       "SIMPIN",    "APNPW",  "APNUN",   "PHNR1",   "IP1",     "TESTP1",
    "SIAOBJID1", "PORT1",     "PROTO1", "SIAREP1", "SIAPRE1", "PHNR2",   "IP2",
    "TESTP2",    "SIAOBJID2", "PORT2",  "PROTO2",  "SIAREP2", "SIAPRE2", "IN1T",
    "IN1EVC",    "IN1REP",    "IN1S",   "IN2T",    "IN2EVC",  "IN2REP",  "IN2S"};

inline QByteArray readAll(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
}

inline bool writeAll(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// The set requests the communicator received, as key "=" value, in order.
inline QStringList setRequests() {
    QStringList texts;
    for (const SimCommunicator::Request& request : simulator().requests()) {
        if (request.code() == SetRequestCode)
            texts << QString::fromLatin1(request.text());
    }
    return texts;
}

// The main window over a fresh simulated communicator, shown, with the questions for a file
// answered by openName and saveName, and the questions about values that look wrong answered
// with "Send anyway".
struct MainWindowFixture {
    // Generous: the machines that run the tests are shared.
    static constexpr int Patience = 20000;

    MainWindowFixture() {
        window.setFileChooser(MainWindow::FileQuestion::Open, [this] { return openName; });
        window.setFileChooser(MainWindow::FileQuestion::Save, [this] { return saveName; });
        window.show();
    }

    SettingsModel& model() { return window.model(); }
    QAction* action(const char* name) { return control<QAction>(window, name); }
    // Gives every setting the value its key maps to (the empty text when none).
    void fill(const QMap<QString, QString>& values) {
        SettingValues all;
        for (const QString& key : model().keys())
            all.insert(key, values.value(key));
        model().setValues(all);
    }
    // The 28 values in file order.
    QStringList values() {
        QStringList shown;
        for (const QString& key : model().keys())
            shown << model().value(key);
        return shown;
    }
    // Logged in, every setting and the firmware version read, and no log-in under way.
    bool ready() {
        return window.toolBar()->isVisible() && window.session().ready() &&
               !window.session().loggingIn();
    }
    // Ready with the device attached now, not with one pulled out since: its log-in has been
    // made, and no command runs.
    bool readyOnThisDevice() {
        const HidConnection& connection = window.session().connection();
        return connection.isAttached() &&
               window.session().mark().attachments == connection.attachments() && ready() &&
               !window.commands().running();
    }
    // Plugs the communicator in and waits until the tool is ready; the record starts empty
    // afterwards.
    bool attach() {
        simulator().plug();
        if (!QTest::qWaitFor([this] { return ready(); }, Patience))
            return false;
        simulator().clearRequests();
        return true;
    }
    // A command returns at once and ends later: waits until none runs, and every question it
    // asked on its way has been answered.
    bool commandDone() {
        return QTest::qWaitFor([this] { return !window.commands().running(); }, Patience);
    }

    // First in, last out: the window's reader thread stops before the simulator is reset.
    SimFixture sim;
    MainWindow window;
    QString openName;
    QString saveName;
    CheckWatch checks;
};
