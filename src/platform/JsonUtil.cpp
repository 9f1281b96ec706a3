/*
 * Turns JSON text into documents and reads values back out as text or truth values. The parse
 * functions end in ParseWith, which runs the library's event parser over a DomBuilder; the builder
 * fills the root and notes what went wrong, and ParseWith raises that as an AppError once the
 * parser has stopped. For reading, FindPath walks to a member, and ValueText is the shared step
 * behind PathText, ExactTrue, and TruthValue for values that are neither boolean nor number.
 */
#include "platform/JsonUtil.h"

#include "platform/AppError.h"

#include <utility>
#include <vector>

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

// Only a number may have spaces around it: " 1 " is true, while " true" matches neither word, is
// no number, and raises. Empty text raises too.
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

// A string is judged by its characters, so "0" is false and "True" is true. Null, arrays and
// objects turn into text that is no boolean, and raise.
bool TruthValue(const Json& v)
{
    if (v.is_boolean())
        return v.get<bool>();
    if (v.is_number())
        return v.get<double>() != 0.0;
    return TruthValue(ValueText(v));
}

bool ExactTrue(const QString& text) { return text == QLatin1String("true"); }

// The JSON boolean true and the string "true" both pass; the number 1 becomes "1" and does not.
bool ExactTrue(const Json& v) { return ExactTrue(ValueText(v)); }

// The result points into root, so it is usable only while root lives unchanged. Arrays are not
// indexed, and a member whose own name holds a dot cannot be reached.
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
        // For "parent_id.id" the dot is at 9, so ten characters go and "id" is looked up next.
        dottedPath.remove_prefix(dot + 1);
    }
}

// The fallback stands in only for a missing path; a member that is present but null gives "null".
QString PathText(const Json& root, std::string_view dottedPath, const QString& fallback)
{
    const Json* v = FindPath(root, dottedPath);
    return v ? ValueText(*v) : fallback;
}

// The replace handler writes U+FFFD for invalid UTF-8, where the library's default would throw.
std::string CompactStd(const Json& v) { return v.dump(-1, ' ', false, Json::error_handler_t::replace); }

QString Compact(const Json& v) { return FromStd(CompactStd(v)); }

QString TooDeepMessage() { return QStringLiteral("Invalid JSON: nested more than %1 levels deep").arg(kMaxNesting); }

namespace {

// Builds the document from the parser's events and refuses nesting past kMaxNesting. The
// library's own depth hook (a parser callback) rescans the parent container at every object's
// end, which makes reading a list of objects quadratic in its length; this reader is linear.
class DomBuilder {
public:
    DomBuilder(Json& root, bool firstMemberWins) : m_root(root), m_firstMemberWins(firstMemberWins) {}

    bool tooDeep = false;
    std::string error; // the parser's message, empty when it read the whole text

    bool null() { return put(nullptr); }
    bool boolean(bool v) { return put(v); }
    bool number_integer(Json::number_integer_t v) { return put(v); }
    bool number_unsigned(Json::number_unsigned_t v) { return put(v); }
    bool number_float(Json::number_float_t v, const Json::string_t&) { return put(v); }
    bool string(Json::string_t& v) { return put(std::move(v)); }
    bool binary(Json::binary_t& v) { return put(Json::binary(std::move(v))); }
    bool start_object(std::size_t) { return open(Json::value_t::object); }
    bool start_array(std::size_t) { return open(Json::value_t::array); }
    bool end_object() { return close(); }
    bool end_array() { return close(); }

    bool key(Json::string_t& name)
    {
        if (m_skip)
            return true;
        Json& object = *m_open.back();
        // From {"a":1,"b":2,"a":3} this keeps a as 1. Without the flag, the lookup below finds the
        // old a and 3 overwrites it, still ahead of b.
        if (m_firstMemberWins && object.contains(name)) {
            m_dropNext = true;
            return true;
        }
        m_member = &object[name]; // a repeated name keeps its first place
        return true;
    }

    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& ex)
    {
        error = ex.what();
        return false;
    }

private:
    // Where the next value goes; nullptr when it is not kept.
    Json* slot()
    {
        if (m_skip)
            return nullptr;
        if (m_dropNext) {
            m_dropNext = false;
            return nullptr;
        }
        if (m_open.empty())
            return &m_root;
        Json& top = *m_open.back();
        if (top.is_array()) {
            top.emplace_back();
            return &top.back();
        }
        return m_member;
    }

    template <typename V>
    bool put(V&& v)
    {
        if (Json* where = slot())
            *where = Json(std::forward<V>(v));
        return true;
    }

    bool open(Json::value_t type)
    {
        // The 257th nested container is refused, and skipped ones count as well. Returning false
        // stops the parser without a parse_error call, so tooDeep has to carry the reason.
        if (m_depth >= kMaxNesting) {
            tooDeep = true;
            return false;
        }
        ++m_depth;
        if (m_skip) {
            ++m_skip;
            return true;
        }
        Json* where = slot();
        if (!where) {
            // The dropped value is itself a container. Nothing is stored until its matching close
            // brings m_skip back to 0, and m_open still ends with the object around it.
            m_skip = 1;
            return true;
        }
        *where = Json(type);
        // The pointer stays valid although ordered_json keeps members in a vector: only the
        // innermost container grows, and its parents gain nothing until it is closed.
        m_open.push_back(where);
        return true;
    }

    bool close()
    {
        --m_depth;
        if (m_skip)
            --m_skip;
        else
            m_open.pop_back();
        return true;
    }

    Json& m_root;
    bool m_firstMemberWins;
    std::vector<Json*> m_open; // the containers being filled, innermost last
    Json* m_member = nullptr;  // the value of the object member whose name came last
    bool m_dropNext = false;   // the next value belongs to a repeated member and is not kept
    int m_skip = 0;            // containers open inside a value that is not kept
    int m_depth = 0;           // containers open now
};

Json ParseWith(std::string_view utf8, bool firstMemberWins)
{
    Json root;
    DomBuilder builder(root, firstMemberWins);
    Json::sax_parse(utf8.data(), utf8.data() + utf8.size(), &builder);
    if (builder.tooDeep)
        RaiseError(TooDeepMessage());
    if (!builder.error.empty())
        RaiseError(QStringLiteral("Invalid JSON: %1").arg(QString::fromUtf8(builder.error)));
    return root;
}

} // namespace

Json ParseBytes(std::string_view utf8) { return ParseWith(utf8, false); }

Json ParseFirstMemberWins(std::string_view utf8) { return ParseWith(utf8, true); }

Json Parse(const std::string& text) { return ParseBytes(text); }

Json Parse(const QString& text) { return Parse(ToStd(text)); }

// Well-formed text such as [1] parses but is refused here.
Json ParseObject(const std::string& text)
{
    Json j = Parse(text);
    if (!j.is_object())
        RaiseError(QStringLiteral("Invalid JSON: an object was expected"));
    return j;
}

} // namespace JsonUtil
