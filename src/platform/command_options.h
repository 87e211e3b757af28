// The program's command line, read with QCommandLineParser: options begin with
// "--" and take their value as the next word or after "="; every other word,
// and every word after a lone "--", belongs to the command tail. A word such
// as "-3" is therefore a tail word, never a short option; only "-h" and "-V"
// are, as "--help" and "--version". The window, a batch run and the history
// read it here, each with the groups of options it takes.
#pragma once

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <vector>

namespace platform {

// The arguments after the program's name, sorted: the option words in order
// (an option's value word stays right behind it) and the tail words.
struct CommandWords {
    QStringList optionWords;
    QStringList tailWords;
};

// An option that takes a value takes the next word whatever it is, "--" included.
// "-h" and "-V" before any lone "--" become "--help" and "--version".
CommandWords splitCommandWords(const QList<QCommandLineOption>& options, const QStringList& arguments);

// Adds the options to the parser and parses the option words of the arguments.
// Returns the tail words, or a message naming the first option that cannot be
// used (unknown, missing its value, or given a value it does not take).
struct ParsedCommandLine {
    QStringList tailWords;
    QString error;
};
ParsedCommandLine parseCommandWords(QCommandLineParser& parser, const QList<QCommandLineOption>& options,
                                    const QStringList& arguments);

// An option that takes a value, and one that takes none.
QCommandLineOption valueOption(const char* name, const char* valueName, const char* help);
QCommandLineOption flagOption(const char* name, const char* help);

// --help and --version, which every form of the command line takes.
QList<QCommandLineOption> helpAndVersionOptions();

// Options that belong together, and how their values are taken from a
// parser that has parsed them: a message for the user when they cannot be
// used, empty otherwise. Without take the caller reads them itself.
struct OptionGroup {
    QList<QCommandLineOption> options;
    std::function<QString(const QCommandLineParser&)> take;
};

// A command line read: --help and --version, the tail words, and the first
// message: of the parser, or else of the first group, in the order given,
// that cannot take its options. The tail words are there even with a message.
struct CommandLineRead {
    bool help = false;
    bool version = false;
    QStringList tailWords;
    QString error;
};
CommandLineRead readCommandLine(QCommandLineParser& parser, const QStringList& arguments,
                                const std::vector<OptionGroup>& groups);

// Whether the option word --name stands among the arguments before any lone
// "--" (and not as another option's value), whatever else is wrong with them.
bool optionGiven(const QStringList& arguments, const std::vector<OptionGroup>& groups, const QString& name);

// One help line per option, "  --name VALUE  description", descriptions lined up
// and wrapped to fit 79 columns.
QString optionHelpLines(const QList<QCommandLineOption>& options);

}  // namespace platform
