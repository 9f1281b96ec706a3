#include "services/NewVersionRules.h"

#include "platform/AppError.h"
#include "services/apiDravonKeepAlive.h"
#include "services/apiNetEncoding.h"

#include <QCoreApplication>
#include <algorithm>

namespace NewVersionRules {

int StrToIntDecimal(const QString& text)
{
    bool digits = !text.isEmpty();
    for (qsizetype i = 0; i < text.size() && digits; ++i) {
        const QChar c = text.at(i);
        const bool sign = i == 0 && (c == QLatin1Char('+') || c == QLatin1Char('-')) && text.size() > 1;
        digits = sign || (c >= QLatin1Char('0') && c <= QLatin1Char('9'));
    }
    bool ok = false;
    const int n = digits ? text.toInt(&ok, 10) : 0;
    if (!ok)
        RaiseError(QLatin1Char('\'') + text + QStringLiteral("' is not a valid integer value"));
    return n;
}

namespace {

// The text before the next "." (empty when there is none) and the rest after it.
QString TakePart(QString& t)
{
    const qsizetype dot = t.indexOf(QLatin1Char('.'));
    const QString part = dot >= 0 ? t.left(dot) : QString();
    if (dot >= 0)
        t = t.mid(dot + 1);
    return part;
}

} // namespace

qint64 VersionNumber(const QString& versionText)
{
    QString t = versionText;
    const qsizetype prefixEnd = t.indexOf(QLatin1Char('.'));
    if (prefixEnd >= 0)
        t = t.mid(prefixEnd + 1);
    const qint64 a = StrToIntDecimal(TakePart(t));
    const qint64 b = StrToIntDecimal(TakePart(t));
    const qint64 c = StrToIntDecimal(t);
    return a * 10000 + b * 100 + c;
}

bool OffersNewVersion(qint64 programNumber, qint64 latestNumber, bool manual)
{
    return manual || programNumber < latestNumber;
}

UpdateDecision DecideUpdate(const QString& programVersion, const QString& latestVersion, bool manual)
{
    UpdateDecision d;
    d.programNumber = VersionNumber(programVersion);
    d.latestNumber = VersionNumber(latestVersion);
    d.offer = OffersNewVersion(d.programNumber, d.latestNumber, manual);
    return d;
}

QString DefaultUpgradeText()
{
    return QCoreApplication::translate("NewVersionRules",
                                       "Version %s is available for \"%s\".\r\nDo you want to upgrade to the new version?");
}

QString EffectiveLanguage(const QString& language) { return language.isEmpty() ? QStringLiteral("ENG") : language; }

QString DecodeUpgradeText(const QString& text)
{
    try {
        return TAPINetEncoding::URLDecode(text);
    } catch (...) {
        return text;
    }
}

QStringList SplitLines(const QString& text)
{
    QStringList lines;
    QString line;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c == QLatin1Char('\r') || c == QLatin1Char('\n')) {
            lines << line;
            line.clear();
            if (c == QLatin1Char('\r') && i + 1 < text.size() && text.at(i + 1) == QLatin1Char('\n'))
                ++i;
        } else {
            line += c;
        }
    }
    if (!line.isEmpty())
        lines << line;
    return lines;
}

QStringList FilterLanguageLines(QStringList lines, const QString& language)
{
    const QString ownTag = QLatin1Char('[') + language + QLatin1Char(']');
    qsizetype i = 0;
    while (i < lines.size()) {
        const QString& line = lines.at(i);
        const bool tagged = line.size() >= 5 && line.at(0) == QLatin1Char('[') && line.at(4) == QLatin1Char(']');
        if (tagged && line.mid(1, 3) != language) {
            lines.removeAt(i); // look again at the line that takes its place
            continue;
        }
        if (line.left(5) == ownTag)
            lines[i] = line.mid(5);
        ++i;
    }
    return lines;
}

namespace {

const QString& FormatTail()
{
    static const QString tail =
        QStringLiteral("; only \"%s\" (as \"%[index:][-][width][.precision]s\") and \"%%\" are understood");
    return tail;
}

// One "%..." of a format text, read from its "%" on.
class FormatSpec {
public:
    FormatSpec(const QString& format, qsizetype percent) : m_format(format), m_start(percent), m_p(percent + 1)
    {
        atEnd();
        if (m_format.at(m_p) == QLatin1Char('%')) {
            percentSign = true;
            return;
        }
        width = number();
        atEnd();
        if (width >= 0 && m_format.at(m_p) == QLatin1Char(':')) {
            index = width;
            width = -1;
            ++m_p;
            atEnd();
        }
        if (width < 0 && m_format.at(m_p) == QLatin1Char('-')) {
            left = true;
            ++m_p;
            atEnd();
        }
        if (width < 0)
            width = number();
        atEnd();
        if (m_format.at(m_p) == QLatin1Char('.')) {
            ++m_p;
            atEnd();
            precision = std::max(number(), 0);
            atEnd();
        }
        if (m_format.at(m_p) != QLatin1Char('s'))
            fail(QStringLiteral(" is followed by \"") + m_format.mid(m_start + 1, m_p - m_start) + QLatin1Char('"'));
    }

