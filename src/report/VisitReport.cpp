#include "report/VisitReport.h"

#include "platform/AppError.h"
#include "platform/JsonUtil.h"
#include "report/StagedFile.h"
#include "report/VisitReplyScan.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QTemporaryFile>

#include <xlsxwriter.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <memory>
#include <system_error>

#ifdef Q_OS_WIN
#include <QStringEncoder>
#endif

namespace {

constexpr const char* kFieldNames[TVisitReport::kFieldCount] = {
    "empresa_visitant", "nom_visitant", "descripcio", "data_in", "data_out", "nom_visitat", "id_targeta", "nom_targeta",
};

QString Native(const QString& path) { return QDir::toNativeSeparators(path); }

std::filesystem::path FsPath(const QString& path) { return std::filesystem::path(path.toStdU16String()); }

// ---------------------------------------------------------------- CSV

// A value holding a separator, a quote or a line break is quoted (quotes doubled) so that every
// line keeps the header's eight fields; any other value goes out exactly as the service sent it.
constexpr std::array<bool, 256> kCsvSpecial = [] {
    std::array<bool, 256> t{};
    t[','] = t['"'] = t['\r'] = t['\n'] = true;
    return t;
}();

void AppendCsvValue(std::string& out, std::string_view v)
{
    if (std::none_of(v.begin(), v.end(), [](char c) { return kCsvSpecial[static_cast<unsigned char>(c)]; })) {
        out.append(v);
        return;
    }
    out += '"';
    for (const char c : v) {
        if (c == '"')
            out += '"';
        out += c;
    }
    out += '"';
}

class CsvSink {
public:
    explicit CsvSink(QSaveFile& file) : m_file(file) {}

