// The settings file on disk: where it is found, the default file of a first
// run, the strict section test, reading with its 511-character cut, writing
// one key while every other line stays, files as text editors leave them
// (byte-order mark, LF line ends, Latin-1), a full disk, and files of
// arbitrary bytes.
#include "core/notice.h"
#include "dut/dut_text.h"
#include "dut/settings_file.h"
#include "file_size_limit.h"
#include "platform/prompts.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <map>
#include <optional>
#include <random>

namespace {

// Reads a whole file for byte comparison. A path that cannot be opened gives the text "<missing>",
// so comparing it with expected content fails instead of matching an empty file.
QByteArray bytesOf(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

// Replaces the file's content with exactly these bytes, truncating any longer old content. A
// failed QVERIFY or QCOMPARE returns only from this helper, but the calling test is still marked
// failed.
void putFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(file.write(bytes), bytes.size());
}

// The settings functions take std::string paths, sections, keys and values, and toStdString
// encodes the QString as UTF-8.
std::string utf8(const QString& text)
{
    return text.toStdString();
}

// Characters (code points) of a text.
int characters(const QString& text)
{
    // Counts code points, not UTF-16 units. A character beyond the first plane is two QChars but
    // one UCS-4 element, so the 511-character limit holds for four-byte UTF-8 characters too.
    return int(text.toUcs4().size());
}

int characters(const std::string& text)
{
    // Takes the std::string as UTF-8, the form readSetting returns, and counts its code points.
    return characters(QString::fromStdString(text));
}

// What a store told, in words; empty when it told nothing.
QString toldText(const std::optional<Notice>& notice)
{
    // An empty QString means storeDutText returned no notice, which the tests compare against to
    // show a store succeeded.
    return notice ? QString::fromStdString(noticeText(*notice).text) : QString();
}

// A folder below base whose full path plus "/tessavox.ini" is exactly total
// characters long, its own names made of the character fill, in segments
// short enough for any file system.
QString folderForPathLength(const QString& base, int total, QChar fill)
{
    // missing is the number of characters still to add to base. Each segment adds a slash plus its
    // fill characters. Example: a base of 50 characters, total 260 and the 12-character file name
    // leave 197. A segment of 100 costs 101, leaving 96. A segment of 95 costs 96, leaving 0.
    int missing = total - characters(base) - int(settingsFileName.size()) - 1;
    QString folder = base;
    while (missing > 0) {
        // At most 100 characters per name, so even a two-byte fill stays at 200 bytes per name.
        // When exactly one character is missing, a slash alone cannot be filled, so no folder of
        // that length can be built.
        const int segment = std::min(missing - 1, 100);
        if (segment < 1)
            return {};
        folder += QLatin1Char('/') + QString(segment, fill);
        missing -= segment + 1;
    }
    // A base already longer than total makes missing negative, so the loop is skipped and this
    // returns empty, the same as when mkpath fails.
    return missing == 0 && QDir().mkpath(folder) ? folder : QString();
}

// A run of the program started in a folder of its own: the current folder and
// every variable the search reads point into a fresh temporary folder, and all
// of them are put back when it ends.
class Sandbox {
public:
    // Saves the current folder and each overridden variable, then makes five subfolders under the
    // temporary root. It points HOME, both XDG variables and PATH at them, and enters "start"
    // last.
    Sandbox()
        : savedFolder(QDir::currentPath())
    {
        for (const char* name : variables)
            saved[name] = qEnvironmentVariableIsSet(name) ? std::optional(qgetenv(name)) : std::nullopt;
        for (const char* sub : {"start", "home", "config", "system", "bin"})
            QDir(root.path()).mkpath(QString::fromLatin1(sub));
        qputenv("HOME", at("home").toUtf8());
        qputenv("XDG_CONFIG_HOME", at("config").toUtf8());
        qputenv("XDG_CONFIG_DIRS", at("system").toUtf8());
        qputenv("PATH", at("bin").toUtf8());
        QDir::setCurrent(at("start"));
    }
    // The body runs before root is destroyed. The current folder is put back first, so the
    // temporary folder is no longer current when QTemporaryDir removes it.
    ~Sandbox()
    {
        QDir::setCurrent(savedFolder);
        for (const auto& [name, value] : saved) {
            if (value)
                qputenv(name, *value);
            else
                qunsetenv(name);
        }
    }
    // Copies are refused, so only one object restores the saved folder and variables.
    Sandbox(const Sandbox&) = delete;
    Sandbox& operator=(const Sandbox&) = delete;

    // The full path of a subfolder (or a path inside one) below the temporary root.
    QString at(const QString& sub) const { return root.filePath(sub); }
    // The folder the search looks in for each place.
    QString searched(const QString& place) const
    {
        // The current folder and PATH entries are searched as they are. The XDG places get a
        // subfolder named after the program appended, matching the "/cfg/tessavox" form expected
        // in searchFolders_data.
        if (place == QLatin1String("start") || place == QLatin1String("bin"))
            return at(place);
        return at(place) + QStringLiteral("/tessavox");
    }

private:
    // The variables the constructor overrides. The destructor restores exactly these, keyed by the
    // same pointers.
    static constexpr const char* variables[] = {"HOME", "XDG_CONFIG_HOME", "XDG_CONFIG_DIRS", "PATH"};
    // Removed with everything in it when the Sandbox ends, after the destructor body has left it.
    QTemporaryDir root;
    QString savedFolder;
    std::map<const char*, std::optional<QByteArray>> saved;
};

// The exact bytes a first run is expected to write: the DUT section header and a Heading, with
// CRLF line ends. The search tests also use it as the content of a file that is found.
const QByteArray defaultFile = "[8903_TEXT]\r\nHeading=Test Bench Results\r\n";

// Every flag set, so storeDutText writes all four texts.
constexpr DutKeys allKeys{true, true, true, true};
// The four key names in the order the values columns of eachValueDecodedOnItsOwn_data list them.
const char* const dutKeys[] = {"Heading", "Model", "Serial", "Comments"};

}  // namespace

class TestSettingsFile : public QObject {
    Q_OBJECT

    QTemporaryDir dir;
    QString file;    // tessavox.ini in dir
    DutStore store;  // the DUT texts of a run and its settings file

private slots:
    // Qt runs init before each test function and each data row. Deleting the file here lets rows
    // that expect no file, such as writeSetting's "no file", start without one.
    void init()
    {
        store = DutStore{};
        file = dir.filePath(QStringLiteral("tessavox.ini"));
        QFile::remove(file);
    }

    void searchFolders_data();
    void searchFolders();
    void searchFollowsOrder_data();
    void searchFollowsOrder();
    void pathLimit_data();
    void pathLimit();
    void defaultFileByteForByte();
    void defaultFileNeverReplaces();
    void firstRunKeepsOperatorTexts();
    void sectionExists_data();
    void sectionExists();
    void noFile_data();
    void noFile();
    void readSetting_data();
    void readSetting();
    void eachValueDecodedOnItsOwn_data();
    void eachValueDecodedOnItsOwn();
    void writeSetting_data();
    void writeSetting();
    void writeRefused();
    void editorFilesSurviveOk_data();
    void editorFilesSurviveOk();
    void textsRoundTripInCharacters_data();
    void textsRoundTripInCharacters();
    void fullDiskKeepsTheFile();
    void readOnlyFolderWritesInPlace();
    void arbitraryBytes();
    void sectionsInMemory_data();
    void sectionsInMemory();
};

