#pragma once
// Form-style URL decoding of texts that come from the application service.

#include <QString>

class TAPINetEncoding {
public:
    // "%" and two hexadecimal digits is one byte, "+" is a blank, the bytes are read as UTF-8
    // (a byte sequence that is not UTF-8 gives U+FFFD); then every "&#39;" becomes "'".
    // A "%" not followed by two hexadecimal digits raises an AppError.
    static QString URLDecode(const QString& input);
};