    void write(const std::string& utf8)
    {
#ifdef Q_OS_WIN
        // The system's ANSI code page, as other programs of the desk's machine read text files.
        const QByteArray bytes = m_encoder.encode(QString::fromUtf8(utf8.data(), qsizetype(utf8.size())));
        const bool ok = m_file.write(bytes) == bytes.size();
#else
        const bool ok = m_file.write(utf8.data(), qint64(utf8.size())) == qint64(utf8.size());
#endif
        if (!ok)
            RaiseError(QStringLiteral("Cannot write \"%1\": %2").arg(Native(m_file.fileName()), m_file.errorString()));
    }

private:
    QSaveFile& m_file;
#ifdef Q_OS_WIN
    QStringEncoder m_encoder{QStringConverter::System};
#endif
};

// ---------------------------------------------------------------- workbook

enum class Part { Whole, Date, Time };

struct WorkbookColumn {
    int widthUnits;     // 1/256 of a character
    const char* header; // row 1
    TVisitReport::Field field;
    Part part;
    const char* numFormat; // nullptr: the column keeps the general format
};

constexpr const char* kDateFormat = "yyyy\\-mm\\-dd;@";
constexpr const char* kTimeFormat = "[$-F400]h:mm:ss\\ AM/PM";

const WorkbookColumn kColumns[] = {
    {6000, "visitor\r\ncompany", TVisitReport::EmpresaVisitant, Part::Whole, nullptr},
    {6000, "visitor\r\nname", TVisitReport::NomVisitant, Part::Whole, nullptr},
    {6000, "description", TVisitReport::Descripcio, Part::Whole, nullptr},
    {3200, " from_date", TVisitReport::DataIn, Part::Date, kDateFormat},
    {3200, " from_time", TVisitReport::DataIn, Part::Time, kTimeFormat},
    {3200, " to_date", TVisitReport::DataOut, Part::Date, kDateFormat},
    {3200, " to_time", TVisitReport::DataOut, Part::Time, kTimeFormat},
    {6000, "visit_to", TVisitReport::NomVisitat, Part::Whole, nullptr},
    {4000, "card_id", TVisitReport::IdTargeta, Part::Whole, nullptr},
    {6000, "card_name", TVisitReport::NomTargeta, Part::Whole, nullptr},
};
constexpr int kColumnCount = int(std::size(kColumns));
constexpr size_t kMaxDataRows = LXW_ROW_MAX - 1;

// libxlsxwriter keeps widths in whole pixels of the default font (7 per character, 5 of padding):
// this is the width Excel draws for widthUnits/256 characters.
double LibraryWidth(int widthUnits)
{
    const int pixels = int(widthUnits / 256.0 * 7.0 + 0.5);
    return (pixels - 5) / 7.0;
}

bool IsHex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

bool IsEscapeAt(std::string_view v, size_t i)
{
    return i + 7 <= v.size() && v[i] == '_' && v[i + 1] == 'x' && IsHex(v[i + 2]) && IsHex(v[i + 3]) && IsHex(v[i + 4]) &&
           IsHex(v[i + 5]) && v[i + 6] == '_';
}

// Workbook text turns "_xHHHH_" into the character HHHH. A value holding that pattern itself gets
// its underscore escaped, so the reader sees the text as sent; controlsToo also escapes control
// characters (for the table's column names, where the library leaves a CR bare).
std::string_view XText(std::string_view v, std::string& buf, bool controlsToo)
{
    bool needed = false;
    for (size_t i = 0; i < v.size() && !needed; ++i)
        needed = (controlsToo && static_cast<unsigned char>(v[i]) < 0x20) || IsEscapeAt(v, i);
    if (!needed)
        return v;
    buf.clear();
    for (size_t i = 0; i < v.size(); ++i) {
        const auto c = static_cast<unsigned char>(v[i]);
        if (IsEscapeAt(v, i)) {
            buf += "_x005F";
        } else if (controlsToo && c < 0x20) {
            static const char hex[] = "0123456789ABCDEF";
            buf += "_x00";
            buf += hex[c >> 4];
            buf += hex[c & 15];
            buf += '_';
            continue;
        }
        buf += char(c);
    }
    return buf;
}

// Characters 1 to 10 (the date) or 12 to 19 (the time) of a "yyyy-mm-dd hh:nn:ss" text,
// counted in UTF-16 code units as the desk counts characters.
std::string_view Slice(std::string_view v, Part part, std::string& buf)
{
    const size_t from = part == Part::Date ? 0 : 11;
    const size_t len = part == Part::Date ? 10 : 8;
    const size_t scan = std::min(v.size(), from + len);
    bool ascii = true;
    for (size_t i = 0; i < scan && ascii; ++i)
        ascii = static_cast<unsigned char>(v[i]) < 0x80;
    if (ascii)
        return from >= v.size() ? std::string_view() : v.substr(from, len);
    buf = QString::fromUtf8(v.data(), qsizetype(v.size())).mid(qsizetype(from), qsizetype(len)).toStdString();
    return buf;
}

struct WorkbookFree {
    void operator()(lxw_workbook* wb) const { lxw_workbook_free(wb); }
};

void Check(lxw_error err, const QString& what)
{
    if (err != LXW_NO_ERROR)
        RaiseError(QStringLiteral("%1: %2").arg(what, QString::fromUtf8(lxw_strerror(err))));
}

// The writers' one call of the progress hook, every few hundred visits.
void TellProgress(const TWriteProgress& progress, size_t written, size_t total)
{
    if (progress && written % 256 == 0 && !progress(written, total))
        RaiseError(QString::fromLatin1(kSaveCancelled));
}

QByteArray LibraryFileName(const QString& path)
{
#ifdef Q_OS_WIN
    return path.toUtf8(); // libxlsxwriter opens UTF-8 names with the wide API on Windows
#else
    return QFile::encodeName(path);
#endif
}

// ---------------------------------------------------------------- the reply

QString CannotReadMessage(const QString& why)
{
    return QStringLiteral("The reply of \"/visites\" cannot be read, so nothing was written: ") + why;
}

QString NoRowsMessage()
{
    return QStringLiteral("The reply of \"/visites\" has no \"rows\" (the list of visits), so nothing was written. "
                          "Check that the visit service is up to date and export again.");
}

QString RowsNotListMessage()
{
    return QStringLiteral("The \"rows\" of the reply of \"/visites\" is not a list of visits, so nothing was "
                          "written. Check that the visit service is up to date and export again.");
}

QString NotAVisitMessage(size_t number)
{
    return QStringLiteral("Visit %1 of the reply of \"/visites\" is not a visit record, so nothing was written. "
                          "Check that the visit service is up to date and export again.")
        .arg(number);
}

QString LacksMemberMessage(size_t number, const QString& idVisita, int field)
{
    return QStringLiteral("Visit %1%2 of the reply of \"/visites\" lacks the member \"%3\", so nothing was written. "
                          "Check that the visit service is up to date and export again.")
        .arg(number)
        .arg(idVisita.isEmpty() ? QString() : QStringLiteral(" (id_visita %1)").arg(idVisita))
        .arg(QLatin1String(kFieldNames[field]));
}

// A "result" that is no truth value at all does not read as true either.
bool ReadsAsTrue(const Json& result)
{
    try {
        return JsonUtil::TruthValue(result);
    } catch (const AppError&) {
        return false;
    }
}

// Reads the reply in one pass without building the document: keeps "result" and, of each row,
// the text of the members read. Problems of the rows are kept, and reported only once "result"
// is known, wherever it stands in the reply.
class ReplyReader final : public nlohmann::json_sax<Json> {
public:
    ReplyReader(std::string& text, std::vector<size_t>& ends) : m_text(text), m_ends(ends) {}

    std::string parseError;
    bool topNotObject = false;
    bool hasRows = false;
    bool rowsNotArray = false;
    bool needDom = false; // a member read holds an object or a list
    QString rowError;     // the first problem of the rows
    int deepest = 0;      // levels of the most nested container (the reply itself is level 1)

