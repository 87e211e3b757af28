// Loading the DUT texts and storing the changed ones into the settings file as
// it is on disk, the comments' word count, and the "DUT Data" dialog with its
// 45-word limit on the comments and its memory of the focused control.
#include "dut/dut_text.h"

#include "core/control_ids.h"
#include "core/one_line.h"
#include "dut/settings_file.h"
#include "platform/prompts.h"

#include <QEvent>
#include <QFont>
#include <QKeyEvent>
#include <QKeySequence>
#include <QPlainTextEdit>
#include <QShortcut>

#include <algorithm>
#include <functional>
#include <optional>
#include <string>
#include <utility>

using platform::ControlKind;
using platform::ControlSpec;

namespace {

const std::vector<ControlSpec> controls = {
    {control::modelBox, ControlKind::TextBox, "", 85, 20, 145, 15},
    {control::serialBox, ControlKind::TextBox, "", 85, 55, 145, 15},
    {control::commentsBox, ControlKind::MultiLineTextBox, "", 85, 90, 145, 45, platform::FixedView},
    {control::modelCaption, ControlKind::Label, "Model:", 20, 20, 60, 15},
    {control::serialCaption, ControlKind::Label, "Serial Number:", 20, 55, 60, 15},
    {control::commentsCaption, ControlKind::Label, "Comments:", 20, 90, 60, 15},
    {control::wordLimitCaption, ControlKind::Label, "(45 words max)", 20, 100, 60, 15},
    {control::okButton, ControlKind::Button, "OK", 80, 150, 45, 15},
    {control::cancelButton, ControlKind::Button, "Cancel", 135, 150, 45, 15},
};

QFont dialogFont()
{
    QFont font(QStringLiteral("MS Sans Serif"));
    font.setPointSize(8);
    font.setWeight(QFont::Normal);
    return font;
}

// The four texts with their keys in the settings file, in the order they are
// written into a section that lacks them.
struct DutField {
    const char* key;
    std::string DutText::*text;
    bool DutKeys::*named;
};

constexpr DutField dutFields[] = {
    {"Heading", &DutText::heading, &DutKeys::heading},
    {"Model", &DutText::model, &DutKeys::model},
    {"Serial", &DutText::serial, &DutKeys::serial},
    {"Comments", &DutText::comments, &DutKeys::comments},
};

// The texts of the section, each as readSetting gives it (empty where a key
// is missing); nothing when the file holds no such section.
std::optional<DutText> readDutText(const std::string& path, std::string_view section)
{
    if (!sectionExists(path, section))
        return std::nullopt;
    DutText text;
    for (const DutField& field : dutFields)
        text.*field.text = readSetting(path, section, field.key, "");
    return text;
}

// The comments box is a multi-line box that does not want Return: there, as in
// the one-line boxes, Enter neither starts a new line nor presses anything.
class IgnoreEnter : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::KeyPress) {
            const int key = static_cast<QKeyEvent*>(event)->key();
            if (key == Qt::Key_Return || key == Qt::Key_Enter)
                return true;
        }
        return QObject::eventFilter(watched, event);
    }
};

// Enter in a one-line box does what the dialog's default button does.
class EnterDoes : public QObject {
public:
    EnterDoes(std::function<void()> action, QObject* parent) : QObject(parent), action_(std::move(action)) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::KeyPress) {
            const int key = static_cast<QKeyEvent*>(event)->key();
            if (key == Qt::Key_Return || key == Qt::Key_Enter) {
                action_();
                return true;
            }
        }
        return QObject::eventFilter(watched, event);
    }

private:
    std::function<void()> action_;
};

void showNotice(const Notice& notice)
{
    const NoticeText shown = noticeText(notice);
    platform::showMessage(shown.text, shown.caption, shown.exclamation);
}

}  // namespace

const std::vector<ControlSpec>& dutDialogControls()
{
    return controls;
}

const platform::WindowSpec& dutDialogSpec()
{
    static const platform::WindowSpec shape{QStringLiteral("DUT Data"), 173, 150, 261, 177,
                                           dialogFont(), false};
    return shape;
}

std::size_t commentWordCount(std::string_view comments)
{
    const std::string line = oneLine(comments);
    return std::size_t(std::count(line.begin(), line.end(), ' ')) + 1;
}

void loadDutText(DutStore& store, std::string_view section)
{
    if (const std::optional<DutText> read = readDutText(store.settingsPath, section)) {
        store.text = *read;
        store.filed = *read;
    }
}

DutKeys unstoredDutKeys(const DutStore& store)
{
    DutKeys keys;
    for (const DutField& field : dutFields)
        keys.*field.named = store.text.*field.text != store.filed.*field.text;
    return keys;
}

