/*
 * Turns the demo's command line into DemoOptions with a QCommandLineParser: five options are
 * declared, the arguments parsed, then checked, and the first failure fills error and yields
 * nothing. Only the password is checked beyond Qt's own parsing; event texts and the report path
 * are taken as given.
 */
#include "DemoOptions.h"

#include "DemoCommunicator.h"

#include <QCommandLineParser>

std::optional<DemoOptions> parseDemoOptions(const QStringList& arguments, QString& error) {
    QCommandLineParser parser;
    const QCommandLineOption password(QStringLiteral("password"),
                                      QStringLiteral("The device starts with this password."),
                                      QStringLiteral("digits"));
    const QCommandLineOption event(QStringLiteral("event"),
                                   QStringLiteral("The device sends this event at start."),
                                   QStringLiteral("text"));
    const QCommandLineOption laterEvent(
        QStringLiteral("later-event"),
        QStringLiteral("The device sends this event once the tool has read its settings."),
        QStringLiteral("text"));
    const QCommandLineOption eventLog(QStringLiteral("event-log"),
                                      QStringLiteral("The tool's event log window is shown."));
    const QCommandLineOption report(
        QStringLiteral("report"),
        QStringLiteral("The tool saves its report here two seconds after it is ready."),
        QStringLiteral("file"));
    parser.addOption(password);
    parser.addOption(event);
    parser.addOption(laterEvent);
    parser.addOption(eventLog);
    parser.addOption(report);
    // parse, unlike process, neither prints nor exits: an unknown option, --help included since it
    // is never declared here, or a value option given without its value comes back as errorText.
    if (!parser.parse(arguments)) {
        error = parser.errorText();
        return std::nullopt;
    }
    if (!parser.positionalArguments().isEmpty()) {
        error = QStringLiteral("Unexpected argument: %1").arg(parser.positionalArguments().first());
        return std::nullopt;
    }
    DemoOptions options;
    options.password = parser.value(password);
    // The check is storedPasswordOf's: whatever it gives nothing for is refused, with the text
    // echoed back in the message.
    if (!storedPasswordOf(options.password)) {
        error = QStringLiteral("The password must be four digits: %1").arg(options.password);
        return std::nullopt;
    }
    // Both event options may repeat; values keeps every occurrence in command-line order, so
    // --event A --event B gives A then B.
    options.events = parser.values(event);
    options.laterEvents = parser.values(laterEvent);
    options.EventLog = parser.isSet(eventLog);
    options.report = parser.value(report);
    return options;
}