    bool resultTrue() const { return m_hasResult && ReadsAsTrue(m_result); }

    bool null() override { return scalar(Json(nullptr), "null"); }
    bool boolean(bool val) override { return scalar(Json(val), val ? "true" : "false"); }
    bool number_integer(number_integer_t val) override { return scalar(Json(val), std::to_string(val)); }
    bool number_unsigned(number_unsigned_t val) override { return scalar(Json(val), std::to_string(val)); }
    bool number_float(number_float_t val, const string_t&) override
    {
        const Json j(val);
        return scalar(j, JsonUtil::CompactStd(j));
    }
    bool string(string_t& val) override
    {
        if (m_skip || m_depth != 3)
            return scalar(Json(val), std::string());
        return scalar(Json(), std::move(val));
    }
    bool binary(binary_t&) override { return scalar(Json(), std::string()); }

    bool start_object(std::size_t) override { return nest() && open(true); }
    bool start_array(std::size_t) override { return nest() && open(false); }
    bool end_object() override { return unnest() && close(); }
    bool end_array() override { return unnest() && close(); }

    bool key(string_t& val) override
    {
        if (m_skip)
            return true;
        if (m_depth == 1) {
            m_top = val == "result" ? Top::Result : val == "rows" ? Top::Rows : Top::Other;
        } else if (m_depth == 3) {
            m_field = -1;
            for (int f = 0; f < TVisitReport::kFieldCount; ++f)
                if (val == kFieldNames[f])
                    m_field = f;
            m_isId = val == "id_visita";
        }
        return true;
    }

    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& ex) override
    {
        parseError = ex.what();
        return false;
    }

private:
    enum class Top { Other, Result, Rows };

    bool nest()
    {
        deepest = std::max(deepest, ++m_level);
        return true;
    }
    bool unnest()
    {
        --m_level;
        return true;
    }

    void startRows()
    {
        hasRows = true;
        rowsNotArray = false;
        rowError.clear();
        m_rowNumber = 0;
        m_text.clear();
        m_ends.clear();
    }

    void rowProblem(const QString& message)
    {
        if (rowError.isEmpty())
            rowError = message;
    }

    // A value that is not a container; text is its text when it is a member of a row.
    bool scalar(Json value, std::string text)
    {
        if (m_skip)
            return true;
        switch (m_depth) {
        case 0:
            topNotObject = true;
            return false;
        case 1:
            if (m_top == Top::Result) {
                m_hasResult = true;
                m_result = std::move(value);
            } else if (m_top == Top::Rows) {
                startRows();
                rowsNotArray = true;
            }
            return true;
        case 2:
            if (m_inRows)
                rowProblem(NotAVisitMessage(++m_rowNumber));
            return true;
        default:
            if (m_inRow && m_depth == 3) {
                if (m_isId)
                    m_id = text;
                if (m_field >= 0) {
                    m_slot[m_field] = std::move(text);
                    m_present[m_field] = true;
                }
            }
            return true;
        }
    }

    bool open(bool object)
    {
        if (m_skip) {
            ++m_skip;
            return true;
        }
        switch (m_depth) {
        case 0:
            if (!object) {
                topNotObject = true;
                return false;
            }
            m_depth = 1;
            return true;
        case 1:
            if (m_top == Top::Result) {
                m_hasResult = true;
                m_result = Json::object(); // a list or object: no truth value
            } else if (m_top == Top::Rows) {
                startRows();
                if (!object) {
                    m_inRows = true;
                    m_depth = 2;
                    return true;
                }
                rowsNotArray = true;
            }
            m_skip = 1;
            return true;
        case 2:
            ++m_rowNumber;
            if (!object) {
                rowProblem(NotAVisitMessage(m_rowNumber));
                m_skip = 1;
                return true;
            }
            m_inRow = true;
            m_present.fill(false);
            m_id.clear();
            m_field = -1;
            m_isId = false;
            m_depth = 3;
            return true;
        default:
            if (m_inRow && m_depth == 3 && m_field >= 0) {
                needDom = true;
                m_present[m_field] = true;
            }
            m_skip = 1;
            return true;
        }
    }

    bool close()
    {
        if (m_skip) {
            --m_skip;
            return true;
        }
        if (m_depth == 3) {
            m_inRow = false;
            m_depth = 2;
            for (int f = 0; f < TVisitReport::kFieldCount; ++f)
                if (!m_present[f]) {
                    rowProblem(LacksMemberMessage(m_rowNumber, QString::fromStdString(m_id), f));
                    return true;
                }
            if (rowError.isEmpty()) {
                for (int f = 0; f < TVisitReport::kFieldCount; ++f) {
                    m_text += m_slot[f];
                    m_ends.push_back(m_text.size());
                }
            }
        } else if (m_depth == 2) {
            m_inRows = false;
            m_depth = 1;
        } else if (m_depth == 1) {
            m_depth = 0;
        }
        return true;
    }

