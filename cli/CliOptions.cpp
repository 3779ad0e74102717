/*
 * Builds a QCommandLineParser from the command table's options and then checks the result against
 * the chosen command: the options it takes, the positional arguments it needs, and each option's
 * own value. Help and version skip the command checks. Any failure leaves a message in error and
 * returns nothing.
 */
#include "CliOptions.h"

#include "CommandTable.h"

#include <map>
#include <span>
#include <vector>

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QCoreApplication>

namespace {

QString tr(const char* text) {
    return QCoreApplication::translate("CliOptions", text);
}

// A short name of 0 means there is none; an option with a valueName takes a value, and any other
// is a flag.
QCommandLineOption parserOption(const OptionInfo& option) {
    QStringList names;
    if (option.shortName != 0)
        names << QString(QChar::fromLatin1(option.shortName));
    names << QLatin1String(option.longName);
    return option.valueName != nullptr
               ? QCommandLineOption(names, QString(), QLatin1String(option.valueName))
               : QCommandLineOption(names);
}

// "write -x.kt5" reads as the options -x, -., -k...: the way to name such a file, for an argument
// that is none of the short options with its value.
QString dashedFileHint(const QStringList& arguments) {
    for (const QString& argument : arguments.mid(1)) {
        // Only arguments of three or more characters with a single leading dash are looked at;
        // "-x" alone and anything starting with "--" are skipped.
        if (argument.size() <= 2 || !argument.startsWith(u'-') || argument.at(1) == u'-')
            continue;
        bool shortOption = false;
        for (const OptionInfo* option : optionTable())
            shortOption = shortOption || (option->shortName != 0 &&
                                          argument.at(1) == QLatin1Char(option->shortName));
        // The hint is given only when the second character is no short option's letter; an
        // argument that starts with a real short option is left to the parser's own error.
        if (!shortOption)
            return tr("\nA file whose name begins with '-' is named as ./%1, or after --.")
                .arg(argument);
    }
    return QString();
}

} // namespace

std::optional<CliOptions> parseCliOptions(const QStringList& arguments, QString& error) {
    QCommandLineParser parser;
    std::map<const OptionInfo*, QCommandLineOption> parserOptions;
    for (const OptionInfo* option : optionTable()) {
        parserOptions.emplace(option, parserOption(*option));
        parser.addOption(parserOptions.at(option));
    }
    if (!parser.parse(arguments)) {
        error = parser.errorText() + dashedFileHint(arguments);
        return std::nullopt;
    }

    CliOptions options;
    options.help = parser.isSet(parserOptions.at(&helpOption()));
    options.version = parser.isSet(parserOptions.at(&versionOption()));
    QStringList positional = parser.positionalArguments();
    if (!positional.isEmpty()) {
        const QString name = positional.takeFirst();
        options.command = findCommand(name);
        if (options.command == nullptr) {
            error = tr("Unknown command '%1'.").arg(name);
            return std::nullopt;
        }
    }
    // Help and version return before the option and argument checks, so "--help" with an option
    // the command does not take still succeeds.
    if (options.help || options.version)
        return options;
    if (options.command == nullptr) {
        error = tr("No command given.");
        return std::nullopt;
    }

    for (const OptionInfo* option : optionTable()) {
        if (parser.isSet(parserOptions.at(option)) && !options.command->takes(*option)) {
            error = tr("The command %1 takes no option --%2.")
                        .arg(QLatin1String(options.command->name), QLatin1String(option->longName));
            return std::nullopt;
        }
    }
    // Positional arguments fill the command's arguments in table order, each stored through a
    // member pointer into CliOptions.
    for (const ArgumentInfo& argument : options.command->arguments) {
        if (positional.isEmpty()) {
            error = tableText(argument.missing);
            return std::nullopt;
        }
        options.*argument.value = positional.takeFirst();
    }
    if (!positional.isEmpty()) {
        error = tr("Unexpected argument '%1'.").arg(positional.first());
        return std::nullopt;
    }

    // Values are stored only once the options and the argument count are known to be valid; a
    // store that refuses its value ends parsing with whatever it left in error.
    for (const OptionInfo* option : optionTable()) {
        const QCommandLineOption& given = parserOptions.at(option);
        if (option->store != nullptr && parser.isSet(given) &&
            !option->store(options, parser.value(given), error))
            return std::nullopt;
    }
    return options;
}