    bool percentSign = false; // "%%"
    int index = -1;           // -1: the next argument
    bool left = false;
    int width = -1;
    int precision = -1;

    qsizetype end() const { return m_p + 1; }
    QString text() const { return m_format.mid(m_start, m_p - m_start + 1); }
    QString where() const { return QString::number(m_start + 1); }

private:
    // A width or precision this large is no layout: it would only make the text huge.
    static constexpr int kLargest = 9999;

    [[noreturn]] void fail(const QString& what) const
    {
        RaiseError(QStringLiteral("Invalid format text: the \"%\" at character ") + where() + what + FormatTail());
    }
    void atEnd() const
    {
        if (m_p >= m_format.size())
            fail(QStringLiteral(" ends the text"));
    }
    // The digits from here on; -1 when there are none.
    int number()
    {
        int value = -1;
        while (m_p < m_format.size() && m_format.at(m_p).unicode() >= '0' && m_format.at(m_p).unicode() <= '9') {
            value = std::max(value, 0) * 10 + (m_format.at(m_p).unicode() - '0');
            if (value > kLargest)
                fail(QStringLiteral(" holds a number above ") + QString::number(kLargest));
            ++m_p;
        }
        return value;
    }

    const QString& m_format;
    qsizetype m_start;
    qsizetype m_p;
};

} // namespace

QString FormatStrings(const QString& format, const QStringList& args)
{
    QString out;
    out.reserve(format.size());
    qsizetype next = 0;
    qsizetype i = 0;
    while (i < format.size()) {
        if (format.at(i) != QLatin1Char('%')) {
            out += format.at(i++);
            continue;
        }
        const FormatSpec spec(format, i);
        i = spec.end();
        if (spec.percentSign) {
            out += QLatin1Char('%');
            continue;
        }
        if (spec.index >= 0)
            next = spec.index;
        if (next >= args.size())
            RaiseError(QStringLiteral("Invalid format text: the \"") + spec.text() + QStringLiteral("\" at character ") +
                       spec.where() + QStringLiteral(" has no value (") + QString::number(args.size()) +
                       QStringLiteral(" values are given)"));
        QString value = args.at(next++);
        if (spec.precision >= 0)
            value.truncate(spec.precision);
        if (spec.width > value.size())
            value = spec.left ? value.leftJustified(spec.width) : value.rightJustified(spec.width);
        out += value;
    }
    return out;
}

QString NewVersionText(const QString& newVersion, const QString& infoUpgrade, const QString& language,
                       const QString& appTitle)
{
    const QString lang = EffectiveLanguage(language);
    const QString text = DecodeUpgradeText(infoUpgrade.isEmpty() ? DefaultUpgradeText() : infoUpgrade);
    const QStringList lines = FilterLanguageLines(SplitLines(text), lang);
    return FormatStrings(lines.join(QLatin1Char('\n')), {newVersion, appTitle});
}

QString NewVersionCaption(const QString& appTitle, const QString& appVersion, const QString& newVersion)
{
    return QCoreApplication::translate("NewVersionRules", "%1 (%2) -> New Version: %3")
        .arg(appTitle, appVersion, newVersion);
}

QString NewVersionLink(const QString& memoText)
{
    const qsizetype open = memoText.indexOf(QLatin1String("[https://"));
    if (open < 0)
        return QString();
    const qsizetype start = open + 1;
    const qsizetype close = memoText.indexOf(QLatin1Char(']'), start);
    if (close < 0)
        return QString();
    return memoText.mid(start, close - start);
}

UpdateCheck CheckForUpdate(TDM_apiDravonKeepAlive& service, const QString& appName, const QString& programVersion,
                           bool manual)
{
    return CheckForUpdate(
        [&](QString& version, QString& description) { return service.UltimaVersio(appName, version, description); },
        programVersion, manual);
}

UpdateCheck CheckForUpdate(const std::function<bool(QString& version, QString& description)>& ultimaVersio,
                           const QString& programVersion, bool manual)
{
    UpdateCheck check;
    check.answered = ultimaVersio(check.latestVersion, check.description);
    // The label is set by hand at each release; until one is stored (a new user, a new
    // computer) the program's own version stands in, so nothing is offered.
    if (check.answered && check.latestVersion.isEmpty())
        check.latestVersion = programVersion;
    if (check.answered)
        check.decision = DecideUpdate(programVersion, check.latestVersion, manual);
    return check;
}

} // namespace NewVersionRules