    std::string& m_text;
    std::vector<size_t>& m_ends;
    int m_level = 0; // containers open now
    int m_depth = 0; // 1: members of the reply, 2: elements of "rows", 3: members of a row
    int m_skip = 0;  // nesting inside a value that is not read
    Top m_top = Top::Other;
    bool m_hasResult = false;
    Json m_result;
    bool m_inRows = false;
    bool m_inRow = false;
    size_t m_rowNumber = 0;
    int m_field = -1;
    bool m_isId = false;
    std::string m_id;
    std::array<std::string, TVisitReport::kFieldCount> m_slot;
    std::array<bool, TVisitReport::kFieldCount> m_present{};
};

} // namespace

const char* TVisitReport::FieldName(Field f) { return kFieldNames[f]; }

std::string_view TVisitReport::field(size_t visit, Field f) const
{
    const size_t i = visit * kFieldCount + size_t(f);
    const size_t begin = i == 0 ? 0 : m_ends[i - 1];
    return std::string_view(m_text).substr(begin, m_ends[i] - begin);
}

std::optional<TVisitReport> TVisitReport::FromReply(const QString& replyJson)
{
    const QByteArray utf8 = replyJson.toUtf8();
    return FromReplyUtf8(std::string_view(utf8.constData(), size_t(utf8.size())));
}

std::optional<TVisitReport> TVisitReport::FromReplyUtf8(std::string_view replyJson)
{
    bool envelopeSucceeds = false;
    return Read(replyJson, envelopeSucceeds);
}

bool TVisitReportReading::read(std::string_view replyJson)
{
    bool envelopeSucceeds = false;
    m_report.reset();
    m_failure.clear();
    try {
        m_report = TVisitReport::Read(replyJson, envelopeSucceeds);
    } catch (const AppError& e) {
        m_failure = e.message();
    }
    return envelopeSucceeds;
}

std::optional<TVisitReport> TVisitReportReading::take()
{
    if (!m_failure.isEmpty())
        RaiseError(m_failure);
    return std::move(m_report);
}

std::optional<TVisitReport> TVisitReport::Read(std::string_view replyJson, bool& envelopeSucceeds)
{
    envelopeSucceeds = false;
    TVisitReport report;
    report.m_text.reserve(replyJson.size() / 3);
    // A plain success is read in one pass over the bytes; any other reply by the JSON library's
    // events, for its exact outcome.
    if (VisitReplyScan::ReadRows(replyJson, kFieldNames, report.m_text, report.m_ends)) {
        envelopeSucceeds = true;
        return report;
    }
    return ReadEvents(replyJson, envelopeSucceeds, std::move(report));
}

std::optional<TVisitReport> TVisitReport::ReadEvents(std::string_view replyJson, bool& envelopeSucceeds, TVisitReport report)
{
    envelopeSucceeds = false;
    report.m_text.clear();
    report.m_ends.clear();
    ReplyReader reader(report.m_text, report.m_ends);
    Json::sax_parse(replyJson.begin(), replyJson.end(), &reader);
    if (!reader.parseError.empty() || reader.topNotObject)
        RaiseError(CannotReadMessage(
            reader.topNotObject ? QStringLiteral("Invalid JSON: an object was expected")
                                : QStringLiteral("Invalid JSON: %1").arg(QString::fromStdString(reader.parseError))));
    if (!reader.resultTrue())
        return std::nullopt;
    // The document reader recurses once per level (levels counted from 1 here).
    envelopeSucceeds = reader.deepest <= JsonUtil::kMaxNesting;
    if (reader.needDom) {
        if (!envelopeSucceeds)
            RaiseError(CannotReadMessage(JsonUtil::TooDeepMessage()));
        return FromReplyDom(replyJson);
    }
    if (!reader.hasRows)
        RaiseError(NoRowsMessage());
    if (reader.rowsNotArray)
        RaiseError(RowsNotListMessage());
    if (!reader.rowError.isEmpty())
        RaiseError(reader.rowError);
    return report;
}

// The whole reply as a document: for the rare row whose member read is itself an object or a
// list, written as its JSON text.
std::optional<TVisitReport> TVisitReport::FromReplyDom(std::string_view replyJson)
{
    Json reply;
    try {
        reply = JsonUtil::ParseBytes(replyJson);
        if (!reply.is_object())
            RaiseError(QStringLiteral("Invalid JSON: an object was expected"));
    } catch (...) {
        RaiseError(CannotReadMessage(CurrentErrorText()));
    }
    bool resultTrue = false;
    if (const auto it = reply.find("result"); it != reply.end())
        resultTrue = ReadsAsTrue(*it);
    if (!resultTrue)
        return std::nullopt;

    const auto rows = reply.find("rows");
    if (rows == reply.end())
        RaiseError(NoRowsMessage());
    if (!rows->is_array())
        RaiseError(RowsNotListMessage());

    TVisitReport report;
    report.m_ends.reserve(rows->size() * kFieldCount);
    size_t number = 0;
    for (const Json& row : *rows) {
        ++number;
        if (!row.is_object())
            RaiseError(NotAVisitMessage(number));
        for (int f = 0; f < kFieldCount; ++f) {
            const auto it = row.find(kFieldNames[f]);
            if (it == row.end())
                RaiseError(LacksMemberMessage(number, JsonUtil::PathText(row, "id_visita"), f));
            if (it->is_string())
                report.m_text += it->get_ref<const std::string&>();
            else
                report.m_text += JsonUtil::ValueText(*it).toStdString();
            report.m_ends.push_back(report.m_text.size());
        }
    }
    return report;
}

