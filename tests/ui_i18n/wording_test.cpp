// The house rules of the visible texts, read from the sources as lupdate reads them: marks
// and case, and a finished German translation for every text.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>
#include <QXmlStreamReader>
#include <map>
#include <optional>
#include <vector>

#include "support/qt/qt_app.h"

namespace nivlet::test {
namespace {

// Texts kept word for word as the design quotes them, though they break a rule below.
const QSet<QString> kKeptCase = {"How to connect"};
// Links that name a document by its title.
const QSet<QString> kKeptLinks = {"Terms of Use", "Privacy Policy"};
const QSet<QString> kKeptMarks = {
    "Couldn't check for updates.",
    "Couldn't install the update.",
    "Scan this code with your iPhone's camera. The Apple Watch app installs along with it.",
};

// The first word that keeps a text from Title Case: every word capitalised but the short
// joining ones inside it ("How to Allow It", "Check for Updates…").
std::optional<QString> notTitleCase(const QString& text) {
    static const QSet<QString> minor = {"a",  "an", "and", "as", "at",  "but", "by", "for",
                                        "in", "of", "on",  "or", "per", "the", "to", "via"};
    const QStringList words = text.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    for (qsizetype i = 0; i < words.size(); ++i) {
        static const QRegularExpression edges(QStringLiteral("^[^\\w%]+|[^\\w%]+$"));
        const QString word = QString(words[i]).remove(edges);
        if (word.isEmpty() || !word[0].isLetter())
            continue;  // "%1", "2×"
        const bool inside = i != 0 && i != words.size() - 1;
        if (inside && minor.contains(word.toLower())) {
            if (word[0].isUpper())
                return word;
            continue;
        }
        // A name that starts small ("iPhone") keeps its own case.
        const bool name = word.mid(1) != word.mid(1).toLower();
        if (word[0].isLower() && !name)
            return word;
    }
    return std::nullopt;
}

// A typewriter mark where a typographic one belongs: ' for ’, " for “ ”, ... for ….
std::optional<QString> typewriterMark(const QString& text) {
    for (const char* mark : {"...", "'", "\""}) {
        if (text.contains(QLatin1String(mark)))
            return QString::fromLatin1(mark);
    }
    return std::nullopt;
}

// Texts a QML file shows on buttons and menu items, told by where the qsTr stands: the
// text of an element whose type is a button or menu item, any binding called |action|
// (what a row's button says), or anything in a file that is itself a button.
QStringList qmlButtonTexts(const QString& qml, const QString& fileName) {
    static const QRegularExpression opening(QStringLiteral(
        "^\\s*(?:component\\s+\\w+\\s*:\\s*|[\\w.]+\\s*:\\s*)?([A-Z][\\w.]*)\\s*\\{"));
    static const QRegularExpression binding(QStringLiteral("^\\s*([a-z][\\w.]*)\\s*:"));
    static const QRegularExpression literal(QStringLiteral("qsTr\\(\"((?:[^\"\\\\]|\\\\.)*)\""));
    static const QRegularExpression buttonType(QStringLiteral("(Button|MenuItem|Action)$"));
    const bool wholeFile = fileName.endsWith(QLatin1String("Button.qml"));
    struct Open {
        QString type;      // empty: a block of script or an object literal
        QString property;  // the binding being written in it
    };
    std::vector<Open> stack{{QStringLiteral("file"), {}}};
    QStringList out;
    for (QString line : qml.split(QLatin1Char('\n'))) {
        static const QRegularExpression comment(QStringLiteral("(^|\\s)//.*$"));
        line.remove(comment);
        const auto open = opening.match(line);
        qsizetype rest = 0;  // where the braces not yet counted start
        if (open.hasMatch()) {
            // An element opens; a binding may follow on the same line ("Row { action: … }").
            rest = open.capturedEnd(0);
            const auto inside = binding.match(line.mid(rest));
            stack.push_back({open.captured(1), inside.hasMatch() ? inside.captured(1) : QString()});
        } else if (const auto bound = binding.match(line); bound.hasMatch()) {
            stack.back().property = bound.captured(1);
        }
        // The innermost element, past script blocks and literals.
        const Open* element = nullptr;
        for (auto it = stack.rbegin(); it != stack.rend(); ++it) {
            if (!it->type.isEmpty()) {
                element = &*it;
                break;
            }
        }
        const bool onButton = wholeFile || stack.back().property == QLatin1String("action") ||
                              (element && element->type.contains(buttonType) &&
                               element->property == QLatin1String("text"));
        for (auto m = literal.globalMatch(line); m.hasNext();) {
            const QString text = m.next().captured(1);
            if (onButton)
                out << QString(text).replace(QLatin1String("\\\""), QLatin1String("\""));
        }
        for (qsizetype i = rest; i < line.size(); ++i) {
            if (line[i] == QLatin1Char('{'))
                stack.push_back({});
            else if (line[i] == QLatin1Char('}') && stack.size() > 1)
                stack.pop_back();
        }
    }
    return out;
}

struct Message {
    QString context;
    QString source;
    QString translation;
    QString note;  // the translator's note (//: Button)
    bool finished = false;
};

std::vector<Message> readTs(const QString& path) {
    std::vector<Message> out;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return out;
    QXmlStreamReader xml(&file);
    QString context;
    Message m;
    for (int guard = 0; !xml.atEnd() && guard < 200000; ++guard) {
        if (xml.readNext() != QXmlStreamReader::StartElement)
            continue;
        const auto name = xml.name();
        if (name == QLatin1String("name")) {
            context = xml.readElementText();
        } else if (name == QLatin1String("message")) {
            m = Message{context, {}, {}, {}, false};
        } else if (name == QLatin1String("source")) {
            m.source = xml.readElementText();
        } else if (name == QLatin1String("extracomment")) {
            m.note = xml.readElementText();
        } else if (name == QLatin1String("translation")) {
            m.finished = xml.attributes().value(QLatin1String("type")).isEmpty();
            m.translation = xml.readElementText();
            out.push_back(m);
        }
    }
    return out;
}

const QString kTs = QStringLiteral(NIVLET_SOURCE_DIR "/translations/nivlet_de.ts");

#ifdef NIVLET_LUPDATE
// The German file as lupdate makes it from today's sources: a copy of the file in the
// tree, brought up to date; new or changed texts come out unfinished.
struct Scan {
    std::vector<Message> fresh;
    std::vector<Message> inTree;
    QStringList qmlFiles;
    QString log;
};

const Scan& scan() {
    static const Scan result = [] {
        qtApp();
        Scan s;
        QTemporaryDir dir;
        const QString copy = dir.filePath(QStringLiteral("nivlet_de.ts"));
        QFile::copy(kTs, copy);
        QFile::setPermissions(copy, QFile::ReadOwner | QFile::WriteOwner);
        QProcess lupdate;
        lupdate.setProcessChannelMode(QProcess::MergedChannels);
        lupdate.start(
            QStringLiteral(NIVLET_LUPDATE),
            {QStringLiteral("@" NIVLET_I18N_SOURCES), QStringLiteral("-ts"), copy,
             QStringLiteral("-no-obsolete"), QStringLiteral("-locations"), QStringLiteral("none"),
             // A class's namespace, and with it its context, is in its header.
             QStringLiteral("-I"), QStringLiteral(NIVLET_SOURCE_DIR "/src")});
        lupdate.waitForFinished(60000);
        s.log = QString::fromLocal8Bit(lupdate.readAll());
        s.fresh = readTs(copy);
        s.inTree = readTs(kTs);
        QFile list(QStringLiteral(NIVLET_I18N_SOURCES));
        if (list.open(QIODevice::ReadOnly)) {
            for (const QString& line : QString::fromUtf8(list.readAll()).split('\n')) {
                if (line.endsWith(QLatin1String(".qml")))
                    s.qmlFiles << line;
            }
        }
        return s;
    }();
    return result;
}
#endif

TEST(WordingRules, TitleCaseAndMarksAreToldApart) {
    struct Case {
        const char* text;
        const char* caseFault;  // null: Title Case
        const char* markFault;  // null: typographic
    };
    const Case cases[] = {
        {"How to Allow It", nullptr, nullptr},
        {"Check for Updates…", nullptr, nullptr},
        {"How to Switch It On", nullptr, nullptr},  // the last word is always capitalised
        {"Get Nivlet on Your iPhone", nullptr, nullptr},
        {"Downloading Version %1…", nullptr, nullptr},
        {"How to allow it", "allow", nullptr},
        {"How To Allow It", "To", nullptr},
        {"Setup guide…", "guide", nullptr},
        {"Couldn't Check", nullptr, "'"},
        {"Couldn’t Check", nullptr, nullptr},
        {"Press “Share”", nullptr, nullptr},
        {"Press \"Share\"", nullptr, "\""},
        {"Checking...", nullptr, "..."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const QString text = QString::fromUtf8(c.text);
        EXPECT_EQ(notTitleCase(text).value_or("-").toStdString(), c.caseFault ? c.caseFault : "-");
        EXPECT_EQ(typewriterMark(text).value_or("-").toStdString(),
                  c.markFault ? c.markFault : "-");
    }
}

TEST(WordingRules, ButtonTextsAreFoundByWhereTheyStand) {
    const QString qml = QStringLiteral(R"(Window {
    title: qsTr("Window title")
    component Row: Item {
        property string action
        FormButton { text: row.action }
    }
    Row { action: qsTr("Row action") }
    FormButton {
        objectName: "b"  // a note: qsTr("not code")
        text: done ? qsTr("First")
                   : qsTr("Second")
        onClicked: { if (x) { y() } }
        Accessible.name: qsTr("Spoken name")
        ToolTip { text: qsTr("Tip") }
    }
    Label { text: qsTr("A label") }
    MenuItem { text: qsTr("Menu entry") }
})");
    EXPECT_EQ(qmlButtonTexts(qml, "SettingsWindow.qml"),
              (QStringList{"Row action", "First", "Second", "Menu entry"}));
    EXPECT_EQ(qmlButtonTexts(QStringLiteral("Rectangle { Text { text: qsTr(\"Go\") } }"),
                             "PauseButton.qml"),
              QStringList{"Go"});
}

#ifdef NIVLET_LUPDATE
TEST(Wording, EveryTextHasAFinishedGermanTranslationInTheTree) {
    const Scan& s = scan();
    ASSERT_GT(s.fresh.size(), 100u) << s.log.toStdString();
    std::map<std::pair<QString, QString>, QString> inTree;
    for (const Message& m : s.inTree) inTree[{m.context, m.source}] = m.translation;
    for (const Message& m : s.fresh) {
        SCOPED_TRACE((m.context + " / " + m.source).toStdString());
        EXPECT_TRUE(m.finished && !m.translation.isEmpty())
            << "no finished German: build the update_translations target, then translate";
        EXPECT_TRUE(inTree.count({m.context, m.source})) << "not in the file in the tree";
    }
    EXPECT_EQ(s.fresh.size(), s.inTree.size()) << "texts the sources no longer have";
}

TEST(Wording, TextsUseTypographicMarks) {
    ASSERT_GT(scan().fresh.size(), 100u) << scan().log.toStdString();
    for (const Message& m : scan().fresh) {
        SCOPED_TRACE((m.context + " / " + m.source).toStdString());
        const auto sourceMark = typewriterMark(m.source);
        if (!kKeptMarks.contains(m.source)) {
            EXPECT_FALSE(sourceMark) << sourceMark->toStdString();
        }
        const auto germanMark = typewriterMark(m.translation);
        EXPECT_FALSE(germanMark) << germanMark->toStdString() << " in "
                                 << m.translation.toStdString();
        // Several sentences are whole sentences: the last one ends too.
        static const QRegularExpression sentences(QStringLiteral("[.;:] \\p{Lu}"));
        if (m.source.contains(sentences)) {
            static const QRegularExpression end(QStringLiteral("[.…!?]$"));
            EXPECT_TRUE(m.source.contains(end)) << "the last sentence has no end";
        }
    }
}

TEST(Wording, ButtonsAndMenuItemsAreInTitleCaseLabelsInSentenceCase) {
    const Scan& s = scan();
    ASSERT_GT(s.fresh.size(), 100u) << s.log.toStdString();
    QSet<QString> sources;
    QStringList buttons;
    for (const Message& m : s.fresh) {
        sources.insert(m.source);
        if (m.note == QLatin1String("Button") || m.note == QLatin1String("Menu item"))
            buttons << m.source;
    }
    for (const QString& path : s.qmlFiles) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
        buttons << qmlButtonTexts(QString::fromUtf8(file.readAll()), QFileInfo(path).fileName());
    }
    // The finder sees the buttons of every kind: the windows', the panel's, the tray
    // menu's and those whose words come from C++.
    for (const char* known : {"Copy Commands", "Done", "System Tray", "Pause", "How to Allow It",
                              "Check for Updates…", "Install and Restart", "Ask Again"})
        EXPECT_TRUE(buttons.contains(QString::fromUtf8(known))) << known;
    // Labels and body text are in sentence case: a short text whose every word is
    // capitalised, names aside, is a label written as a button.
    static const QSet<QString> names = {"Nivlet", "Bluetooth", "Apple", "Watch",   "iPhone",
                                        "GNOME",  "KDE",       "Wi-Fi", "Wayland", "X11"};
    static const QRegularExpression sentence(QStringLiteral("[.;:!?] "));
    for (const Message& m : s.fresh) {
        if (buttons.contains(m.source) || kKeptLinks.contains(m.source) ||
            m.source.contains(sentence) || notTitleCase(m.source))
            continue;
        int capitals = 0;
        for (const QString& word : m.source.split(QLatin1Char(' '), Qt::SkipEmptyParts))
            capitals += word[0].isUpper() && !names.contains(word);
        EXPECT_LT(capitals, 2) << m.source.toStdString() << ": a label in Title Case";
    }
    for (const QString& text : buttons) {
        SCOPED_TRACE(text.toStdString());
        EXPECT_TRUE(sources.contains(text)) << "a button text lupdate does not see";
        const auto fault = notTitleCase(text);
        if (!kKeptCase.contains(text)) {
            EXPECT_FALSE(fault) << fault->toStdString();
        }
    }
}

TEST(Wording, AShortcutATextNamesIsOneItsWindowHas) {
    ASSERT_GT(scan().qmlFiles.size(), 10) << "the sources lupdate reads";
    static const QRegularExpression named(QStringLiteral("Ctrl\\+\\S"));
    static const QRegularExpression literal(QStringLiteral("qsTr\\(\"((?:[^\"\\\\]|\\\\.)*)\""));
    static const QRegularExpression sequences(
        QStringLiteral("sequences?\\s*:\\s*\\[?([^\\]\\n]*)"));
    int names = 0;
    for (const QString& path : scan().qmlFiles) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
        const QString qml = QString::fromUtf8(file.readAll());
        QString has;
        for (auto m = sequences.globalMatch(qml); m.hasNext();) has += m.next().captured(1);
        for (auto m = literal.globalMatch(qml); m.hasNext();) {
            const QString text = m.next().captured(1);
            for (auto k = named.globalMatch(text); k.hasNext(); ++names) {
                const QString key = k.next().captured(0);
                EXPECT_TRUE(has.contains(QLatin1Char('"') + key + QLatin1Char('"')))
                    << key.toStdString() << " in " << text.toStdString() << " of "
                    << path.toStdString();
            }
        }
    }
    EXPECT_GT(names, 0) << "the guide names Ctrl+, for the settings";
    // German names the same key by its German label.
    for (const Message& m : scan().fresh) {
        for (auto k = named.globalMatch(m.source); k.hasNext();) {
            const QString key = k.next().captured(0).mid(4);
            EXPECT_TRUE(m.translation.contains(QLatin1String("Strg") + key))
                << m.translation.toStdString();
        }
    }
}
#endif

}  // namespace
}  // namespace nivlet::test
