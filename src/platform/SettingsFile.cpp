// The per-user settings file: the registry's layout kept as registry-export text.
//
//   [HKEY_CURRENT_USER\SYSTEM\CurrentControlSet\Services\Acs_Duroraz]
//   "language"="ENG"
//   "Width"=dword:000001d8
//
// Every change is a read-modify-write under a lock file, so two processes writing at once lose
// nothing, and the new text replaces the old one atomically (QSaveFile), so a crash mid-write
// leaves the previous settings. The file and its folder are readable by their owner only.

#include "platform/SettingsStore.h"

#include "platform/AppError.h"
#include "platform/PrivateFile.h"

#include <QFileInfo>
#include <QHash>
#include <QSet>
#include <QStandardPaths>

#include <vector>

namespace {

// Cut off every path on reading, where its letter case does not matter, and put back in this
// spelling on writing.
const QString kRootName = QStringLiteral("HKEY_CURRENT_USER\\");

struct Entry {
    QString name;
    SettingValue value;
};

// Names compare without letter case; a name's folded form is its key in the indexes, so finding a
// value or a key does not walk the file (a store of thousands of values is read in linear time).
QString Folded(const QString& name) { return name.toCaseFolded(); }

// Entries keep the file's order. The index holds positions, not pointers, so it survives growth of
// the vector and a move of the section, but code that removes or reorders entries has to rebuild
// it, as Delete does.
struct Section {
    QString path; // relative to the root, as first written
    std::vector<Entry> entries;
    QHash<QString, size_t> index; // folded name -> position in entries
};

// Sections are only ever added at the end, so their positions in the index stay right. A key
// emptied of its values keeps its section and so still exists.
struct Document {
    std::vector<Section> sections;
    QHash<QString, size_t> index; // folded path -> position in sections
};

bool SameName(const QString& a, const QString& b) { return a.compare(b, Qt::CaseInsensitive) == 0; }

QString StoreFile()
{
    const QString base = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    if (base.isEmpty())
        RaiseError(QStringLiteral("Settings store: this user has no configuration folder"));
    return base + QStringLiteral("/duroraz/settings.reg");
}

// The split keeps empty parts, so a leading, trailing or doubled backslash is refused. Control
// characters are refused because a path goes into its [header] unescaped, where a line break would
// cut the header in two.
bool ValidKeyPath(const QString& path)
{
    if (path.isEmpty())
        return false;
    for (const QString& part : path.split(QLatin1Char('\\'))) {
        if (part.isEmpty())
            return false;
    }
    for (QChar c : path) {
        if (c.unicode() < 0x20 || c.unicode() == 0x7f)
            return false;
    }
    return true;
}

// ---- text form ----------------------------------------------------------------------------

QString Quote(const QString& s)
{
    QString r;
    r.reserve(s.size() + 2);
    r += QLatin1Char('"');
    for (qsizetype i = 0; i < s.size(); ++i) {
        const QChar c = s.at(i);
        const char16_t u = c.unicode();
        if (u == u'\\')
            r += QLatin1String("\\\\");
        else if (u == u'"')
            r += QLatin1String("\\\"");
        else if (u == u'\n')
            r += QLatin1String("\\n");
        else if (u == u'\r')
            r += QLatin1String("\\r");
        else if (u == u'\t')
            r += QLatin1String("\\t");
        else if (c.isHighSurrogate() && i + 1 < s.size() && s.at(i + 1).isLowSurrogate()) {
            // A complete pair is copied as two units together; the increment keeps the low half
            // from being met alone and escaped on the next turn.
            r += c;
            r += s.at(++i);
        } else if (u < 0x20 || u == 0x7f || c.isSurrogate())
            r += QStringLiteral("\\u%1").arg(uint(u), 4, 16, QLatin1Char('0'));
        else
            r += c;
    }
    r += QLatin1Char('"');
    return r;
}

// Reads a quoted text starting at pos (on the opening quote); pos ends after the closing quote.
bool Unquote(const QString& line, qsizetype& pos, QString& out)
{
    if (pos >= line.size() || line.at(pos) != QLatin1Char('"'))
        return false;
    out.clear();
    for (++pos; pos < line.size(); ++pos) {
        const QChar c = line.at(pos);
        if (c == QLatin1Char('"')) {
            ++pos;
            return true;
        }
        if (c != QLatin1Char('\\')) {
            out += c;
            continue;
        }
        // A backslash as the last character has nothing to escape, so the text counts as unclosed.
        if (++pos >= line.size())
            return false;
        switch (line.at(pos).unicode()) {
        case u'\\':
            out += QLatin1Char('\\');
            break;
        case u'"':
            out += QLatin1Char('"');
            break;
        case u'n':
            out += QLatin1Char('\n');
            break;
        case u'r':
            out += QLatin1Char('\r');
            break;
        case u't':
            out += QLatin1Char('\t');
            break;
        case u'u': {
            // pos is on the "u" and the four digits end at pos + 4, which must still lie inside
            // the line. Adding 4 afterwards leaves pos on the last digit, and the loop's own step
            // moves past it.
            if (pos + 4 >= line.size())
                return false;
            bool ok = false;
            const uint code = line.mid(pos + 1, 4).toUInt(&ok, 16);
            if (!ok)
                return false;
            out += QChar(char16_t(code));
            pos += 4;
            break;
        }
        default:
            return false;
        }
    }
    // The line ended before a closing quote.
    return false;
}

// The inverse of ParseValue. An integer goes through quint32 to give eight digits for negative
// numbers too: 472 becomes dword:000001d8 and -1 becomes dword:ffffffff. The text of an Other
// value is written as it was read, without quotes.
QString ValueText(const SettingValue& v)
{
    switch (v.kind) {
    case SettingKind::String:
        return Quote(v.text);
    case SettingKind::Integer:
        return QStringLiteral("dword:%1").arg(quint32(v.integer), 8, 16, QLatin1Char('0'));
    case SettingKind::Other:
        break;
    }
    return v.text;
}

// The first characters choose the kind: a quote means a string, "dword:" an integer, and other
// non-empty text is kept whole as Other. A malformed string or dword is refused rather than kept
// as Other, and Parse then rejects the file.
bool ParseValue(const QString& text, SettingValue& out)
{
    if (text.startsWith(QLatin1Char('"'))) {
        qsizetype pos = 0;
        QString s;
        // Only blanks may follow the closing quote.
        if (!Unquote(text, pos, s) || !text.mid(pos).trimmed().isEmpty())
            return false;
        out = SettingValue::String(s);
        return true;
    }
    if (text.startsWith(QLatin1String("dword:"), Qt::CaseInsensitive)) {
        const QString digits = text.mid(6).trimmed();
        bool ok = false;
        const uint v = digits.toUInt(&ok, 16);
        // toUInt accepts a leading sign, which the format does not have, so signs are refused
        // here. The cast below turns ffffffff back into -1.
        if (!ok || digits.isEmpty() || digits.size() > 8 || digits.startsWith(QLatin1Char('-')) ||
            digits.startsWith(QLatin1Char('+')))
            return false;
        out = SettingValue::Integer(qint32(quint32(v)));
        return true;
    }
    if (text.isEmpty())
        return false;
    out = SettingValue{SettingKind::Other, text, 0};
    return true;
}

// The pointer goes into d.sections and is valid only until a section is added.
Section* FindSection(Document& d, const QString& path)
{
    const auto it = d.index.constFind(Folded(path));
    return it == d.index.cend() ? nullptr : &d.sections[*it];
}

Entry* FindEntry(Section& s, const QString& name)
{
    const auto it = s.index.constFind(Folded(name));
    return it == s.index.cend() ? nullptr : &s.entries[*it];
}

// A key also exists when only a key below it has a section: with [..\A\B] in the file, A exists
// without a section of its own. The backslash added to the path keeps AB from counting as below A.
// The index knows exact paths only, hence the walk.
bool KeyExists(const Document& d, const QString& path)
{
    const QString below = path + QLatin1Char('\\');
    for (const Section& s : d.sections) {
        if (SameName(s.path, path) || s.path.startsWith(below, Qt::CaseInsensitive))
            return true;
    }
    return false;
}

// An existing value is replaced in place and keeps its position and its first spelling. For a new
// one the size before push_back is the position it will get, so the index is filled first.
void SetEntry(Section& s, const QString& name, const SettingValue& v)
{
    if (Entry* e = FindEntry(s, name)) {
        e->value = v;
        return;
    }
    s.index.insert(Folded(name), s.entries.size());
    s.entries.push_back(Entry{name, v});
}

// Makes no sections for the keys above, since KeyExists finds those through this one. The returned
// reference is valid until the next section is added.
Section& MakeSection(Document& d, const QString& path)
{
    if (Section* s = FindSection(d, path))
        return *s;
    d.index.insert(Folded(path), d.sections.size());
    d.sections.push_back(Section{path, {}, {}});
    return d.sections.back();
}

// Reads line by line; the first line that fits no form raises an error with its number, counted
// from 1. A repeated header continues the earlier section, and a repeated name takes the later
// value. Comment lines are not kept in the document, so the next save drops them.
Document Parse(const QString& file, const QByteArray& bytes)
{
    Document d;
    QString text = QString::fromUtf8(bytes);
    if (text.startsWith(QChar(0xFEFF)))
        text.remove(0, 1);
    const QStringList lines = text.split(QLatin1Char('\n'));
    // Points into d.sections, which grows only at a header, where this pointer is set anew.
    Section* current = nullptr;
    for (qsizetype n = 0; n < lines.size(); ++n) {
        QString line = lines.at(n);
        if (line.endsWith(QLatin1Char('\r')))
            line.chop(1);
        const QString t = line.trimmed();
        // Must not return: the code after each check relies on it, such as the use of *current
        // below.
        auto bad = [&]() { RaiseError(QStringLiteral("Settings store %1: line %2 cannot be read").arg(file).arg(n + 1)); };
        if (t.isEmpty() || t.startsWith(QLatin1Char(';')) || t == QLatin1String("REGEDIT4") ||
            t.startsWith(QLatin1String("Windows Registry Editor Version")))
            continue;
        if (t.startsWith(QLatin1Char('['))) {
            if (!t.endsWith(QLatin1Char(']')))
                bad();
            const QString inner = t.mid(1, t.size() - 2);
            if (!inner.startsWith(kRootName, Qt::CaseInsensitive))
                bad();
            const QString path = inner.mid(kRootName.size());
            if (!ValidKeyPath(path))
                bad();
            current = &MakeSection(d, path);
            continue;
        }
        if (!current)
            bad();
        QString name;
        qsizetype pos = 0;
        // "@" leaves the name empty, so it is the same entry as one named "", the form in which
        // Serialise writes it.
        if (t.startsWith(QLatin1Char('@')))
            pos = 1;
        else if (!Unquote(t, pos, name))
            bad();
        while (pos < t.size() && t.at(pos).isSpace())
            ++pos;
        if (pos >= t.size() || t.at(pos) != QLatin1Char('='))
            bad();
        SettingValue v;
        if (!ParseValue(t.mid(pos + 1).trimmed(), v))
            bad();
        SetEntry(*current, name, v);
    }
    return d;
}

// Sections and entries go out in the order they are held, so a changed value keeps its place in
// the file. Sections without entries are written too, which is how a key just made by OpenKey
// lasts.
QByteArray Serialise(const Document& d)
{
    QString out = QStringLiteral(
        "; Duroraz settings of this user. Each [key] is a settings folder; \"name\"=\"text\" is a string,\n"
        "; \"name\"=dword:XXXXXXXX a 32-bit integer in hexadecimal. Change it with: duroraz-admin settings\n");
    for (const Section& s : d.sections) {
        out += QLatin1Char('\n');
        out += QLatin1Char('[') + kRootName + s.path + QLatin1String("]\n");
        for (const Entry& e : s.entries)
            out += Quote(e.name) + QLatin1Char('=') + ValueText(e.value) + QLatin1Char('\n');
    }
    return out.toUtf8();
}

Document Load(const QString& file)
{
    std::optional<QByteArray> bytes;
    try {
        // Only errors of reading the file get the prefix here; those of Parse already begin with
        // it. When Read gives no bytes the store is an empty document.
        bytes = PrivateFile::Read(file);
    } catch (const AppError&) {
        RethrowWithPrefix(QStringLiteral("Settings store: "));
    }
    return bytes ? Parse(file, *bytes) : Document{};
}

// Runs change on the current document under the lock and saves it when change reports a difference.
// A change that makes no difference to the document as it is now is not written, and takes no lock:
// the lock file is synced to disk when made, which costs a start of the desk that stores values it
// already holds several milliseconds each. (The file is replaced atomically, so it reads whole.)
template <typename Change>
void Modify(Change&& change)
{
    // change can run twice, on two separate documents, so it must carry nothing over from its
    // first run. It returns true only when the document it was given differs afterwards.
    const QString file = StoreFile();
    try {
        if (QFileInfo::exists(file)) {
            Document current = Load(file);
            if (!change(current))
                return;
        }
        PrivateFile::EnsureFolder(QFileInfo(file).absolutePath());
        PrivateFile::Lock lock(file);
        // Read again under the lock, because another process may have saved since the first
        // reading; writing that older document would undo its change. The lock is held until the
        // write is done.
        Document d = Load(file);
        if (change(d))
            PrivateFile::WriteAtomically(file, Serialise(d));
    } catch (const AppError& e) {
        // Errors from Load already carry the prefix; those of the folder, the lock and the write
        // do not.
        if (e.message().startsWith(QStringLiteral("Settings store")))
            throw;
        RethrowWithPrefix(QStringLiteral("Settings store: "));
    }
}

std::vector<SettingsStore::NamedValue> ValuesOf(const Section& s)
{
    std::vector<SettingsStore::NamedValue> values;
    values.reserve(s.entries.size());
    for (const Entry& e : s.entries)
        values.push_back({e.name, e.value});
    return values;
}

} // namespace

