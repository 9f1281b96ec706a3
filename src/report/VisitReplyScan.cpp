#include "report/VisitReplyScan.h"

#include "platform/AppError.h"
#include "platform/HexDigit.h"
#include "platform/JsonUtil.h"

#include <QString>

#include <algorithm>
#include <array>
#include <bit>
#include <charconv>
#include <cstdint>
#include <cstring>

namespace VisitReplyScan {
namespace {

// Bytes that end the quick run through a string: its end, an escape, a control character (refused)
// and the first byte of a multi-byte character (checked as the JSON library checks it).
constexpr std::array<bool, 256> kStringStop = [] {
    std::array<bool, 256> t{};
    for (int c = 0; c < 0x20; ++c)
        t[size_t(c)] = true;
    t['"'] = true;
    t['\\'] = true;
    for (int c = 0x80; c < 0x100; ++c)
        t[size_t(c)] = true;
    return t;
}();

constexpr size_t kMaxFields = 16;

bool IsDigit(unsigned char c) { return c >= '0' && c <= '9'; }

void AppendUtf8(std::string& out, unsigned cp)
{
    if (cp < 0x80) {
        out += char(cp);
    } else if (cp < 0x800) {
        out += char(0xC0 | (cp >> 6));
        out += char(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += char(0xE0 | (cp >> 12));
        out += char(0x80 | ((cp >> 6) & 0x3F));
        out += char(0x80 | (cp & 0x3F));
    } else {
        out += char(0xF0 | (cp >> 18));
        out += char(0x80 | ((cp >> 12) & 0x3F));
        out += char(0x80 | ((cp >> 6) & 0x3F));
        out += char(0x80 | (cp & 0x3F));
    }
}

// A number as the JSON library reads it: a whole number fitting 64 bits (signed when negative)
// is an integer, anything else a double.
struct Number {
    bool integer = false;
    bool negative = false;
    std::int64_t signedValue = 0;
    std::uint64_t unsignedValue = 0;
};

class Scanner {
public:
    Scanner(std::string_view reply, std::span<const char* const> names, std::string& text, std::vector<size_t>& ends)
        : m_begin(reinterpret_cast<const unsigned char*>(reply.data())), m_p(m_begin), m_end(m_begin + reply.size()),
          m_text(text), m_ends(ends)
    {
        m_fieldCount = names.size();
        for (size_t f = 0; f < m_fieldCount && f < kMaxFields; ++f)
            m_names[f] = names[f];
    }

    bool Run()
    {
        if (m_fieldCount == 0 || m_fieldCount > kMaxFields)
            return false;
        // The JSON library skips a byte order mark at the very start, and refuses a broken one.
        if (m_p < m_end && *m_p == 0xEF) {
            if (m_end - m_p < 3 || m_p[1] != 0xBB || m_p[2] != 0xBF)
                return false;
            m_p += 3;
        }
        Space();
        bool haveResult = false, haveRows = false;
        const bool read = Elements('{', '}', [&](size_t) {
            std::string_view key;
            if (!Key(key))
                return false;
            if (key == "result") {
                if (haveResult || !ResultIsTrue())
                    return false;
                haveResult = true;
                return true;
            }
            if (key == "rows") {
                if (haveRows || !Rows())
                    return false;
                haveRows = true;
                return true;
            }
            return SkipValue();
        });
        Space();
        return read && m_p == m_end && haveResult && haveRows;
    }

private:
    struct Slot {
        const char* data = nullptr; // in the reply, or nullptr: in m_scratch at offset
        size_t offset = 0;
        size_t size = 0;
    };

    bool At(char c) const { return m_p < m_end && *m_p == static_cast<unsigned char>(c); }

    void Space()
    {
        while (m_p < m_end && (*m_p == ' ' || *m_p == '\t' || *m_p == '\n' || *m_p == '\r'))
            ++m_p;
    }

    // A container starts at m_p: one level more, within the limit.
    bool Open()
    {
        if (++m_depth > JsonUtil::kMaxNesting)
            return false;
        ++m_p;
        return true;
    }

    void Close()
    {
        --m_depth;
        ++m_p;
    }

    // The list or object that starts at m_p with `open`: each(i) reads its i-th element (for an
    // object, the member's name and value) at m_p; commas, spaces, the end and the level between.
    template <typename Each>
    bool Elements(char open, char close, Each&& each)
    {
        if (!At(open) || !Open())
            return false;
        Space();
        if (At(close)) {
            Close();
            return true;
        }
        for (size_t i = 0;; ++i) {
            if (!each(i))
                return false;
            Space();
            if (At(',')) {
                ++m_p;
                Space();
                continue;
            }
            if (!At(close))
                return false;
            Close();
            return true;
        }
    }

    // One character of two to four bytes, at m_p, well formed as the JSON library requires
    // (no overlong forms, no surrogates, nothing past U+10FFFF).
    bool Utf8()
    {
        const unsigned char c = *m_p;
        const size_t left = size_t(m_end - m_p);
        const auto in = [&](size_t i, unsigned lo, unsigned hi) { return i < left && m_p[i] >= lo && m_p[i] <= hi; };
        size_t n = 0;
        if (c >= 0xC2 && c <= 0xDF)
            n = in(1, 0x80, 0xBF) ? 2 : 0;
        else if (c == 0xE0)
            n = in(1, 0xA0, 0xBF) && in(2, 0x80, 0xBF) ? 3 : 0;
        else if ((c >= 0xE1 && c <= 0xEC) || c == 0xEE || c == 0xEF)
            n = in(1, 0x80, 0xBF) && in(2, 0x80, 0xBF) ? 3 : 0;
        else if (c == 0xED)
            n = in(1, 0x80, 0x9F) && in(2, 0x80, 0xBF) ? 3 : 0;
        else if (c == 0xF0)
            n = in(1, 0x90, 0xBF) && in(2, 0x80, 0xBF) && in(3, 0x80, 0xBF) ? 4 : 0;
        else if (c >= 0xF1 && c <= 0xF3)
            n = in(1, 0x80, 0xBF) && in(2, 0x80, 0xBF) && in(3, 0x80, 0xBF) ? 4 : 0;
        else if (c == 0xF4)
            n = in(1, 0x80, 0x8F) && in(2, 0x80, 0xBF) && in(3, 0x80, 0xBF) ? 4 : 0;
        m_p += n;
        return n != 0;
    }

    // Four hex digits at m_p, or -1.
    int Hex4()
    {
        if (m_end - m_p < 4)
            return -1;
        int v = 0;
        for (int i = 0; i < 4; ++i) {
            const int d = HexDigitValue(m_p[i]);
            if (d < 0)
                return -1;
            v = v * 16 + d;
        }
        m_p += 4;
        return v;
    }

    // The escape after a backslash, at m_p; its character appended to out when given.
    bool Escape(std::string* out)
    {
        if (m_p == m_end)
            return false;
        char c = 0;
        switch (*m_p++) {
        case '"':
            c = '"';
            break;
        case '\\':
            c = '\\';
            break;
        case '/':
            c = '/';
            break;
        case 'b':
            c = '\b';
            break;
        case 'f':
            c = '\f';
            break;
        case 'n':
            c = '\n';
            break;
        case 'r':
            c = '\r';
            break;
        case 't':
            c = '\t';
            break;
        case 'u': {
            int cp = Hex4();
            if (cp < 0)
                return false;
            if (cp >= 0xD800 && cp <= 0xDBFF) {
                // A high surrogate must be followed by an escaped low one.
                if (m_end - m_p < 2 || m_p[0] != '\\' || m_p[1] != 'u')
                    return false;
                m_p += 2;
                const int low = Hex4();
                if (low < 0xDC00 || low > 0xDFFF)
                    return false;
                cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
            } else if (cp >= 0xDC00 && cp <= 0xDFFF) {
                return false;
            }
            if (out)
                AppendUtf8(*out, unsigned(cp));
            return true;
        }
        default:
            return false;
        }
        if (out)
            *out += c;
        return true;
    }

    // Past the bytes of a string that need no look: not its end, an escape, a control character
    // nor part of a multi-byte character. Eight at a time where the machine allows.
    void SkipPlain()
    {
        if constexpr (std::endian::native == std::endian::little) {
            constexpr std::uint64_t ones = 0x0101010101010101u, highs = 0x8080808080808080u;
            while (m_end - m_p >= 8) {
                std::uint64_t x;
                std::memcpy(&x, m_p, 8);
                const std::uint64_t quote = x ^ (ones * '"'), backslash = x ^ (ones * '\\');
                // A high bit for each byte that is 0 (of quote, backslash), below 0x20, or from 0x80:
                // exact up to the first such byte, which is all that is used.
                const std::uint64_t stop =
                    ((quote - ones) & ~quote) | ((backslash - ones) & ~backslash) | (x - ones * 0x20) | x;
                const std::uint64_t found = stop & highs;
                if (found) {
                    m_p += std::countr_zero(found) / 8;
                    return;
                }
                m_p += 8;
            }
        }
        while (m_p < m_end && !kStringStop[*m_p])
            ++m_p;
    }

    // The string whose opening quote is at m_p. Without escapes its characters are `plain`, in the
    // reply; with them (escaped true) they are appended to out when given.
    bool String(std::string_view& plain, std::string* out, bool& escaped)
    {
        const unsigned char* run = ++m_p; // first byte not yet copied to out
        escaped = false;
        while (true) {
            SkipPlain();
            if (m_p == m_end)
                return false;
            const unsigned char c = *m_p;
            if (c == '"') {
                if (!escaped)
                    plain = std::string_view(reinterpret_cast<const char*>(run), size_t(m_p - run));
                else if (out)
                    out->append(reinterpret_cast<const char*>(run), size_t(m_p - run));
                ++m_p;
                return true;
            }
            if (c >= 0x80) {
                if (!Utf8())
                    return false;
                continue;
            }
            if (c != '\\')
                return false; // a control character
            if (out)
                out->append(reinterpret_cast<const char*>(run), size_t(m_p - run));
            escaped = true;
            ++m_p;
            if (!Escape(out))
                return false;
            run = m_p;
        }
    }

    // A member's name and its colon; the value follows at m_p.
    bool Key(std::string_view& key)
    {
        if (!At('"'))
            return false;
        bool escaped = false;
        m_key.clear();
        if (!String(key, &m_key, escaped))
            return false;
        m_keyEscaped = escaped;
        if (escaped)
            key = m_key;
        Space();
        if (!At(':'))
            return false;
        ++m_p;
        Space();
        return true;
    }

    bool Literal(std::string_view word)
    {
        if (size_t(m_end - m_p) < word.size() || std::memcmp(m_p, word.data(), word.size()) != 0)
            return false;
        m_p += word.size();
        return true;
    }

    // The number at m_p. A fraction or a whole number too large for 64 bits is a double to the
    // JSON library, which refuses one that overflows: taken here only below 10^308, surely finite.
    bool ReadNumber(Number& n)
    {
        const unsigned char* start = m_p;
        n.negative = At('-');
        if (n.negative)
            ++m_p;
        const unsigned char* digits = m_p;
        if (m_p == m_end || !IsDigit(*m_p))
            return false;
        if (*m_p == '0')
            ++m_p;
        else
            while (m_p < m_end && IsDigit(*m_p))
                ++m_p;
        const auto wholeDigits = std::int64_t(m_p - digits);
        bool fraction = false;
        std::int64_t exponent = 0;
        if (At('.')) {
            ++m_p;
            if (m_p == m_end || !IsDigit(*m_p))
                return false;
            while (m_p < m_end && IsDigit(*m_p))
                ++m_p;
            fraction = true;
        }
        if (At('e') || At('E')) {
            ++m_p;
            bool negativeExponent = false;
            if (At('+') || At('-'))
                negativeExponent = *m_p++ == '-';
            if (m_p == m_end || !IsDigit(*m_p))
                return false;
            while (m_p < m_end && IsDigit(*m_p))
                exponent = std::min<std::int64_t>(exponent * 10 + (*m_p++ - '0'), 1000000000);
            if (negativeExponent)
                exponent = -exponent;
            fraction = true;
        }
        if (!fraction) {
            const char* first = reinterpret_cast<const char*>(start);
            const char* last = reinterpret_cast<const char*>(m_p);
            const auto parsed =
                n.negative ? std::from_chars(first, last, n.signedValue) : std::from_chars(first, last, n.unsignedValue);
            n.integer = parsed.ec == std::errc() && parsed.ptr == last;
            if (n.integer)
                return true;
        }
        n.integer = false;
        return wholeDigits + exponent <= 308;
    }

    bool SkipValue()
    {
        if (m_p == m_end)
            return false;
        switch (*m_p) {
        case '"': {
            std::string_view plain;
            bool escaped = false;
            return String(plain, nullptr, escaped);
        }
        case '{':
            return Elements('{', '}', [this](size_t) {
                std::string_view key;
                return Key(key) && SkipValue();
            });
        case '[':
            return Elements('[', ']', [this](size_t) { return SkipValue(); });
        case 't':
            return Literal("true");
        case 'f':
            return Literal("false");
        case 'n':
            return Literal("null");
        default: {
            Number n;
            return ReadNumber(n);
        }
        }
    }

    // "result" reads as true as JsonUtil::TruthValue reads it; anything else is declined.
    bool ResultIsTrue()
    {
        if (m_p == m_end)
            return false;
        if (*m_p == 't')
            return Literal("true");
        if (*m_p == '"') {
            std::string_view plain;
            bool escaped = false;
            m_value.clear();
            if (!String(plain, &m_value, escaped))
                return false;
            if (escaped)
                plain = m_value;
            try {
                return JsonUtil::TruthValue(QString::fromUtf8(plain.data(), qsizetype(plain.size())));
            } catch (const AppError&) {
                return false;
            }
        }
        if (*m_p == '-' || IsDigit(*m_p)) {
            Number n;
            return ReadNumber(n) && n.integer && (n.negative ? n.signedValue != 0 : n.unsignedValue != 0);
        }
        return false;
    }

    bool Rows()
    {
        return Elements('[', ']', [this](size_t) { return Row(); });
    }

    int FieldOf(std::string_view key) const
    {
        for (size_t f = 0; f < m_fieldCount; ++f) {
            const std::string_view name = m_names[f];
            if (name.size() == key.size() && std::memcmp(name.data(), key.data(), key.size()) == 0)
                return int(f);
        }
        return -1;
    }

    // The rows of a reply name their members in one order: the name at a position is compared
    // with the one found there in the row before, and looked up only when it differs.
    int FieldAt(size_t position, std::string_view key)
    {
        if (position < kRememberedNames && !m_keyEscaped) {
            Remembered& r = m_remembered[position];
            if (r.known && r.name == key)
                return r.field;
            r = Remembered{key, FieldOf(key), true};
            return r.field;
        }
        return FieldOf(key);
    }

    bool Row()
    {
        m_scratch.clear();
        unsigned present = 0;
        const bool read = Elements('{', '}', [&](size_t position) {
            std::string_view key;
            if (!Key(key))
                return false;
            const int f = FieldAt(position, key);
            if (f < 0)
                return SkipValue();
            if (!Member(m_slots[size_t(f)]))
                return false;
            present |= 1u << f;
            return true;
        });
        if (!read || present != (1u << m_fieldCount) - 1)
            return false;
        size_t rowSize = 0;
        for (size_t f = 0; f < m_fieldCount; ++f)
            rowSize += m_slots[f].size;
        Reserve(rowSize);
        for (size_t f = 0; f < m_fieldCount; ++f) {
            const Slot& s = m_slots[f];
            m_text.append(s.data ? s.data : m_scratch.data() + s.offset, s.size);
            m_ends.push_back(m_text.size());
        }
        return true;
    }

    // The value of a member read, at m_p.
    bool Member(Slot& slot)
    {
        if (m_p == m_end)
            return false;
        switch (*m_p) {
        case '"': {
            std::string_view plain;
            bool escaped = false;
            const size_t from = m_scratch.size();
            if (!String(plain, &m_scratch, escaped))
                return false;
            slot = escaped ? Slot{nullptr, from, m_scratch.size() - from} : Slot{plain.data(), 0, plain.size()};
            return true;
        }
        case 't':
            slot = Slot{"true", 0, 4};
            return Literal("true");
        case 'f':
            slot = Slot{"false", 0, 5};
            return Literal("false");
        case 'n':
            slot = Slot{"null", 0, 4};
            return Literal("null");
        case '{':
        case '[':
            return false; // written as its JSON text by the document reader
        default: {
            Number n;
            if (!ReadNumber(n) || !n.integer)
                return false;
            char digits[24];
            const auto done = n.negative ? std::to_chars(digits, digits + sizeof digits, n.signedValue)
                                         : std::to_chars(digits, digits + sizeof digits, n.unsignedValue);
            const size_t from = m_scratch.size();
            m_scratch.append(digits, size_t(done.ptr - digits));
            slot = Slot{nullptr, from, m_scratch.size() - from};
            return true;
        }
        }
    }

    // Room for the next row, grown to the size the rest of the reply promises rather than doubled,
    // so that a large report is not held twice over while it is being read. The text is never
    // longer than the part of the reply read, so neither grows past the reply's own size.
    void Reserve(size_t rowSize)
    {
        const double share = double(m_end - m_begin) / double(std::max<std::ptrdiff_t>(m_p - m_begin, 1));
        if (m_text.size() + rowSize > m_text.capacity())
            m_text.reserve(std::max(m_text.size() + rowSize, size_t(double(m_text.size() + rowSize) * share * 1.02) + 4096));
        if (m_ends.size() + m_fieldCount > m_ends.capacity())
            m_ends.reserve(std::max(m_ends.size() + m_fieldCount,
                                    size_t(double(m_ends.size() + m_fieldCount) * share * 1.02) + 16 * m_fieldCount));
    }

    const unsigned char* m_begin;
    const unsigned char* m_p;
    const unsigned char* m_end;
    std::string& m_text;
    std::vector<size_t>& m_ends;
    std::array<std::string_view, kMaxFields> m_names{};
    size_t m_fieldCount = 0;
    std::array<Slot, kMaxFields> m_slots{};
    struct Remembered {
        std::string_view name; // in the reply
        int field = -1;
        bool known = false;
    };
    static constexpr size_t kRememberedNames = 32;
    std::array<Remembered, kRememberedNames> m_remembered{};
    bool m_keyEscaped = false;
    int m_depth = 0;
    std::string m_key;     // a member's name that holds escapes
    std::string m_value;   // a "result" text that holds escapes
    std::string m_scratch; // the current row's members that are not as they stand in the reply
};

} // namespace

bool ReadRows(std::string_view reply, std::span<const char* const> fieldNames, std::string& text, std::vector<size_t>& ends)
{
    text.clear();
    ends.clear();
    return Scanner(reply, fieldNames, text, ends).Run();
}

} // namespace VisitReplyScan
