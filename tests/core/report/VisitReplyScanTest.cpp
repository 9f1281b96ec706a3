// The report's quick scan of a reply of "/visites" against the JSON library's reading of the same
// bytes: what the scan takes, the library reads alike, member for member; whatever the library
// refuses, the scan declines; and the report read through either is the same. The CSV written
// while the reply arrives, in pieces of any size, is the CSV of the whole reply read at once.

#include "report/VisitReplyScan.h"
#include "platform/AppError.h"
#include "platform/JsonUtil.h"
#include "report/VisitReport.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <array>
#include <optional>
#include <string>
#include <vector>

namespace {

// The order matters: ReadRows gives the fields of a row in this order, and the tests index them
// with TVisitReport::Field, so entry i must name the member behind Field(i). A list shorter than
// kFieldCount would still compile and leave null pointers at its end.
constexpr std::array<const char*, TVisitReport::kFieldCount> kNames = {
    "empresa_visitant", "nom_visitant", "descripcio", "data_in", "data_out", "nom_visitat", "id_targeta", "nom_targeta",
};

// A row holding every member read, `value` (JSON text) as its description.
std::string Row(const std::string& description = "\"Audit\"", const std::string& extra = "")
{
    // The members stand in another order than kNames, and id_visita is not among the names, so a
    // scan that copied values as they come would fail. Both arguments go in as raw JSON: a text
    // brings its own quotes, and extra brings its own leading comma. Passing just "," therefore
    // makes the trailing comma case.
    return R"({"id_visita":7,"nom_visitant":"Anna Puig","empresa_visitant":"Acme","descripcio":)" + description +
           R"(,"data_in":"2024-05-06 09:30:00","data_out":"2024-05-06 17:00:00","nom_visitat":"Reception",)"
           R"("id_targeta":"905","nom_targeta":"(V) Anna Puig - 905")" +
           extra + "}";
}

// Both parts are pasted unchecked, so a caller can break the JSON on purpose; several rows need
// their commas written by the caller.
std::string Reply(const std::string& rows, const std::string& result = "true")
{
    return R"({"result":)" + result + R"(,"rows":[)" + rows + "]}";
}

std::string WithDescription(const std::string& value) { return Reply(Row(value)); }

// Nested(2) is "[[]]".
std::string Nested(size_t levels) { return std::string(levels, '[') + std::string(levels, ']'); }

// The fields of all rows run together in text without separators, and ends holds where each one
// stops. A row starting with "Acme", "Anna Puig", "Audit" gives ends 4, 13, 18, so field i lies
// between ends[i - 1] and ends[i], the first starting at 0.
struct Texts {
    std::string text;
    std::vector<size_t> ends;
    // The ends must be compared too: "ab" then "c" and "a" then "bc" join to the same text.
    bool operator==(const Texts&) const = default;
};

// The members read, by the library's document: a plain success's texts, or nothing when the
// library refuses the reply or it is not a plain success (a whole number is an integer to it).
std::optional<Texts> ByDocument(const std::string& reply, bool& refused)
{
    // Tells two kinds of empty answer apart: refused is set only when the bytes do not parse, not
    // when they parse into something other than a plain success.
    refused = false;
    Json doc;
    try {
        doc = JsonUtil::ParseBytes(reply);
    } catch (const AppError&) {
        refused = true;
        return std::nullopt;
    }
    // The contains checks come first because indexing a non-const document with a missing name
    // would add a null member to it.
    if (!doc.is_object() || !doc.contains("result") || !doc.contains("rows") || !doc["rows"].is_array())
        return std::nullopt;
    // A result that TruthValue throws on is still valid JSON, so this handler leaves refused
    // false.
    try {
        if (!JsonUtil::TruthValue(doc["result"]))
            return std::nullopt;
    } catch (const AppError&) {
        return std::nullopt;
    }
    Texts t;
    for (const Json& row : doc["rows"]) {
        // One unfit row voids the whole reply, including the texts already gathered from the rows
        // before it.
        if (!row.is_object())
            return std::nullopt;
        for (const char* name : kNames) {
            const auto it = row.find(name);
            // A whole number past the 64-bit range, such as 18446744073709551616, becomes a float
            // in the library and so ends here, like 1.5. A missing member is not read as empty
            // either.
            if (it == row.end() || it->is_structured() || it->is_number_float())
                return std::nullopt;
            // Texts go in decoded and without quotes; the rest go in as the library prints them:
            // -12 as "-12", null as "null", and -0 as "0", since it is held as an integer.
            t.text += it->is_string() ? it->get<std::string>() : it->dump();
            t.ends.push_back(t.text.size());
        }
    }
    return t;
}

struct Case {
    const char* name;
    std::string reply;
    bool taken; // the scan reads it itself
};

// The table serves both the scan test and the CSV test, which adds cases of its own. A case with
// taken false is not always bad JSON: a repeated result, a fraction in a member read or a row
// lacking a member parse well, and the scan merely leaves them to the library.
std::vector<Case> Cases()
{
    const std::string row = Row();
    const std::string plain = Reply(row);
    // Some limits worked out: an extra member sits inside the reply, the rows list and its row, so
    // Nested(253) reaches 256 levels and is taken, while Nested(254) reaches 257 and is not. 1e309
    // is beyond a double; 0.1e309 equals 1e308 and would fit, yet the scan is expected to decline
    // it too. 1E-400 only underflows and is taken. Split literals such as "\x7F" "b" keep the b
    // from being read as another hex digit.
    return {
        {"plain", plain, true},
        {"two rows", Reply(row + "," + row), true},
        {"no rows", R"({"result":true,"rows":[]})", true},
        {"whitespace everywhere", " \t\r\n{ \"result\" :\ttrue ,\n\"rows\" : [ " + row + " , " + row + " ] }\r\n", true},
        {"result after rows", R"({"rows":[)" + row + R"(],"status":"OK","result":true})", true},
        {"byte order mark", "\xEF\xBB\xBF" + plain, true},
        {"broken byte order mark", "\xEF\xBB" + plain, false},
        {"byte order mark after a space", " \xEF\xBB\xBF" + plain, false},
        {"short escapes", WithDescription(R"("q\" b\\ s\/ \b\f\n\r\t")"), true},
        {"unicode escapes", WithDescription(R"("\u00e0 \u20AC \u0041\u00DF")"), true},
        {"surrogate pair", WithDescription(R"("\ud83d\ude00 \uD83D\uDE00")"), true},
        {"escaped NUL", WithDescription(R"("a\u0000b")"), true},
        {"lone high surrogate", WithDescription(R"("\ud83d")"), false},
        {"high surrogate then a letter", WithDescription(R"("\ud83dx")"), false},
        {"high surrogate then another escape", WithDescription(R"("\ud83d\n")"), false},
        {"high surrogate then no low one", WithDescription(R"("\ud83d\u0041")"), false},
        {"lone low surrogate", WithDescription(R"("\ude00")"), false},
        {"bad hex digit", WithDescription(R"("\u12G4")"), false},
        {"short unicode escape", WithDescription(R"("\u12")"), false},
        {"unknown escape", WithDescription(R"("\x41")"), false},
        {"escaped member name",
         Reply(R"({"nom_visit\u0061nt":"Anna","empresa_visitant":"Acme","descripcio":"Audit",)"
               R"("data_in":"a","data_out":"b","nom_visitat":"c","id_targeta":"d","nom_targeta":"e"})"),
         true},
        {"escaped result name", R"({"r\u0065sult":true,"rows":[)" + row + "]}", true},
        {"UTF-8 of two to four bytes",
         WithDescription("\"\xC3\x80lex \xE2\x82\xAC \xF0\x9F\x98\x80 \xEF\xBF\xBF \xF4\x8F\xBF\xBF\""), true},
        {"DEL",
         WithDescription("\"a\x7F"
                         "b\""),
         true},
        {"lone continuation byte", WithDescription("\"a\x80\""), false},
        {"overlong two bytes", WithDescription("\"\xC0\xAF\""), false},
        {"overlong three bytes", WithDescription("\"\xE0\x80\x80\""), false},
        {"encoded surrogate", WithDescription("\"\xED\xA0\x80\""), false},
        {"past U+10FFFF", WithDescription("\"\xF4\x90\x80\x80\""), false},
        {"byte F5", WithDescription("\"\xF5\x80\x80\x80\""), false},
        {"cut character", WithDescription("\"\xE2\x82\""), false},
        {"raw tab in a text", WithDescription("\"a\tb\""), false},
        {"raw line feed in a text", WithDescription("\"a\nb\""), false},
        {"text without its end", R"({"result":true,"rows":[{"descripcio":"Audit)", false},
        {"whole numbers", WithDescription("-12"), true},
        {"minus zero", WithDescription("-0"), true},
        {"largest unsigned", WithDescription("18446744073709551615"), true},
        {"smallest signed", WithDescription("-9223372036854775808"), true},
        {"past the largest unsigned", WithDescription("18446744073709551616"), false},
        {"past the smallest signed", WithDescription("-9223372036854775809"), false},
        {"fraction read", WithDescription("1.5"), false},
        {"exponent read", WithDescription("1e2"), false},
        {"literals",
         Reply(R"({"empresa_visitant":true,"nom_visitant":false,"descripcio":null,)"
               R"("data_in":"a","data_out":"b","nom_visitat":"c","id_targeta":0,"nom_targeta":"e"})"),
         true},
        {"fraction not read", Reply(Row("\"x\"", R"(,"extra":[1.5e300,-0.25,1E-400,123456789012345678901234567890])")),
         true},
        {"overflowing number not read", Reply(Row("\"x\"", R"(,"extra":1e309)")), false},
        {"large number not read", Reply(Row("\"x\"", R"(,"extra":0.1e309)")), false},
        {"leading zero", WithDescription("01"), false},
        {"point without digits", WithDescription("1."), false},
        {"fraction without a whole part", WithDescription(".5"), false},
        {"minus alone", WithDescription("-"), false},
        {"plus sign", WithDescription("+1"), false},
        {"exponent without digits", Reply(Row("\"x\"", R"(,"extra":1e+)")), false},
        {"cut literal", WithDescription("tru"), false},
        {"capital literal", WithDescription("True"), false},
        {"trailing comma in a row", Reply(Row("\"x\"", ",")), false},
        {"trailing comma in rows", Reply(row + ","), false},
        {"missing comma", R"({"result":true "rows":[]})", false},
        {"missing colon", R"({"result" true,"rows":[]})", false},
        {"comment", R"({"result":true,/* c */"rows":[]})", false},
        {"text after the reply", plain + " x", false},
        {"second value", plain + "{}", false},
        {"NUL after the reply", plain + std::string(1, '\0'), false},
        {"not an object", "[" + plain + "]", false},
        {"empty", "", false},
        {"spaces only", "  \n", false},
        {"result as text", Reply(row, "\"TRUE\""), true},
        {"result as text of a number", Reply(row, "\" 2 \""), true},
        {"result as escaped text", Reply(row, R"("tr\u0075e")"), true},
        {"result 2", Reply(row, "2"), true},
        {"result -1", Reply(row, "-1"), true},
        {"result 0", Reply(row, "0"), false},
        {"result 1.0", Reply(row, "1.0"), false},
        {"result false", Reply(row, "false"), false},
        {"result maybe", Reply(row, "\"maybe\""), false},
        {"result null", Reply(row, "null"), false},
        {"result a list", Reply(row, "[true]"), false},
        {"no result", R"({"rows":[)" + row + "]}", false},
        {"repeated result", R"({"result":true,"result":true,"rows":[]})", false},
        {"no rows member", R"({"result":true})", false},
        {"rows not a list", R"({"result":true,"rows":{}})", false},
        {"repeated rows", R"({"result":true,"rows":[],"rows":[)" + row + "]}", false},
        {"row not an object", Reply(row + ",5"), false},
        {"row lacking a member", Reply(R"({"nom_visitant":"Anna"})"), false},
        {"member repeated in a row", Reply(Row("\"first\"", R"(,"descripcio":"second")")), true},
        {"member read holding an object", WithDescription(R"({"a":1})"), false},
        {"member read holding a list", WithDescription("[]"), false},
        {"nesting at the limit, not read", Reply(Row("\"x\"", ",\"extra\":" + Nested(253))), true},
        {"nesting past the limit, not read", Reply(Row("\"x\"", ",\"extra\":" + Nested(254))), false},
        {"unread objects", Reply(Row("\"x\"", R"(,"extra":{"a":{"b":[1,{"c":null}]},"":"","e\"":{}})")), true},
    };
}

TEST(VisitReplyScan, ReadsAsTheJsonLibraryReadsOrDeclines)
{
    for (const Case& c : Cases()) {
        SCOPED_TRACE(c.name);
        Texts scanned;
        const bool taken = VisitReplyScan::ReadRows(c.reply, kNames, scanned.text, scanned.ends);
        EXPECT_EQ(taken, c.taken);
        bool refused = false;
        const auto byDocument = ByDocument(c.reply, refused);
        // The rule runs one way: a refusal by the library obliges the scan to decline, but the
        // scan may decline a reply the library accepts.
        if (refused) {
            EXPECT_FALSE(taken);
        }
        // After a declined scan the contents of scanned are not looked at, so they may hold
        // anything.
        if (!taken)
            continue;
        // A taken reply must be a plain success to the library as well; the assertion also guards
        // the dereference below.
        ASSERT_TRUE(byDocument.has_value());
        EXPECT_EQ(scanned, *byDocument);

        // The report of either path holds the same members.
        const auto report = TVisitReport::FromReplyUtf8(c.reply);
        ASSERT_TRUE(report.has_value());
        // Checked before the loop so that no index runs past the report's rows. A reply with no
        // rows gives 0 on both sides and skips the loop.
        ASSERT_EQ(report->visitCount() * TVisitReport::kFieldCount, scanned.ends.size());
        for (size_t i = 0; i < scanned.ends.size(); ++i) {
            // The flat index splits into row and field: with eight fields, i = 10 is field 2 of
            // row 1.
            const size_t begin = i ? scanned.ends[i - 1] : 0;
            EXPECT_EQ(report->field(i / TVisitReport::kFieldCount, TVisitReport::Field(i % TVisitReport::kFieldCount)),
                      std::string_view(scanned.text).substr(begin, scanned.ends[i] - begin));
        }
    }
}

// What the decoding gives, spelled out for the escapes and characters above.
TEST(VisitReplyScan, DecodesEscapesAndKeepsCharactersAsSent)
{
    // The expected texts are written by hand, so a mistake shared by the scan and the library
    // would show here. The text with a NUL needs its length of 3, or the string would stop after
    // the a.
    const struct {
        std::string value;
        std::string text;
    } cases[] = {
        {R"("q\" b\\ s\/ \b\f\n\r\t")", "q\" b\\ s/ \b\f\n\r\t"},
        {R"("\u00e0\u20AC\u0041")", "\xC3\xA0\xE2\x82\xAC"
                                    "A"},
        {R"("\ud83d\ude00")", "\xF0\x9F\x98\x80"},
        {R"("a\u0000b")", std::string("a\0b", 3)},
        {"\"\xF0\x9F\x98\x80 Mart\xC3\xAD\"", "\xF0\x9F\x98\x80 Mart\xC3\xAD"},
        {"-0", "0"},
        {"null", "null"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        std::string text;
        std::vector<size_t> ends;
        ASSERT_TRUE(VisitReplyScan::ReadRows(WithDescription(c.value), kNames, text, ends));
        ASSERT_EQ(ends.size(), size_t(TVisitReport::kFieldCount));
        // The description starts where the field before it ends. With the row's fixed "Acme" and
        // "Anna Puig" ahead of it, that is offset 13.
        EXPECT_EQ(text.substr(ends[TVisitReport::Descripcio - 1],
                              ends[TVisitReport::Descripcio] - ends[TVisitReport::Descripcio - 1]),
                  c.text);
    }
}

// Everything visible from one way of writing the CSV, so that a single comparison covers success,
// visit count, error message and file bytes.
struct CsvOutcome {
    bool envelopeSucceeds = false;
    std::optional<size_t> visits; // nothing: not written
    std::string failure;
    std::string file;
    bool operator==(const CsvOutcome&) const = default;
};

// A missing file gives a marker and an empty one gives "", so the two never compare equal.
std::string Contents(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll().toStdString() : std::string("(no file)");
}

// The reply read whole, then saved, as duroraz-admin did before it wrote while reading.
CsvOutcome WholeCsv(const std::string& reply, const QString& path)
{
    CsvOutcome o;
    TVisitReportReading reading;
    // read reports whether the envelope succeeds; the rows are only asked for with take, which may
    // give nothing or throw.
    o.envelopeSucceeds = reading.read(reply);
    if (o.envelopeSucceeds) {
        try {
            if (auto report = reading.take()) {
                report->SaveCsv(path);
                // Set after SaveCsv, so a failed save leaves visits empty and only failure filled.
                o.visits = report->visitCount();
            }
        } catch (const AppError& e) {
            o.failure = e.message().toStdString();
        }
    }
    o.file = Contents(path);
    // Both ways of writing share one path; without the removal a run that writes nothing would
    // pick up the file of the run before.
    QFile::remove(path);
    return o;
}

// The calls go in a fixed order: every piece, then finish, then commit only if finish returned
// true. pieceSize must not be 0, or the loop would never advance.
CsvOutcome StreamedCsv(const std::string& reply, size_t pieceSize, const QString& path, bool taken)
{
    CsvOutcome o;
    {
        // The inner block ends the stream's life before the file is read, so whatever its
        // destructor does to the file is part of the outcome.
        TVisitCsvStream stream(path);
        for (size_t i = 0; i < reply.size(); i += pieceSize)
            stream.piece(std::string_view(reply).substr(i, pieceSize));
        // An empty reply gets here without a single piece, and substr shortens the last piece when
        // the size does not divide evenly.
        o.envelopeSucceeds = stream.finish();
        // The same value is expected for every piece size: where the bytes are cut must not decide
        // whether the rows are written on arrival.
        EXPECT_EQ(stream.WroteWhileReading(), taken);
        // The full reply must still be available afterwards, byte for byte, even when its rows
        // were written while arriving.
        EXPECT_EQ(stream.whole().toStdString(), reply);
        if (o.envelopeSucceeds) {
            try {
                o.visits = stream.commit();
            } catch (const AppError& e) {
                o.failure = e.message().toStdString();
            }
        }
    }
    o.file = Contents(path);
    QFile::remove(path);
    return o;
}

TEST(VisitCsvStream, WritesWhatTheWholeReadingWritesInPiecesOfAnySize)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("visits.csv"));
    std::vector<Case> cases = Cases();
    const std::string row = Row();
    // Where the rows are found by name among the reply's other members (`taken`: written while
    // read).
    cases.push_back({"rows named with an escape", R"({"result":true,"r\u006fws":[)" + row + "]}", false});
    // Here "rows" first appears as a value, so finding the word is not enough; it must be a
    // member's name. The result also comes after the rows, so success is unknown while they
    // arrive.
    cases.push_back({"rows named in a text before them", R"({"status":"rows","rows":[)" + row + R"(],"result":1})", true});
    // A member called rows one level down holds numbers and must be passed over for the outer one.
    cases.push_back({"rows inside another member", R"({"extra":{"rows":[1,2]},"result":true,"rows":[)" + row + "]}", true});
    cases.push_back({"rows holding a list", Reply(row + ",[" + row + "]"), false});
    cases.push_back(
        {"blanks around the rows", "{\"result\":true,\"rows\"\n:\t[\r\n" + row + "\n,\n" + row + "\n]\n}", true});
    cases.push_back({"a closing brace too many", Reply(row) + "}", false});
    cases.push_back({"rows without their end", R"({"result":true,"rows":[)" + row, false});
    cases.push_back({"a failure after its rows", Reply(row + "," + row, "false"), false});
    cases.push_back({"a failure's message", R"({"result":false,"status":"E1","message":"no","rows":[]})", false});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The reading at once is done a single time per reply and serves as the reference for all
        // piece sizes.
        const CsvOutcome whole = WholeCsv(c.reply, path);
        // Size 1 cuts inside every escape, multi-byte character and name. Size + 1 gives the reply
        // in one piece, and stays above 0 for the empty reply.
        for (const size_t pieceSize : {size_t(1), size_t(3), size_t(64), c.reply.size() + 1}) {
            SCOPED_TRACE(pieceSize);
            EXPECT_EQ(StreamedCsv(c.reply, pieceSize, path, c.taken), whole);
        }
    }
}

TEST(VisitCsvStream, LeavesAnEarlierFileWhenTheReplyIsNoSuccess)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("visits.csv"));
    {
        // The block closes the file, and so flushes it, before a stream is opened on the same
        // path.
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("earlier");
    }
    // Three ways to fail: a result of false, a good row followed by one that is not an object, and
    // a reply cut after its first byte.
    for (const std::string& reply : {Reply(Row() + "," + Row(), "false"), Reply(Row() + ",5"), std::string("{")}) {
        TVisitCsvStream stream(path);
        stream.piece(reply);
        // The failure may show in either place: finish returns false, or commit throws.
        if (stream.finish()) {
            EXPECT_ANY_THROW(stream.commit());
        }
    }
    // Checked once after all three streams are gone, so none of them may have replaced or
    // shortened the file.
    EXPECT_EQ(Contents(path), "earlier");
    // Hidden files are listed too, so a temporary file left beside the CSV would fail the test.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("visits.csv")});
}

} // namespace