void TestSettingsFile::searchFolders_data()
{
    // The six strings fill SearchEnvironment in this order. An empty string stands for an unset
    // variable or a missing program folder.
    QTest::addColumn<QStringList>("environment");  // program, current, HOME, XDG home, XDG dirs, PATH
    QTest::addColumn<QStringList>("folders");

    const QString program = QStringLiteral("/opt/tessavox/bin"), current = QStringLiteral("/srv/bench");
    // The program folder and current folder come first. Then the XDG user folder, each XDG system
    // folder, and each PATH entry follow in list order.
    QTest::newRow("all set") << QStringList{program, current, "/home/op", "/cfg", "/sys1:/sys2", "/p1:/p2"}
        << QStringList{program, current, "/cfg/tessavox", "/sys1/tessavox", "/sys2/tessavox", "/p1", "/p2"};
    // Without XDG settings the user folder falls back to HOME plus ".config" and the system folder
    // to "/etc/xdg", each with the program's subfolder.
    QTest::newRow("XDG unset") << QStringList{program, current, "/home/op", "", "", "/usr/bin"}
        << QStringList{program, current, "/home/op/.config/tessavox", "/etc/xdg/tessavox", "/usr/bin"};
    // A relative XDG_CONFIG_HOME is ignored as if unset, so the HOME fallback applies. A relative
    // XDG_CONFIG_DIRS entry is dropped while absolute ones stay, and "/etc/xdg" is not added then.
    // An empty PATH adds nothing.
    QTest::newRow("relative XDG entries ignored")
        << QStringList{program, current, "/home/op", "cfg", "rel:/sys1", ""}
        << QStringList{program, current, "/home/op/.config/tessavox", "/sys1/tessavox"};
    // With HOME empty and XDG home unset, no user folder is listed at all. Empty entries between
    // colons are skipped, and the relative PATH entry "tools" is joined to the current folder,
    // giving "/srv/bench/tools".
    QTest::newRow("empty list entries skipped, relative PATH from current folder")
        << QStringList{program, current, "", "", ":/sys1::", ":/p1::tools:"}
        << QStringList{program, current, "/sys1/tessavox", "/p1", "/srv/bench/tools"};
    // With only the current folder known, the list shrinks to that folder and the default system
    // folder.
    QTest::newRow("no program folder, no HOME, no PATH") << QStringList{"", current, "", "", "", ""}
        << QStringList{current, "/etc/xdg/tessavox"};
}

void TestSettingsFile::searchFolders()
{
    QFETCH(QStringList, environment);
    QFETCH(QStringList, folders);
    // The six columns are taken by position, so their order must match SearchEnvironment's.
    const SearchEnvironment env{utf8(environment[0]), utf8(environment[1]), utf8(environment[2]),
                                utf8(environment[3]), utf8(environment[4]), utf8(environment[5])};
    QStringList actual;
    for (const std::string& folder : settingsSearchFolders(env))
        actual << QString::fromStdString(folder);
    QCOMPARE(actual, folders);
}

void TestSettingsFile::searchFollowsOrder_data()
{
    // A trailing slash on a place means a folder carrying the settings file's name is made there
    // instead of a file.
    QTest::addColumn<QStringList>("holding");  // places that hold a tessavox.ini
    QTest::addColumn<QString>("found");        // the place whose file is found, or empty

    // Rows drop places one by one from the front, so each row shows the next place in search order
    // winning. The "home" folder never holds a file itself; HOME only matters through XDG.
    QTest::newRow("everywhere") << QStringList{"start", "config", "system", "bin"} << "start";
    QTest::newRow("user configuration first") << QStringList{"config", "system", "bin"} << "config";
    QTest::newRow("then system configuration") << QStringList{"system", "bin"} << "system";
    QTest::newRow("then PATH") << QStringList{"bin"} << "bin";
    QTest::newRow("nowhere") << QStringList{} << "";
    // The start folder holds a folder of that name, which the search must pass over to reach the
    // PATH folder.
    QTest::newRow("a folder of that name is no file") << QStringList{"start/", "bin"} << "bin";
}

void TestSettingsFile::searchFollowsOrder()
{
    QFETCH(QStringList, holding);
    QFETCH(QString, found);
    Sandbox sandbox;
    for (QString place : holding) {
        const bool asFolder = place.endsWith(QLatin1Char('/'));
        // The marker slash is removed so searched() gets a plain place name.
        place.chop(asFolder ? 1 : 0);
        const QString path = sandbox.searched(place) + QStringLiteral("/tessavox.ini");
        if (asFolder) {
            QVERIFY(QDir().mkpath(path));
        } else {
            // The XDG subfolders do not exist in a fresh sandbox, so the folder is made before the
            // file is written.
            QVERIFY(QDir().mkpath(sandbox.searched(place)));
            putFile(path, defaultFile);
        }
    }
    const QString expected = found.isEmpty() ? QString()
                                             : sandbox.searched(found) + QStringLiteral("/tessavox.ini");
    // findSettingsFile reads the environment and current folder the Sandbox set. It returns an
    // empty string when no place holds a file.
    QCOMPARE(QString::fromStdString(findSettingsFile()), expected);
}

void TestSettingsFile::pathLimit_data()
{
    // Each row asks for a full path of exactly length characters, ending in the settings file
    // name.
    QTest::addColumn<int>("length");
    QTest::addColumn<QChar>("fill");
    QTest::addColumn<bool>("usable");
    QTest::newRow("260 characters") << 260 << QChar(u'd') << true;
    QTest::newRow("261 characters") << 261 << QChar(u'd') << false;
    // The two-byte fill makes the path over 500 bytes, yet 260 characters is still accepted. The
    // limit counts characters, not bytes.
    QTest::newRow("260 characters of two bytes each") << 260 << QChar(u'\u0434') << true;
    QTest::newRow("261 characters of two bytes each") << 261 << QChar(u'\u0434') << false;
}

void TestSettingsFile::pathLimit()
{
    QFETCH(int, length);
    QFETCH(QChar, fill);
    QFETCH(bool, usable);
    // The folder is built so that the folder plus "/tessavox.ini" is exactly length characters
    // long.
    const QString folder = folderForPathLength(dir.filePath(QStringLiteral("long")), length, fill);
    // The build fails when the temporary folder's own path leaves no room, or when mkpath fails.
    if (folder.isEmpty())
        QSKIP("the temporary folder's path is too long to build this case");
    const QString inFolder = folder + QStringLiteral("/tessavox.ini");

    // Made in the current folder only where a later start could find it.
    {
        // The sandbox's own start folder is left at once for the long folder. Its destructor still
        // restores the original current folder when this block ends.
        Sandbox sandbox;
        QDir::setCurrent(folder);
        // createDefaultSettingsFile returns the path it made, or an empty string when it made
        // nothing. The file must exist exactly when the path is usable.
        QCOMPARE(QString::fromStdString(createDefaultSettingsFile()), usable ? inFolder : QString());
        QCOMPARE(QFileInfo::exists(inFolder), usable);
    }
    // A file is put at the long path for every row, so the search below always has a file in the
    // first folder, whether or not it may be used.
    putFile(inFolder, defaultFile);

    // Found only within the limit; a too long first match ends the search
    // although a later folder holds a file.
    const QString later = dir.filePath(QStringLiteral("later"));
    QVERIFY(QDir().mkpath(later));
    putFile(later + QStringLiteral("/tessavox.ini"), defaultFile);
    // In usable rows the first folder wins over the later one. In the 261-character rows the
    // answer is empty even though "later" holds a file.
    QCOMPARE(QString::fromStdString(findSettingsFileIn({utf8(folder), utf8(later)})),
             usable ? inFolder : QString());
    // dir lives as long as the test object, so the long tree is removed for the next row to start
    // clean.
    QDir(dir.filePath(QStringLiteral("long"))).removeRecursively();
}

void TestSettingsFile::defaultFileByteForByte()
{
    Sandbox sandbox;
    // The sandbox made the start folder current, so the default file must appear there.
    const QString made = QDir::current().filePath(QStringLiteral("tessavox.ini"));
    const std::string path = createDefaultSettingsFile();
    QCOMPARE(QString::fromStdString(path), made);
    QCOMPARE(bytesOf(made), defaultFile);
    // The :: prefix selects the free functions, which share their names with this class's test
    // slots.
    QVERIFY(::sectionExists(path, "8903_TEXT"));
    QCOMPARE(::readSetting(path, "8903_TEXT", "Heading", "x"), "Test Bench Results");
    // The default file holds only Heading, so the other three keys must read as the given empty
    // default.
    for (const char* key : {"Model", "Serial", "Comments"})
        QCOMPARE(::readSetting(path, "8903_TEXT", key, ""), "");
}

void TestSettingsFile::defaultFileNeverReplaces()
{
    Sandbox sandbox;
    const QByteArray operatorFile = "[8903_TEXT]\r\nModel=Keep me\r\n";
    // A relative path, so the operator's file sits in the sandbox's start folder, where the
    // default would be made.
    putFile(QStringLiteral("tessavox.ini"), operatorFile);
    // An existing file makes createDefaultSettingsFile return an empty path and leave that file
    // byte for byte.
    QCOMPARE(createDefaultSettingsFile(), "");
    QCOMPARE(bytesOf(QStringLiteral("tessavox.ini")), operatorFile);
    // Listing every entry, hidden ones included, shows that no temporary or extra file was left
    // beside it.
    QCOMPARE(QDir::current().entryList(QDir::NoDotAndDotDot | QDir::AllEntries | QDir::Hidden),
             QStringList{QStringLiteral("tessavox.ini")});
}

