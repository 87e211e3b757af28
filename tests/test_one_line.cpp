// Texts put on one line for the messages of a run without a window: line
// breaks to blanks, and control characters spelled out as escapes.
#include "core/one_line.h"

#include <QtTest>

#include <string>

namespace {

// Copies by the string's explicit length, so an embedded NUL, as in the "NUL" row, is kept in the
// QByteArray instead of ending it.
QByteArray bytes(const std::string& text)
{
    return QByteArray(text.data(), qsizetype(text.size()));
}

// Builds the string from the array's size rather than reading it as a C string, so the three bytes
// of "1\0002" all reach the function under test.
std::string text(const QByteArray& bytes)
{
    return std::string(bytes.constData(), std::size_t(bytes.size()));
}

}  // namespace

class TestOneLine : public QObject {
    Q_OBJECT
private slots:
    void lineBreaks_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QByteArray>("line");
        // A CR LF pair counts as one break and gives a single blank, while the LF and CR of the
        // next row each give their own.
        QTest::newRow("CR LF") << QByteArray("a\r\nb") << QByteArray("a b");
        QTest::newRow("LF and CR") << QByteArray("a\nb\rc") << QByteArray("a b c");
        // Breaks are not merged: two LFs give two blanks.
        QTest::newRow("two breaks") << QByteArray("a\n\nb") << QByteArray("a  b");
        // oneLine leaves a tab as it is; only visibleControls spells it out.
        QTest::newRow("no break") << QByteArray("a\tb") << QByteArray("a\tb");
    }
    void lineBreaks()
    {
        QFETCH(QByteArray, text);
        // The local QByteArray named text hides the helper, so the helper is reached as ::text.
        QTEST(bytes(oneLine(::text(text))), "line");
    }

    void controls_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QByteArray>("shown");
        QTest::newRow("plain") << QByteArray("gain-min=19") << QByteArray("gain-min=19");
        // The length 3 keeps the NUL inside the literal; it is shown as \x00 and the 2 after it
        // stays plain.
        QTest::newRow("NUL") << QByteArray("1\0002", 3) << QByteArray("1\\x002");
        QTest::newRow("named") << QByteArray("a\tb\nc\rd") << QByteArray("a\\tb\\nc\\rd");
        QTest::newRow("escape and DEL") << QByteArray("\x1b[2J\x7f") << QByteArray("\\x1b[2J\\x7f");
        QTest::newRow("last C0") << QByteArray("\x1f") << QByteArray("\\x1f");
        QTest::newRow("C1 control") << QByteArray("a\xc2\x9b" "b") << QByteArray("a\\u009bb");
        QTest::newRow("Latin-1 letter stays") << QByteArray("\xc2\xb5V") << QByteArray("\xc2\xb5V");
        QTest::newRow("lone C2 at the end") << QByteArray("a\xc2") << QByteArray("a\xc2");
        // A backslash already in the text passes through unchanged, not doubled.
        QTest::newRow("backslash stays") << QByteArray("a\\x00") << QByteArray("a\\x00");
    }
    void controls()
    {
        QFETCH(QByteArray, text);
        QTEST(bytes(visibleControls(::text(text))), "shown");
    }
};

QTEST_APPLESS_MAIN(TestOneLine)
#include "test_one_line.moc"
