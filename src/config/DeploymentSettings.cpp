// The deployment settings file: INI text, a per-user file over a machine-wide one.
//
//   [visit-service]   url, user (default "admin"), password, ca-file
//   [app-service]     url, user (default "admin"), password, ca-file
//   [acs]             ca-file, url (the site's Biostar2 server, https://HOST:PORT: the address
//                     a user's settings store starts from when it holds none)
//   [security]        pwd-security-string
//   [http]            connect-timeout-ms, total-timeout-ms
//
// Values are taken as written (surrounding blanks dropped; a value in double quotes keeps its
// blanks), so passwords may hold any character. Values are never logged or shown.

#include "config/DeploymentSettings.h"

#include "config/Crypt.h"
#include "platform/AppError.h"
#include "platform/PrivateFile.h"

#include <QDir>
#include <QFileInfo>
#include <QMap>
#include <QStandardPaths>
#include <QUrl>

#include <utility>

namespace {

// Each value remembers the file it was read from, so an error about it names that file even after
// two files have been merged.
struct Found {
    QString value;
    QString file;
};

using Values = QMap<QString, Found>; // key "section/name", lower case

// Lower-casing both parts makes lookups ignore case: "[HTTP]" with "Total-Timeout-Ms" is stored as
// "http/total-timeout-ms".
QString Key(const QString& section, const QString& name) { return section.toLower() + QLatin1Char('/') + name.toLower(); }

// Removes one outer pair of double quotes and nothing more: inner quotes stay, there are no
// escapes, and a lone quote character is returned unchanged because of the length check.
QString Unquoted(const QString& v)
{
    if (v.size() >= 2 && v.startsWith(QLatin1Char('"')) && v.endsWith(QLatin1Char('"')))
        return v.mid(1, v.size() - 2);
    return v;
}

QStringList Lines(const QByteArray& bytes)
{
    QString text = QString::fromUtf8(bytes);
    // A byte-order mark left in place would keep a section header on the first line from being
    // recognised.
    if (text.startsWith(QChar(0xFEFF)))
        text.remove(0, 1);
    QStringList lines = text.split(QLatin1Char('\n'));
    for (QString& l : lines) {
        if (l.endsWith(QLatin1Char('\r')))
            l.chop(1);
    }
    return lines;
}

// Adds one file's entries to values, replacing those with the same key. A later line therefore
// wins over an earlier one, and a file parsed later wins over one parsed before it. An empty value
// replaces too, so "ca-file =" in the per-user file hides the machine-wide entry.
void ParseInto(Values& values, const QString& file)
{
    const auto bytes = PrivateFile::Read(file);
    if (!bytes)
        return;
    QString section;
    const QStringList lines = Lines(*bytes);
    for (qsizetype n = 0; n < lines.size(); ++n) {
        const QString t = lines.at(n).trimmed();
        // Only whole lines can be remarks; a ";" or "#" further along a line belongs to the value,
        // as a password may contain it.
        if (t.isEmpty() || t.startsWith(QLatin1Char(';')) || t.startsWith(QLatin1Char('#')))
            continue;
        if (t.startsWith(QLatin1Char('[')) && t.endsWith(QLatin1Char(']'))) {
            section = t.mid(1, t.size() - 2).trimmed();
            continue;
        }
        const qsizetype eq = t.indexOf(QLatin1Char('='));
        // Rejects a line without "=", one with nothing before it, and an entry ahead of the first
        // section header. The message gives the line's number counted from 1 but not its text,
        // which could hold a password.
        if (eq <= 0 || section.isEmpty())
            RaiseError(QStringLiteral("Deployment settings %1: line %2 cannot be read").arg(file).arg(n + 1));
        values.insert(Key(section, t.left(eq).trimmed()), Found{Unquoted(t.mid(eq + 1).trimmed()), file});
    }
}

// The file text with "name = value" set in [section]: added after the section's last entry,
// or in a new section at the end. Everything else is kept as written.
QByteArray WithValue(const QByteArray& original, const QString& section, const QString& name, const QString& value)
{
    QStringList lines = original.isEmpty() ? QStringList() : Lines(original);
    // Trailing blank lines go first, so that a new section is separated from the old text by
    // exactly one blank line.
    while (!lines.isEmpty() && lines.last().trimmed().isEmpty())
        lines.removeLast();
    const QString entry = name + QStringLiteral(" = ") + value;
    qsizetype insertAt = -1;
    bool inSection = false;
    for (qsizetype n = 0; n < lines.size(); ++n) {
        const QString t = lines.at(n).trimmed();
        if (t.startsWith(QLatin1Char('[')) && t.endsWith(QLatin1Char(']'))) {
            inSection = t.mid(1, t.size() - 2).trimmed().compare(section, Qt::CaseInsensitive) == 0;
            // The header itself counts as an insertion point, so a section without entries
            // receives its first one directly below the header. If the section appears twice, the
            // last occurrence is used.
            if (inSection)
                insertAt = n + 1;
            continue;
        }
        // Blank lines do not move the insertion point, so the entry lands before the gap that
        // precedes the next section.
        if (inSection && !t.isEmpty())
            insertAt = n + 1;
    }
    if (insertAt >= 0) {
        lines.insert(insertAt, entry);
    } else {
        if (!lines.isEmpty())
            lines << QString();
        lines << QLatin1Char('[') + section + QLatin1Char(']') << entry;
    }
    // Lines has already removed carriage returns, so the text is written back with plain line
    // feeds and one at the end.
    return (lines.join(QLatin1Char('\n')) + QLatin1Char('\n')).toUtf8();
}

bool IsLoopbackHost(const QString& host)
{
    if (host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0)
        return true;
    if (host == QLatin1String("::1"))
        return true;
    const QStringList parts = host.split(QLatin1Char('.'));
    if (parts.size() != 4 || parts.first() != QLatin1String("127"))
        return false;
    for (const QString& part : parts) {
        bool ok = false;
        const int n = part.toInt(&ok);
        if (!ok || n < 0 || n > 255)
            return false;
    }
    return true;
}

class Reader {
public:
    // messageFiles names where a missing value was looked for: the files read, or the files
    // looked for when none was there.
    // missingFiles: every file looked for, when none was there.
    Reader(const Values& values, QString messageFiles, QStringList missingFiles = {})
        : m_values(values), m_messageFiles(std::move(messageFiles)), m_missingFiles(std::move(missingFiles))
    {
    }

