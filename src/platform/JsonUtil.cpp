#include "platform/JsonUtil.h"

#include "platform/AppError.h"

namespace JsonUtil {

QString ValueText(const Json& v)
{
    switch (v.type()) {
    case Json::value_t::string:
        return FromStd(v.get_ref<const std::string&>());
    case Json::value_t::boolean:
        return v.get<bool>() ? QStringLiteral("true") : QStringLiteral("false");
    case Json::value_t::null:
        return QStringLiteral("null");
    default:
        return Compact(v);
    }
}

bool TruthValue(const QString& text)
{
    if (text.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0)
        return true;
    if (text.compare(QLatin1String("false"), Qt::CaseInsensitive) == 0)
        return false;
    bool isNumber = false;
    const double n = text.trimmed().toDouble(&isNumber);
    if (isNumber && !text.trimmed().isEmpty())
        return n != 0.0;
    RaiseError(QStringLiteral("'%1' is not a valid boolean value").arg(text));
}

bool TruthValue(const Json& v)
{
    if (v.is_boolean())
        return v.get<bool>();
    if (v.is_number())
        return v.get<double>() != 0.0;
    return TruthValue(ValueText(v));
}

bool ExactTrue(const QString& text) { return text == QLatin1String("true"); }

bool ExactTrue(const Json& v) { return ExactTrue(ValueText(v)); }

const Json* FindPath(const Json& root, std::string_view dottedPath)
{
    const Json* node = &root;
    while (true) {
        const auto dot = dottedPath.find('.');
        const std::string key(dottedPath.substr(0, dot));
        if (!node->is_object())
            return nullptr;
        const auto it = node->find(key);
        if (it == node->end())
            return nullptr;
        node = &*it;
        if (dot == std::string_view::npos)
            return node;
        dottedPath.remove_prefix(dot + 1);
    }
}

QString PathText(const Json& root, std::string_view dottedPath, const QString& fallback)
{
    const Json* v = FindPath(root, dottedPath);
    return v ? ValueText(*v) : fallback;
}

std::string CompactStd(const Json& v) { return v.dump(-1, ' ', false, Json::error_handler_t::replace); }

QString Compact(const Json& v) { return FromStd(CompactStd(v)); }

QString TooDeepMessage() { return QStringLiteral("Invalid JSON: nested more than %1 levels deep").arg(kMaxNesting); }

Json Parse(const std::string& text)
{
    const auto limit = [](int depth, Json::parse_event_t event, Json&) {
        if (OpensTooDeep(depth, event))
            RaiseError(TooDeepMessage());
        return true;
    };
    try {
        return Json::parse(text, limit);
    } catch (const Json::exception& e) {
        RaiseError(QStringLiteral("Invalid JSON: %1").arg(QString::fromUtf8(e.what())));
    }
}

Json Parse(const QString& text) { return Parse(ToStd(text)); }

Json ParseObject(const std::string& text)
{
    Json j = Parse(text);
    if (!j.is_object())
        RaiseError(QStringLiteral("Invalid JSON: an object was expected"));
    return j;
}

}  // namespace JsonUtil
