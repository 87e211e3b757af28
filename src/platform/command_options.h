// The program's command line, read with QCommandLineParser: options begin with
// "--" and take their value as the next word or after "="; every other word,
// and every word after a lone "--", belongs to the command tail. A word such
// as "-3" is therefore a tail word, never a short option; only "-h" and "-V"
// are, as "--help" and "--version".
#pragma once

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QList>
#include <QString>
#include <QStringList>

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

// One help line per option, "  --name VALUE  description", descriptions lined up
// and wrapped to fit 79 columns.
QString optionHelpLines(const QList<QCommandLineOption>& options);

}  // namespace platform
