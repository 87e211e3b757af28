// Prompts: every question or notice the program puts to the operator goes
// through here, so a test can replace the one hook, read the exact text and
// give the answer an operator would.
#pragma once

#include <QString>
#include <QStringList>

#include <functional>
#include <optional>
#include <string>
#include <string_view>

class QPrinter;
class QWidget;

namespace platform {

struct Prompt {
    enum class Kind { Message, SaveFile, PrinterChoice, Question, OpenFile, Folder };
    Kind kind = Kind::Message;

    // Message: the text, the caption (none, or blanks: the program's name), the icon.
    QString text;
    std::optional<QString> caption;
    bool exclamation = false;

    // Question: the text and caption as for a message, and the answers the
    // operator may give, one button each, the first the default.
    QStringList choices;

    // SaveFile: the filters in order ("CSV files (*.CSV)"), the first one
    // selected; the extension added to a name typed without one ("csv").
    // The dialog opens in the current folder, which it leaves as it was, and
    // asks before replacing a file and before creating one.
    QStringList filters;
    QString defaultExtension;

    // OpenFile: an existing file, with the filters as for SaveFile. Folder: a
    // folder, which need not hold anything yet. Both open in startIn when
    // it is given, else in the current folder.
    QString startIn;

    // PrinterChoice: the printer the real dialog sets up in full (printer or
    // PDF file, paper, copies). A hook need not touch it: the caller applies
    // the answer to it afterwards.
    QPrinter* printer = nullptr;

    // SaveFile, PrinterChoice: the window the dialog belongs to; none: the
    // active window.
    QWidget* owner = nullptr;
};

// The answer, empty when the operator cancelled:
// - SaveFile: the chosen full path, with the default extension already added.
// - PrinterChoice: the chosen printer's name, or, for printing to a PDF file,
//   that file as a local-file URL (QUrl::fromLocalFile(path).toString(),
//   "file:///..."). Printer names hold no "/", so the two never mix.
// - Question: the text of the choice made.
// - OpenFile, Folder: the chosen full path.
// - Message: ignored.
using PromptHook = std::function<QString(const Prompt&)>;

// The title a box shows for its caption: the caption, or the program's name
// where it gives none or only blanks, so no box stands untitled in the
// desktop's task list.
QString shownCaption(const std::optional<QString>& caption);

// Replaces the hook; an empty hook restores the real dialogs. Returns the old one.
PromptHook setPromptHook(PromptHook hook);

// Asks the hook, or shows the real dialog when no hook is set.
QString ask(const Prompt& prompt);

// For a program that is ending with nobody to answer (a signal): closes every
// prompt open now as if cancelled, and from now on answers each at once, a
// message by writing it to standard error. False asks again from then on.
void dismissPrompts(bool dismiss = true);

// A message box with an OK button only, no owner, modal to the whole program and
// brought to the foreground. Texts are UTF-8.
void showMessage(std::string_view text, std::optional<std::string_view> caption,
                 bool exclamation = false);

}  // namespace platform