    [[noreturn]] void fail(const QString& section, const QString& name, const QString& problem,
                           const QString& file = {}) const
    {
        RaiseError(QStringLiteral("Deployment settings %1: the value [%2] %3 %4")
                       .arg(file.isEmpty() ? m_messageFiles : file, section, name, problem));
    }

    const Found* find(const QString& section, const QString& name) const
    {
        const auto it = m_values.find(Key(section, name));
        return it == m_values.end() ? nullptr : &it.value();
    }

    QString optional(const QString& section, const QString& name) const
    {
        const Found* f = find(section, name);
        return f ? f->value : QString();
    }

    QString required(const QString& section, const QString& name) const
    {
        const Found* f = find(section, name);
        // No file at all: that, not its first value, is what the person setting up must fix.
        if (!m_missingFiles.isEmpty()) {
            QString text = QStringLiteral("Deployment settings %1: the file is missing")
                               .arg(QDir::toNativeSeparators(m_missingFiles.first()));
            QStringList others;
            for (qsizetype i = 1; i < m_missingFiles.size(); ++i)
                others << QDir::toNativeSeparators(m_missingFiles.at(i));
            if (!others.isEmpty())
                text += QStringLiteral(" (also looked for %1)").arg(others.join(QStringLiteral(", ")));
            RaiseError(text);
        }
        if (!f || f->value.isEmpty())
            fail(section, name, QStringLiteral("is missing"), f ? f->file : QString());
        return f->value;
    }

