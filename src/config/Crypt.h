#pragma once
// TCrypt: the encoding of stored passwords. A keyed substitution with a rotating key and random
// filler: the same password gives a different text at every save, and only the same security
// string decodes it. Class operations only; no state besides the process's random generator.

#include <QString>

class TCrypt {
public:
    // The 64 characters encoded texts and security strings are made of: A-Z, a-z, 0-9, "+", "/".
    static const QString& Alphabet();

    // At least 16 characters, all different, all of the alphabet.
    static bool IsValidSecurityString(const QString& SecurityString);

    // The encoded text; empty when the security string is not valid. The filler bounds are
    // normalised (swapped when MaxV < MinV, MinV at least 0, MaxV at most 100, MinV at most MaxV).
    // A password character whose code is 16 times the key's length or more cannot be encoded:
    // raises an AppError rather than store a text that decodes to another password.
    static QString EncodePWDEx(const QString& Data, const QString& SecurityString, int MinV, int MaxV);

    // The password; the single character U+0001 when the security string is not valid or the
    // text holds an odd number of key characters; empty when it holds none.
    static QString DecodePWDEx(const QString& Data, const QString& SecurityString);

    // Count characters drawn at random from Chars without repetition (at most all of them).
    static QString MakeRNDString(const QString& Chars, int Count);

    // A new valid security string: 16 different characters of the alphabet in random order.
    static QString GeneratePWDSecutityString();

    // The failure value of DecodePWDEx.
    static QString DecodeFailure() { return QString(QChar(1)); }
};