void TVisitReport::SaveCsv(const QString& path, const TWriteProgress& progress) const
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        RaiseError(QStringLiteral("Cannot write \"%1\": %2").arg(Native(path), file.errorString()));
    CsvSink sink(file);

    std::string chunk;
    chunk.reserve(1 << 17);
    chunk += kVisitCsvHeader;
    chunk += "\r\n";
    for (size_t v = 0; v < visitCount(); ++v) {
        TellProgress(progress, v, visitCount());
        for (int f = 0; f < kFieldCount; ++f) {
            if (f)
                chunk += ',';
            AppendCsvValue(chunk, field(v, Field(f)));
        }
        chunk += "\r\n";
        if (chunk.size() >= (1 << 16)) {
            sink.write(chunk);
            chunk.clear();
        }
    }
    sink.write(chunk);
    // flush() first: commit() alone moves a file into place whose buffered end the disk refused.
    if (!file.flush() || !file.commit())
        RaiseError(QStringLiteral("Cannot write \"%1\": %2").arg(Native(path), file.errorString()));
}

// ---------------------------------------------------------------- CSV while the reply arrives

struct TVisitCsvStream::Impl {
    QString path;
    std::unique_ptr<QSaveFile> file;
    std::unique_ptr<CsvSink> sink;
    // Every byte of the reply, in case it has to be read whole.
    QTemporaryFile spool;
    bool spoolOnDisk = false;
    QByteArray spoolInMemory;

    // Declined: the reply is read whole at the end, as TVisitReportReading reads it.
    bool declined = false;
    TVisitReportReading reading;
    bool finishedFast = false;

    // The reply outside its rows (their list left empty), judged whole at the end.
    std::string envelope;
    int depth = 0; // open objects and lists outside the rows
    bool inString = false, escape = false;
    bool expectKey = false, inKey = false, keyIsRows = false, rowsNext = false;
    std::string key;
    enum class Rows { Outside, Open, Element, AfterElement, AfterComma } rows = Rows::Outside;
    // Rows read but not yet written: their bytes after a fixed envelope, so that the scan reads
    // them at the same depth and by the same rules as rows of the whole reply, a batch at a time.
    std::string batch;
    size_t batchRows = 0;
    int elementDepth = 0;
    bool elementInString = false, elementEscape = false;
    std::string text;
    std::vector<size_t> ends;
    std::string chunk;
    size_t visits = 0;

    static constexpr std::string_view kRowPrefix = R"({"result":true,"rows":[)";
    static constexpr size_t kBatchBytes = 1 << 16;

    void Decline()
    {
        declined = true;
        envelope = std::string();
        batch = std::string();
        chunk = std::string();
        sink.reset();
        file.reset(); // never committed: the temporary file goes
    }

    bool Flush()
    {
        try {
            sink->write(chunk);
        } catch (const AppError&) {
            Decline(); // written again from the whole reply, which meets the same failure
            return false;
        }
        chunk.clear();
        return true;
    }

    // Checks and writes the rows of the batch.
    void WriteBatch()
    {
        if (batchRows == 0)
            return;
        batch += "]}";
        if (!VisitReplyScan::ReadRows(batch, kFieldNames, text, ends) ||
            ends.size() != batchRows * size_t(TVisitReport::kFieldCount)) {
            Decline();
            return;
        }
        size_t from = 0;
        for (size_t r = 0; r < batchRows; ++r) {
            for (int f = 0; f < TVisitReport::kFieldCount; ++f) {
                if (f)
                    chunk += ',';
                const size_t end = ends[r * TVisitReport::kFieldCount + size_t(f)];
                AppendCsvValue(chunk, std::string_view(text).substr(from, end - from));
                from = end;
            }
            chunk += "\r\n";
        }
        visits += batchRows;
        batchRows = 0;
        batch.assign(kRowPrefix);
        if (chunk.size() >= (1 << 16))
            Flush();
    }

    // Bytes that end a run inside a row: in a text, its end and an escape; outside, a text's
    // start and the brackets.
    static constexpr std::array<bool, 256> kTextStop = [] {
        std::array<bool, 256> t{};
        t['"'] = t['\\'] = true;
        return t;
    }();
    static constexpr std::array<bool, 256> kStructureStop = [] {
        std::array<bool, 256> t{};
        t['"'] = t['{'] = t['['] = t['}'] = t[']'] = true;
        return t;
    }();