void TestSettingsFile::firstRunKeepsOperatorTexts()
{
    Sandbox sandbox;
    // As the window starts: the file found, or else the default one made, then
    // the texts loaded from it.
    const auto startUp = [this] {
        store = DutStore{};
        store.settingsPath = findSettingsFile();
        if (store.settingsPath.empty())
            store.settingsPath = createDefaultSettingsFile();
        loadDutText(store, dutSection);
    };

    startUp();
    // No file exists anywhere in a fresh sandbox, so the first start makes the default one in the
    // current folder.
    const QString made = sandbox.at(QStringLiteral("start/tessavox.ini"));
    QCOMPARE(QString::fromStdString(store.settingsPath), made);
    QCOMPARE(store.text.heading, "Test Bench Results");
    QCOMPARE(store.text.model, "");

    store.text.model = "PA-100";
    store.text.serial = "0042";
    store.text.comments = "bridged mode";
    // An empty toldText shows that storeDutText returned no notice.
    QCOMPARE(toldText(storeDutText(store, dutSection, unstoredDutKeys(store))), QString());

    // The second start finds the file made by the first, makes no new one, and loads the texts
    // stored since.
    startUp();
    QCOMPARE(QString::fromStdString(store.settingsPath), made);
    QCOMPARE(store.text.heading, "Test Bench Results");
    QCOMPARE(store.text.model, "PA-100");
    QCOMPARE(store.text.serial, "0042");
    QCOMPARE(store.text.comments, "bridged mode");
}

void TestSettingsFile::sectionExists_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("section");
    QTest::addColumn<bool>("exists");

    // A header matches only as a whole line. Brackets have no blanks or comment around them, and
    // ASCII letters match in either case.
    QTest::newRow("header as written") << QByteArray("[8903_TEXT]\r\nHeading=x\r\n") << "8903_TEXT" << true;
    QTest::newRow("lower-case header") << QByteArray("[8903_text]\r\n") << "8903_TEXT" << true;
    QTest::newRow("lower-case name asked") << QByteArray("[8903_TEXT]\r\n") << "8903_text" << true;
    QTest::newRow("after other lines") << QByteArray("; note\r\n[Other]\r\na=1\r\n[8903_TEXT]\r\n")
                                       << "8903_TEXT" << true;
    // Unlike readSetting, which trims blanks around names, this test is strict: any blank or
    // trailing text on the header line means no match.
    QTest::newRow("blank before [") << QByteArray(" [8903_TEXT]\r\n") << "8903_TEXT" << false;
    QTest::newRow("blank after ]") << QByteArray("[8903_TEXT] \r\n") << "8903_TEXT" << false;
    QTest::newRow("comment after ]") << QByteArray("[8903_TEXT];x\r\n") << "8903_TEXT" << false;
    // A name that only starts or ends like the one asked for does not match.
    QTest::newRow("other section only") << QByteArray("[8903_TEXTS]\r\n[8903_TEX]\r\n") << "8903_TEXT" << false;
    QTest::newRow("bare LF ends a line") << QByteArray("a=1\n[8903_TEXT]\nHeading=x\n") << "8903_TEXT" << true;
    QTest::newRow("header is the whole file") << QByteArray("[8903_TEXT]") << "8903_TEXT" << true;
    QTest::newRow("byte-order mark before the header") << QByteArray("\xEF\xBB\xBF[8903_TEXT]\r\n") << "8903_TEXT"
                                                       << true;
    // Three such bytes are skipped only at the very start of the file. Elsewhere they are part of
    // the line, which then is no header.
    QTest::newRow("byte-order mark only at the start") << QByteArray("a=1\r\n\xEF\xBB\xBF[8903_TEXT]\r\n")
                                                       << "8903_TEXT" << false;
    QTest::newRow("Latin-1 file") << QByteArray("; Pr\xFC" "fstand\r\n[8903_TEXT]\r\n") << "8903_TEXT" << true;
    // The file's Latin-1 byte and the UTF-8 form of the same character given as the name match.
    QTest::newRow("Latin-1 section name") << QByteArray("[\xB5V]\r\n") << QString::fromUtf8("\xC2\xB5V") << true;
    QTest::newRow("CR alone ends a line") << QByteArray("a=1\r[8903_TEXT]\r") << "8903_TEXT" << true;
    QTest::newRow("LF after CR belongs to it") << QByteArray("a\r\n[8903_TEXT]") << "8903_TEXT" << true;
    // 0x1A ends the file, so a header directly before it still counts and the bytes after it are
    // never read.
    QTest::newRow("0x1A ends the last line") << QByteArray("[8903_TEXT]\x1A" "junk") << "8903_TEXT" << true;
    QTest::newRow("nothing after 0x1A") << QByteArray("\x1A\r\n[8903_TEXT]\r\n") << "8903_TEXT" << false;
    // Only ASCII letters fold case, so a non-ASCII lower-case letter does not match its upper-case
    // form.
    QTest::newRow("only ASCII letters fold") << QByteArray("[\xC3\xA9]\r\n") << QString::fromUtf8("\xC3\x89")
                                             << false;
    QTest::newRow("empty file") << QByteArray() << "8903_TEXT" << false;
}

void TestSettingsFile::sectionExists()
{
    QFETCH(QByteArray, content);
    QFETCH(QString, section);
    QFETCH(bool, exists);
    putFile(file, content);
    QCOMPARE(::sectionExists(utf8(file), utf8(section)), exists);
}

void TestSettingsFile::noFile_data()
{
    // The empty name is kept as an empty path, because dir.filePath("") would give the test folder
    // itself, which is a folder, not an empty path.
    QTest::addColumn<QString>("name");    // below the test folder; "" for the empty path
    QTest::addColumn<bool>("exists");      // sectionExists
    QTest::addColumn<QString>("heading");  // readSetting of Heading with default "none"

    QTest::newRow("empty path") << "" << false << "none";
    QTest::newRow("missing file") << "absent.ini" << false << "none";
    // A folder named like a settings file yields neither the section nor the setting.
    QTest::newRow("folder") << "folder.ini" << false << "none";
    // A dot-name is what hidden means here; only the section test passes it by.
    QTest::newRow("hidden file") << ".hidden.ini" << false << "H";
}

void TestSettingsFile::noFile()
{
    QFETCH(QString, name);
    QFETCH(bool, exists);
    QFETCH(QString, heading);
    // Both the folder and the hidden file exist in every row. mkpath succeeds again on an existing
    // folder, and putFile overwrites the file.
    QVERIFY(QDir(dir.path()).mkpath(QStringLiteral("folder.ini")));
    putFile(dir.filePath(QStringLiteral(".hidden.ini")), "[8903_TEXT]\r\nHeading=H\r\n");
    const std::string path = name.isEmpty() ? std::string() : utf8(dir.filePath(name));
    QCOMPARE(::sectionExists(path, "8903_TEXT"), exists);
    QCOMPARE(QString::fromStdString(::readSetting(path, "8903_TEXT", "Heading", "none")), heading);
}

