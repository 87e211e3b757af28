// The "DUT Data" dialog as the operator meets it, run modally over the main
// window and played from a timer: its layout, the 45-word limit and its
// message, what OK stores (and an OK on a full disk), comments accepted again
// after a restart, the keys that must do nothing, the close request, and the
// memory of the focused control.
#include "app/main_window.h"
#include "core/notice.h"
#include "dut/dut_text.h"
#include "dut/settings_file.h"
#include "file_size_limit.h"

#include "platform/dialog_window.h"
#include "platform/prompts.h"

#include <QApplication>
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
    void okStoresAllFour_data();
    void okStoresAllFour();
    void okOnAFullDisk();
    void acceptedCommentsSurviveARestart_data();
    void acceptedCommentsSurviveARestart();
    void enterAndEscapeDoNothing_data();
    void enterAndEscapeDoNothing();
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
    QTest::newRow("OK") << 1063 << B << "OK" << QRect(110, 150, 45, 15);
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
    QTest::newRow("tabs separate nothing") << words(60, QStringLiteral("\t")) << true;
}

void TestDutDialog::wordLimit()
{
    QFETCH(QString, comments);
    QFETCH(bool, accepted);
    bool openAfterOk = false;
    const int result = run([&](DialogWindow& dialog) {
        dialog.setText(1059, comments.toStdString());
        QTest::mouseClick(dialog.control(1063), Qt::LeftButton);
        openAfterOk = dialog.isVisible();
        if (openAfterOk)
            QCOMPARE(text(dialog, 1059), comments);  // kept as typed
    });
    QCOMPARE(openAfterOk, !accepted);
    QCOMPARE(result, accepted ? 1 : 0);
    // The texts were taken before the check, either way.
    QCOMPARE(QString::fromStdString(store.text.comments), comments);
    if (accepted) {
        QVERIFY(prompts.empty());
        QCOMPARE(QString::fromStdString(readSetting(store.settingsPath, "8903_TEXT", "Comments", "?")),
                 QString(comments).replace(QLatin1Char('\n'), QLatin1Char(' ')));
    } else {
        QCOMPARE(prompts.size(), std::size_t(1));
        QCOMPARE(prompts[0].text, QStringLiteral("Word count exceeds 45!"));
        QCOMPARE(prompts[0].text.toStdString(), noticeText(Notice::of(NoticeId::WordCount)).text);
        QCOMPARE(prompts[0].caption, std::optional<QString>(QStringLiteral(" ")));
        QVERIFY(prompts[0].exclamation);
        QCOMPARE(bytesOf(settings), settingsBefore);
    }
}

void TestDutDialog::okStoresAllFour_data()
{
    QTest::addColumn<bool>("edit");
    QTest::addColumn<bool>("bySpace");  // OK chosen with the keyboard
    QTest::newRow("nothing changed") << false << false;
    QTest::newRow("edited") << true << false;
    QTest::newRow("edited, OK by Space") << true << true;
}

void TestDutDialog::okStoresAllFour()
{
    QFETCH(bool, edit);
    QFETCH(bool, bySpace);
    // The file has lost its entries since they were loaded: an accepted OK
    // writes all four again, the heading too, even when nothing was changed.
    QFile file(settings);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write("[8903_TEXT]\r\n");
    file.close();

    const int result = run([&](DialogWindow& dialog) {
        QVERIFY(QTest::qWaitForWindowActive(&dialog));
        if (edit) {
            typeInto(dialog, 1057, QStringLiteral("PA-200"));
            typeInto(dialog, 1058, QStringLiteral("S/N 7"));
            typeInto(dialog, 1059, QStringLiteral("two words"));
        }
        if (bySpace) {
            dialog.setFocusTo(1063);
            QTest::keyClick(dialog.control(1063), Qt::Key_Space);
        } else {
            QTest::mouseClick(dialog.control(1063), Qt::LeftButton);
        }
    });
    QCOMPARE(result, 1);
    QVERIFY(prompts.empty());
    const QByteArray expected = edit ? "[8903_TEXT]\r\nHeading=Bench 3\r\nModel=PA-200\r\nSerial=S/N 7\r\n"
                                       "Comments=two words\r\n"
                                     : "[8903_TEXT]\r\nHeading=Bench 3\r\nModel=Old model\r\n"
                                       "Serial=Old serial\r\nComments=old words\r\n";
    QCOMPARE(bytesOf(settings), expected);
}

// The settings file cannot take the texts: the operator is told, the file
// keeps every byte, and the texts stay in the store for what follows.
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

void TestDutDialog::enterAndEscapeDoNothing_data()
{
    QTest::addColumn<int>("id");
    QTest::newRow("model box") << 1057;
    QTest::newRow("serial box") << 1058;
    QTest::newRow("comments box") << 1059;
    QTest::newRow("OK button") << 1063;
}

void TestDutDialog::enterAndEscapeDoNothing()
{
    QFETCH(int, id);
    bool stayedOpen = false;
    const int result = run([&](DialogWindow& dialog) {
        QVERIFY(QTest::qWaitForWindowActive(&dialog));
        typeInto(dialog, 1058, QStringLiteral("typed"));
        dialog.setFocusTo(id);
        for (Qt::Key key : {Qt::Key_Return, Qt::Key_Enter, Qt::Key_Escape})
            QTest::keyClick(dialog.control(id), key);
        stayedOpen = dialog.isVisible();
        QCOMPARE(text(dialog, 1059), QStringLiteral("old words"));  // no line break either
        QCOMPARE(text(dialog, 1058), QStringLiteral("typed"));
    });
    QVERIFY(stayedOpen);
    QCOMPARE(result, 0);
    QVERIFY(prompts.empty());
    checkTexts("Old model", "Old serial", "old words");  // nothing taken
    QCOMPARE(bytesOf(settings), settingsBefore);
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
