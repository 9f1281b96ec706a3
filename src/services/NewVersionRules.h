#pragma once
// Rules of the update check, shared by the configuration frame (TryUpgradeVersion), the
// new-version dialog (TFNewVersion::Execute) and duroraz-admin. No widgets here.
//
// The update description is remote text: it is formatted by FormatStrings, which knows only
// string specifiers and "%%", and never reaches a printf-style function.

#include <QString>
#include <QStringList>
#include <functional>

class TDM_apiDravonKeepAlive;

namespace NewVersionRules {

// Decimal text with an optional sign, nothing else (no blanks, no hexadecimal). Fails with
// "'<text>' is not a valid integer value".
int StrToIntDecimal(const QString& text);

// Comparison number of a version text "prefix.a.b.c": a*10000 + b*100 + c (the prefix is
// ignored; 100 or more in b or c spills into the place before). A part that is not an integer
// fails with StrToIntDecimal's error.
qint64 VersionNumber(const QString& versionText);

// Whether the dialog is offered: always in the manual mode, only for a newer version otherwise.
bool OffersNewVersion(qint64 programNumber, qint64 latestNumber, bool manual);

struct UpdateDecision {
    qint64 programNumber = 0;
    qint64 latestNumber = 0;
    bool offer = false;
};

// Both comparison numbers and the decision; fails like VersionNumber.
UpdateDecision DecideUpdate(const QString& programVersion, const QString& latestVersion, bool manual);

// The built-in description, used when the service gives none: "Version %s is available for
// \"%s\"." and a line asking whether to upgrade.
QString DefaultUpgradeText();

// An empty language means "ENG".
QString EffectiveLanguage(const QString& language);

// URL-decodes the description; a text that is not valid URL encoding is kept as it was.
QString DecodeUpgradeText(const QString& text);

// Splits at CR LF, LF or CR; a final line break adds no empty line.
QStringList SplitLines(const QString& text);

// Lines tagged "[XXX]" (first and fifth characters) are kept, without their tag, only when XXX
// equals the language (same letter case); other lines are kept as they are.
QStringList FilterLanguageLines(QStringList lines, const QString& language);

// "%s" takes the next argument, "%%" is one "%". A string specifier may carry an index and ":"
// (that argument, and the following ones after it), "-" (left-justified), a width (padded with
// blanks to it) and "." with a precision (at most that many characters): "%1:-8.3s". Anything
// else after a "%", a "%" at the end, or a specifier without an argument fails with a message
// saying where.
QString FormatStrings(const QString& format, const QStringList& args);

// The memo text of the new-version dialog: default text when empty, URL decoding with its
// fallback, language filter, then FormatStrings with the latest version text and the title.
// Lines are joined with "\n". Fails with FormatStrings' error.
QString NewVersionText(const QString& newVersion, const QString& infoUpgrade, const QString& language,
                       const QString& appTitle);

// The dialog's caption: title + " (" + program version + ") -> New Version: " + latest version.
QString NewVersionCaption(const QString& appTitle, const QString& appVersion, const QString& newVersion);

// The link "Yes" opens: after the first "[https://", from its "h" up to the next "]". Empty when
// there is no such link or it is not closed.
QString NewVersionLink(const QString& memoText);

struct UpdateCheck {
    bool answered = false;   // UltimaVersio returned true
    QString latestVersion;   // stored "version" label
    QString description;     // "actualitzacio" of the service's first row
    UpdateDecision decision; // filled when answered
};

// TryUpgradeVersion's steps 1 to 3: the latest-version query and the decision. Failures of the
// query and of the version numbers reach the caller; with no "version" label stored the
// program's own version is the latest.
UpdateCheck CheckForUpdate(TDM_apiDravonKeepAlive& service, const QString& appName, const QString& programVersion,
                           bool manual);

// The same, with the query's answer from `ultimaVersio` (UltimaVersio's result and its two texts).
UpdateCheck CheckForUpdate(const std::function<bool(QString& version, QString& description)>& ultimaVersio,
                           const QString& programVersion, bool manual);

} // namespace NewVersionRules
