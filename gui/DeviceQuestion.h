#pragma once

#include "DeviceSession.h"

#include <QDialog>
#include <QPointer>

// A question a command asks before it sends to the device the user started it on. The command
// belongs to that device from the click on: when the device goes while the question is open,
// the question closes as declined, and an answer given after all sends nothing.
//
// Threads: UI thread.
class DeviceQuestion {
public:
    DeviceQuestion(DeviceSession& session, const DeviceMark& mark)
        : deviceSession(session), deviceMark(mark) {}

    const DeviceMark& mark() const { return deviceMark; }
    // Whether the device of the mark has gone since the click. Started without a device logged
    // into, a command has none to lose: it runs, and sends nothing.
    bool deviceGone() const { return deviceMark.loggedIn && !deviceSession.stillOn(deviceMark); }

    // Shows the dialog modal to its window until it is answered; Rejected, and closed, when
    // the device goes meanwhile (as the session sees it, at its next tick), or when it had
    // gone before.
    int exec(QDialog& dialog) {
        if (deviceGone())
            return QDialog::Rejected;
        QPointer<QDialog> open(&dialog);
        const auto closeIfGone = [this, open] {
            if (open && deviceGone())
                open->reject();
        };
        const QMetaObject::Connection link =
            QObject::connect(&deviceSession, &DeviceSession::linkChanged, &dialog, closeIfGone);
        const QMetaObject::Connection shown =
            QObject::connect(&deviceSession, &DeviceSession::settingsShown, &dialog, closeIfGone);
        dialog.setWindowModality(dialog.parentWidget() ? Qt::WindowModal : Qt::ApplicationModal);
        const int result = dialog.exec();
        QObject::disconnect(link);
        QObject::disconnect(shown);
        return deviceGone() ? int(QDialog::Rejected) : result;
    }

private:
    DeviceSession& deviceSession;
    const DeviceMark deviceMark;
};
