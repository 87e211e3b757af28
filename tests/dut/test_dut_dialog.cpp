// The "DUT Data" dialog as the operator meets it, run modally over the main
// window and played from a timer: its layout, the 45-word limit and its
// message with the word count it shares with a batch run, what OK stores (only
// what the operator changed, merged into the file as it is on disk, and an OK
// that cannot write), two windows on one file, comments accepted again after
// a restart, the keys that must do nothing, the close request, and the memory
// of the focused control.
#include "app/main_window.h"
#include "core/notice.h"
#include "dut/dut_text.h"
#include "dut/settings_file.h"
#include "file_size_limit.h"

#include "platform/dialog_window.h"
#include "platform/prompts.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTimer>
#include <QWheelEvent>
#include <QtTest>

#include <sys/stat.h>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

using platform::ControlKind;
using platform::DialogWindow;

Q_DECLARE_METATYPE(ControlKind)

namespace {

const QByteArray settingsBefore =
    "[8903_TEXT]\r\nHeading=Bench 3\r\nModel=Old model\r\nSerial=Old serial\r\nComments=old words\r\n";

QByteArray bytesOf(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void putFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(file.write(bytes), bytes.size());
}

// The file's inode: a whole write puts a new file in the old one's place, so
// an unchanged inode shows nothing was written.
ino_t inodeOf(const QString& path)
{
    struct stat status {};
    return ::stat(QFile::encodeName(path).constData(), &status) == 0 ? status.st_ino : 0;
}

QString words(int count, const QString& separator = QStringLiteral(" "))
{
    QStringList list;
    for (int i = 1; i <= count; ++i)
        list << QStringLiteral("w%1").arg(i);
    return list.join(separator);
}

DialogWindow* openDialog()
{
    for (QWidget* top : QApplication::topLevelWidgets())
        if (top->isVisible() && top->windowTitle() == QStringLiteral("DUT Data"))
            return qobject_cast<DialogWindow*>(top);
    return nullptr;
}

}  // namespace

class TestDutDialog : public QObject {
    Q_OBJECT

    QTemporaryDir dir;
    QString settings;
    DutStore store;  // the run's DUT texts, loaded from the settings file
    std::unique_ptr<DialogWindow> owner;
    std::vector<platform::Prompt> prompts;
    platform::PromptHook savedHook;

    // Opens the dialog and plays the operator in act once it is up. Whatever act
    // leaves open is then ended by a close request, so a failed check inside act
    // cannot leave the modal run waiting.
    int run(const std::function<void(DialogWindow&)>& act)
    {
        std::function<void()> play = [&] {
            DialogWindow* dialog = openDialog();
            if (!dialog) {
                QTimer::singleShot(0, this, play);
                return;
            }
            act(*dialog);
            if (dialog->isVisible())
                dialog->close();
        };
        QTimer::singleShot(0, this, play);
        return editDutData(*owner, store);
    }

    QString text(const DialogWindow& dialog, int id) { return QString::fromStdString(dialog.text(id)); }

    void typeInto(DialogWindow& dialog, int id, const QString& typed)
    {
        dialog.setFocusTo(id);
        if (auto* line = qobject_cast<QLineEdit*>(dialog.control(id)))
            line->selectAll();
        else if (auto* plain = qobject_cast<QPlainTextEdit*>(dialog.control(id)))
            plain->selectAll();
        QTest::keyClicks(dialog.control(id), typed);
    }

    void checkTexts(const char* model, const char* serial, const char* comments)
    {
        QCOMPARE(QString::fromStdString(store.text.model), QString::fromUtf8(model));
        QCOMPARE(QString::fromStdString(store.text.serial), QString::fromUtf8(serial));
        QCOMPARE(QString::fromStdString(store.text.comments), QString::fromUtf8(comments));
    }

private slots:
    void init()
    {
        store = DutStore{};
        settings = dir.filePath(QStringLiteral("tessavox.ini"));
        QFile file(settings);
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(settingsBefore);
        file.close();
        store.settingsPath = settings.toStdString();
        loadDutText(store, dutSection);
        prompts.clear();
        savedHook = platform::setPromptHook([this](const platform::Prompt& prompt) {
            prompts.push_back(prompt);
            return QString();
        });
        owner = createMainWindow();
    }
    void cleanup()
    {
        owner.reset();
        platform::setPromptHook(savedHook);
    }

