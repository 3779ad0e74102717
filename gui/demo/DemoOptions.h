#pragma once

#include <optional>

#include <QString>
#include <QStringList>

// The demo's own options, for scripts that take pictures of it; the tool itself reads none.
struct DemoOptions {
    QString password;        // four digits the device starts with; empty: none
    QStringList events;      // events the device sends as soon as it is plugged in
    QStringList laterEvents; // events it sends once the tool has logged in and read the settings
    bool EventLog = false;   // the tool's event log window is shown from the start
    QString report;          // the configuration report is saved here once the tool is ready
};

// The options from the command line (program name first); nothing, with the reason in
// `error`, for an option the demo does not know or a password that is not four digits.
std::optional<DemoOptions> parseDemoOptions(const QStringList& arguments, QString& error);
