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

class QWidget;

namespace platform {

struct Prompt {
    enum class Kind { Message, SaveFile, PrinterChoice };
    Kind kind = Kind::Message;

    // Message: the text, the caption (none: the desktop's own), the icon.
    QString text;
    std::optional<QString> caption;
    bool exclamation = false;

    // SaveFile: the filters in order ("CSV files (*.CSV)"), the default extension.
    QStringList filters;
    QString defaultExtension;
    QWidget* owner = nullptr;
};

// The answer: for SaveFile the chosen path or empty; for PrinterChoice the
// printer's or PDF file's name, or empty when cancelled; ignored for Message.
using PromptHook = std::function<QString(const Prompt&)>;

// Replaces the hook; an empty hook restores the real dialogs. Returns the old one.
PromptHook setPromptHook(PromptHook hook);

// Asks the hook, or shows the real dialog when no hook is set.
QString ask(const Prompt& prompt);

// A message box with an OK button only, no owner, modal to the whole program and
// brought to the foreground. Texts are UTF-8.
void showMessage(std::string_view text, std::optional<std::string_view> caption,
                 bool exclamation = false);

}  // namespace platform