void TestSettingsFile::readSetting_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QByteArray>("value");  // in section "8903_TEXT", default "dflt"

    // Each row but the missing ones reads Model or model from this section. A missing entry gives
    // the default "dflt".
    const QByteArray head = "[8903_TEXT]\r\n";
    QTest::newRow("found") << head + "Model=PA-100\r\n" << "Model" << QByteArray("PA-100");
    QTest::newRow("names fold case") << QByteArray("[8903_text]\r\nMODEL=a\r\n") << "model" << QByteArray("a");
    // Blanks and tabs are trimmed around section and key names when reading, unlike the strict
    // header test of sectionExists.
    QTest::newRow("blanks around names ignored") << QByteArray(" [ 8903_TEXT ] \r\n  Model\t=a\r\n") << "Model"
                                                 << QByteArray("a");
    // A value is returned exactly as stored: leading and trailing blanks, quotes, a second '=' and
    // a ';' are all kept.
    QTest::newRow("value as stored") << head + "Model= \"a=b\" ;c \r\n" << "Model" << QByteArray(" \"a=b\" ;c ");
    QTest::newRow("empty value") << head + "Model=\r\n" << "Model" << QByteArray("");
    QTest::newRow("bare LF lines") << QByteArray("[8903_TEXT]\nHeading=h\nModel=m\n") << "Model" << QByteArray("m");
    QTest::newRow("unended last line") << head + "Model=m" << "Model" << QByteArray("m");
    // Only the first entry of a key counts.
    QTest::newRow("first entry wins") << head + "Model=1\r\nModel=2\r\n" << "Model" << QByteArray("1");
    // Only the first section of the name is searched. A Model in a repeated section later in the
    // file is never reached, so the default comes back.
    QTest::newRow("first section wins") << head + "a=1\r\n" + head + "Model=2\r\n" << "Model"
                                        << QByteArray("dflt");
    QTest::newRow("comment is no entry") << head + ";Model=x\r\n" << "Model" << QByteArray("dflt");
    QTest::newRow("key of another section") << head + "a=1\r\n[Other]\r\nModel=x\r\n" << "Model"
                                            << QByteArray("dflt");
    // An entry above every header belongs to no section.
    QTest::newRow("entry before any header") << "Model=x\r\n" + head << "Model" << QByteArray("dflt");
    QTest::newRow("missing section") << QByteArray("[Other]\r\nModel=x\r\n") << "Model" << QByteArray("dflt");
    QTest::newRow("missing key") << head + "Heading=h\r\n" << "Model" << QByteArray("dflt");

    QTest::newRow("byte-order mark read as nothing") << "\xEF\xBB\xBF" + head + "Model=m\r\n" << "Model"
                                                     << QByteArray("m");
    // Latin-1 bytes are returned converted to UTF-8, so both rows read as the same bytes.
    QTest::newRow("Latin-1 file") << head + "Model=10 \xB5V\r\n" << "Model" << QByteArray("10 \xC2\xB5V");
    QTest::newRow("UTF-8 file") << head + "Model=10 \xC2\xB5V\r\n" << "Model" << QByteArray("10 \xC2\xB5V");

    // The limit counts characters, whatever their length in bytes.
    const QByteArray x511(511, 'x');
    // Builds count copies of a byte sequence that forms one character.
    const auto times = [](const QByteArray& character, int count) { return character.repeated(count); };
    QTest::newRow("600 characters give the first 511") << head + "Model=" + QByteArray(600, 'x') + "\r\n"
                                                       << "Model" << x511;
    QTest::newRow("511 characters whole") << head + "Model=" + x511 + "\r\n" << "Model" << x511;
    QTest::newRow("character after the cut") << head + "Model=" + x511 + "\xC3\xA9\r\n" << "Model" << x511;
    // 510 'x' plus one two-byte character make exactly 511 characters. The cut keeps that
    // character whole and drops "yy".
    QTest::newRow("2-byte character as the 511th") << head + "Model=" + QByteArray(510, 'x') + "\xC3\xA9yy\r\n"
                                                   << "Model" << QByteArray(510, 'x') + "\xC3\xA9";
    QTest::newRow("511 two-byte characters whole") << head + "Model=" + times("\xD0\xB4", 511) + "\r\n"
                                                   << "Model" << times("\xD0\xB4", 511);
    QTest::newRow("600 two-byte characters give 511") << head + "Model=" + times("\xD0\xB4", 600) + "\r\n"
                                                      << "Model" << times("\xD0\xB4", 511);
    QTest::newRow("600 three-byte characters give 511") << head + "Model=" + times("\xE2\x82\xAC", 600) + "\r\n"
                                                        << "Model" << times("\xE2\x82\xAC", 511);
    QTest::newRow("600 four-byte characters give 511")
        << head + "Model=" + times("\xF0\x9F\x94\x8A", 600) + "\r\n" << "Model" << times("\xF0\x9F\x94\x8A", 511);
    // 600 Latin-1 bytes give 511 characters, each returned as two UTF-8 bytes, 1022 bytes in all.
    QTest::newRow("600 Latin-1 characters give 511") << head + "Model=" + times("\xB5", 600) + "\r\n" << "Model"
                                                     << times("\xC2\xB5", 511);
}

void TestSettingsFile::readSetting()
{
    QFETCH(QByteArray, content);
    QFETCH(QString, key);
    QFETCH(QByteArray, value);
    putFile(file, content);
    // The key comes from the row and the section is fixed. "dflt" shows that nothing was found.
    const std::string read = ::readSetting(utf8(file), "8903_TEXT", utf8(key), "dflt");
    QCOMPARE(QByteArray::fromStdString(read), value);
}

void TestSettingsFile::eachValueDecodedOnItsOwn_data()
{
    QTest::addColumn<QByteArray>("content");
    // "?" marks a key the file lacks. It is also the default passed to readSetting, and the
    // write-back below skips it.
    QTest::addColumn<QByteArrayList>("values");  // Heading, Model, Serial, Comments as read (UTF-8)

    const QByteArray verstaerker = "Verst\xC3\xA4rker";  // "Verstärker"
    const QByteArray micro = "10 \xC2\xB5V";             // "10 µV"
    QTest::newRow("UTF-8 file")
        << QByteArray("[8903_TEXT]\r\nHeading=" + verstaerker + "\r\nModel=" + micro + "\r\n")
        << QByteArrayList{verstaerker, micro, "?", "?"};
    // A stray Latin-1 byte outside the section's values does not turn the UTF-8 values into
    // Latin-1.
    QTest::newRow("UTF-8 file, stray Latin-1 byte in a comment line")
        << QByteArray("; Pr\xFC" "fstand 3\r\n[8903_TEXT]\r\nHeading=" + verstaerker + "\r\nModel=" + micro + "\r\n")
        << QByteArrayList{verstaerker, micro, "?", "?"};
    // Each value is judged alone: a Latin-1 value and UTF-8 values in the same section are each
    // read correctly.
    QTest::newRow("UTF-8 file, stray Latin-1 byte in another value")
        << QByteArray("[8903_TEXT]\r\nHeading=" + verstaerker + "\r\nModel=" + micro + "\r\nSerial=\xB5" "42\r\n"
                      "Comments=f\xC3\xBCr Halle 2\r\n")
        << QByteArrayList{verstaerker, micro, "\xC2\xB5" "42", "f\xC3\xBCr Halle 2"};
    QTest::newRow("UTF-8 file, stray byte in another section")
        << QByteArray("[Other]\r\nName=\xFF\r\n[8903_TEXT]\r\nHeading=" + verstaerker + "\r\n")
        << QByteArrayList{verstaerker, "?", "?", "?"};
    QTest::newRow("Latin-1 file")
        << QByteArray("; Pr\xFC" "fstand\r\n[8903_TEXT]\r\nHeading=Verst\xE4rker\r\nModel=10 \xB5V\r\nSerial=0042\r\n"
                      "Comments=\xC4nderung\r\n")
        << QByteArrayList{verstaerker, micro, "0042", "\xC3\x84nderung"};
    QTest::newRow("mixed file: each value in its own encoding")
        << QByteArray("[8903_TEXT]\r\nHeading=Verst\xE4rker\r\nModel=" + micro + "\r\nSerial=\xB5" "42\r\n"
                      "Comments=f\xC3\xBCr Halle 2\r\n")
        << QByteArrayList{verstaerker, micro, "\xC2\xB5" "42", "f\xC3\xBCr Halle 2"};
    // One value mixes a valid UTF-8 sequence with a lone Latin-1 byte. It is not UTF-8 as a whole,
    // so each of its bytes is one Latin-1 character, and the two bytes of 'ä' become two
    // characters.
    QTest::newRow("one value of both: Latin-1 as a whole")
        << QByteArray("[8903_TEXT]\r\nHeading=" + verstaerker + " \xB5\r\nModel=" + micro + "\r\n")
        << QByteArrayList{"Verst\xC3\x83\xC2\xA4rker \xC2\xB5", micro, "?", "?"};
    QTest::newRow("byte-order mark, stray byte in a comment line")
        << QByteArray("\xEF\xBB\xBF; \xFC\n[8903_TEXT]\nHeading=" + verstaerker + "\nModel=" + micro + "\n")
        << QByteArrayList{verstaerker, micro, "?", "?"};
    QTest::newRow("byte-order mark, Latin-1 and UTF-8 values")
        << QByteArray("\xEF\xBB\xBF[8903_TEXT]\r\nHeading=Verst\xE4rker\r\nModel=" + micro + "\r\n")
        << QByteArrayList{verstaerker, micro, "?", "?"};
    // The value ends in a lead byte whose continuation is missing, so that byte is read as one
    // Latin-1 character.
    QTest::newRow("a cut UTF-8 sequence is Latin-1")
        << QByteArray("[8903_TEXT]\r\nHeading=" + verstaerker + "\r\nModel=10 \xC2\r\n")
        << QByteArrayList{verstaerker, "10 \xC3\x82", "?", "?"};
    QTest::newRow("a Latin-1 section name before UTF-8 values")
        << QByteArray("[Pr\xFC" "fung]\r\nModel=x\r\n[8903_TEXT]\r\nHeading=" + verstaerker + "\r\n")
        << QByteArrayList{verstaerker, "?", "?", "?"};
}

