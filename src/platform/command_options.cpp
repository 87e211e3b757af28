// Sorting the words of the command line into options and command tail, and
// the parser's verdict phrased the way the program has always put it.
#include "platform/command_options.h"

#include <algorithm>

namespace platform {

namespace {

// Column where each option's description starts in the help text.
constexpr qsizetype helpColumn = 26;
// Longest a help line may grow before the next word goes to a new line.
constexpr qsizetype helpWidth = 79;

// "--port=x" and "--port" both name "port".
QString optionName(const QString& word)
{
    const qsizetype equals = word.indexOf(QLatin1Char('='));
    // mid(2) drops the leading "--", so "--port=x" gives "port", and a word without "--" loses its
    // first two characters.
    return (equals < 0 ? word : word.left(equals)).mid(2);
}

const QCommandLineOption* findOption(const QList<QCommandLineOption>& options, const QString& name)
{
    // The pointer returned points into options and is good only while that list lives.
    for (const QCommandLineOption& option : options)
        if (option.names().contains(name))
            return &option;
    return nullptr;
}

bool takesValue(const QCommandLineOption& option)
{
    // An option takes a value exactly when it has a value name, as valueOption gives it and
    // flagOption does not.
    return !option.valueName().isEmpty();
}

// The first option word the parser cannot use, said in the program's words.
QString firstProblem(const QList<QCommandLineOption>& options, const QStringList& words)
{
    // Walks the option words in the order splitCommandWords produced them, so a value word stands
    // right after its option and is skipped with ++i. An empty result means none of these three
    // cases applies, and the caller uses the parser's own text.
    for (qsizetype i = 0; i < words.size(); ++i) {
        const QString& word = words[i];
        const QString shown = QStringLiteral("--") + optionName(word);
        const QCommandLineOption* option = findOption(options, optionName(word));
        if (!option)
            return QStringLiteral("unknown option %1 (try --help)").arg(shown);
        const bool hasValue = word.contains(QLatin1Char('='));
        if (!takesValue(*option)) {
            if (hasValue)
                return QStringLiteral("option %1 takes no value (try --help)").arg(shown);
        } else if (!hasValue) {
            // A value-taking option as the last word, as in "--port" alone, has nothing to take.
            if (i + 1 >= words.size())
                return QStringLiteral("option %1 needs a value (try --help)").arg(shown);
            ++i;
        }
    }
    return {};
}

}  // namespace

CommandWords splitCommandWords(const QList<QCommandLineOption>& options, const QStringList& arguments)
{
    CommandWords words;
    bool optionsEnded = false;
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString& argument = arguments[i];
        // The two short forms everyone tries first; no tail word looks like them.
        if (!optionsEnded && (argument == QLatin1String("-h") || argument == QLatin1String("-V"))) {
            words.optionWords << (argument == QLatin1String("-h") ? QStringLiteral("--help")
                                                                  : QStringLiteral("--version"));
            continue;
        }
        // Everything after "--" and every word not starting with "--" (other than -h and -V before
        // it) goes to the tail, so "-x" is a tail word.
        if (optionsEnded || !argument.startsWith(QLatin1String("--"))) {
            words.tailWords << argument;
            continue;
        }
        if (argument == QLatin1String("--")) {
            optionsEnded = true;
            continue;
        }
        words.optionWords << argument;
        // "--name=value" already carries its value, so the next word is left alone.
        if (argument.contains(QLatin1Char('=')))
            continue;
        const QCommandLineOption* option = findOption(options, optionName(argument));
        // The next word becomes the value whatever it looks like, so "--port --csv" gives port the
        // value "--csv". An unknown option takes no value word, and at the end nothing is added,
        // which leaves the parser to report the missing value.
        if (option && takesValue(*option) && i + 1 < arguments.size())
            words.optionWords << arguments[++i];
    }
    return words;
}

