// duroraz-admin settings: read and change the settings store from the command line, for
// example the "version" and "help" values that the desk only reads.

#include "admin/AdminCommands.h"

#include "platform/APIRegistry.h"
#include "platform/AppError.h"

namespace {

// Reads, writes, deletes and lists values of the settings store. AdminSettings takes the
// subcommand word and ParseArgs splits the rest into a type and positional words, whose count is
// checked before the store is touched. For get and set the type selects the matching TAPIRegistry
// call; delete and list refuse one. Usage mistakes return 2, errors thrown by the store return 1.
enum class Kind { String, Integer, Bool };

const char* const kUsage = "usage: duroraz-admin settings get [--type string|integer|bool] FOLDER NAME\n"
                           "       duroraz-admin settings set [--type string|integer|bool] FOLDER NAME VALUE\n"
                           "       duroraz-admin settings delete FOLDER NAME\n"
                           "       duroraz-admin settings list [FOLDER]\n";

struct Parsed {
    Kind kind = Kind::String;
    // Needed beside kind, because the default String looks the same as an explicit "--type
    // string", and delete and list must refuse the latter.
    bool typeGiven = false;
    QStringList positional;
};

// Options first; "--" ends them, so a value may begin with "--". Returns false on a usage error.
bool ParseArgs(const QStringList& args, Parsed& p, QString& error)
{
    // Only "--" clears this flag, not a positional word, so --type is also recognised after FOLDER
    // or NAME. For "F N -- --x" the positional words are F, N and --x.
    bool options = true;
    for (qsizetype i = 0; i < args.size(); ++i) {
        const QString& a = args.at(i);
        // The first "--" is dropped; a second one arrives with options already false and is kept
        // as a plain word.
        if (options && a == QLatin1String("--")) {
            options = false;
            continue;
        }
        if (options && (a == QLatin1String("--type") || a.startsWith(QLatin1String("--type=")))) {
            QString t;
            if (a == QLatin1String("--type")) {
                // Moves on to the type word, so that the loop does not see it again as a
                // positional word.
                if (++i >= args.size()) {
                    error = QStringLiteral("--type needs string, integer or bool");
                    return false;
                }
                t = args.at(i);
            } else {
                // Skips the seven characters of "--type=". With nothing after them the type is
                // empty and is refused as unknown.
                t = a.mid(7);
            }
            if (t == QLatin1String("string"))
                p.kind = Kind::String;
            else if (t == QLatin1String("integer"))
                p.kind = Kind::Integer;
            else if (t == QLatin1String("bool"))
                p.kind = Kind::Bool;
            else {
                error = QStringLiteral("unknown type: ") + t;
                return false;
            }
            p.typeGiven = true;
            continue;
        }
        // A single dash is not treated as an option, so a negative number such as -5 can be given
        // as VALUE without "--".
        if (options && a.startsWith(QLatin1String("--"))) {
            error = QStringLiteral("unknown option: ") + a;
            return false;
        }
        p.positional << a;
    }
    return true;
}

// One line per value in list output: control characters and backslashes escaped.
QString Escaped(const QString& s)
{
    // The backslash is escaped too, which keeps the output unambiguous: a line feed prints as \n,
    // while a backslash followed by the letter n prints as \\n. Tabs are escaped because they
    // separate the fields of a list line.
    QString r;
    for (QChar c : s) {
        switch (c.unicode()) {
        case u'\\':
            r += QLatin1String("\\\\");
            break;
        case u'\n':
            r += QLatin1String("\\n");
            break;
        case u'\r':
            r += QLatin1String("\\r");
            break;
        case u'\t':
            r += QLatin1String("\\t");
            break;
        default:
            if (c.unicode() < 0x20 || c.unicode() == 0x7f)
                r += QStringLiteral("\\u%1").arg(uint(c.unicode()), 4, 16, QLatin1Char('0'));
            else
                r += c;
        }
    }
    return r;
}

void ListValues(const QString& folder, const std::vector<SettingsStore::NamedValue>& values, bool withFolder,
                QTextStream& out)
{
    for (const auto& [name, v] : values) {
        QString type, text;
        switch (v.kind) {
        case SettingKind::String:
            type = QStringLiteral("string");
            text = v.text;
            break;
        case SettingKind::Integer:
            type = QStringLiteral("integer");
            text = QString::number(v.integer);
            break;
        case SettingKind::Other:
            type = QStringLiteral("other");
            text = v.text;
            break;
        }
        if (withFolder)
            out << Escaped(folder) << '\t';
        out << Escaped(name) << '\t' << type << '\t' << Escaped(text) << '\n';
    }
}

int Usage(AdminIo io, const QString& error)
{
    io.err << "settings: " << error << '\n' << kUsage;
    return 2;
}

} // namespace