// Each value is UTF-8 where its bytes are and Latin-1 otherwise, whatever the
// rest of the file holds.
void TestSettingsFile::eachValueDecodedOnItsOwn()
{
    QFETCH(QByteArray, content);
    QFETCH(QByteArrayList, values);
    putFile(file, content);
    // Every key is read with default "?", so an absent key compares equal to the "?" in the row.
    for (std::size_t i = 0; i < std::size(dutKeys); ++i)
        QCOMPARE(QByteArray::fromStdString(::readSetting(utf8(file), "8903_TEXT", dutKeys[i], "?")), values[int(i)]);
    QVERIFY(::sectionExists(utf8(file), "8903_TEXT"));

    // Each value written back as it was read gives the bytes it came from.
    std::vector<SettingEntry> entries;
    std::vector<std::string> texts;
    // Reserving the full count means no emplace_back reallocates texts. Each element handed to an
    // entry stays at its address for the whole loop.
    texts.reserve(std::size(dutKeys));
    for (std::size_t i = 0; i < std::size(dutKeys); ++i)
        if (values[int(i)] != "?")
            entries.push_back({dutKeys[i], texts.emplace_back(values[int(i)].toStdString())});
    // writeSettings writes several keys in one go. Its result carries a written flag and a problem
    // text, shown if the check fails.
    const SettingsWrite written = writeSettings(utf8(file), "8903_TEXT", entries);
    QVERIFY2(written.written, written.problem.c_str());
    // Identical bytes show that the write kept each value's own encoding and line, and every other
    // line of the file.
    QCOMPARE(bytesOf(file), content);
}

