#pragma once

#include "AppWindows.h"
#include "CheckFrm.h"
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

inline QByteArray ReadAll(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
}

inline bool WriteAll(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// The set requests the communicator received, as key "=" value, in order.
inline QStringList SetRequests() {
    QStringList texts;
    for (const SimCommunicator::Request& request : Sim().Requests()) {
        if (request.Code() == SetRequestCode)
            texts << QString::fromLatin1(request.Text());
    }
    return texts;
}

// Records and closes every message box that opens while it lives. A box that asks is answered
// with the first of `answers` among its buttons; any other box is accepted.
class MessageWatch : public QObject {
public:
    explicit MessageWatch(QStringList answers = {}) : Answers(std::move(answers)) {
        connect(&poll, &QTimer::timeout, this, [this] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (!box)
                return;
            texts << box->text();
            QStringList shown;
            for (QAbstractButton* button : box->buttons())
                shown << button->text().remove(u'&');
            buttons << shown;
            for (const QString& answer : Answers) {
                for (QAbstractButton* button : box->buttons()) {
                    if (button->text() == answer) {
                        button->click();
                        return;
                    }
                }
            }
            box->accept();
        });
        poll.start(10);
    }
    QStringList texts;
    // The buttons of each box, as their texts.
    QList<QStringList> buttons;

private:
    QStringList Answers;

private:
    QTimer poll;
};

// Answers every question about values that look wrong (TCheckFrm) that opens while it lives:
// sends anyway, or not, and records each list as "group: setting = value (why)" lines.
class CheckWatch : public QObject {
public:
    explicit CheckWatch(bool send = true) : sendAnyway(send) {
        connect(&poll, &QTimer::timeout, this, [this] {
            auto* dialog = qobject_cast<TCheckFrm*>(QApplication::activeModalWidget());
            if (!dialog)
                return;
            QStringList lines;
            for (int row = 0; row < dialog->sgFailures->rowCount(); ++row) {
                const auto text = [&](int column) {
                    return dialog->sgFailures->item(row, column)->text();
                };
                lines << QStringLiteral("%1: %2 = %3 (%4)").arg(text(0), text(1), text(2), text(3));
            }
            listed << lines;
            (sendAnyway ? dialog->btSend : dialog->btDontSend)->click();
        });
        poll.start(10);
    }
    bool sendAnyway;
    QList<QStringList> listed;

private:
    QTimer poll;
};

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
    void Fill(const QMap<QString, QString>& values) {
        for (TTableRule* table : Tables()) {
            for (const auto& [caption, key] : table->KeyOf())
                table->SetValue(caption, values.value(key));
        }
    }
    // The 28 values in file order.
    QStringList Values() {
        QStringList values;
        for (TTableRule* table : Tables()) {
            for (const auto& [caption, key] : table->KeyOf())
                values << table->GetValue(caption);
        }
        return values;
    }
    // Plugs the communicator in and waits until the tool has logged in and read the settings;
    // the record starts empty afterwards.
    bool Attach() {
        Sim().Plug();
        if (!QTest::qWaitFor([this] { return Form().ToolBar1->isVisible(); }, 20000))
            return false;
        Sim().ClearRequests();
        return true;
    }

    SimFixture sim;
    AppWindows windows;
    QString openName;
    QString saveName;
    CheckWatch checks;
};
