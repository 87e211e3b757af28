// The prompt hook and the real dialogs behind it.
#include "platform/prompts.h"

#include "core/version.h"
#include "platform/host.h"

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>
#include <QPrintDialog>
#include <QPrinter>
#include <QPushButton>
#include <QUrl>

#include <cstdio>
#include <utility>
#include <vector>

namespace platform {

namespace {

// A function-local static, so the hook exists at first use whatever the order of static setup;
// when it is empty, the real dialogs run.
PromptHook& hook()
{
    static PromptHook installed;
    return installed;
}

QString showRealMessage(const Prompt& prompt)
{
    // The text is plain, so markup in it shows literally; show, raise and activate bring the box
    // in front before exec waits; the answer is always empty.
    QMessageBox box(prompt.exclamation ? QMessageBox::Warning : QMessageBox::NoIcon, shownCaption(prompt.caption),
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

// A box with a button for each choice; closing it (or Escape) answers none.
QString showRealQuestion(const Prompt& prompt)
{
    // Each choice gets its own accepting button, and the first is the default, so Enter picks it.
    QMessageBox box(QMessageBox::Question, shownCaption(prompt.caption), prompt.text, QMessageBox::NoButton);
    box.setTextFormat(Qt::PlainText);
    box.setWindowModality(Qt::ApplicationModal);
    box.setWindowFlag(Qt::WindowStaysOnTopHint);
    std::vector<QAbstractButton*> buttons;
    for (const QString& choice : prompt.choices)
        buttons.push_back(box.addButton(choice, QMessageBox::AcceptRole));
    if (!buttons.empty())
        box.setDefaultButton(qobject_cast<QPushButton*>(buttons.front()));
    box.show();
    box.raise();
    box.activateWindow();
    box.exec();
    // The answer is the choice whose button was clicked; any other button, or none, gives the
    // empty answer.
    for (std::size_t i = 0; i < buttons.size(); ++i)
        if (box.clickedButton() == buttons[i])
            return prompt.choices[qsizetype(i)];
    return {};
}

// A save dialog that asks before it creates a file as well as before it
// replaces one, and stays open when the answer is no.
class SaveFileDialog : public QFileDialog {
public:
    using QFileDialog::QFileDialog;

    void accept() override
    {
        // The first selected file carries the default extension when the name typed had none.
        const QStringList chosen = selectedFiles();  // the default extension is added here
        const QFileInfo file(chosen.value(0));
        // A folder skips the question; an existing file defaults to No, a new one to Yes.
        if (!chosen.isEmpty() && !file.isDir()) {
            const QString name = QDir::toNativeSeparators(file.absoluteFilePath());
            const bool exists = file.exists();
            const QString question = exists
                ? tr("%1 already exists.\nDo you want to replace it?").arg(name)
                : tr("%1 does not exist.\nDo you want to create it?").arg(name);
            const auto answer = QMessageBox::question(this, windowTitle(), question,
                QMessageBox::Yes | QMessageBox::No, exists ? QMessageBox::No : QMessageBox::Yes);
            // Returning without the base accept keeps the dialog open for another choice.
            if (answer != QMessageBox::Yes)
                return;
        }
        QFileDialog::accept();  // a folder is opened instead of chosen
    }
};

QWidget* ownerOf(const Prompt& prompt)
{
    // Without an owner, the active window serves, which may be none.
    return prompt.owner ? prompt.owner : QApplication::activeWindow();
}

QString showRealSaveFile(const Prompt& prompt)
{
    // Not the desktop's own dialog, so it looks and asks the same everywhere.
    // No caption: the dialog's standard one for saving.
    SaveFileDialog dialog(ownerOf(prompt));
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    // The dialog's own overwrite question is turned off, so the operator is asked once, not twice.
    dialog.setOption(QFileDialog::DontConfirmOverwrite);  // asked in accept()
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    // It starts in the current folder with the first filter chosen.
    dialog.setDirectory(QDir::currentPath());
    dialog.setNameFilters(prompt.filters);
    if (!prompt.filters.isEmpty())
        dialog.selectNameFilter(prompt.filters.first());
    dialog.setDefaultSuffix(prompt.defaultExtension);
    dialog.setSizeGripEnabled(true);
    dialog.setWindowModality(Qt::ApplicationModal);
    if (dialog.exec() != QDialog::Accepted)
        return {};
    // The chosen path, or empty when the dialog was cancelled.
    return dialog.selectedFiles().value(0);
}

QString showRealOpen(const Prompt& prompt)
{
    QFileDialog dialog(ownerOf(prompt));
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    // A folder prompt shows only folders and ignores the filters; a file prompt accepts only an
    // existing file.
    if (prompt.kind == Prompt::Kind::Folder) {
        dialog.setFileMode(QFileDialog::Directory);
        dialog.setOption(QFileDialog::ShowDirsOnly);
    } else {
        dialog.setFileMode(QFileDialog::ExistingFile);
        dialog.setNameFilters(prompt.filters);
    }
    if (prompt.caption)
        dialog.setWindowTitle(*prompt.caption);
    // An empty start folder means the current one.
    dialog.setDirectory(prompt.startIn.isEmpty() ? QDir::currentPath() : prompt.startIn);
    dialog.setSizeGripEnabled(true);
    dialog.setWindowModality(Qt::ApplicationModal);
    if (dialog.exec() != QDialog::Accepted)
        return {};
    return dialog.selectedFiles().value(0);
}

QString showRealPrinterChoice(const Prompt& prompt)
{
    // With no printer given, a local one takes the settings and only its name or file reaches the
    // caller.
    QPrinter spare;
    QPrinter* printer = prompt.printer ? prompt.printer : &spare;
    QPrintDialog dialog(printer, ownerOf(prompt));
    // One page, printed whole: nothing to pick from. Printing to a PDF file stays.
    dialog.setOptions(QAbstractPrintDialog::PrintToFile | QAbstractPrintDialog::PrintShowPageSize
                      | QAbstractPrintDialog::PrintCollateCopies);
    dialog.setWindowModality(Qt::ApplicationModal);
    if (dialog.exec() != QDialog::Accepted)
        return {};
    if (printer->outputFormat() == QPrinter::PdfFormat) {
        const QString file = printer->outputFileName();
        return file.isEmpty() ? QString() : QUrl::fromLocalFile(file).toString();
    }
    return printer->printerName();
}

}  // namespace

QString shownCaption(const std::optional<QString>& caption)
{
    // A caption that is missing or only blanks gives way to the program's name.
    if (caption && !caption->trimmed().isEmpty())
        return *caption;
    return QString::fromLatin1(programName);
}

PromptHook setPromptHook(PromptHook replacement)
{
    // The hook replaced is returned so a test can put it back.
    return std::exchange(hook(), std::move(replacement));
}

namespace {

// Shared by every prompt; while set, nothing is shown.
bool dismissed = false;

}  // namespace

void dismissPrompts(bool dismiss)
{
    // Turning dismissal off only clears the flag; what it closed stays closed.
    dismissed = dismiss;
    if (!dismiss)
        return;
    // Boxes and file dialogs, and the program's own dialogs, which belong to
    // a window; a close there cancels.
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (!widget->isVisible())
            continue;
        // Visible dialogs are rejected, so their exec returns as a cancel; other visible top-level
        // widgets that have a parent are closed; those with no parent stay open.
        if (auto* dialog = qobject_cast<QDialog*>(widget))
            dialog->done(QDialog::Rejected);
        else if (widget->parentWidget())
            widget->close();
    }
}

QString ask(const Prompt& prompt)
{
    if (dismissed) {
        // While dismissed, a message goes to standard error on one line, every line break turned
        // into a space (a\r\nb\nc gives a b c); every kind answers empty, as a cancel would.
        if (prompt.kind == Prompt::Kind::Message) {
            QString line = prompt.text;
            line.replace(QLatin1String("\r\n"), QLatin1String(" ")).replace(QLatin1Char('\r'), QLatin1Char(' '));
            line.replace(QLatin1Char('\n'), QLatin1Char(' '));
            std::fprintf(stderr, "tessavox: %s\n", line.toUtf8().constData());
        }
        return {};
    }
    // Asked in the middle of an action: the window beneath takes its input first.
    serveEventsNow();
    // Pending input is served before anything else, then a hook, when installed, answers in place
    // of the real dialogs.
    if (hook())
        return hook()(prompt);
    switch (prompt.kind) {
    case Prompt::Kind::Message:
        return showRealMessage(prompt);
    case Prompt::Kind::SaveFile:
        return showRealSaveFile(prompt);
    case Prompt::Kind::PrinterChoice:
        return showRealPrinterChoice(prompt);
    case Prompt::Kind::Question:
        return showRealQuestion(prompt);
    case Prompt::Kind::OpenFile:
    case Prompt::Kind::Folder:
        return showRealOpen(prompt);
    }
    // Reached only for a kind outside the cases above; the answer is empty.
    return {};
}

void showMessage(std::string_view text, std::optional<std::string_view> caption, bool exclamation)
{
    Prompt prompt;
    prompt.kind = Prompt::Kind::Message;
    // Decoded with its length, so the view needs no terminating zero.
    prompt.text = QString::fromUtf8(text.data(), qsizetype(text.size()));
    if (caption)
        prompt.caption = QString::fromUtf8(caption->data(), qsizetype(caption->size()));
    prompt.exclamation = exclamation;
    // A message has no answer, so the result is dropped.
    ask(prompt);
}

}  // namespace platform
