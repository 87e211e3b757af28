// The real message boxes and questions: each has a title, its caption, or
// the program's name where the caption is none or blanks.
#include "platform/prompts.h"

#include <QApplication>
#include <QMessageBox>
#include <QTimer>
#include <QtTest>

#include <optional>

// Registering std::optional<QString> and the Kind enum lets them serve as columns of the data
// table below.
Q_DECLARE_METATYPE(std::optional<QString>)
Q_DECLARE_METATYPE(platform::Prompt::Kind)

class TestPrompts : public QObject {
    Q_OBJECT

    // Shows the prompt for real and returns the title of the box that opened,
    // closing it as an operator would.
    static QString titleShown(const platform::Prompt& prompt)
    {
        QString title;
        // The zero timer fires only once ask has opened its modal box and runs its event loop;
        // QTRY_VERIFY then polls until a QMessageBox is the active modal widget, so the title can
        // be read.
        QTimer::singleShot(0, [&] {
            QTRY_VERIFY(qobject_cast<QMessageBox*>(QApplication::activeModalWidget()));
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            title = box->windowTitle();
            // Ending the box with done(0) ends its modal loop, so ask returns and the captured
            // title can be handed back.
            box->done(0);
        });
        platform::ask(prompt);
        return title;
    }

private slots:
    void titles_data()
    {
        QTest::addColumn<platform::Prompt::Kind>("kind");
        QTest::addColumn<std::optional<QString>>("caption");
        QTest::addColumn<QString>("title");
        using Kind = platform::Prompt::Kind;
        // An empty optional differs from std::optional(QString()), which holds an empty string;
        // both rows expect the program's name.
        const std::optional<QString> none;
        QTest::newRow("message without a caption") << Kind::Message << none << "Tessavox";
        QTest::newRow("message with the caption of one blank") << Kind::Message << std::optional(QStringLiteral(" "))
                                                               << "Tessavox";
        QTest::newRow("message with an empty caption") << Kind::Message << std::optional(QString()) << "Tessavox";
        QTest::newRow("message with its own caption")
            << Kind::Message << std::optional(QStringLiteral("DUT Data")) << "DUT Data";
        QTest::newRow("question without a caption") << Kind::Question << none << "Tessavox";
        QTest::newRow("question with blanks") << Kind::Question << std::optional(QStringLiteral("  ")) << "Tessavox";
    }
    void titles()
    {
        QFETCH(platform::Prompt::Kind, kind);
        QFETCH(std::optional<QString>, caption);
        QFETCH(QString, title);
        // The caption rule is checked on its own first, then against the box that really opens.
        QCOMPARE(platform::shownCaption(caption), title);
        platform::Prompt prompt;
        prompt.kind = kind;
        prompt.text = QStringLiteral("Take the load off.");
        prompt.caption = caption;
        if (kind == platform::Prompt::Kind::Question)
            prompt.choices = QStringList{QStringLiteral("Done"), QStringLiteral("Stop")};
        QCOMPARE(titleShown(prompt), title);
    }
};

// QTEST_MAIN builds the application object that the real message boxes need.
QTEST_MAIN(TestPrompts)
#include "test_prompts.moc"