void TestSettingsFile::writeSetting_data()
{
    // false means no file exists before the write, as init deleted it.
    QTest::addColumn<bool>("existing");
    QTest::addColumn<QByteArray>("before");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QByteArray>("value");
    QTest::addColumn<QByteArray>("after");  // section "8903_TEXT" throughout

    QTest::newRow("replace, all else kept")
        << true << QByteArray("; bench 3\r\n[8903_TEXT]\r\nHeading=H\r\nModel=old\r\n\r\n[Other]\r\nModel=o\r\n")
        << "Model" << QByteArray("new")
        << QByteArray("; bench 3\r\n[8903_TEXT]\r\nHeading=H\r\nModel=new\r\n\r\n[Other]\r\nModel=o\r\n");
    // The replaced line is written anew as key "=" value with the key as given. The header's case
    // and spelling stay.
    QTest::newRow("replace whatever the case") << true << QByteArray("[8903_text]\r\nmodel = old\r\n") << "Model"
                                               << QByteArray("new") << QByteArray("[8903_text]\r\nModel=new\r\n");
    QTest::newRow("replace the first of two")
        << true << QByteArray("[8903_TEXT]\r\nModel=1\r\nModel=2\r\n") << "Model" << QByteArray("3")
        << QByteArray("[8903_TEXT]\r\nModel=3\r\nModel=2\r\n");
    QTest::newRow("bare LF lines stay as they were")
        << true << QByteArray("[8903_TEXT]\nHeading=H\nModel=old\nSerial=s\n") << "Model" << QByteArray("new")
        << QByteArray("[8903_TEXT]\nHeading=H\nModel=new\nSerial=s\n");
    // An added line takes the file's line end. An unended last line first gets one, so "Heading=H"
    // gains "\n" before "Model=m\n".
    QTest::newRow("an added line takes the file's LF") << true << QByteArray("[8903_TEXT]\nHeading=H") << "Model"
                                                       << QByteArray("m")
                                                       << QByteArray("[8903_TEXT]\nHeading=H\nModel=m\n");
    QTest::newRow("an added section takes the file's LF") << true << QByteArray("[Other]\na=1\n") << "Model"
                                                          << QByteArray("m")
                                                          << QByteArray("[Other]\na=1\n[8903_TEXT]\nModel=m\n");
    QTest::newRow("CR line ends") << true << QByteArray("[8903_TEXT]\rHeading=H\r") << "Model" << QByteArray("m")
                                  << QByteArray("[8903_TEXT]\rHeading=H\rModel=m\r");
    // The first line end in the file decides the style of added lines, even when a later line uses
    // another.
    QTest::newRow("the first line end counts") << true << QByteArray("[8903_TEXT]\nHeading=H\r\n") << "Model"
                                               << QByteArray("m")
                                               << QByteArray("[8903_TEXT]\nHeading=H\r\nModel=m\n");
    QTest::newRow("byte-order mark kept, its section used")
        << true << QByteArray("\xEF\xBB\xBF[8903_TEXT]\r\nModel=old\r\n") << "Model" << QByteArray("new")
        << QByteArray("\xEF\xBB\xBF[8903_TEXT]\r\nModel=new\r\n");
    QTest::newRow("Latin-1 file stays Latin-1")
        << true << QByteArray("[8903_TEXT]\r\nHeading=Pr\xFC" "fstand\r\nModel=old\r\n") << "Model"
        << QByteArray("10 \xC2\xB5V") << QByteArray("[8903_TEXT]\r\nHeading=Pr\xFC" "fstand\r\nModel=10 \xB5V\r\n");
    QTest::newRow("a character beyond Latin-1: that value in UTF-8, the Latin-1 lines kept")
        << true << QByteArray("[8903_TEXT]\r\nHeading=Pr\xFC" "fstand\r\n") << "Model" << QByteArray("8 \xCE\xA9")
        << QByteArray("[8903_TEXT]\r\nHeading=Pr\xFC" "fstand\r\nModel=8 \xCE\xA9\r\n");
    // The value is two characters. In Latin-1 they would be the bytes C3 A9, a valid UTF-8
    // sequence that reads back as one other character, so it is written in UTF-8.
    QTest::newRow("Latin-1 bytes that would read as UTF-8 are written as UTF-8")
        << true << QByteArray("[8903_TEXT]\r\nModel=\xB5\r\n") << "Model" << QByteArray("\xC3\x83\xC2\xA9")
        << QByteArray("[8903_TEXT]\r\nModel=\xC3\x83\xC2\xA9\r\n");
    // A value whose bytes are not valid UTF-8 is taken as Latin-1 characters. A new file holds it
    // in UTF-8, so the single byte becomes two.
    QTest::newRow("a value that is not UTF-8 is taken as Latin-1") << false << QByteArray() << "Model"
                                                                  << QByteArray("10 \xB5V")
                                                                  << QByteArray("[8903_TEXT]\r\nModel=10 \xC2\xB5V\r\n");
    // The new key goes after the section's last non-blank line, a comment included, and before the
    // blank line that ends it.
    QTest::newRow("add after the section's last line")
        << true << QByteArray("[8903_TEXT]\r\nHeading=H\r\n; end\r\n\r\n[Other]\r\na=1\r\n") << "Serial"
        << QByteArray("S") << QByteArray("[8903_TEXT]\r\nHeading=H\r\n; end\r\nSerial=S\r\n\r\n[Other]\r\na=1\r\n");
    QTest::newRow("add below a bare header") << true << QByteArray("[8903_TEXT]\r\n\r\n") << "Model"
                                             << QByteArray("m") << QByteArray("[8903_TEXT]\r\nModel=m\r\n\r\n");
    QTest::newRow("add to an unended last line") << true << QByteArray("[8903_TEXT]\r\nHeading=H") << "Model"
                                                 << QByteArray("m")
                                                 << QByteArray("[8903_TEXT]\r\nHeading=H\r\nModel=m\r\n");
    QTest::newRow("add the section at the end") << true << QByteArray("[Other]\r\na=1") << "Model"
                                                << QByteArray("m")
                                                << QByteArray("[Other]\r\na=1\r\n[8903_TEXT]\r\nModel=m\r\n");
    // With no line end to copy, an empty or missing file gets CRLF.
    QTest::newRow("empty file") << true << QByteArray() << "Model" << QByteArray("m")
                                << QByteArray("[8903_TEXT]\r\nModel=m\r\n");
    QTest::newRow("no file") << false << QByteArray() << "Model" << QByteArray("m")
                             << QByteArray("[8903_TEXT]\r\nModel=m\r\n");
    QTest::newRow("value unchanged") << false << QByteArray() << "Comments" << QByteArray(" \"q\"=;x [y] ")
                                     << QByteArray("[8903_TEXT]\r\nComments= \"q\"=;x [y] \r\n");
    // Each line break in a value becomes one space, a CRLF pair included, so
    // "a\r\n[Other]\rb\nc=d\n" is stored as "a [Other] b c=d ". No header or entry can be injected
    // this way.
    QTest::newRow("line breaks kept off the file's lines")
        << true << QByteArray("[8903_TEXT]\r\nComments=old\r\nModel=m\r\n") << "Comments"
        << QByteArray("a\r\n[Other]\rb\nc=d\n")
        << QByteArray("[8903_TEXT]\r\nComments=a [Other] b c=d \r\nModel=m\r\n");

    // The encoding of a changed value: its old value's own where that held
    // more than ASCII, else the file's leaning; every other line byte for byte.
    QTest::newRow("UTF-8 file, stray byte in a comment: new value in UTF-8")
        << true << QByteArray("; Pr\xFC" "fstand\r\n[8903_TEXT]\r\nHeading=Verst\xC3\xA4rker\r\nModel=PA-100\r\n")
        << "Model" << QByteArray("PA-200 \xC2\xB5")
        << QByteArray("; Pr\xFC" "fstand\r\n[8903_TEXT]\r\nHeading=Verst\xC3\xA4rker\r\nModel=PA-200 \xC2\xB5\r\n");
    QTest::newRow("UTF-8 file, stray byte in another value: new value in UTF-8")
        << true << QByteArray("[8903_TEXT]\r\nHeading=Verst\xC3\xA4rker\r\nSerial=\xB5" "1\r\nModel=S\xC3\xBC" "d\r\n")
        << "Comments" << QByteArray("\xC2\xB5V")
        << QByteArray("[8903_TEXT]\r\nHeading=Verst\xC3\xA4rker\r\nSerial=\xB5" "1\r\nModel=S\xC3\xBC" "d\r\n"
                      "Comments=\xC2\xB5V\r\n");
    QTest::newRow("a Latin-1 value among UTF-8 ones stays Latin-1")
        << true << QByteArray("[8903_TEXT]\r\nHeading=Verst\xC3\xA4rker\r\nModel=Verst\xE4rker\r\nSerial=\xC2\xB5\r\n")
        << "Model" << QByteArray("Pr\xC3\xBC" "fer")
        << QByteArray("[8903_TEXT]\r\nHeading=Verst\xC3\xA4rker\r\nModel=Pr\xFC" "fer\r\nSerial=\xC2\xB5\r\n");
    QTest::newRow("a UTF-8 value in a Latin-1 file stays UTF-8")
        << true << QByteArray("[8903_TEXT]\r\nHeading=Pr\xFC" "fstand\r\nModel=S\xC3\xBC" "d\r\nSerial=\xB5\r\n")
        << "Model" << QByteArray("N\xC3\xB6rd")
        << QByteArray("[8903_TEXT]\r\nHeading=Pr\xFC" "fstand\r\nModel=N\xC3\xB6rd\r\nSerial=\xB5\r\n");
    // One Latin-1 value and one UTF-8 value tie, and a tie is written in UTF-8.
    QTest::newRow("values split evenly: UTF-8")
        << true << QByteArray("[8903_TEXT]\r\nHeading=Pr\xFC" "fstand\r\nSerial=\xC2\xB5\r\n") << "Model"
        << QByteArray("\xC3\xA4") << QByteArray("[8903_TEXT]\r\nHeading=Pr\xFC" "fstand\r\nSerial=\xC2\xB5\r\nModel=\xC3\xA4\r\n");
    QTest::newRow("values of ASCII alone, Latin-1 comments: Latin-1")
        << true << QByteArray("; Pr\xFC" "fstand 3\r\n[8903_TEXT]\r\nHeading=Bench\r\n") << "Model" << QByteArray("\xC3\xA4")
        << QByteArray("; Pr\xFC" "fstand 3\r\n[8903_TEXT]\r\nHeading=Bench\r\nModel=\xE4\r\n");
    QTest::newRow("values of ASCII alone, UTF-8 comments: UTF-8")
        << true << QByteArray("; Pr\xC3\xBC" "fstand 3\r\n[8903_TEXT]\r\nHeading=Bench\r\n") << "Model"
        << QByteArray("\xC3\xA4") << QByteArray("; Pr\xC3\xBC" "fstand 3\r\n[8903_TEXT]\r\nHeading=Bench\r\nModel=\xC3\xA4\r\n");
    // Two Latin-1 comment lines lose to one UTF-8 value, because values are weighed before
    // comments.
    QTest::newRow("values decide over comments")
        << true << QByteArray("; \xFC\r\n; \xFC\r\n[8903_TEXT]\r\nHeading=\xC3\xBC\r\n") << "Model" << QByteArray("\xC3\xA4")
        << QByteArray("; \xFC\r\n; \xFC\r\n[8903_TEXT]\r\nHeading=\xC3\xBC\r\nModel=\xC3\xA4\r\n");
    // Latin-1 values outweigh the byte-order mark, which is kept as it was.
    QTest::newRow("byte-order mark and Latin-1 values: Latin-1, mark kept")
        << true << QByteArray("\xEF\xBB\xBF[8903_TEXT]\nHeading=Pr\xFC" "fstand\nModel=PA-100\n") << "Model"
        << QByteArray("10 \xC2\xB5V") << QByteArray("\xEF\xBB\xBF[8903_TEXT]\nHeading=Pr\xFC" "fstand\nModel=10 \xB5V\n");
    QTest::newRow("byte-order mark, nothing beyond ASCII: UTF-8")
        << true << QByteArray("\xEF\xBB\xBF[8903_TEXT]\r\nModel=PA-100\r\n") << "Model" << QByteArray("10 \xC2\xB5V")
        << QByteArray("\xEF\xBB\xBF[8903_TEXT]\r\nModel=10 \xC2\xB5V\r\n");
    // A section added to a file whose only non-ASCII value is Latin-1 is written in Latin-1.
    QTest::newRow("a Latin-1 section added to a Latin-1 file")
        << true << QByteArray("[Other]\r\nName=Pr\xFC" "fstand\r\n") << "Model" << QByteArray("\xC2\xB5")
        << QByteArray("[Other]\r\nName=Pr\xFC" "fstand\r\n[8903_TEXT]\r\nModel=\xB5\r\n");
}

void TestSettingsFile::writeSetting()
{
    QFETCH(bool, existing);
    QFETCH(QByteArray, before);
    QFETCH(QString, key);
    QFETCH(QByteArray, value);
    QFETCH(QByteArray, after);
    if (existing)
        putFile(file, before);
    // The other keys are read before the write. With no file they all read as "?", the default.
    std::map<std::string, std::string> othersBefore;
    for (const char* other : dutKeys)
        othersBefore[other] = ::readSetting(utf8(file), "8903_TEXT", other, "?");
    // Only one key is written. The exact bytes of the file are checked next.
    QVERIFY(::writeSetting(utf8(file), "8903_TEXT", utf8(key), value.toStdString()));
    QCOMPARE(bytesOf(file), after);
    // What is written is what reads back, and the other keys read as before.
    QCOMPARE(QByteArray::fromStdString(::readSetting(utf8(file), "8903_TEXT", utf8(key), "?")),
             QByteArray::fromStdString(storedSettingValue(value.toStdString())));
    for (const char* other : dutKeys)
        if (key.compare(QLatin1String(other), Qt::CaseInsensitive) != 0)
            QCOMPARE(::readSetting(utf8(file), "8903_TEXT", other, "?"), othersBefore[other]);
}