    QString url(const QString& section) const
    {
        QString u = required(section, QStringLiteral("url"));
        // The pointer needs no null check here, because required has already raised an error if
        // the entry does not exist.
        const QString file = find(section, QStringLiteral("url"))->file;
        const QUrl parsed(u, QUrl::StrictMode);
        const QString scheme = parsed.scheme().toLower();
        if (!parsed.isValid() || parsed.host().isEmpty() ||
            (scheme != QLatin1String("http") && scheme != QLatin1String("https")))
            fail(section, QStringLiteral("url"), QStringLiteral("is not an http or https address"), file);
        // Credentials inside the address would reach every error text that shows it.
        if (!parsed.userInfo().isEmpty() || parsed.authority().contains(QLatin1Char('@')))
            fail(section, QStringLiteral("url"),
                 QStringLiteral("must not hold a user or password (give them as \"user\" and \"password\")"), file);
        // HTTP Basic credentials travel with every request: plain http only where they never leave this machine.
        if (scheme == QLatin1String("http") && !IsLoopbackHost(parsed.host()))
            fail(section, QStringLiteral("url"),
                 QStringLiteral("must be an https address (plain http only to this computer)"), file);
        if (u.endsWith(QLatin1Char('/')))
            u.chop(1);
        return u;
    }

    // Empty means that no CA file is configured. A configured path has to name an existing file,
    // so a mistyped one stops the load here; a relative path is resolved against the process's
    // working directory.
    QString caFile(const QString& section) const
    {
        const Found* f = find(section, QStringLiteral("ca-file"));
        if (!f || f->value.isEmpty())
            return QString();
        if (!QFileInfo(f->value).isFile())
            fail(section, QStringLiteral("ca-file"), QStringLiteral("names no file: ") + f->value, f->file);
        return f->value;
    }

    // A missing or empty entry gives the fallback, while text, a fraction or a negative number is
    // an error. Zero is accepted and passed on.
    long milliseconds(const QString& name, long fallback) const
    {
        const Found* f = find(QStringLiteral("http"), name);
        if (!f || f->value.isEmpty())
            return fallback;
        bool ok = false;
        const long v = f->value.toLong(&ok);
        if (!ok || v < 0)
            fail(QStringLiteral("http"), name, QStringLiteral("is not a whole number of milliseconds"), f->file);
        return v;
    }

    RemoteServiceSettings service(const QString& section) const
    {
        RemoteServiceSettings s;
        s.baseUrl = url(section);
        s.user = optional(section, QStringLiteral("user"));
        if (s.user.isEmpty())
            s.user = QStringLiteral("admin"); // the services' own default user
        s.password = required(section, QStringLiteral("password"));
        s.caFile = caFile(section);
        return s;
    }

    // [acs] url as the stored connection's protocol, ip and port; empty when not given.
    TAcsConnection acsServer() const
    {
        TAcsConnection c;
        const Found* f = find(QStringLiteral("acs"), QStringLiteral("url"));
        if (!f || f->value.isEmpty())
            return c;
        const QUrl parsed(f->value, QUrl::StrictMode);
        const QString scheme = parsed.scheme().toLower();
        const QString path = parsed.path();
        if (!parsed.isValid() || parsed.host().isEmpty() ||
            (scheme != QLatin1String("http") && scheme != QLatin1String("https")) || !parsed.userInfo().isEmpty() ||
            parsed.hasQuery() || parsed.hasFragment() ||
            !(path.isEmpty() || path == QLatin1String("/") || path == QLatin1String("/api") ||
              path == QLatin1String("/api/")))
            fail(QStringLiteral("acs"), QStringLiteral("url"),
                 QStringLiteral("is not the Biostar2 server's address as https://HOST:PORT"), f->file);
        c.protocol = scheme;
        c.ip = parsed.host();
        c.port = QString::number(parsed.port(scheme == QLatin1String("http") ? 80 : 443));
        return c;
    }

private:
    const Values& m_values;
    QString m_messageFiles;
    QStringList m_missingFiles;
};

const QString kSecurity = QStringLiteral("security");
const QString kSecurityName = QStringLiteral("pwd-security-string");

// The per-user file's security string, made and kept there when no file has one. The check is
// repeated under the lock, so two first starts at once keep one string.
QString KeptSecurityString(const QString& userFile)
{
    // The folder is prepared before the lock is taken and before anything is written into it.
    PrivateFile::EnsureFolder(QFileInfo(userFile).absolutePath());
    PrivateFile::Lock lock(userFile);
    Values current;
    ParseInto(current, userFile);
    const auto it = current.find(Key(kSecurity, kSecurityName));
    // An empty entry does not count as a string. The generated one is then added below it in the
    // section, and wins at the next load because ParseInto lets the later line replace the
    // earlier.
    if (it != current.end() && !it->value.isEmpty())
        return it->value;
    const QString generated = TCrypt::GeneratePWDSecutityString();
    // The file is read again for its full text, since current holds only parsed values and would
    // lose remarks and layout. The lock is held until the function returns, so it covers both the
    // check and this write.
    PrivateFile::WriteAtomically(
        userFile, WithValue(PrivateFile::Read(userFile).value_or(QByteArray()), kSecurity, kSecurityName, generated));
    return generated;
}

} // namespace

