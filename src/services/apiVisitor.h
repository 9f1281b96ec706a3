#pragma once
// Client of the visit service: visits, companies and visitors over HTTPS POST with JSON bodies
// and HTTP Basic. One HTTP handle, reused by every call; calls never overlap.
//
// The grid-facing operations take what the grid and the period edits hold (a period with an
// optional end; a row of the grid's thirteen text cells), so the desk only passes its controls'
// values. Every operation fails with an AppError whose text is its fixed prefix followed by the
// cause.

#include "platform/HttpClient.h"
#include "platform/JsonUtil.h"
#include "platform/RestServiceCore.h"

#include <QDate>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

class TDM_Comuns;

// Kind of catalogue entry.
enum class TTipusVisitant { VisitantEmpresa, VisitantPersona };

// Column layout of the visit grid: index of each visit member in a row of text cells.
namespace VisitGrid {
enum Column : int {
    ColIdVisita = 0,
    ColIdVisitant = 1,
    ColNomVisitant = 2,
    ColDniVisitant = 3,
    ColEmpresaVisitant = 4,
    ColDescripcio = 5,
    ColDataIn = 6,  // "yyyy-mm-dd hh:nn"
    ColDataOut = 7, // "yyyy-mm-dd hh:nn"
    ColIdVisitat = 8,
    ColNomVisitat = 9,
    ColIdTargeta = 10,
    ColNomTargeta = 11,
    ColStatus = 12, // decimal text of an image index
};
constexpr int ColumnCount = 13;
} // namespace VisitGrid

class TDM_apiVisitor {
public:
    // Source of the client identifier, read at every call that sends it (it may change after
    // the module is created).
    using IdLicenseSource = std::function<QString()>;

    // Attaches the credentials (BasicAuth) at once; fails with "ERROR BasicAuth:" + cause.
    TDM_apiVisitor(RemoteServiceSettings service, const HttpOptions& http, IdLicenseSource idLicense);
    // The identifier is `comuns.id_license`; the module must outlive this client.
    TDM_apiVisitor(RemoteServiceSettings service, const HttpOptions& http, const TDM_Comuns& comuns);
    virtual ~TDM_apiVisitor();
    TDM_apiVisitor(const TDM_apiVisitor&) = delete;
    TDM_apiVisitor& operator=(const TDM_apiVisitor&) = delete;

    static constexpr const char* kPrefixVisites = "ERROR POST-> apiVisitor.Visites:";
    static constexpr const char* kPrefixVisitaAdd = "ERROR POST-> apiVisitor.Visita_Add:";
    static constexpr const char* kPrefixVisitaDelete = "ERROR POST-> apiVisitor.Visita_Delete:";
    static constexpr const char* kPrefixVisitaUpdate = "ERROR POST-> apiVisitor.Visita_Update:";
    static constexpr const char* kPrefixVisitants = "ERROR POST-> apiVisitor.Visitants: ";
    static constexpr const char* kPrefixVisitantAdd = "ERROR POST-> apiVisitor.Visitant_Add:";
    static constexpr const char* kPrefixVisitantDelete = "ERROR POST-> apiVisitor.Visitant_Delete:";
    static constexpr const char* kPrefixVisitantUpg = "ERROR POST-> apiVisitor.Visitant_Upgrade_DataAlta:";

    // Sets the HTTP Basic credentials of the deployment settings. A user name holding ":" cannot
    // be carried by HTTP Basic and fails.
    void BasicAuth();

    // "/visites" for the period of the two edits: from the first moment of `from` to the last
    // second of `to`; without `to` the body carries no "data_out". `refill`, when given, receives
    // the parsed reply still inside the operation's prefix (the grid refill's failures are
    // reported as this operation's). Returns the reply as JSON text.
    QString Visites_Get(const QDate& from, const std::optional<QDate>& to,
                        const std::function<void(const Json& reply)>& refill = {});

    // As Visites_Get, for the grid's reader of the reply's bytes: `read` gets them as they came and
    // returns whether the reply's envelope reads as success, as TRestServiceCore::RequestRead;
    // what `read` raises carries the operation's prefix.
    void Visites_Read(const QDate& from, const std::optional<QDate>& to,
                      const std::function<bool(std::string_view reply)>& read);
    // Sends Visites_Read's request for this period ahead, on a thread of its own: the client's
    // next request waits for it and, when it is that one, takes its reply (TRestServiceCore::Prefetch).
    void Visites_Prefetch(const QDate& from, const std::optional<QDate>& to);
    // True while another thread's call holds the client (TRestServiceCore::InUse).
    bool InUse() const { return m_core.InUse(); }

    // "/visites" always with both dates; the report's fetch.
    QString Visites_GetFromTo(const QDate& _date_from, const QDate& _date_to);
    // The same fetch for a reader of large replies: `read` gets the reply's bytes as they came
    // and returns whether the reply's envelope reads as success, as TRestServiceCore::RequestRead.
    void Visites_ReadFromTo(const QDate& _date_from, const QDate& _date_to,
                            const std::function<bool(std::string_view reply)>& read);

    // The same fetch with the reply's bytes given to `stream` as they arrive
    // (TRestServiceCore::RequestStream).
    void Visites_StreamFromTo(const QDate& _date_from, const QDate& _date_to, TReplyStream& stream);

    // "/visita/add": a new visit from 00:00:00 of `from` to 23:59:59 of `to` (of `from` without `to`).
    void Visita_Add(const QDate& from, const std::optional<QDate>& to);

    // "/visita/delete" of the visit in `row` (its column 0, sent as a JSON string).
    void Visita_Delete(const QStringList& row);

    // "/visita/update" with the cells of `row`; the two ids are written as bare JSON numbers
    // ("null" or an empty cell as null). Missing cells read as empty. Returns the reply (with
    // the stored visit in "rows" when the service sends it).
    Json Visita_Update(const QStringList& row);

    // "/visitants_empreses" or "/visitants"; "search" is sent as "%" + _search + "%".
    // Returns the reply as JSON text (empty for another kind, which sends nothing).
    QString Visitants_Get(TTipusVisitant _ep, const QString& _search, const QString& _empresa);
    void Visitant_Add(TTipusVisitant _ep, const QString& _empresa, const QString& _nom, const QString& _dni);
    void Visitant_Delete(TTipusVisitant _ep, const QString& _empresa, const QString& _nom);
    void Visitant_Upg_DataAlta(const QString& _empresa, const QString& _nom, const QString& _dni);

    // Handler of an HTTP error status: fails with "HTTPProtocolError = " + the reply's JSON text.
    [[noreturn]] void RESTRequestHTTPProtocolError(const HttpReply& reply);

    // ISO texts of the "/visites" body, calendar dates written with "Z" and no zone conversion.
    static QString DayStartIso(const QDate& day); // 2024-05-06T00:00:00.000Z
    static QString DayEndIso(const QDate& day);   // 2024-05-07T23:59:59.000Z

private:
    // Request core: POST of `body` to base address + path; the reply object when "result" is true.
    Json Request(const QString& path, const Json& body);
    Json PeriodBody(const QDate& from, const std::optional<QDate>& to) const;
    QString IdLicense() const;

    TRestServiceCore m_core;
    IdLicenseSource m_idLicense;
};