    // The bytes of a row from `i` to the end of the piece, or to the row's end.
    size_t ReadElement(std::string_view bytes, size_t i)
    {
        const size_t from = i;
        const auto* b = reinterpret_cast<const unsigned char*>(bytes.data());
        const size_t n = bytes.size();
        while (i < n) {
            if (elementEscape) {
                elementEscape = false;
                ++i;
                continue;
            }
            if (elementInString) {
                while (i < n && !kTextStop[b[i]])
                    ++i;
                if (i == n)
                    break;
                elementEscape = b[i] == '\\';
                elementInString = elementEscape;
                ++i;
                continue;
            }
            while (i < n && !kStructureStop[b[i]])
                ++i;
            if (i == n)
                break;
            const unsigned char c = b[i++];
            if (c == '"') {
                elementInString = true;
            } else if (c == '{' || c == '[') {
                ++elementDepth;
            } else if (--elementDepth == 0) {
                batch.append(bytes.substr(from, i - from));
                rows = Rows::AfterElement;
                ++batchRows;
                if (batch.size() >= kBatchBytes)
                    WriteBatch();
                return i;
            }
        }
        batch.append(bytes.substr(from));
        return i;
    }

    void Split(std::string_view bytes)
    {
        for (size_t i = 0; i < bytes.size() && !declined;) {
            const char c = bytes[i];
            if (rows == Rows::Element) {
                i = ReadElement(bytes, i);
                continue;
            }
            ++i;
            if (rows != Rows::Outside) {
                // Between the rows: blanks, commas, the list's end and objects only.
                if (c == ' ' || c == '\t' || c == '\n' || c == '\r')
                    continue;
                if (c == '{' && (rows == Rows::Open || rows == Rows::AfterComma)) {
                    rows = Rows::Element;
                    if (batchRows)
                        batch += ',';
                    batch += '{';
                    elementDepth = 1;
                    elementInString = elementEscape = false;
                } else if (c == ',' && rows == Rows::AfterElement) {
                    rows = Rows::AfterComma;
                } else if (c == ']' && (rows == Rows::Open || rows == Rows::AfterElement)) {
                    rows = Rows::Outside;
                    envelope += c;
                } else {
                    Decline();
                }
                continue;
            }
            envelope += c;
            if (inString) {
                if (escape)
                    escape = false;
                else if (c == '\\')
                    escape = true;
                else if (c == '"') {
                    inString = false;
                    if (inKey) {
                        inKey = false;
                        keyIsRows = key == "rows";
                    }
                    continue;
                }
                if (inKey)
                    key += c;
                continue;
            }
            const bool wasRowsNext = rowsNext;
            if (c != ' ' && c != '\t' && c != '\n' && c != '\r')
                rowsNext = false;
            switch (c) {
            case '"':
                inString = true;
                if (depth == 1 && expectKey) {
                    inKey = true;
                    expectKey = false;
                    key.clear();
                }
                break;
            case ':':
                rowsNext = depth == 1 && keyIsRows;
                keyIsRows = false;
                break;
            case '[':
                if (depth == 1 && wasRowsNext) {
                    rows = Rows::Open;
                    break;
                }
                ++depth;
                break;
            case '{':
                expectKey = ++depth == 1;
                break;
            case '}':
            case ']':
                if (--depth < 0)
                    Decline();
                break;
            case ',':
                expectKey = depth == 1;
                break;
            default:
                break;
            }
        }
    }
};

TVisitCsvStream::TVisitCsvStream(const QString& path) : d(std::make_unique<Impl>())
{
    d->path = path;
    d->spoolOnDisk = d->spool.open();
    d->file = std::make_unique<QSaveFile>(path);
    if (!d->file->open(QIODevice::WriteOnly)) {
        // SaveCsv reports it, once the reply has been read
        d->Decline();
        return;
    }
    d->sink = std::make_unique<CsvSink>(*d->file);
    d->batch.assign(Impl::kRowPrefix);
    d->chunk.reserve(1 << 17);
    d->chunk += kVisitCsvHeader;
    d->chunk += "\r\n";
}

TVisitCsvStream::~TVisitCsvStream() = default;

void TVisitCsvStream::piece(std::string_view bytes)
{
    if (!d->spoolOnDisk || d->spool.write(bytes.data(), qint64(bytes.size())) != qint64(bytes.size())) {
        if (d->spoolOnDisk) {
            // The disk refused: the bytes so far are held in memory instead.
            d->spool.seek(0);
            d->spoolInMemory = d->spool.readAll();
            d->spool.close();
            d->spoolOnDisk = false;
        }
        d->spoolInMemory.append(bytes.data(), qsizetype(bytes.size()));
    }
    if (!d->declined)
        d->Split(bytes);
}

