/*
 * Turns the demo's command line into DemoOptions: the password the simulated device starts with
 * and the events it sends at start. On any fault it fills `error` and returns no options.
 */
#include "DemoOptions.h"

#include "DemoCommunicator.h"

#include <QCommandLineParser>

std::optional<DemoOptions> ParseDemoOptions(const QStringList& arguments, QString& error) {
    QCommandLineParser parser;
    const QCommandLineOption password(QStringLiteral("password"),
                                      QStringLiteral("The device starts with this password."),
                                      QStringLiteral("digits"));
    const QCommandLineOption event(QStringLiteral("event"),
                                   QStringLiteral("The device sends this event at start."),
                                   QStringLiteral("text"));
    parser.addOption(password);
    parser.addOption(event);
    if (!parser.parse(arguments)) {
        error = parser.errorText();
        return std::nullopt;
    }
    // Only options are accepted. The error names the first stray word.
    if (!parser.positionalArguments().isEmpty()) {
        error = QStringLiteral("Unexpected argument: %1").arg(parser.positionalArguments().first());
        return std::nullopt;
    }
    DemoOptions options;
    options.Password = parser.value(password);
    // A value that StoredPasswordOf turns down ends parsing here, with a message asking for four
    // digits.
    if (!StoredPasswordOf(options.Password)) {
        error = QStringLiteral("The password must be four digits: %1").arg(options.Password);
        return std::nullopt;
    }
    // Every repeated --event is kept, in the order given.
    options.Events = parser.values(event);
    return options;
}
