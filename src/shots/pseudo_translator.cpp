#include "shots/pseudo_translator.h"

namespace nivlet {

namespace {

QChar accented(QChar c) {
    static const QString plain = QStringLiteral("aceinosuyzACEINOSUYZ");
    static const QString marked = QStringLiteral("áçéîñöšüýžÅÇÉÎÑÖŠÜÝŽ");
    const auto at = plain.indexOf(c);
    return at < 0 ? c : marked.at(at);
}

// How many characters at |at| are kept as they are: a placeholder, a tag or an entity.
qsizetype keptRun(const QString& s, qsizetype at) {
    const QChar c = s.at(at);
    qsizetype end = at + 1;
    if (c == QLatin1Char('%')) {
        if (end < s.size() && s.at(end) == QLatin1Char('L'))
            ++end;
        if (end < s.size() && s.at(end) == QLatin1Char('n'))
            return end + 1 - at;
        const qsizetype digits = end;
        while (end < s.size() && s.at(end).isDigit()) ++end;
        return end > digits ? end - at : 0;
    }
    if (c == QLatin1Char('<') || c == QLatin1Char('&')) {
        const QChar close = c == QLatin1Char('<') ? QLatin1Char('>') : QLatin1Char(';');
        const auto stop = s.indexOf(close, end);
        // An entity is short and has no space; a lone "<" or "&" is text.
        if (stop < 0 || (c == QLatin1Char('&') &&
                         (stop - at > 10 || s.mid(at, stop - at).contains(QLatin1Char(' ')))))
            return 0;
        return stop + 1 - at;
    }
    return 0;
}

}  // namespace

QString pseudoText(const QString& source) {
    QString out;
    out.reserve(source.size() * 2);
    // Two extra letters for every five characters, spread through the words.
    int owed = 0;
    for (qsizetype i = 0; i < source.size();) {
        if (const qsizetype kept = keptRun(source, i); kept > 0) {
            out += source.mid(i, kept);
            i += kept;
            continue;
        }
        const QChar c = source.at(i++);
        owed += 2;
        if (!c.isLetter()) {
            out += c;
            continue;
        }
        const QChar a = accented(c);
        out += a;
        while (owed >= 5) {
            out += a.isUpper() ? a.toLower() : a;
            owed -= 5;
        }
    }
    return out;
}

QString PseudoTranslator::translate(const char* context, const char* sourceText,
                                    const char* /*disambiguation*/, int /*n*/) const {
    if (!sourceText || !*sourceText ||
        (context && context[0] == 'Q' && context[1] >= 'A' && context[1] <= 'Z'))
        return {};
    return pseudoText(QString::fromUtf8(sourceText));
}

}  // namespace nivlet