    void controls_data();
    void controls();
    void frame_data();
    void frame();
    void wordLimit_data();
    void wordLimit();
    void commentWordCount_data();
    void commentWordCount();
    void okWritesWhatTheOperatorChanged_data();
    void okWritesWhatTheOperatorChanged();
    void twoWindowsInOneFolder();
    void refusedTextsAreStoredByTheNextOk();
    void okOnAFullDisk();
    void acceptedCommentsSurviveARestart_data();
    void acceptedCommentsSurviveARestart();
    void enterAndEscape_data();
    void enterAndEscape();
    void closeRequest_data();
    void closeRequest();
    void commentsBoxNeverScrolls();
    void focusComesBackOnActivation();
    void focusOnOpening_data();
    void focusOnOpening();
};

void TestDutDialog::controls_data()
{
    QTest::addColumn<int>("id");
    QTest::addColumn<ControlKind>("kind");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QRect>("units");

    const auto T = ControlKind::TextBox, M = ControlKind::MultiLineTextBox, L = ControlKind::Label,
               B = ControlKind::Button;
    QTest::newRow("model box") << 1057 << T << "Old model" << QRect(85, 20, 145, 15);
    QTest::newRow("serial box") << 1058 << T << "Old serial" << QRect(85, 55, 145, 15);
    QTest::newRow("comments box") << 1059 << M << "old words" << QRect(85, 90, 145, 45);
    QTest::newRow("Model:") << 1060 << L << "Model:" << QRect(20, 20, 60, 15);
    QTest::newRow("Serial Number:") << 1061 << L << "Serial Number:" << QRect(20, 55, 60, 15);
    QTest::newRow("Comments:") << 1062 << L << "Comments:" << QRect(20, 90, 60, 15);
    QTest::newRow("(45 words max)") << 1069 << L << "(45 words max)" << QRect(20, 100, 60, 15);
    QTest::newRow("OK") << 1063 << B << "OK" << QRect(80, 150, 45, 15);
    QTest::newRow("Cancel") << 1118 << B << "Cancel" << QRect(135, 150, 45, 15);
}

