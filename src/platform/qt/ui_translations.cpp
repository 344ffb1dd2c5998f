#include "platform/qt/ui_translations.h"

#include <QCoreApplication>
#include <QDir>
#include <QLibraryInfo>
#include <QTranslator>

namespace nivlet {

namespace {

constexpr char kFolder[] = ":/i18n";

}  // namespace

UiTranslations::UiTranslations() = default;
UiTranslations::UiTranslations(UiTranslations&&) noexcept = default;
UiTranslations& UiTranslations::operator=(UiTranslations&&) noexcept = default;
UiTranslations::~UiTranslations() {
    for (const auto& t : installed) QCoreApplication::removeTranslator(t.get());
}

std::vector<QString> shippedUiLanguages() {
    std::vector<QString> out;
    const auto files = QDir(QString::fromLatin1(kFolder))
                           .entryList({QStringLiteral("nivlet_*.qm")}, QDir::Files, QDir::Name);
    for (const QString& file : files) out.push_back(file.mid(7, file.size() - 7 - 3));
    return out;
}

UiTranslations installUiTranslations(const QLocale& locale) {
    return installUiTranslationsFor(locale.uiLanguages());
}

UiTranslations installUiTranslationsFor(const QStringList& uiLanguages) {
    UiTranslations result;
    result.language = QStringLiteral("en");
    // The user's languages in order ("de-AT", then "de"); the first one we have wins, and
    // English, the source language, which has no file, ends the search: someone who
    // prefers English to German gets English.
    auto own = std::make_unique<QTranslator>();
    QString found;
    for (const QString& tag : uiLanguages) {
        const QString name = QString(tag).replace(QLatin1Char('-'), QLatin1Char('_'));
        const QString language = name.section(QLatin1Char('_'), 0, 0).toLower();
        if (language == QLatin1String("en") || language == QLatin1String("c"))
            return result;
        for (const QString& candidate : {name, language}) {
            if (own->load(QStringLiteral("nivlet_") + candidate, QString::fromLatin1(kFolder)) &&
                !own->isEmpty()) {
                found = language;
                break;
            }
        }
        if (!found.isEmpty())
            break;
    }
    if (found.isEmpty())
        return result;
    result.language = found;
    QCoreApplication::installTranslator(own.get());
    result.installed.push_back(std::move(own));
    // Qt's own texts (a text field's menu, standard buttons) in the same language, where
    // the system has them.
    auto qt = std::make_unique<QTranslator>();
    if (qt->load(QStringLiteral("qtbase_") + found,
                 QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
        QCoreApplication::installTranslator(qt.get());
        result.installed.push_back(std::move(qt));
    }
    return result;
}

}  // namespace nivlet