ParsedCommandLine parseCommandWords(QCommandLineParser& parser, const QList<QCommandLineOption>& options,
                                    const QStringList& arguments)
{
    // Options must be added before parse, which looks only for the options it knows.
    parser.addOptions(options);
    const CommandWords words = splitCommandWords(options, arguments);
    ParsedCommandLine parsed;
    parsed.tailWords = words.tailWords;
    // The parser skips the first word as the program's name.
    if (parser.parse(QStringList{QStringLiteral("tessavox")} + words.optionWords))
        return parsed;
    // The program's own wording is tried first; the parser's text serves only when it finds none
    // of its cases.
    parsed.error = firstProblem(options, words.optionWords);
    if (parsed.error.isEmpty())
        parsed.error = parser.errorText() + QStringLiteral(" (try --help)");
    return parsed;
}

QCommandLineOption valueOption(const char* name, const char* valueName, const char* help)
{
    return QCommandLineOption(QString::fromLatin1(name), QString::fromUtf8(help),
                              QString::fromLatin1(valueName));
}

QCommandLineOption flagOption(const char* name, const char* help)
{
    return QCommandLineOption(QString::fromLatin1(name), QString::fromUtf8(help));
}

QList<QCommandLineOption> helpAndVersionOptions()
{
    return {
        flagOption("help", "show this text and exit (also -h)"),
        flagOption("version", "show the program's version and exit (also -V)"),
    };
}

namespace {

QList<QCommandLineOption> allOptions(const std::vector<OptionGroup>& groups)
{
    // help and version always come first, ahead of every group's options.
    QList<QCommandLineOption> options = helpAndVersionOptions();
    for (const OptionGroup& group : groups)
        options += group.options;
    return options;
}

}  // namespace

CommandLineRead readCommandLine(QCommandLineParser& parser, const QStringList& arguments,
                                const std::vector<OptionGroup>& groups)
{
    const ParsedCommandLine parsed = parseCommandWords(parser, allOptions(groups), arguments);
    CommandLineRead read;
    read.tailWords = parsed.tailWords;
    read.error = parsed.error;
    if (!read.error.isEmpty())
        return read;
    read.help = parser.isSet(QStringLiteral("help"));
    read.version = parser.isSet(QStringLiteral("version"));
    for (const OptionGroup& group : groups) {
        // Each group reads its options in order, and only after parsing succeeded; the first group
        // to return a message stops the rest. The groups run even when --help or --version is set.
        if (group.take)
            read.error = group.take(parser);
        if (!read.error.isEmpty())
            break;
    }
    return read;
}

bool optionGiven(const QStringList& arguments, const std::vector<OptionGroup>& groups, const QString& name)
{
    QCommandLineParser parser;
    // A fresh parser is used so the caller's parser is untouched; any parse error is ignored here.
    parseCommandWords(parser, allOptions(groups), arguments);
    return parser.isSet(name);
}

QString optionHelpLines(const QList<QCommandLineOption>& options)
{
    QString help;
    for (const QCommandLineOption& option : options) {
        QString line = QStringLiteral("  --") + option.names().constFirst();
        if (takesValue(option))
            line += QLatin1Char(' ') + option.valueName();
        // Pads the option to the description column with at least two spaces: "  --port NAME" is
        // 13 characters and gets 13 spaces, and a 30-character option gets 2, so its description
        // starts at column 32.
        line += QString(std::max<qsizetype>(2, helpColumn - line.size()), QLatin1Char(' '));
        bool lineHasWord = false;
        for (const QString& word : option.description().split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
            // Wraps before a word that would pass the width, but never on a line still without a
            // word, so a word longer than the room left is written whole.
            if (lineHasWord && line.size() + 1 + word.size() > helpWidth) {
                help += line + QLatin1Char('\n');
                // Continuation lines start at the description column, so wrapped text lines up
                // under the first line's.
                line = QString(helpColumn, QLatin1Char(' '));
                lineHasWord = false;
            }
            if (lineHasWord)
                line += QLatin1Char(' ');
            line += word;
            lineHasWord = true;
        }
        help += line + QLatin1Char('\n');
    }
    return help;
}

}  // namespace platform
