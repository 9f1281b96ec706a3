#pragma once
// Writers of the visit report: the reply of "/visites" as a CSV text file or as an Excel workbook.
// Neither leaves a half-written file: each writes a temporary file in the target's folder and moves
// it into place only once it is complete, so a failure leaves any earlier file of that name as it was.

#include "platform/RestServiceCore.h"

#include <QString>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Told how many visits of how many are written so far; false cancels the save, which then fails
// with kSaveCancelled and leaves no file behind (an earlier file of that name stays as it was).
using TWriteProgress = std::function<bool(size_t written, size_t total)>;
inline constexpr const char* kSaveCancelled = "The export was cancelled: no file was written.";

// The visits of one reply of "/visites", checked, holding the text of the members the report reads.
class TVisitReport {
public:
    // The members read from each visit record, in the order of the CSV's columns.
    enum Field { EmpresaVisitant, NomVisitant, Descripcio, DataIn, DataOut, NomVisitat, IdTargeta, NomTargeta };
    static constexpr int kFieldCount = 8;
    static const char* FieldName(Field f); // the member's name in the visit record

    // Reads the reply's JSON text. Empty when its "result" does not read as true: nothing is to be
    // written. Fails when the text is not a JSON object, "rows" is missing or not a list of objects,
    // or a row lacks one of the members read; every row is checked before anything is written.
    static std::optional<TVisitReport> FromReply(const QString& replyJson);
    static std::optional<TVisitReport> FromReplyUtf8(std::string_view replyJson);

    size_t visitCount() const { return m_ends.size() / kFieldCount; }
    // A member of a visit as text (UTF-8): a string's characters, a number's decimal text,
    // "true"/"false", "null".
    std::string_view field(size_t visit, Field f) const;

    // Writes the CSV file, replacing any file of that name.
    void SaveCsv(const QString& path, const TWriteProgress& progress = {}) const;

    // Writes the workbook. Unless allowOverwrite, an existing file of that name is kept and the
    // save fails with WorkbookExistsMessage(path).
    void SaveXlsx(const QString& path, bool allowOverwrite, const TWriteProgress& progress = {}) const;
    // As SaveXlsx, for a report needed no more: the text of the visits written is let go as the
    // library takes their cells, so that the two are not held whole at once. The report holds no
    // visits afterwards, whether the save succeeded or not.
    void SaveXlsxReleasing(const QString& path, bool allowOverwrite, const TWriteProgress& progress = {}) &&;

private:
    friend class TVisitReportReading;
    TVisitReport() = default;
    // As FromReplyUtf8; envelopeSucceeds tells whether the reply is a JSON object of at most
    // JsonUtil::kMaxNesting levels whose "result" reads as true, whatever its rows hold.
    static std::optional<TVisitReport> Read(std::string_view replyJson, bool& envelopeSucceeds);
    // As Read, by the JSON library's events alone: the reading of every reply the quick scan
    // (VisitReplyScan) declines. `report` lends its buffers.
    static std::optional<TVisitReport> ReadEvents(std::string_view replyJson, bool& envelopeSucceeds, TVisitReport report);
    static std::optional<TVisitReport> FromReplyDom(std::string_view replyJson);
    // The workbook of `report`; with `written`, told each time the cells of so many more of the
    // report's first visits have been given to the library, and once more before it writes them out.
    static void WriteXlsx(const TVisitReport& report, const QString& path, bool allowOverwrite,
                          const TWriteProgress& progress, const std::function<void(size_t visits)>& written);
    void DropFirst(size_t visits); // lets the first visits' text and ends go
    std::string m_text;            // every member's text, back to back
    std::vector<size_t> m_ends;    // end offset of each member in m_text, kFieldCount per visit
};

// The report read in the same pass that judges the reply's envelope, for a fetch that hands over
// the reply's bytes once: read() while the bytes are held, take() afterwards.
class TVisitReportReading {
public:
    // Reads the reply; true when it is a JSON object of at most JsonUtil::kMaxNesting levels whose
    // "result" reads as true.
    bool read(std::string_view replyJson);
    // What FromReplyUtf8 of the text read gives, failures included.
    std::optional<TVisitReport> take();

private:
    std::optional<TVisitReport> m_report;
    QString m_failure;
};

// The CSV written while the reply of "/visites" arrives, for a reply too large to hold: each row is
// checked and written to a temporary file beside the target as soon as its bytes are in, and only
// the bytes are kept (in a temporary file) in case the reply is not plainly a success. Any other
// reply is read whole afterwards as TVisitReportReading reads it. The file and every outcome are
// those of TVisitReportReading and TVisitReport::SaveCsv.
class TVisitCsvStream final : public TReplyStream {
public:
    explicit TVisitCsvStream(const QString& path);
    ~TVisitCsvStream() override;
    TVisitCsvStream(const TVisitCsvStream&) = delete;
    TVisitCsvStream& operator=(const TVisitCsvStream&) = delete;

    void piece(std::string_view bytes) override;
    bool finish() override;
    QByteArray whole() override;

    // After a fetch that succeeded: the file moved into place and the number of visits written;
    // nothing when the reply's "result" is not true (nothing written). Failures as in
    // TVisitReportReading::take and SaveCsv.
    std::optional<size_t> commit();
    // Whether the rows were written as they arrived (after finish).
    bool WroteWhileReading() const;

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

// The CSV's first line, without its line end.
inline constexpr const char* kVisitCsvHeader =
    "visitor_company, visitor_name, description, from, to, visit_to, card_id, card_name";

// The failure of a save that would replace an existing workbook.
QString WorkbookExistsMessage(const QString& path);

// What the dialog asks after a failed save: the failure's text, CR LF, "Do you want to overwrite it?".
QString OverwriteQuestion(const QString& saveFailure);

// One call per export, as the admin command needs: false when the reply's "result" is not true
// (nothing written); failures as in FromReply and the Save functions.
bool WriteVisitsCsv(const QString& replyJson, const QString& path);
bool WriteVisitsXlsx(const QString& replyJson, const QString& path, bool allowOverwrite);
