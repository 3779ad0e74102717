#pragma once

#include "AppWindows.h"
#include "MessageWatch.h"
#include "SimFixture.h"
#include "TTableRule.h"

#include <QApplication>
#include <QFile>
#include <QMap>
#include <QMessageBox>
#include <QPushButton>
#include <QStringList>
#include <QTableWidget>
#include <QTimer>
#include <QToolButton>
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

// The program's three windows over a fresh simulated communicator, with the file dialogs
// answered by openName and saveName, and the questions about values that look wrong answered
// with "Send anyway".
struct MainWindowFixture {
    MainWindowFixture() {
        windows.FormMain.show();
        windows.FormMain.ChooseOpenFile = [this] { return openName; };
        windows.FormMain.ChooseSaveFile = [this] { return saveName; };
    }
    TFormMain& Form() { return windows.FormMain; }
    std::vector<TTableRule*> Tables() {
        TFormMain& form = Form();
        return {form.trGPRSConnection.get(), form.trMS.get(), form.trBS.get(), form.trIN1.get(),
                form.trIN2.get()};
    }
    // Gives every setting the value its key maps to (the empty text when none).
    void fill(const QMap<QString, QString>& values) {
        for (TTableRule* table : Tables()) {
            for (const auto& [caption, key] : table->KeyOf())
                table->setValue(caption, values.value(key));
        }
    }
    // The 28 values in file order.
    QStringList values() {
        QStringList values;
        for (TTableRule* table : Tables()) {
            for (const auto& [caption, key] : table->KeyOf())
                values << table->GetValue(caption);
        }
        return values;
    }
    // Plugs the communicator in and waits until the tool has logged in and read the settings;
    // the record starts empty afterwards.
    bool attach() {
        simulator().plug();
        if (!QTest::qWaitFor([this] { return Form().ToolBar1->isVisible(); }, 20000))
            return false;
        simulator().clearRequests();
        return true;
    }

    SimFixture sim;
    AppWindows windows;
    QString openName;
    QString saveName;
    CheckWatch checks;
};
