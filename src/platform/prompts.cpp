// The prompt hook and the real dialogs behind it.
#include "platform/prompts.h"

#include <QMessageBox>

#include <utility>

namespace platform {

namespace {

PromptHook& hook()
{
    static PromptHook installed;
    return installed;
}

QString showRealMessage(const Prompt& prompt)
{
    QMessageBox box(prompt.exclamation ? QMessageBox::Warning : QMessageBox::NoIcon,
                    prompt.caption ? *prompt.caption : QStringLiteral("Tessavox"),
                    prompt.text, QMessageBox::Ok);
    box.setTextFormat(Qt::PlainText);
    box.setWindowModality(Qt::ApplicationModal);
    box.setWindowFlag(Qt::WindowStaysOnTopHint);
    box.show();
    box.raise();
    box.activateWindow();
    box.exec();
    return {};
}

}  // namespace

PromptHook setPromptHook(PromptHook replacement)
{
    return std::exchange(hook(), std::move(replacement));
}

QString ask(const Prompt& prompt)
{
    if (hook())
        return hook()(prompt);
    switch (prompt.kind) {
    case Prompt::Kind::Message:
        return showRealMessage(prompt);
    case Prompt::Kind::SaveFile:
    case Prompt::Kind::PrinterChoice:
        break;  // the file and printer dialogs are added with their features
    }
    return {};
}

void showMessage(std::string_view text, std::optional<std::string_view> caption, bool exclamation)
{
    Prompt prompt;
    prompt.kind = Prompt::Kind::Message;
    prompt.text = QString::fromUtf8(text.data(), qsizetype(text.size()));
    if (caption)
        prompt.caption = QString::fromUtf8(caption->data(), qsizetype(caption->size()));
    prompt.exclamation = exclamation;
    ask(prompt);
}

}  // namespace platform