std::optional<Notice> storeDutText(DutStore& store, std::string_view section, DutKeys keys)
{
    const std::string& path = store.settingsPath;
    if (path.empty())
        return std::nullopt;  // no settings file in this run: the texts live in memory only

    std::vector<SettingEntry> entries;
    for (const DutField& field : dutFields)
        if (keys.*field.named)
            entries.push_back({field.key, store.text.*field.text});
    std::optional<Notice> failure;
    if (!entries.empty()) {
        // One write for all of them, into the file as it is now, so a failure
        // leaves it as it was and whatever else changed in it meanwhile stays.
        const SettingsWrite stored = writeSettings(path, section, entries);
        if (stored.written) {
            for (const DutField& field : dutFields)
                if (keys.*field.named)
                    store.filed.*field.text = store.text.*field.text;
        } else {
            // Kept in the store, and still unstored, for the next OK to try again.
            failure = Notice::about(NoticeId::SettingsNotWritten, path, stored.problem);
        }
    }
    // The texts the operator left alone are the file's: another window may
    // have stored them, or a hand edit changed them, since they were read.
    if (const std::optional<DutText> read = readDutText(path, section)) {
        for (const DutField& field : dutFields) {
            if (keys.*field.named)
                continue;
            store.text.*field.text = (*read).*field.text;
            store.filed.*field.text = (*read).*field.text;
        }
    }
    return failure;
}

int editDutData(platform::DialogWindow& owner, DutStore& store)
{
    platform::DialogWindow dialog(dutDialogSpec(), controls, &owner);
    dialog.nameByCaption(control::modelBox, control::modelCaption);
    dialog.nameByCaption(control::serialBox, control::serialCaption);
    dialog.nameByCaption(control::commentsBox, control::commentsCaption, "45 words at most");
    // A title bar without a close box; the dialog is modal to its owner only.
    dialog.setWindowFlag(Qt::WindowCloseButtonHint, false);
    dialog.setWindowModality(Qt::WindowModal);
    dialog.move(std::max(0, dialog.x()), std::max(0, dialog.y()));

    auto* comments = qobject_cast<QPlainTextEdit*>(dialog.control(control::commentsBox));
    comments->installEventFilter(new IgnoreEnter(&dialog));

    // Without a close box the desktop may offer no close command at all, so the
    // keyboard's close-window command is answered here as well.
    auto* closeKey = new QShortcut(QKeySequence(Qt::ALT | Qt::Key_F4), &dialog);
    QObject::connect(closeKey, &QShortcut::activated, &dialog, &QWidget::close);

    const DutText& text = store.text;
    dialog.setText(control::modelBox, text.model);
    dialog.setText(control::serialBox, text.serial);
    dialog.setText(control::commentsBox, text.comments);
    dialog.setFocusTo(control::modelBox);
    // What OK compares with to find the texts the operator changed: the boxes
    // as they show the texts (a box may show a text otherwise than it was
    // given, as line breaks), and the texts a refused OK took before and
    // nothing has stored yet, which the operator changed as well.
    const DutText shown{text.heading, dialog.text(control::modelBox), dialog.text(control::serialBox),
                        dialog.text(control::commentsBox)};
    const DutKeys unstored = unstoredDutKeys(store);

    // Cancel, Escape and a close request leave the result at 0 and take
    // nothing.
    int result = 0;
    const auto accept = [&dialog, &result, &store, &shown, &unstored] {
        // The texts are taken before the check, so a rejected OK still leaves
        // them for a data file or report that follows.
        DutText& taken = store.text;
        taken.model = dialog.text(control::modelBox);
        taken.serial = dialog.text(control::serialBox);
        taken.comments = dialog.text(control::commentsBox);
        if (commentWordCount(taken.comments) > maxCommentWords) {
            showNotice(Notice::of(NoticeId::WordCount));
            return;
        }
        // Only what the operator changed is written, so an OK never puts this
        // window's stale texts over another window's or a hand edit's; the
        // rest is read back from the file for the data file or report that
        // follows.
        DutKeys changed = unstored;
        changed.model = changed.model || taken.model != shown.model;
        changed.serial = changed.serial || taken.serial != shown.serial;
        changed.comments = changed.comments || taken.comments != shown.comments;
        if (const std::optional<Notice> failure = storeDutText(store, dutSection, changed))
            showNotice(*failure);
        result = 1;
        dialog.endWindow();
    };
    dialog.onCommand = [&dialog, accept](int id, int code) {
        const bool pressed = code == platform::notify::buttonClicked || code == platform::notify::buttonKeyboard;
        if (id == control::okButton && pressed)
            accept();
        else if (id == control::cancelButton && pressed)
            dialog.close();
    };
    // Enter in a one-line box is OK, as the dialog's default; in the comments
    // box it does nothing (a line break would be a blank in the file). Escape
    // is Cancel.
    for (int box : {control::modelBox, control::serialBox})
        dialog.control(box)->installEventFilter(new EnterDoes(accept, &dialog));
    auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), &dialog);
    QObject::connect(escape, &QShortcut::activated, &dialog, &QWidget::close);

    dialog.onActivation = [&dialog, &store](bool becomingActive) {
        if (!becomingActive) {
            store.savedFocus = dialog.focusedControl();
        } else if (store.savedFocus != 0) {
            dialog.setFocusTo(store.savedFocus);
            store.savedFocus = 0;
        }
    };

    dialog.runModal();
    return result;
}
