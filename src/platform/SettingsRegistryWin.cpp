// The settings store on Windows: the current user's registry hive. The Win32 work is done by
// Win32Registry (Qt-free, tested on its own under Wine); this is the conversion to Qt's types
// and to AppError.

#include "platform/SettingsStore.h"

#include "platform/AppError.h"
#include "platform/win32/Win32Registry.h"

namespace {

std::wstring W(const QString& s) { return s.toStdWString(); }

QStringList ToList(const std::vector<std::wstring>& v)
{
    QStringList out;
    for (const std::wstring& s : v)
        out << QString::fromStdWString(s);
    return out;
}

// Runs a Win32Registry call; its failure becomes an AppError naming the key.
template <typename Call>
auto Guarded(const QString& keyPath, Call&& call)
{
    try {
        return call();
    } catch (const Win32::Error& e) {
        RaiseError(QStringLiteral("Registry HKEY_CURRENT_USER\\%1: %2").arg(keyPath, QString::fromStdWString(e.message())));
    }
}

} // namespace

namespace SettingsStore {

bool OpenKey(const QString& keyPath, bool create) { return Win32Registry::OpenKey(W(keyPath), create); }

std::optional<SettingValue> Read(const QString& keyPath, const QString& name)
{
    const auto v = Guarded(keyPath, [&] { return Win32Registry::Read(W(keyPath), W(name)); });
    if (!v)
        return std::nullopt;
    switch (v->kind) {
    case Win32Registry::Kind::String:
        return SettingValue::String(QString::fromStdWString(v->text));
    case Win32Registry::Kind::Dword:
        return SettingValue::Integer(v->dword);
    case Win32Registry::Kind::Other:
        break;
    }
    return SettingValue{SettingKind::Other, QString::fromStdWString(v->text), 0};
}

void Write(const QString& keyPath, const QString& name, const SettingValue& value)
{
    if (value.kind == SettingKind::Other)
        RaiseError(QStringLiteral("Registry: only strings and integers are written"));
    Guarded(keyPath, [&] {
        if (value.kind == SettingKind::Integer)
            Win32Registry::WriteDword(W(keyPath), W(name), value.integer);
        else
            Win32Registry::WriteString(W(keyPath), W(name), W(value.text));
    });
}

bool Delete(const QString& keyPath, const QString& name)
{
    return Guarded(keyPath, [&] { return Win32Registry::Delete(W(keyPath), W(name)); });
}

QStringList ValueNames(const QString& keyPath) { return ToList(Win32Registry::ValueNames(W(keyPath))); }

QStringList SubKeys(const QString& keyPath) { return ToList(Win32Registry::SubKeys(W(keyPath))); }

// The registry finds each value by its name without reading the others.
std::vector<NamedValue> Values(const QString& keyPath)
{
    std::vector<NamedValue> values;
    for (const QString& name : ValueNames(keyPath))
        if (auto v = Read(keyPath, name))
            values.push_back({name, *v});
    return values;
}

std::vector<KeyValues> SubKeyValues(const QString& keyPath)
{
    std::vector<KeyValues> keys;
    for (const QString& name : SubKeys(keyPath))
        keys.push_back({name, Values(keyPath + QLatin1Char('\\') + name)});
    return keys;
}

QString Location() { return QStringLiteral("HKEY_CURRENT_USER"); }

// The registry reads key by key: a key that cannot be opened says so where it is opened.
QString ReadProblem() { return QString(); }

} // namespace SettingsStore