void TestDutDialog::controls()
{
    QFETCH(int, id);
    QFETCH(ControlKind, kind);
    QFETCH(QString, text);
    QFETCH(QRect, units);
    run([&](DialogWindow& dialog) {
        const platform::ControlSpec* shape = dialog.controlSpec(id);
        QVERIFY(shape);
        QCOMPARE(shape->kind, kind);
        QCOMPARE(QRect(shape->left, shape->top, shape->width, shape->height), units);
        QCOMPARE(this->text(dialog, id), text);
        const platform::DialogUnits& du = dialog.units();
        QCOMPARE(dialog.control(id)->geometry(), QRect(du.toPixelsX(units.x()), du.toPixelsY(units.y()),
                                                       du.toPixelsX(units.width()),
                                                       du.toPixelsY(units.height())));
        // Boxes and the button take the tab key in creation order; labels do not.
        const bool tabStop = kind != ControlKind::Label;
        QCOMPARE(bool(dialog.control(id)->focusPolicy() & Qt::TabFocus), tabStop);
        if (kind == ControlKind::MultiLineTextBox) {
            auto* box = qobject_cast<QPlainTextEdit*>(dialog.control(id));
            QCOMPARE(box->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
            QCOMPARE(box->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
            QCOMPARE(box->lineWrapMode(), QPlainTextEdit::WidgetWidth);
        }
        if (kind == ControlKind::Button)
            QVERIFY(!qobject_cast<QPushButton*>(dialog.control(id))->autoDefault());
    });
}

void TestDutDialog::frame_data()
{
    QTest::addColumn<QPoint>("ownerAt");
    QTest::addColumn<bool>("clamped");
    QTest::newRow("owner where it opens") << QPoint() << false;
    QTest::newRow("owner far off the screen") << QPoint(-5000, -5000) << true;
}

void TestDutDialog::frame()
{
    QFETCH(QPoint, ownerAt);
    QFETCH(bool, clamped);
    if (clamped)
        owner->move(ownerAt);
    run([&](DialogWindow& dialog) {
        QCOMPARE(dialog.windowTitle(), QStringLiteral("DUT Data"));
        const platform::DialogUnits& du = dialog.units();
        QCOMPARE(dialog.size(), QSize(du.toPixelsX(261), du.toPixelsY(177)));
        QCOMPARE(dialog.minimumSize(), dialog.maximumSize());
        const QPoint expected = clamped ? QPoint(0, 0)
                                        : owner->geometry().topLeft()
                                              + QPoint(du.toPixelsX(173), du.toPixelsY(150));
        QCOMPARE(dialog.pos(), expected);
        const Qt::WindowFlags flags = dialog.windowFlags();
        QVERIFY(!(flags & Qt::WindowCloseButtonHint));
        QVERIFY(!(flags & Qt::WindowMinimizeButtonHint));
        QVERIFY(!(flags & Qt::WindowMaximizeButtonHint));
        QCOMPARE(dialog.parentWidget(), owner.get());
        QCOMPARE(dialog.windowModality(), Qt::WindowModal);
        QCOMPARE(dialog.font().pointSize(), 8);
    });
}

void TestDutDialog::wordLimit_data()
{
    QTest::addColumn<QString>("comments");
    QTest::addColumn<bool>("accepted");

    QTest::newRow("45 words") << words(45) << true;
    QTest::newRow("46 words") << words(46) << false;
    QTest::newRow("empty: one word") << "" << true;
    QTest::newRow("44 words, one double blank: 45") << words(43) + "  w44" << true;
    QTest::newRow("45 words, one double blank: 46") << words(44) + "  w45" << false;
    QTest::newRow("45 words and a trailing blank") << words(45) + " " << false;
    QTest::newRow("45 words and a leading blank") << " " + words(45) << false;
    QTest::newRow("44 blanks alone") << QString(44, QLatin1Char(' ')) << true;
    // Each line break is kept as a blank, and counted as one.
    QTest::newRow("45 words on 45 lines") << words(45, QStringLiteral("\n")) << true;
    QTest::newRow("46 words on 46 lines") << words(46, QStringLiteral("\n")) << false;
    QTest::newRow("46 words, blanks and a line break") << words(30) + "\n" + words(16) << false;
    QTest::newRow("45 words on lines ended CR LF") << words(45, QStringLiteral("\r\n")) << true;
    QTest::newRow("46 words on lines ended CR LF") << words(46, QStringLiteral("\r\n")) << false;
    QTest::newRow("45 words on lines ended CR") << words(45, QStringLiteral("\r")) << true;
    QTest::newRow("46 words on lines ended CR") << words(46, QStringLiteral("\r")) << false;
    QTest::newRow("tabs separate nothing") << words(60, QStringLiteral("\t")) << true;
}

void TestDutDialog::wordLimit()
{
    QFETCH(QString, comments);
    QFETCH(bool, accepted);
    // The box keeps each line break, whichever way it came, as one LF.
    const QString inBox = QString(comments).replace(QStringLiteral("\r\n"), QStringLiteral("\n")).replace(
        QLatin1Char('\r'), QLatin1Char('\n'));
    bool openAfterOk = false;
    const int result = run([&](DialogWindow& dialog) {
        dialog.setText(1059, comments.toStdString());
        QTest::mouseClick(dialog.control(1063), Qt::LeftButton);
        openAfterOk = dialog.isVisible();
        if (openAfterOk)
            QCOMPARE(text(dialog, 1059), inBox);  // kept as typed
    });
    QCOMPARE(openAfterOk, !accepted);
    QCOMPARE(result, accepted ? 1 : 0);
    // The texts were taken before the check, either way.
    QCOMPARE(QString::fromStdString(store.text.comments), inBox);
    if (accepted) {
        QVERIFY(prompts.empty());
        QCOMPARE(QString::fromStdString(readSetting(store.settingsPath, "8903_TEXT", "Comments", "?")),
                 QString(inBox).replace(QLatin1Char('\n'), QLatin1Char(' ')));
    } else {
        QCOMPARE(prompts.size(), std::size_t(1));
        QCOMPARE(prompts[0].text, QStringLiteral("Word count exceeds 45!"));
        QCOMPARE(prompts[0].text.toStdString(), noticeText(Notice::of(NoticeId::WordCount)).text);
        QCOMPARE(prompts[0].caption, std::optional<QString>(QStringLiteral(" ")));
        QVERIFY(prompts[0].exclamation);
        QCOMPARE(bytesOf(settings), settingsBefore);
    }
}

void TestDutDialog::commentWordCount_data()
{
    QTest::addColumn<QString>("comments");
    QTest::addColumn<int>("count");

    QTest::newRow("empty: one word") << "" << 1;
    QTest::newRow("45 words") << words(45) << 45;
    QTest::newRow("46 words") << words(46) << 46;
    QTest::newRow("45 words on lines ended LF") << words(45, QStringLiteral("\n")) << 45;
    QTest::newRow("46 words on lines ended LF") << words(46, QStringLiteral("\n")) << 46;
    QTest::newRow("45 words on lines ended CR LF") << words(45, QStringLiteral("\r\n")) << 45;
    QTest::newRow("46 words on lines ended CR LF") << words(46, QStringLiteral("\r\n")) << 46;
    QTest::newRow("45 words on lines ended CR") << words(45, QStringLiteral("\r")) << 45;
    QTest::newRow("46 words on lines ended CR") << words(46, QStringLiteral("\r")) << 46;
    QTest::newRow("LF CR: two line breaks") << words(44, QStringLiteral("\n\r")) << 87;
    QTest::newRow("blanks and line breaks") << words(30) + "\r\n" + words(10) + "\r" + words(5) + "\n" + words(1)
                                            << 46;
    QTest::newRow("a double blank counts twice") << words(44) + "  w45" << 46;
    QTest::newRow("a blank line counts twice") << words(44) + "\n\nw45" << 46;
    QTest::newRow("a trailing line break") << words(45) + "\n" << 46;
    QTest::newRow("tabs separate nothing") << words(60, QStringLiteral("\t")) << 1;
}

// The dialog and a batch run count with this one function.
void TestDutDialog::commentWordCount()
{
    QFETCH(QString, comments);
    QFETCH(int, count);
    QCOMPARE(int(::commentWordCount(comments.toStdString())), count);
}

void TestDutDialog::okWritesWhatTheOperatorChanged_data()
{
    QTest::addColumn<QString>("meanwhile");  // what befalls the file while the dialog is open
    QTest::addColumn<QString>("model");      // typed; null: left alone
    QTest::addColumn<QString>("serial");
    QTest::addColumn<bool>("bySpace");       // OK chosen with the keyboard
    QTest::addColumn<QByteArray>("after");   // the file after OK; "<none>": no file, "<folder>": a folder
    QTest::addColumn<QStringList>("texts");  // heading, model, serial and comments in the store after OK
    QTest::addColumn<QString>("told");       // the message after OK ("%1": the file's path); empty: none

    const QString none;
    const QString notWritten = QStringLiteral("The settings file could not be written:\n%1\n");
    const QByteArray otherWindow = "[8903_TEXT]\r\nHeading=Bench 3\r\nModel=MODEL-A\r\nSerial=Old serial\r\n"
                                   "Comments=old words\r\n";
    const QByteArray handEdit = "; bench 4 since Monday\n[8903_TEXT]\nHeading=Bench 4\nModel=Old model\n"
                                "Serial=Old serial\nComments=old words\n";
    const QStringList before{"Bench 3", "Old model", "Old serial", "old words"};

    QTest::newRow("nothing changed: nothing written") << "nothing" << none << none << false << settingsBefore
                                                      << before << "";
    QTest::newRow("model and serial changed")
        << "nothing" << "PA-200" << "S/N 7" << false
        << QByteArray("[8903_TEXT]\r\nHeading=Bench 3\r\nModel=PA-200\r\nSerial=S/N 7\r\nComments=old words\r\n")
        << QStringList{"Bench 3", "PA-200", "S/N 7", "old words"} << "";
    QTest::newRow("model changed, OK by Space")
        << "nothing" << "PA-200" << none << true
        << QByteArray("[8903_TEXT]\r\nHeading=Bench 3\r\nModel=PA-200\r\nSerial=Old serial\r\nComments=old words\r\n")
        << QStringList{"Bench 3", "PA-200", "Old serial", "old words"} << "";
    QTest::newRow("a text typed as it was: nothing written")
        << "nothing" << "Old model" << none << false << settingsBefore << before << "";

    // Another window on the same file stored its model meanwhile.
    QTest::newRow("another window's model stays; the serial typed here is written")
        << "another window" << none << "S/N 7" << false
        << QByteArray(otherWindow).replace("Serial=Old serial", "Serial=S/N 7")
        << QStringList{"Bench 3", "MODEL-A", "S/N 7", "old words"} << "";
    QTest::newRow("another window's model, nothing changed here: read, not written")
        << "another window" << none << none << false << otherWindow
        << QStringList{"Bench 3", "MODEL-A", "Old serial", "old words"} << "";
    QTest::newRow("another window's model, this window's model typed over it")
        << "another window" << "PA-200" << none << false << QByteArray(otherWindow).replace("MODEL-A", "PA-200")
        << QStringList{"Bench 3", "PA-200", "Old serial", "old words"} << "";

    // The heading edited by hand, with an editor that ends lines in LF.
    QTest::newRow("a hand edit of the heading stays; the model typed is written")
        << "hand edit" << "PA-200" << none << false << QByteArray(handEdit).replace("Model=Old model", "Model=PA-200")
        << QStringList{"Bench 4", "PA-200", "Old serial", "old words"} << "";
    QTest::newRow("a hand edit of the heading, nothing changed: read, not written")
        << "hand edit" << none << none << false << handEdit
        << QStringList{"Bench 4", "Old model", "Old serial", "old words"} << "";

    // The file is gone: what was typed makes it anew, and the texts not typed
    // are what it holds then, nothing.
    QTest::newRow("the file vanished; the model typed makes it anew")
        << "vanished" << "PA-200" << none << false << QByteArray("[8903_TEXT]\r\nModel=PA-200\r\n")
        << QStringList{"", "PA-200", "", ""} << "";
    QTest::newRow("the file vanished, nothing changed: none is made")
        << "vanished" << none << none << false << QByteArray("<none>") << before << "";

    // Failures: the message names the file and the reason, the file keeps what
    // it held, and the store keeps the typed texts.
    QTest::newRow("a folder in its place")
        << "folder" << "PA-200" << none << false << QByteArray("<folder>")
        << QStringList{"Bench 3", "PA-200", "Old serial", "old words"}
        << notWritten + "It is not a plain file; nothing was written to it.";
    QTest::newRow("unreadable")
        << "unreadable" << "PA-200" << none << false << settingsBefore
        << QStringList{"Bench 3", "PA-200", "Old serial", "old words"}
        << notWritten + "It could not be read, so it was left as it was.";
    QTest::newRow("unwritable: the file and its folder made read-only")
        << "read-only" << "PA-200" << none << false << settingsBefore
        << QStringList{"Bench 3", "PA-200", "Old serial", "old words"} << notWritten + "Permission denied";
    QTest::newRow("unwritable: a full disk after another window's write")
        << "another window, full disk" << none << "S/N 7 of a longer serial" << false << otherWindow
        << QStringList{"Bench 3", "MODEL-A", "S/N 7 of a longer serial", "old words"} << notWritten + "File too large";
}

// OK writes the keys the operator changed, compared with what the dialog
// showed when it opened, into the file as it is on disk at that moment, in
// one write; the texts the operator left alone are then read from the file.
void TestDutDialog::okWritesWhatTheOperatorChanged()
{
    QFETCH(QString, meanwhile);
    QFETCH(QString, model);
    QFETCH(QString, serial);
    QFETCH(bool, bySpace);
    QFETCH(QByteArray, after);
    QFETCH(QStringList, texts);
    QFETCH(QString, told);
    if ((meanwhile == QLatin1String("unreadable") || meanwhile == QLatin1String("read-only")) && ::geteuid() == 0)
        QSKIP("this user reads and writes files without permission anyway (root)");
    const QFileDevice::Permissions folderPermissions = QFile::permissions(dir.path());
    auto restore = qScopeGuard([this, folderPermissions] {
        QFile::setPermissions(dir.path(), folderPermissions);
        QFile::setPermissions(settings, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        if (QFileInfo(settings).isDir())
            QDir(settings).removeRecursively();
    });

    DutStore otherWindow = store;  // started in the same folder, loaded as this one was
    ino_t inodeAtOk = 0;
    const int result = run([&](DialogWindow& dialog) {
        QVERIFY(QTest::qWaitForWindowActive(&dialog));
        if (!model.isNull())
            typeInto(dialog, 1057, model);
        if (!serial.isNull())
            typeInto(dialog, 1058, serial);

        if (meanwhile.startsWith(QLatin1String("another window"))) {
            otherWindow.text.model = "MODEL-A";
            QVERIFY(!storeDutText(otherWindow, dutSection, unstoredDutKeys(otherWindow)));
        } else if (meanwhile == QLatin1String("hand edit")) {
            putFile(settings, "; bench 4 since Monday\n[8903_TEXT]\nHeading=Bench 4\nModel=Old model\n"
                              "Serial=Old serial\nComments=old words\n");
        } else if (meanwhile == QLatin1String("vanished")) {
            QVERIFY(QFile::remove(settings));
        } else if (meanwhile == QLatin1String("folder")) {
            QVERIFY(QFile::remove(settings));
            QVERIFY(QDir().mkdir(settings));
        } else if (meanwhile == QLatin1String("unreadable")) {
            QVERIFY(QFile::setPermissions(settings, QFileDevice::WriteOwner));
        } else if (meanwhile == QLatin1String("read-only")) {
            QVERIFY(QFile::setPermissions(settings, QFileDevice::ReadOwner));
            QVERIFY(QFile::setPermissions(dir.path(), QFileDevice::ReadOwner | QFileDevice::ExeOwner));
        }
        std::optional<FileSizeLimit> full;
        if (meanwhile.endsWith(QLatin1String("full disk"))) {
            full.emplace(bytesOf(settings).size());
            QVERIFY(full->active());
        }
        inodeAtOk = inodeOf(settings);
        if (bySpace) {
            dialog.setFocusTo(1063);
            QTest::keyClick(dialog.control(1063), Qt::Key_Space);
        } else {
            QTest::mouseClick(dialog.control(1063), Qt::LeftButton);
        }
    });
    QCOMPARE(result, 1);
    if (told.isEmpty()) {
        QVERIFY(prompts.empty());
    } else {
        QCOMPARE(prompts.size(), std::size_t(1));
        QCOMPARE(prompts[0].text, told.arg(settings));
    }

    QFile::setPermissions(dir.path(), folderPermissions);
    QFile::setPermissions(settings, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    if (after == "<none>")
        QVERIFY(!QFileInfo::exists(settings));
    else if (after == "<folder>")
        QVERIFY(QFileInfo(settings).isDir());
    else
        QCOMPARE(bytesOf(settings), after);
    // Nothing changed, nothing written: not even the same bytes again.
    if (model.isNull() && serial.isNull() && inodeAtOk != 0)
        QCOMPARE(inodeOf(settings), inodeAtOk);

    // The next data file or report shows what the file holds, or what was typed.
    checkTexts(qPrintable(texts[1]), qPrintable(texts[2]), qPrintable(texts[3]));
    QCOMPARE(QString::fromStdString(store.text.heading), texts[0]);
    // What could not be written is still to be stored; all else is.
    const DutKeys unstored = unstoredDutKeys(store);
    QVERIFY(!unstored.heading);
    QCOMPARE(unstored.model, !told.isEmpty() && !model.isNull());
    QCOMPARE(unstored.serial, !told.isEmpty() && !serial.isNull());
    QVERIFY(!unstored.comments);
}

// Two windows started in one folder: each OK writes what its own operator
// changed, so neither puts its stale texts over the other's.
void TestDutDialog::twoWindowsInOneFolder()
{
    DutStore windowA = store;  // both loaded from the file at start-up
    DutStore windowB = store;

    store = windowA;
    QCOMPARE(run([&](DialogWindow& dialog) {
                 typeInto(dialog, 1057, QStringLiteral("MODEL-A"));
                 QTest::mouseClick(dialog.control(1063), Qt::LeftButton);
             }),
             1);
    windowA = store;

    store = windowB;
    QCOMPARE(run([&](DialogWindow& dialog) {
                 QCOMPARE(text(dialog, 1057), QStringLiteral("Old model"));  // B has not read A's yet
                 typeInto(dialog, 1058, QStringLiteral("S/N 7"));
                 QTest::mouseClick(dialog.control(1063), Qt::LeftButton);
             }),
             1);
    QCOMPARE(bytesOf(settings), QByteArray("[8903_TEXT]\r\nHeading=Bench 3\r\nModel=MODEL-A\r\nSerial=S/N 7\r\n"
                                           "Comments=old words\r\n"));
    checkTexts("MODEL-A", "S/N 7", "old words");  // B's next data file has A's model

    // A's next OK, with the serial left alone, keeps B's serial.
    store = windowA;
    QCOMPARE(run([&](DialogWindow& dialog) {
                 typeInto(dialog, 1059, QStringLiteral("new words"));
                 QTest::mouseClick(dialog.control(1063), Qt::LeftButton);
             }),
             1);
    QCOMPARE(bytesOf(settings), QByteArray("[8903_TEXT]\r\nHeading=Bench 3\r\nModel=MODEL-A\r\nSerial=S/N 7\r\n"
                                           "Comments=new words\r\n"));
    checkTexts("MODEL-A", "S/N 7", "new words");
    QVERIFY(prompts.empty());
}

// What a refused OK took, and a close request then left unstored, the
// operator changed as well: the next accepted OK stores it without its being
// typed again, and leaves alone what was not changed.
void TestDutDialog::refusedTextsAreStoredByTheNextOk()
{
    QCOMPARE(run([&](DialogWindow& dialog) {
                 typeInto(dialog, 1057, QStringLiteral("PA-200"));
                 typeInto(dialog, 1059, words(46));
                 QTest::mouseClick(dialog.control(1063), Qt::LeftButton);
                 QVERIFY(dialog.isVisible());
             }),
             0);
    QCOMPARE(bytesOf(settings), settingsBefore);
    // Meanwhile the serial is changed by hand.
    const QByteArray edited = QByteArray(settingsBefore).replace("Old serial", "Hand serial");
    putFile(settings, edited);

    QCOMPARE(run([&](DialogWindow& dialog) {
                 QCOMPARE(text(dialog, 1057), QStringLiteral("PA-200"));
                 typeInto(dialog, 1059, QStringLiteral("fewer words"));
                 QTest::mouseClick(dialog.control(1063), Qt::LeftButton);
             }),
             1);
    QCOMPARE(bytesOf(settings), QByteArray(edited).replace("Old model", "PA-200").replace("old words", "fewer words"));
    checkTexts("PA-200", "Hand serial", "fewer words");
    QCOMPARE(prompts.size(), std::size_t(1));  // the word count's, from the first OK
}

// The settings file cannot take the texts: the operator is told, the file
// keeps every byte, and the texts stay in the store for what follows, and for
// the next OK to store.
void TestDutDialog::okOnAFullDisk()
{
    const int result = run([&](DialogWindow& dialog) {
        QVERIFY(QTest::qWaitForWindowActive(&dialog));
        typeInto(dialog, 1057, QStringLiteral("A model name long enough to need more room on the disk"));
        const FileSizeLimit full(settingsBefore.size());
        QVERIFY(full.active());
        QTest::mouseClick(dialog.control(1063), Qt::LeftButton);
    });
    QCOMPARE(result, 1);
    QCOMPARE(prompts.size(), std::size_t(1));
    QCOMPARE(prompts[0].text, QStringLiteral("The settings file could not be written:\n%1\nFile too large").arg(settings));
    QVERIFY(!prompts[0].caption);
    QCOMPARE(bytesOf(settings), settingsBefore);
    checkTexts("A model name long enough to need more room on the disk", "Old serial", "old words");

    // Once there is room again, the next OK stores the model that was not
    // stored, though nothing is typed again.
    prompts.clear();
    QCOMPARE(run([&](DialogWindow& dialog) { QTest::mouseClick(dialog.control(1063), Qt::LeftButton); }), 1);
    QVERIFY(prompts.empty());
    QCOMPARE(bytesOf(settings), QByteArray(settingsBefore).replace(
                                    "Old model", "A model name long enough to need more room on the disk"));
}

void TestDutDialog::acceptedCommentsSurviveARestart_data()
{
    QTest::addColumn<QString>("comments");
    QTest::newRow("45 words on 45 lines") << words(45, QStringLiteral("\n"));
    QTest::newRow("46 words on 46 lines") << words(46, QStringLiteral("\n"));
    QTest::newRow("45 words in lines of 9") << words(9) + "\n" + words(9) + "\n" + words(9) + "\n" + words(9) + "\n"
                                                  + words(9);
}

// What one OK accepts, the next start loads and an unchanged OK accepts again.
void TestDutDialog::acceptedCommentsSurviveARestart()
{
    QFETCH(QString, comments);
    const int first = run([&](DialogWindow& dialog) {
        dialog.setText(1059, comments.toStdString());
        QTest::mouseClick(dialog.control(1063), Qt::LeftButton);
    });
    if (first != 1)
        return;  // refused at once: nothing was stored to come back
    store = DutStore{};
    store.settingsPath = settings.toStdString();
    loadDutText(store, dutSection);
    prompts.clear();
    const int second = run([&](DialogWindow& dialog) {
        QTest::mouseClick(dialog.control(1063), Qt::LeftButton);
    });
    QCOMPARE(second, 1);
    QVERIFY(prompts.empty());
}

void TestDutDialog::enterAndEscape_data()
{
    QTest::addColumn<int>("id");
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("result");  // -1: the dialog stays open
    // Enter in a one-line box is OK; in the comments box it neither breaks the
    // line nor closes. Escape and Cancel take nothing, wherever the focus is.
    QTest::newRow("Return in the model box") << 1057 << int(Qt::Key_Return) << 1;
    QTest::newRow("keypad Enter in the serial box") << 1058 << int(Qt::Key_Enter) << 1;
    QTest::newRow("Return in the comments box") << 1059 << int(Qt::Key_Return) << -1;
    QTest::newRow("Escape in the serial box") << 1058 << int(Qt::Key_Escape) << 0;
    QTest::newRow("Escape in the comments box") << 1059 << int(Qt::Key_Escape) << 0;
    QTest::newRow("Space on Cancel") << 1118 << int(Qt::Key_Space) << 0;
}

void TestDutDialog::enterAndEscape()
{
    QFETCH(int, id);
    QFETCH(int, key);
    QFETCH(int, result);
    bool stayedOpen = false;
    const int ended = run([&](DialogWindow& dialog) {
        QVERIFY(QTest::qWaitForWindowActive(&dialog));
        typeInto(dialog, 1058, QStringLiteral("typed"));
        dialog.setFocusTo(id);
        QTest::keyClick(dialog.control(id), Qt::Key(key));
        stayedOpen = dialog.isVisible();
        if (stayedOpen) {
            QCOMPARE(text(dialog, 1059), QStringLiteral("old words"));  // no line break either
            dialog.close();
        }
    });
    QCOMPARE(stayedOpen, result == -1);
    QCOMPARE(ended, std::max(result, 0));
    QVERIFY(prompts.empty());
    if (result == 1) {
        checkTexts("Old model", "typed", "old words");
    } else {
        checkTexts("Old model", "Old serial", "old words");  // nothing taken
        QCOMPARE(bytesOf(settings), settingsBefore);
    }
}

void TestDutDialog::closeRequest_data()
{
    QTest::addColumn<bool>("rejectedFirst");
    QTest::addColumn<bool>("byKeyboard");  // Alt+F4, or the desktop's close command
    QTest::newRow("straight away") << false << false;
    QTest::newRow("after a rejected OK") << true << false;
    QTest::newRow("Alt+F4 after a rejected OK") << true << true;
}

void TestDutDialog::closeRequest()
{
    QFETCH(bool, rejectedFirst);
    QFETCH(bool, byKeyboard);
    bool closed = false;
    const int result = run([&](DialogWindow& dialog) {
        QVERIFY(QTest::qWaitForWindowActive(&dialog));
        typeInto(dialog, 1057, QStringLiteral("New model"));
        typeInto(dialog, 1059, words(46));
        if (rejectedFirst) {
            QTest::mouseClick(dialog.control(1063), Qt::LeftButton);
            QVERIFY(dialog.isVisible());
        }
        if (byKeyboard)
            QTest::keyClick(&dialog, Qt::Key_F4, Qt::AltModifier);
        else
            dialog.close();
        closed = !dialog.isVisible();
    });
    QVERIFY(closed);
    QCOMPARE(result, 0);
    // The store keeps what the rejected OK took, for the data file or
    // report that follows; the settings file keeps the texts from before.
    if (rejectedFirst)
        checkTexts("New model", "Old serial", qPrintable(words(46)));
    else
        checkTexts("Old model", "Old serial", "old words");
    QCOMPARE(bytesOf(settings), settingsBefore);
}

// Typing past the box's last line, turning the wheel and paging down leave the
// first line in view; the text is kept whole all the same.
void TestDutDialog::commentsBoxNeverScrolls()
{
    const QString typed = QStringList(24, QStringLiteral("measurement")).join(QLatin1Char(' '));
    run([&](DialogWindow& dialog) {
        QVERIFY(QTest::qWaitForWindowActive(&dialog));
        auto* box = qobject_cast<QPlainTextEdit*>(dialog.control(1059));
        typeInto(dialog, 1059, typed);
        QCOMPARE(text(dialog, 1059), typed);
        const QRect view = box->viewport()->rect();
        QVERIFY2(box->cursorRect().top() > view.bottom(), "the text must reach below the box");
        auto firstLineInView = [&] {
            QCOMPARE(box->verticalScrollBar()->value(), 0);
            QCOMPARE(box->cursorForPosition(QPoint(2, 2)).position(), 0);
        };
        firstLineInView();

        QWheelEvent wheel(QPointF(view.center()), QPointF(box->viewport()->mapToGlobal(view.center())),
                          QPoint(), QPoint(0, -480), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        QCoreApplication::sendEvent(box->viewport(), &wheel);
        firstLineInView();
        box->moveCursor(QTextCursor::Start);
        QTest::keyClick(box, Qt::Key_PageDown);
        QTest::keyClick(box, Qt::Key_Down);
        firstLineInView();
    });
}

void TestDutDialog::focusComesBackOnActivation()
{
    run([&](DialogWindow& dialog) {
        QVERIFY(QTest::qWaitForWindowActive(&dialog));
        dialog.setFocusTo(1058);

        QWidget elsewhere;
        elsewhere.setWindowTitle(QStringLiteral("elsewhere"));
        elsewhere.show();
        elsewhere.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&elsewhere));
        QCOMPARE(store.savedFocus, 1058);

        // Moved meanwhile; coming back gives the remembered control the focus.
        dialog.setFocusTo(1059);
        dialog.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&dialog));
        QCOMPARE(dialog.focusedControl(), 1058);
        QCOMPARE(store.savedFocus, 0);
    });
}

void TestDutDialog::focusOnOpening_data()
{
    QTest::addColumn<int>("remembered");
    QTest::addColumn<int>("focused");
    QTest::newRow("nothing remembered: model box") << 0 << 1057;
    QTest::newRow("remembered from the last dialog") << 1059 << 1059;
}

void TestDutDialog::focusOnOpening()
{
    QFETCH(int, remembered);
    QFETCH(int, focused);
    store.savedFocus = remembered;
    run([&](DialogWindow& dialog) {
        QVERIFY(QTest::qWaitForWindowActive(&dialog));
        QCOMPARE(dialog.focusedControl(), focused);
        QCOMPARE(store.savedFocus, 0);
    });
}

QTEST_MAIN(TestDutDialog)
#include "test_dut_dialog.moc"