QString DeploymentSettings::UserFile()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
           QStringLiteral("/duroraz/deployment.ini");
}

QStringList DeploymentSettings::SystemFiles()
{
    const QString name = QStringLiteral("/duroraz/deployment.ini");
#ifdef Q_OS_WIN
    QString base = qEnvironmentVariable("PROGRAMDATA");
    if (base.isEmpty())
        base = QStringLiteral("C:/ProgramData");
    return {QDir::fromNativeSeparators(base) + name};
#else
    // The XDG rule: every folder of $XDG_CONFIG_DIRS is searched, the first weighs most; relative
    // entries are ignored; unset or empty means /etc/xdg.
    QStringList files;
    const QStringList dirs = qEnvironmentVariable("XDG_CONFIG_DIRS").split(QLatin1Char(':'), Qt::SkipEmptyParts);
    for (const QString& dir : dirs) {
        if (!QDir::isAbsolutePath(dir))
            continue;
        const QString file = QDir::cleanPath(dir) + name;
        if (!files.contains(file))
            files << file;
    }
    if (files.isEmpty())
        files << QStringLiteral("/etc/xdg") + name;
    return files;
#endif
}

DeploymentSettings DeploymentSettings::Load()
{
    try {
        return LoadFiles();
    } catch (const AppError& e) {
        // Errors raised by the parser and the reader already begin this way and name their file.
        // Others, such as those from file access, get the prefix here, so it never appears twice.
        if (e.message().startsWith(QStringLiteral("Deployment settings ")))
            throw;
        RethrowWithPrefix(QStringLiteral("Deployment settings: "));
    }
}

DeploymentSettings DeploymentSettings::LoadFiles()
{
    const QString userFile = UserFile();
    const QString userPath = QFileInfo(userFile).absoluteFilePath();
    QStringList searched{userFile};
    for (const QString& file : SystemFiles()) {
        if (QFileInfo(file).absoluteFilePath() != userPath)
            searched << file;
    }
    // Read from the least weighty up, so that each file's values replace those below it.
    Values values;
    DeploymentSettings d;
    for (auto it = searched.crbegin(); it != searched.crend(); ++it) {
        if (!QFileInfo::exists(*it))
            continue;
        ParseInto(values, *it);
        d.filesRead.prepend(*it);
    }
    d.sourceFile = d.filesRead.isEmpty() ? userFile : d.filesRead.first();
    const QString messageFiles =
        d.filesRead.isEmpty() ? QStringLiteral("(no file found; looked for %1)").arg(searched.join(QStringLiteral(", ")))
                              : d.filesRead.join(QStringLiteral(" over "));
    const Reader r(values, messageFiles, d.filesRead.isEmpty() ? searched : QStringList());
    d.visitService = r.service(QStringLiteral("visit-service"));
    d.appService = r.service(QStringLiteral("app-service"));
    d.acsCaFile = r.caFile(QStringLiteral("acs"));
    d.acsDefaults = r.acsServer();
    d.connectTimeoutMs = r.milliseconds(QStringLiteral("connect-timeout-ms"), d.connectTimeoutMs);
    d.totalTimeoutMs = r.milliseconds(QStringLiteral("total-timeout-ms"), d.totalTimeoutMs);

    const Found* security = r.find(kSecurity, kSecurityName);
    if (security && !security->value.isEmpty()) {
        if (!TCrypt::IsValidSecurityString(security->value))
            r.fail(
                kSecurity, kSecurityName,
                QStringLiteral("is not a valid security string (16 or more different characters of A-Z, a-z, 0-9, + and /)"),
                security->file);
        d.pwdSecurityString = security->value;
    } else {
        d.pwdSecurityString = KeptSecurityString(userFile);
    }
    return d;
}