bool TVisitCsvStream::finish()
{
    if (!d->declined)
        d->WriteBatch();
    if (!d->declined && d->rows == Impl::Rows::Outside && d->depth == 0 && !d->inString) {
        // The rows were each read and written; the rest must be a plain success with an empty
        // list of rows in place of them.
        std::string text;
        std::vector<size_t> ends;
        if (VisitReplyScan::ReadRows(d->envelope, kFieldNames, text, ends) && ends.empty()) {
            d->finishedFast = true;
            return true;
        }
    }
    d->Decline();
    const QByteArray bytes = whole();
    return d->reading.read(std::string_view(bytes.constData(), size_t(bytes.size())));
}

QByteArray TVisitCsvStream::whole()
{
    if (!d->spoolOnDisk)
        return d->spoolInMemory;
    d->spool.seek(0);
    QByteArray bytes = d->spool.readAll();
    d->spool.seek(d->spool.size());
    return bytes;
}

bool TVisitCsvStream::WroteWhileReading() const { return d->finishedFast; }

std::optional<size_t> TVisitCsvStream::commit()
{
    if (d->finishedFast) {
        if (!d->chunk.empty())
            d->sink->write(d->chunk);
        if (!d->file->flush() || !d->file->commit())
            RaiseError(QStringLiteral("Cannot write \"%1\": %2").arg(Native(d->path), d->file->errorString()));
        return d->visits;
    }
    const auto report = d->reading.take();
    if (!report)
        return std::nullopt;
    report->SaveCsv(d->path);
    return report->visitCount();
}

void TVisitReport::SaveXlsx(const QString& path, bool allowOverwrite, const TWriteProgress& progress) const
{
    WriteXlsx(*this, path, allowOverwrite, progress, {});
}

void TVisitReport::SaveXlsxReleasing(const QString& path, bool allowOverwrite, const TWriteProgress& progress) &&
{
    // Only what the library has not copied yet is held, let go an eighth of the visits at a time:
    // each drop copies what is left (about three and a half times the text in all), and the block
    // freed is taken up by the cells that follow rather than by new pages.
    try {
        WriteXlsx(*this, path, allowOverwrite, progress, [this](size_t written) { DropFirst(written); });
    } catch (...) {
        DropFirst(visitCount());
        throw;
    }
    DropFirst(visitCount());
}

void TVisitReport::DropFirst(size_t visits)
{
    if (visits >= visitCount()) {
        std::string().swap(m_text);
        std::vector<size_t>().swap(m_ends);
        return;
    }
    const size_t cut = visits * kFieldCount;
    const size_t textCut = cut == 0 ? 0 : m_ends[cut - 1];
    std::string text(m_text, textCut);
    std::vector<size_t> ends(m_ends.begin() + std::ptrdiff_t(cut), m_ends.end());
    for (size_t& end : ends)
        end -= textCut;
    m_text.swap(text);
    m_ends.swap(ends);
}

