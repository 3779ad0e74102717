#pragma once

#include "PasswordDialog.h"

#include <functional>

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

// Answers every modal showing of the password dialog in turn: "cancel" presses Cancel, four
// digits are typed over the kept entry and OK is pressed, and a function answer is called with
// the dialog. A showing beyond the script is cancelled. Showings are counted, so that a test
// can tell how often the dialog was asked.
class PasswordScript : public QObject {
public:
    using Step = std::function<void(TPasswdFrm&)>;

    PasswordScript(TPasswdFrm& passwordDialog, QList<Step> script)
        : dialog(passwordDialog), steps(std::move(script)) {
        dialog.installEventFilter(this);
        connect(&poll, &QTimer::timeout, this, &PasswordScript::poll);
        poll.start(10);
    }
    ~PasswordScript() override { dialog.removeEventFilter(this); }

    static Step enter(const QString& digits) {
        return [digits](TPasswdFrm& frm) {
            QTest::keyClicks(frm.edpw, digits);
            QTest::mouseClick(frm.pbtOK, Qt::LeftButton);
        };
    }
    static Step cancel() {
        return [](TPasswdFrm& frm) { QTest::mouseClick(frm.Button1, Qt::LeftButton); };
    }

    int showings() const { return showings; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == &dialog && event->type() == QEvent::Show)
            ++showings;
        return QObject::eventFilter(watched, event);
    }

private:
    void poll() {
        if (answered >= showings || QApplication::activeModalWidget() != &dialog)
            return;
        const int step = answered++;
        if (step < steps.size())
            steps[step](dialog);
        // Whatever the step did, a failed check included, this showing ends here.
        if (answered == showings && dialog.isVisible())
            dialog.CancelAsk();
    }

    TPasswdFrm& dialog;
    QList<Step> steps;
    QTimer poll;
    int showings = 0;
    int answered = 0;
};
