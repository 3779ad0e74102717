#pragma once

#include "PasswordDialog.h"

#include <functional>

#include <QApplication>
#include <QEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QStringList>
#include <QTimer>
#include <QtTest>

// The 28 setting keys in the order the monitor reads them: table by table, each table in the
// byte order of its captions.
inline const QStringList SettingKeysInReadOrder{
    "APN",       "SIMPIN",    "APNPW",  "APNUN",   "PHNR1",   "IP1",     "TESTP1",
    "SIAOBJID1", "PORT1",     "PROTO1", "SIAREP1", "SIAPRE1", "PHNR2",   "IP2",
    "TESTP2",    "SIAOBJID2", "PORT2",  "PROTO2",  "SIAREP2", "SIAPRE2", "IN1T",
    "IN1EVC",    "IN1REP",    "IN1S",   "IN2T",    "IN2EVC",  "IN2REP",  "IN2S",
};

// The requests of a log-in with `logInAttempts` "PW" requests that opens: every setting, then
// the firmware version.
inline QStringList openingRequests(int logInAttempts = 1) {
    QStringList requests;
    for (int i = 0; i < logInAttempts; ++i)
        requests << QStringLiteral("PW");
    return requests + SettingKeysInReadOrder + QStringList{QStringLiteral("VSTR")};
}

// The device's "PW" text for a password typed as `digits` into the password dialog.
inline QString storedPassword(const QString& digits) {
    return QString::number(digits.toInt() + PasswordOffset);
}

// Answers every showing of the password dialog in turn: "cancel" presses Cancel, four digits
// are typed over the kept entry and OK is pressed, and a function answer is called with the
// dialog. A showing beyond the script is cancelled. Showings are counted, so that a test can
// tell how often the dialog was asked.
class PasswordScript : public QObject {
public:
    using Step = std::function<void(PasswordDialog&)>;

    PasswordScript(PasswordDialog& passwordDialog, QList<Step> script)
        : dialog(passwordDialog), steps(std::move(script)) {
        dialog.installEventFilter(this);
        connect(&poll, &QTimer::timeout, this, &PasswordScript::answer);
        poll.start(10);
    }
    ~PasswordScript() override { dialog.removeEventFilter(this); }

    static Step enter(const QString& digits) {
        return [digits](PasswordDialog& shown) {
            QTest::keyClicks(shown.entryEdit(), digits);
            QTest::mouseClick(shown.okButton(), Qt::LeftButton);
        };
    }
    static Step cancel() {
        return
            [](PasswordDialog& shown) { QTest::mouseClick(shown.cancelButton(), Qt::LeftButton); };
    }

    int showings() const { return shown; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == &dialog && event->type() == QEvent::Show)
            ++shown;
        return QObject::eventFilter(watched, event);
    }

private:
    void answer() {
        if (answered >= shown || QApplication::activeModalWidget() != &dialog)
            return;
        const int step = answered++;
        if (step < steps.size())
            steps[step](dialog);
        // Whatever the step did, a failed check included, this showing ends here.
        if (answered == shown && dialog.isVisible())
            dialog.reject();
    }

    PasswordDialog& dialog;
    QList<Step> steps;
    QTimer poll;
    int shown = 0;
    int answered = 0;
};
