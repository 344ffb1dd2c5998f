#pragma once

#include <QString>
#include <QTranslator>

namespace nivlet {

// |source| accented and 40 % longer ("Pause" → "Ṕáüüšé"-like), so that a view shows where
// a longer language would clip or overlap, and which texts were never translated. Every
// letter keeps a letter, so words still break where they did; placeholders (%1, %n, %L1),
// markup (<b>, <a href="…">) and entities (&amp;) stay as they are.
QString pseudoText(const QString& source);

// Gives every one of Nivlet's texts as pseudoText; Qt's own (contexts named Q…) stay.
class PseudoTranslator final : public QTranslator {
  public:
    using QTranslator::QTranslator;
    QString translate(const char* context, const char* sourceText,
                      const char* disambiguation = nullptr, int n = -1) const override;
    bool isEmpty() const override { return false; }
};

}  // namespace nivlet
