#pragma once

#include <QLocale>
#include <QString>
#include <QStringList>
#include <memory>
#include <vector>

class QTranslator;

namespace nivlet {

// The translations this application installed; they stay while this lives.
struct UiTranslations {
    QString language;  // the language Nivlet's own texts are shown in: "de", or "en"
    std::vector<std::unique_ptr<QTranslator>> installed;
    UiTranslations();
    UiTranslations(UiTranslations&&) noexcept;
    UiTranslations& operator=(UiTranslations&&) noexcept;
    ~UiTranslations();
};

// Installs Nivlet's translation for the first of |locale|'s languages that has one (the
// compiled-in :/i18n/nivlet_<language>.qm), and Qt's own for the same language where the
// system has it. Without one the English source texts stay.
UiTranslations installUiTranslations(const QLocale& locale);
// The same for the languages |uiLanguages| ("de-AT", "en-US"), most wanted first.
UiTranslations installUiTranslationsFor(const QStringList& uiLanguages);

// The languages Nivlet ships a translation of, besides English.
std::vector<QString> shippedUiLanguages();

}  // namespace nivlet
