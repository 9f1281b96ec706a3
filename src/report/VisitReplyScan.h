#pragma once
// The report's fast reading of a reply of "/visites": one pass over the bytes that builds no JSON
// values, copying each row's read members straight into the report's text. It takes only a reply
// that is plainly a success; anything else (a failure, an error of any kind, a repeated "result"
// or "rows", a read member holding a list, an object or a fraction, nesting past
// JsonUtil::kMaxNesting) it declines, and the caller reads the reply with the JSON library, which
// gives every other outcome its exact words. What it takes, the JSON library reads the same.

#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace VisitReplyScan {

// True when `reply` is a JSON text (as the JSON library accepts it: RFC 8259, a byte order mark
// allowed at its start) of at most JsonUtil::kMaxNesting levels, an object with one "result" that
// is true, a whole number other than 0 or a text reading as true, and one "rows" that is a list of
// objects each holding every member of `fieldNames`. Each row's members are then appended to `text`
// in the order of `fieldNames`, the end offset of each pushed to `ends`: a string's characters
// (escapes decoded), a whole number's decimal text, "true", "false" or "null"; of a member repeated
// in a row the last. When false, `text` and `ends` hold nothing of use.
bool ReadRows(std::string_view reply, std::span<const char* const> fieldNames, std::string& text, std::vector<size_t>& ends);

} // namespace VisitReplyScan
