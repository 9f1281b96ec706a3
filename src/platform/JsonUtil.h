#pragma once
// JSON helpers shared by every protocol client. Member order is part of the protocols,
// so everything works on nlohmann::ordered_json.

#include <QString>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

using Json = nlohmann::ordered_json;

namespace JsonUtil {

inline std::string ToStd(const QString& s) { return s.toStdString(); }
inline QString FromStd(const std::string& s) { return QString::fromStdString(s); }

// A member's value as text: a string's characters, a number's decimal text, "true"/"false",
// "null" for null; objects and arrays as compact JSON text.
QString ValueText(const Json& v);

// "true"/"false" in any letter case, or a number (0 false, other true); anything else fails.
bool TruthValue(const QString& text);
bool TruthValue(const Json& v);

// True only for the exact text "true".
bool ExactTrue(const QString& text);
bool ExactTrue(const Json& v);

// Dotted path into nested objects ("parent_id.id"); nullptr when any step is missing.
const Json* FindPath(const Json& root, std::string_view dottedPath);

// Text of the member at a dotted path, or fallback when absent.
QString PathText(const Json& root, std::string_view dottedPath, const QString& fallback = QString());

// Compact JSON text (no spaces), as UTF-8 characters.
QString Compact(const Json& v);
std::string CompactStd(const Json& v);

// The deepest nesting read from outside. Reading and writing a document recurse once per level,
// so a reply nested beyond any real one would exhaust the stack; it is refused instead.
constexpr int kMaxNesting = 256;

// "Invalid JSON: nested more than 256 levels deep"
QString TooDeepMessage();

// Parses JSON text of at most kMaxNesting levels; fails with an AppError naming the parse problem.
// Of members repeated in one object the last value is kept, in the first one's place.
Json Parse(const std::string& text);
Json Parse(const QString& text);
Json ParseBytes(std::string_view utf8);

// As Parse, but of members repeated in one object only the first is kept.
Json ParseFirstMemberWins(std::string_view utf8);

// Parses and requires an object.
Json ParseObject(const std::string& text);

} // namespace JsonUtil