void TestSettingsFile::writeRefused()
{
    Sandbox sandbox;
    // An empty path writes nothing, in the current folder or anywhere else.
    QVERIFY(!::writeSetting("", "8903_TEXT", "Model", "m"));
    // The start folder must still hold no entry of any kind, hidden ones included.
    QVERIFY(QDir::current().isEmpty(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot));

    // A folder in the settings file's place stays a folder.
    const QString folder = sandbox.at(QStringLiteral("start/tessavox.ini"));
    QVERIFY(QDir().mkpath(folder));
    // A folder in the file's place makes the write fail, and the folder is checked to remain a
    // folder.
    QVERIFY(!::writeSetting(utf8(folder), "8903_TEXT", "Model", "m"));
    QVERIFY(QFileInfo(folder).isDir());

    // A named pipe stays a pipe, with nothing written into it.
    const QString pipe = sandbox.at(QStringLiteral("start/pipe.ini"));
    // A named pipe in the file's place. Its reader is opened non-blocking first, so any writer
    // would not block and any bytes written would stay readable.
    QCOMPARE(::mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);
    const int reader = ::open(QFile::encodeName(pipe).constData(), O_RDONLY | O_NONBLOCK);
    QVERIFY(reader != -1);
    // The reader is closed when the function leaves, even after a failed check.
    auto closeReader = qScopeGuard([reader] { ::close(reader); });
    const SettingsWrite refused = writeSettings(utf8(pipe), "8903_TEXT", {{"Model", "m"}});
    QVERIFY(!refused.written);
    QCOMPARE(refused.problem, "It is not a plain file; nothing was written to it.");
    struct stat status {};
    // lstat does not follow links, so this sees the entry itself still as a FIFO, not replaced by
    // a regular file.
    QCOMPARE(::lstat(QFile::encodeName(pipe).constData(), &status), 0);
    QVERIFY(S_ISFIFO(status.st_mode));
    char byte = 0;
    // With no writer and no data the non-blocking read returns 0 or -1. A byte read here would
    // mean something was written into the pipe.
    QVERIFY(::read(reader, &byte, 1) <= 0);
}

void TestSettingsFile::editorFilesSurviveOk_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("heading");    // as loaded
    QTest::addColumn<QString>("comments");   // as loaded
    // A file whose values lean to Latin-1 keeps the new model in Latin-1. The others take UTF-8.
    QTest::addColumn<QByteArray>("newModel");  // "PA-200 µ" as the file keeps it

    const QByteArray utf8Model = "PA-200 \xC2\xB5";
    const QByteArray latin1Model = "PA-200 \xB5";
    QTest::newRow("byte-order mark")
        << QByteArray("\xEF\xBB\xBF[8903_TEXT]\r\nHeading=Bench 3\r\nModel=PA-100\r\nSerial=0042\r\n"
                      "Comments=warm\r\n")
        << "Bench 3" << "warm" << utf8Model;
    QTest::newRow("LF line ends")
        << QByteArray("; made in an editor\n[8903_TEXT]\nHeading=Bench 3\nModel=PA-100\nSerial=0042\n"
                      "Comments=warm\n")
        << "Bench 3" << "warm" << utf8Model;
    QTest::newRow("Latin-1")
        << QByteArray("[8903_TEXT]\r\nHeading=Pr\xFC" "fstand 3\r\nModel=PA-100\r\nSerial=0042\r\n"
                      "Comments=10 \xB5V Rauschen\r\n")
        << QString::fromUtf8("Pr\xC3\xBC" "fstand 3") << QString::fromUtf8("10 \xC2\xB5V Rauschen") << latin1Model;
    QTest::newRow("all three at once")
        << QByteArray("\xEF\xBB\xBF[8903_TEXT]\nHeading=Pr\xFC" "fstand 3\nModel=PA-100\nSerial=0042\n"
                      "Comments=10 \xB5V\n")
        << QString::fromUtf8("Pr\xC3\xBC" "fstand 3") << QString::fromUtf8("10 \xC2\xB5V") << latin1Model;
}

// Loaded at start-up, then stored by an OK: unchanged texts leave the file as
// it was, byte for byte, and a changed model changes its line alone.
void TestSettingsFile::editorFilesSurviveOk()
{
    QFETCH(QByteArray, content);
    QFETCH(QString, heading);
    QFETCH(QString, comments);
    QFETCH(QByteArray, newModel);
    putFile(file, content);
    store.settingsPath = utf8(file);
    QStringList messages;
    // The hook records any prompt text instead of showing a dialog. The scope guard restores the
    // previous hook even when a check fails.
    const platform::PromptHook saved = platform::setPromptHook([&](const platform::Prompt& prompt) {
        messages << prompt.text;
        return QString();
    });
    auto restore = qScopeGuard([&] { platform::setPromptHook(saved); });

    loadDutText(store, dutSection);
    QCOMPARE(QString::fromStdString(store.text.heading), heading);
    QCOMPARE(store.text.model, "PA-100");
    QCOMPARE(store.text.serial, "0042");
    QCOMPARE(QString::fromStdString(store.text.comments), comments);

    // Each text written back as it was read gives the bytes it was read from.
    QCOMPARE(toldText(storeDutText(store, dutSection, allKeys)), QString());
    QCOMPARE(bytesOf(file), content);

    store.text.model = "PA-200 \xC2\xB5";
    QCOMPARE(toldText(storeDutText(store, dutSection, unstoredDutKeys(store))), QString());
    // Only the Model line changes. Its line end, the byte-order mark and every other byte stay.
    QCOMPARE(bytesOf(file), QByteArray(content).replace("Model=PA-100", "Model=" + newModel));
    // No prompt may appear, since the store reports through its returned notice.
    QCOMPARE(messages, QStringList{});

    // And the next start reads the same texts.
    store.text = DutText{};
    loadDutText(store, dutSection);
    QCOMPARE(QString::fromStdString(store.text.heading), heading);
    QCOMPARE(store.text.model, "PA-200 \xC2\xB5");
}

void TestSettingsFile::textsRoundTripInCharacters_data()
{
    QTest::addColumn<QString>("comments");  // stored
    QTest::addColumn<int>("loaded");        // characters back at the next start

    QStringList cyrillic;
    // Each word is nine two-byte characters. Forty words and 39 spaces make 40 × 9 + 39 = 399
    // characters.
    for (int i = 0; i < 40; ++i)
        cyrillic << QString::fromUtf8("\xD1\x83\xD1\x81\xD0\xB8\xD0\xBB\xD0\xB8\xD1\x82\xD0\xB5\xD0\xBB\xD1\x8C");
    QTest::newRow("40 Cyrillic words, 399 characters") << cyrillic.join(QLatin1Char(' ')) << 399;
    QTest::newRow("511 Cyrillic characters") << QString(511, QChar(u'\u0434')) << 511;
    QTest::newRow("600 Cyrillic characters") << QString(600, QChar(u'\u0434')) << 511;
    // Each character here is two UTF-16 units. 600 of them are 1200 QChars, yet the load keeps 511
    // code points.
    QTest::newRow("600 characters beyond the first plane")
        << QString::fromUtf8(QByteArray("\xF0\x9F\x94\x8A").repeated(600)) << 511;
}

// Comments stored by an OK come back at the next start counted in
// characters, so an OK then writes back what it read, not a cut-down text.
void TestSettingsFile::textsRoundTripInCharacters()
{
    QFETCH(QString, comments);
    QFETCH(int, loaded);
    putFile(file, defaultFile);
    store.settingsPath = utf8(file);
    store.text.comments = comments.toStdString();
    // Only the comments flag is set, so only Comments is written.
    QCOMPARE(toldText(storeDutText(store, dutSection, {.comments = true})), QString());

    store.text = DutText{};
    loadDutText(store, dutSection);
    const QString back = QString::fromStdString(store.text.comments);
    QCOMPARE(characters(back), loaded);
    // What comes back is the start of what was stored, cut at 511 characters in the longer rows.
    QVERIFY(comments.startsWith(back));
    const QByteArray before = bytesOf(file);
    // The loaded text is stored again as it would be at the next OK.
    QCOMPARE(toldText(storeDutText(store, dutSection, {.comments = true})), QString());
    // When nothing was cut, the second store must leave the file as it was. When it was cut,
    // storing the shorter text changes the file.
    if (loaded == characters(comments))
        QCOMPARE(bytesOf(file), before);
}