void TVisitReport::WriteXlsx(const TVisitReport& report, const QString& path, bool allowOverwrite,
                             const TWriteProgress& progress, const std::function<void(size_t)>& written)
{
    const size_t total = report.visitCount();
    const QFileInfo target(path);
    if (!allowOverwrite && target.exists())
        RaiseError(WorkbookExistsMessage(path));
    if (total > kMaxDataRows)
        RaiseError(QStringLiteral("The report holds %1 visits, more than the %2 rows a worksheet can hold. "
                                  "Export a shorter period.")
                       .arg(total)
                       .arg(kMaxDataRows));

    // The workbook is written under a temporary name in the target's folder and moved into place
    // only when complete.
    TStagedFile staged(path, QStringLiteral(".tmp"));
    const QString& tmpPath = staged.path();

    const QByteArray libraryName = LibraryFileName(tmpPath);
    std::unique_ptr<lxw_workbook, WorkbookFree> wb(workbook_new(libraryName.constData()));
    if (!wb)
        RaiseError(QStringLiteral("Cannot write \"%1\": the workbook could not be created").arg(Native(path)));
    // A new workbook has three empty worksheets; the report is the first.
    lxw_worksheet* ws = workbook_add_worksheet(wb.get(), nullptr);
    if (!ws || !workbook_add_worksheet(wb.get(), nullptr) || !workbook_add_worksheet(wb.get(), nullptr))
        RaiseError(QStringLiteral("Cannot write \"%1\": the worksheets could not be created").arg(Native(path)));

    const QString failure = QStringLiteral("Cannot write \"%1\"").arg(Native(path));
    std::string buf;

    // The table first: the library writes its column names into the header cells, which are
    // then written with their own text. Excel wants a data row, so an empty report spans A1:J2.
    std::vector<std::string> names(kColumnCount);
    std::vector<lxw_table_column> tableColumns(kColumnCount);
    std::vector<lxw_table_column*> tableColumnPtrs;
    for (int c = 0; c < kColumnCount; ++c) {
        names[c] = std::string(XText(kColumns[c].header, buf, true));
        tableColumns[c] = lxw_table_column{};
        tableColumns[c].header = names[c].data();
        tableColumnPtrs.push_back(&tableColumns[c]);
    }
    tableColumnPtrs.push_back(nullptr);
    char tableName[] = "table_visitors";
    lxw_table_options table{};
    table.name = tableName;
    table.style_type = LXW_TABLE_STYLE_TYPE_LIGHT;
    table.style_type_number = 4;
    table.columns = tableColumnPtrs.data();
    const auto lastRow = lxw_row_t(std::max<size_t>(total, 1));
    Check(worksheet_add_table(ws, 0, 0, lastRow, lxw_col_t(kColumnCount - 1), &table), failure);

    lxw_format* columnFormat[kColumnCount] = {};
    // The headers are written before their columns get a number format, so they keep the general
    // one; a cell without a format of its own would take its column's from the library.
    lxw_format* headerFormat = workbook_add_format(wb.get());
    if (!headerFormat)
        RaiseError(failure + QStringLiteral(": out of memory"));
    lxw_format* dateFormat = nullptr;
    lxw_format* timeFormat = nullptr;
    for (int c = 0; c < kColumnCount; ++c) {
        const WorkbookColumn& col = kColumns[c];
        if (col.numFormat) {
            lxw_format*& shared = col.part == Part::Date ? dateFormat : timeFormat;
            if (!shared) {
                shared = workbook_add_format(wb.get());
                if (!shared)
                    RaiseError(failure + QStringLiteral(": out of memory"));
                format_set_num_format(shared, col.numFormat);
            }
            columnFormat[c] = shared;
        }
        Check(worksheet_set_column(ws, lxw_col_t(c), lxw_col_t(c), LibraryWidth(col.widthUnits), columnFormat[c]), failure);
        Check(worksheet_write_string(ws, 0, lxw_col_t(c), XText(col.header, buf, false).data(), headerFormat), failure);
    }

    std::string sliceBuf;
    std::string text;
    // With `written`, the visits before `dropped` are no longer in `report`.
    const size_t block = std::max<size_t>(total / 8, 1);
    size_t dropped = 0;
    for (size_t v = 0; v < total; ++v) {
        TellProgress(progress, v, total);
        if (written && v - dropped == block) {
            written(block);
            dropped = v;
        }
        const auto row = lxw_row_t(v + 1);
        for (int c = 0; c < kColumnCount; ++c) {
            const WorkbookColumn& col = kColumns[c];
            std::string_view value = report.field(v - dropped, col.field);
            if (col.part != Part::Whole)
                value = Slice(value, col.part, sliceBuf);
            text.assign(XText(value, buf, false));
            // Cells of a formatted column take the column's format, as Excel gives a new cell there.
            const lxw_error err = worksheet_write_string(ws, row, lxw_col_t(c), text.c_str(), columnFormat[c]);
            if (err != LXW_NO_ERROR)
                RaiseError(QStringLiteral("%1: visit %2, member \"%3\": %4")
                               .arg(failure)
                               .arg(v + 1)
                               .arg(QLatin1String(FieldName(col.field)), QString::fromUtf8(lxw_strerror(err))));
        }
    }

    if (written)
        written(total - dropped); // every cell is the library's now, before it writes them out
    Check(workbook_close(wb.release()), failure);

    staged.GiveUsualPermissions();
    if (allowOverwrite) {
        std::error_code ec;
        std::filesystem::rename(FsPath(tmpPath), FsPath(path), ec);
        if (ec)
            RaiseError(QStringLiteral("Cannot replace \"%1\": %2").arg(Native(path), QString::fromStdString(ec.message())));
    } else {
        // Refuses to replace a file that appeared meanwhile.
        QFile moved(tmpPath);
        if (!moved.rename(path)) {
            if (QFileInfo::exists(path))
                RaiseError(WorkbookExistsMessage(path));
            RaiseError(QStringLiteral("Cannot write \"%1\": %2").arg(Native(path), moved.errorString()));
        }
    }
    staged.Placed();
}

QString WorkbookExistsMessage(const QString& path)
{
    return QStringLiteral("The file \"%1\" already exists.").arg(Native(path));
}

QString OverwriteQuestion(const QString& saveFailure)
{
    return saveFailure + QStringLiteral("\r\nDo you want to overwrite it?");
}

bool WriteVisitsCsv(const QString& replyJson, const QString& path)
{
    const auto report = TVisitReport::FromReply(replyJson);
    if (!report)
        return false;
    report->SaveCsv(path);
    return true;
}

bool WriteVisitsXlsx(const QString& replyJson, const QString& path, bool allowOverwrite)
{
    const auto report = TVisitReport::FromReply(replyJson);
    if (!report)
        return false;
    report->SaveXlsx(path, allowOverwrite);
    return true;
}