namespace SettingsStore {

bool OpenKey(const QString& keyPath, bool create)
{
    if (!ValidKeyPath(keyPath))
        return false;
    try {
        if (KeyExists(Load(StoreFile()), keyPath))
            return true;
        if (!create)
            return false;
        Modify([&](Document& d) {
            // Checked again, as another process may have made the key in the meantime; the result
            // is true either way.
            if (KeyExists(d, keyPath))
                return false;
            MakeSection(d, keyPath);
            return true;
        });
        return true;
    } catch (const AppError&) {
        // Any failure, an unreadable file included, becomes false here; ReadProblem gives the
        // reason.
        return false;
    }
}

std::optional<SettingValue> Read(const QString& keyPath, const QString& name)
{
    Document d = Load(StoreFile());
    Section* s = FindSection(d, keyPath);
    if (!s)
        return std::nullopt;
    const Entry* e = FindEntry(*s, name);
    if (!e)
        return std::nullopt;
    return e->value;
}

void Write(const QString& keyPath, const QString& name, const SettingValue& value)
{
    if (!ValidKeyPath(keyPath))
        RaiseError(QStringLiteral("Settings store: the key \"%1\" is not a valid key").arg(keyPath));
    Modify([&](Document& d) {
        Section& s = MakeSection(d, keyPath);
        // When the section was only just made it has no entries, so this cannot return false and
        // lose it.
        if (const Entry* e = FindEntry(s, name); e && e->value == value)
            return false;
        SetEntry(s, name, value);
        return true;
    });
}

bool Delete(const QString& keyPath, const QString& name)
{
    bool found = false;
    if (!ValidKeyPath(keyPath))
        return false;
    Modify([&](Document& d) {
        found = false; // of the last reading, the one under the lock when it comes to one
        Section* s = FindSection(d, keyPath);
        if (!s)
            return false;
        const auto at = s->index.constFind(Folded(name));
        if (at == s->index.cend())
            return false;
        // Removal moves each later entry down by one: without the first of three, positions 1 and
        // 2 become 0 and 1. The index is therefore built afresh, and the position is taken from it
        // before it is cleared.
        s->entries.erase(s->entries.begin() + qsizetype(*at));
        s->index.clear();
        for (size_t i = 0; i < s->entries.size(); ++i)
            s->index.insert(Folded(s->entries[i].name), i);
        found = true;
        return true;
    });
    return found;
}

QStringList ValueNames(const QString& keyPath)
{
    Document d = Load(StoreFile());
    QStringList names;
    if (Section* s = FindSection(d, keyPath)) {
        for (const Entry& e : s->entries)
            names << e.name;
    }
    return names;
}

std::vector<NamedValue> Values(const QString& keyPath)
{
    Document d = Load(StoreFile());
    const Section* s = FindSection(d, keyPath);
    return s ? ValuesOf(*s) : std::vector<NamedValue>{};
}

QStringList SubKeys(const QString& keyPath)
{
    QStringList keys;
    for (const KeyValues& k : SubKeyValues(keyPath))
        keys << k.name;
    return keys;
}

// Takes the first part after keyPath from every section below it, once per folded name and in
// order of first appearance. For keyPath A, a section A\B\C gives B, with no values if A\B has no
// section of its own.
std::vector<KeyValues> SubKeyValues(const QString& keyPath)
{
    Document d = Load(StoreFile());
    const QString below = keyPath + QLatin1Char('\\');
    std::vector<KeyValues> keys;
    QSet<QString> seen;
    for (const Section& s : d.sections) {
        if (!s.path.startsWith(below, Qt::CaseInsensitive))
            continue;
        const QString child = s.path.mid(below.size()).section(QLatin1Char('\\'), 0, 0);
        if (seen.contains(Folded(child)))
            continue;
        seen.insert(Folded(child));
        const Section* own = FindSection(d, below + child);
        keys.push_back({child, own ? ValuesOf(*own) : std::vector<NamedValue>{}});
    }
    return keys;
}

QString Location() { return StoreFile(); }

QString ReadProblem()
{
    try {
        Load(StoreFile());
        return QString();
    } catch (...) {
        // Called inside the handler because it describes the exception being handled.
        return CurrentErrorText();
    }
}

} // namespace SettingsStore