// A full disk: the store fails, the file keeps every byte, and what the
// operator is told names the file and the reason. It is told, not shown: the
// dialog that stored the texts shows it.
void TestSettingsFile::fullDiskKeepsTheFile()
{
    const QByteArray before = "[8903_TEXT]\r\nHeading=Bench 3\r\nModel=PA-100\r\n";
    putFile(file, before);
    store.settingsPath = utf8(file);
    loadDutText(store, dutSection);
    // A 200-character comment that cannot fit in the 20 bytes of room left over the current
    // content.
    store.text.comments = std::string(200, 'c');
    QStringList messages;
    const platform::PromptHook saved = platform::setPromptHook([&](const platform::Prompt& prompt) {
        messages << prompt.text;
        return QString();
    });
    auto restore = qScopeGuard([&] { platform::setPromptHook(saved); });
    std::optional<Notice> failure;
    {
        // The size limit holds only inside this block, so the checks after it see the file with no
        // limit in force.
        const FileSizeLimit full(before.size() + 20);
        QVERIFY(full.active());
        // A direct write fails and leaves the old bytes.
        QVERIFY(!::writeSetting(utf8(file), "8903_TEXT", "Comments", std::string(200, 'c')));
        QCOMPARE(bytesOf(file), before);
        // The same store made through storeDutText. It returns the failure as a notice.
        failure = storeDutText(store, dutSection, unstoredDutKeys(store));
    }
    QCOMPARE(bytesOf(file), before);
    QVERIFY(failure);
    const NoticeText told = noticeText(*failure);
    // The notice names the full path of the file on its own line, then the reason.
    QCOMPARE(QString::fromStdString(told.text),
             QStringLiteral("The settings file could not be written:\n%1\nFile too large").arg(file));
    // No caption and no exclamation flag: the notice is left for the dialog that stored the texts.
    QVERIFY(!told.caption);
    QVERIFY(!told.exclamation);
    QCOMPARE(messages, QStringList{});
    // Nothing left beside it either.
    QCOMPARE(QDir(dir.path()).entryList({QStringLiteral("*tessavox.ini*")},
                                        QDir::NoDotAndDotDot | QDir::AllEntries | QDir::Hidden),
             QStringList{QStringLiteral("tessavox.ini")});
}

// A settings file the user may write in a folder that takes no new file (a
// shared configuration folder, say) is written in place.
void TestSettingsFile::readOnlyFolderWritesInPlace()
{
    const QString folder = dir.filePath(QStringLiteral("locked"));
    QVERIFY(QDir().mkpath(folder));
    const QString settings = folder + QStringLiteral("/tessavox.ini");
    putFile(settings, "[8903_TEXT]\r\nHeading=Bench 3\r\nModel=PA-100\r\n");
    // The folder's permissions are saved and restored by the guard, so QTemporaryDir can still
    // remove it afterwards.
    const QFileDevice::Permissions writable = QFile::permissions(folder);
    auto restore = qScopeGuard([&] { QFile::setPermissions(folder, writable); });
    // Owner read and search only: the file inside can still be opened, but no new entry can be
    // made in the folder.
    QVERIFY(QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::ExeOwner));
    {
        // If a new file can be made anyway, as for root, the case cannot be built and the probe is
        // removed again.
        QFile probe(folder + QStringLiteral("/probe"));
        if (probe.open(QIODevice::WriteOnly)) {
            probe.remove();
            QSKIP("this user writes into read-only folders anyway (root)");
        }
    }
    // A longer value must grow the existing file in place, since no new file can be made beside
    // it.
    QVERIFY(::writeSetting(utf8(settings), "8903_TEXT", "Model", "PA-200 with a longer name"));
    QCOMPARE(bytesOf(settings), QByteArray("[8903_TEXT]\r\nHeading=Bench 3\r\nModel=PA-200 with a longer name\r\n"));
    // A shorter value must truncate the file, so no tail of the longer line remains.
    QVERIFY(::writeSetting(utf8(settings), "8903_TEXT", "Model", "P"));
    QCOMPARE(bytesOf(settings), QByteArray("[8903_TEXT]\r\nHeading=Bench 3\r\nModel=P\r\n"));
    // No temporary file, and no probe left by the check above.
    QCOMPARE(QDir(folder).entryList(QDir::NoDotAndDotDot | QDir::AllEntries | QDir::Hidden),
             QStringList{QStringLiteral("tessavox.ini")});
}

void TestSettingsFile::arbitraryBytes()
{
    // Bytes that matter to the format come often, so the files have structure.
    const QByteArray alphabet = QByteArray("[]=; \t\r\n\x1A\0\x80\xC3\xFF", 13) + "8903_TEXTModelHeading";
    // A fixed seed makes every run build the same 300 files.
    std::mt19937 random(8903);
    for (int round = 0; round < 300; ++round) {
        QByteArray content;
        // Lengths run from 0 to 2999 bytes, so empty files occur too.
        const int length = int(random() % 3000);
        for (int i = 0; i < length; ++i)
            content += alphabet[int(random() % unsigned(alphabet.size()))];
        // Every third file starts with a proper header, so the section is found and the write
        // replaces an existing key.
        if (round % 3 == 0)
            content.prepend("[8903_TEXT]\r\n");
        putFile(file, content);
        const std::string path = utf8(file);

        (void)::sectionExists(path, "8903_TEXT");
        const std::string heading = ::readSetting(path, "8903_TEXT", "Heading", "");
        // The 511-character limit holds for any bytes at all.
        QVERIFY(characters(heading) <= int(maxSettingLength));
        QVERIFY(characters(::readSetting(path, "8903_TEXT", "Model", "")) <= int(maxSettingLength));

        // Whatever was there, the key reads back as written and the other
        // entries read as before.
        QVERIFY(::writeSetting(path, "8903_TEXT", "Model", "PA-100"));
        QCOMPARE(::readSetting(path, "8903_TEXT", "Model", ""), "PA-100");
        // Writing Model must not change what Heading reads.
        QCOMPARE(::readSetting(path, "8903_TEXT", "Heading", ""), heading);
    }
}

// The sections of a text held in memory, each given apart, read as a file is:
// a byte-order mark, any line end, Latin-1 bytes, names in any case.
void TestSettingsFile::sectionsInMemory_data()
{
    QTest::addColumn<QByteArray>("bytes");
    // Each section's lines are joined with "|". An empty section gives an empty string.
    QTest::addColumn<QStringList>("sections");  // per section its lines, "key=value" or "!line" for a stray one
    QTest::newRow("none") << QByteArray("[other]\nkey=1\n") << QStringList{};
    // Comment and blank lines are left out. The key is trimmed, but the value keeps its blanks,
    // giving "gain-min= 19 ".
    QTest::newRow("one, comments and blanks left out")
        << QByteArray("[limits]\r\n; a comment\r\n\r\n  gain-min = 19 \r\n") << QStringList{"gain-min= 19 "};
    QTest::newRow("byte-order mark") << QByteArray("\xEF\xBB\xBF[limits]\nsnr-min=80") << QStringList{"snr-min=80"};
    // Sections of the name in any case are each given apart, with other sections between them
    // skipped. A CR alone separates "c=3" from "d=4".
    QTest::newRow("two, in any case, others between")
        << QByteArray("[limits]\na=1\n[x]\nb=2\n[LIMITS]\nc=3\rd=4\n") << QStringList{"a=1", "c=3|d=4"};
    QTest::newRow("an empty one") << QByteArray("[limits]\n[limits]\nk=v\n") << QStringList{"", "k=v"};
    // A line without '=' is kept as a non-entry line, its whole text in key.
    QTest::newRow("a stray line") << QByteArray("[limits]\ngain-min 19\n") << QStringList{"!gain-min 19"};
    // The Latin-1 value comes back as UTF-8.
    QTest::newRow("Latin-1") << QByteArray("[limits]\nk=\xB5V\n") << QStringList{"k=\xC2\xB5V"};
}

void TestSettingsFile::sectionsInMemory()
{
    QFETCH(QByteArray, bytes);
    QStringList sections;
    for (const std::vector<SettingLine>& section :
         settingSectionsIn(std::string_view(bytes.constData(), std::size_t(bytes.size())), "limits")) {
        QStringList lines;
        for (const SettingLine& line : section)
            lines << (line.entry ? QString::fromStdString(line.key + "=" + line.value)
                                 : QStringLiteral("!") + QString::fromStdString(line.key));
        sections << lines.join(QLatin1Char('|'));
    }
    // QTEST compares with the "sections" column of the current row.
    QTEST(sections, "sections");
}

// A test main that needs no GUI.
QTEST_GUILESS_MAIN(TestSettingsFile)
#include "test_settings_file.moc"
