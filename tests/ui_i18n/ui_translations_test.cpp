// The user's languages pick the compiled-in translation; English, or a language we do not
// ship, keeps the source texts.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QFile>
#include <QLocale>
#include <QXmlStreamReader>
#include <algorithm>

#include "platform/qt/ui_translations.h"
#include "support/qt/qt_app.h"

namespace nivlet::test {
namespace {

QString pause() {
    return QCoreApplication::translate("PauseButton", "Pause");
}

TEST(UiTranslations, TheFirstLanguageWeHaveOrEnglishWins) {
    qtApp();
    struct Case {
        QStringList languages;  // the user's, most wanted first
        QString language;
        QString pause;
    };
    const Case cases[] = {
        {{"de-DE"}, "de", "Anhalten"},
        {{"de-AT", "en-US"}, "de", "Anhalten"},
        {{"fi-FI", "de-CH"}, "de", "Anhalten"},  // no Finnish: the next one
        {{"en-GB", "de-DE"}, "en", "Pause"},     // English first stays English
        {{"fi-FI"}, "en", "Pause"},
        {{"C"}, "en", "Pause"},
        {{}, "en", "Pause"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.languages.join(',').toStdString());
        UiTranslations t = installUiTranslationsFor(c.languages);
        EXPECT_EQ(t.language, c.language);
        EXPECT_EQ(pause(), c.pause);
    }
    EXPECT_EQ(pause(), "Pause") << "a translation goes when its owner goes";
}

TEST(UiTranslations, GermanIsShippedAndComplete) {
    const auto shipped = shippedUiLanguages();
    EXPECT_NE(std::find(shipped.begin(), shipped.end(), QStringLiteral("de")), shipped.end());
    // The source file: every message has a finished translation that keeps its %1.
    QFile file(QStringLiteral(NIVLET_SOURCE_DIR "/translations/nivlet_de.ts"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    QXmlStreamReader xml(&file);
    int messages = 0;
    QString source;
    int guard = 0;
    while (!xml.atEnd() && ++guard < 100000) {
        if (xml.readNext() != QXmlStreamReader::StartElement)
            continue;
        if (xml.name() == QLatin1String("source")) {
            source = xml.readElementText();
        } else if (xml.name() == QLatin1String("translation")) {
            ++messages;
            SCOPED_TRACE(source.toStdString());
            EXPECT_TRUE(xml.attributes().value(QLatin1String("type")).isEmpty())
                << "unfinished or obsolete";
            const QString text = xml.readElementText();
            EXPECT_FALSE(text.isEmpty());
            EXPECT_EQ(source.contains(QLatin1String("%1")), text.contains(QLatin1String("%1")));
        }
    }
    EXPECT_FALSE(xml.hasError()) << xml.errorString().toStdString();
    EXPECT_GT(messages, 100);
}

}  // namespace
}  // namespace nivlet::test