int AdminSettings(const QStringList& args, AdminIo io)
{
    if (args.isEmpty())
        return Usage(io, QStringLiteral("a subcommand is needed"));
    const QString sub = args.first();
    Parsed p;
    QString error;
    if (!ParseArgs(args.mid(1), p, error))
        return Usage(io, error);
    const QStringList& pos = p.positional;
    try {
        if (sub == QLatin1String("get")) {
            if (pos.size() != 2)
                return Usage(io, QStringLiteral("get needs FOLDER and NAME"));
            switch (p.kind) {
            case Kind::String:
                io.out << TAPIRegistry::GetString(pos[0], pos[1]) << '\n';
                break;
            case Kind::Integer:
                io.out << TAPIRegistry::GetInteger(pos[0], pos[1]) << '\n';
                break;
            case Kind::Bool:
                io.out << (TAPIRegistry::GetBoolExcept(pos[0], pos[1]) ? "true" : "false") << '\n';
                break;
            }
            return 0;
        }
        if (sub == QLatin1String("set")) {
            if (pos.size() != 3)
                return Usage(io, QStringLiteral("set needs FOLDER, NAME and VALUE"));
            if (p.kind == Kind::String) {
                TAPIRegistry::SetString(pos[0], pos[1], pos[2]);
            } else if (p.kind == Kind::Integer) {
                bool ok = false;
                const int v = pos[2].toInt(&ok);
                if (!ok)
                    return Usage(io, QStringLiteral("not a 32-bit integer: ") + pos[2]);
                TAPIRegistry::SetInteger(pos[0], pos[1], v);
            } else {
                const QString v = pos[2].toLower();
                if (v != QLatin1String("true") && v != QLatin1String("false") && v != QLatin1String("1") &&
                    v != QLatin1String("0"))
                    return Usage(io, QStringLiteral("not a Boolean (true, false, 1 or 0): ") + pos[2]);
                TAPIRegistry::SetBool(pos[0], pos[1], v == QLatin1String("true") || v == QLatin1String("1"));
            }
            return 0;
        }
        if (sub == QLatin1String("delete")) {
            if (pos.size() != 2 || p.typeGiven)
                return Usage(io, QStringLiteral("delete needs FOLDER and NAME"));
            TAPIRegistry::DelValue(pos[0], pos[1]);
            return 0;
        }
        if (sub == QLatin1String("list")) {
            if (pos.size() > 1 || p.typeGiven)
                return Usage(io, QStringLiteral("list takes at most a FOLDER"));
            // One reading of the store for the whole list, not one per value.
            if (pos.size() == 1) {
                const TAPIRegistry reg(pos[0], false);
                ListValues(pos[0], reg.ReadValues(), false, io.out);
            } else {
                for (const auto& [folder, values] : TAPIRegistry::FoldersWithValues())
                    ListValues(folder, values, true, io.out);
            }
            return 0;
        }
    } catch (...) {
        io.err << CurrentErrorText() << '\n';
        // The store's own texts do not say why a folder cannot be opened; a damaged file does.
        if (const QString problem = SettingsStore::ReadProblem(); !problem.isEmpty())
            io.err << problem << '\n';
        return 1;
    }
    return Usage(io, QStringLiteral("unknown subcommand: ") + sub);
}
