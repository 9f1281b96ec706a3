/*
 * Talks to the visit service: each operation builds a JSON body, posts it through Request and
 * gives back the reply as compact text, or nothing when only success matters. Request turns a
 * status of 300 or more into a failure, and ReadEnvelope lets a reply through only when its
 * "result" is true. The operations do their work inside Run, so a failure carries the prefix of
 * the operation that met it. The last request and reply stay in members that the next call
 * overwrites, so one object serves one call at a time.
 */
#include "visits/apiVisitor.h"

#include "app/Comuns.h"
#include "platform/AppError.h"

#include <utility>

namespace {

constexpr char kAccept[] = "application/json, text/plain; q=0.9, text/html;q=0.8,";
constexpr char kAcceptCharset[] = "utf-8, *;q=0.8";
const QString kService = QStringLiteral("visit service");

// A short, single-line look at a reply that is not what was expected.
QString BodyExcerpt(const QByteArray& body)
{
    // Cut before decoding, so a large error page costs little. simplified() turns line breaks and
    // runs of blanks into single spaces; a result of 130 characters ends as its first 120 and
    // "...".
    QString t = QString::fromUtf8(body.left(600)).simplified();
    if (t.size() > 120)
        t = t.left(120) + QStringLiteral("...");
    return t;
}

QString CheckAddress(const QString& service)
{
    // Starts with "; " because it is appended to a message that has no closing punctuation.
    return QStringLiteral("; check the ") + service + QStringLiteral("'s base address in the deployment settings");
}

// The reply envelope: the object when "result" is true; otherwise a failure that says what was wrong.
Json ReadEnvelope(const HttpReply& reply, const QString& service)
{
    // Tested before parsing, which would also fail on an empty body but report it as text that is
    // not JSON.
    if (reply.body.trimmed().isEmpty())
        RaiseError(QStringLiteral("The ") + service + QStringLiteral(" sent an empty reply (HTTP ") +
                   QString::number(reply.status) + QLatin1Char(')') + CheckAddress(service));
    Json doc;
    try {
        // The end pointer bounds the parse to the body's own size.
        doc = Json::parse(reply.body.constData(), reply.body.constData() + reply.body.size());
    } catch (const Json::exception&) {
        RaiseError(QStringLiteral("The ") + service + QStringLiteral("'s reply is not JSON (HTTP ") +
                   QString::number(reply.status) + QStringLiteral("): \"") + BodyExcerpt(reply.body) +
                   QLatin1Char('"') + CheckAddress(service));
    }
    if (!doc.is_object())
        RaiseError(QStringLiteral("The ") + service + QStringLiteral("'s reply is not a JSON object: ") +
                   BodyExcerpt(reply.body) + CheckAddress(service));
    const auto result = doc.find("result");
    if (result == doc.end())
        RaiseError(QStringLiteral("The ") + service + QStringLiteral("'s reply has no \"result\"") + CheckAddress(service));
    bool ok = false;
    try {
        // A "result" that cannot be read as a truth value is reported as such, not taken for a
        // refusal.
        ok = JsonUtil::TruthValue(*result);
    } catch (...) {
        RethrowWithPrefix(QStringLiteral("The ") + service + QStringLiteral("'s reply has an unreadable \"result\": "));
    }
    if (ok)
        return doc;
    const auto status = doc.find("status");
    const auto message = doc.find("message");
    // The service understood the request and said no, so the address hint is left out. A bare
    // {"result": false} fails with "ERROR: the visit service refused the request without giving a
    // reason".
    const QString statusText = status != doc.end() ? JsonUtil::ValueText(*status) : QStringLiteral("ERROR");
    const QString messageText = message != doc.end()
                                    ? JsonUtil::ValueText(*message)
                                    : QStringLiteral("the ") + service + QStringLiteral(" refused the request without giving a reason");
    RaiseError(statusText + QStringLiteral(": ") + messageText);
}

// Runs one operation's whole work, checks of its arguments included, so that whatever is thrown
// inside leaves with the same prefix.
void Run(const QString& prefix, const std::function<void()>& step)
{
    try {
        step();
    } catch (...) {
        RethrowWithPrefix(prefix);
    }
}

// A row shorter than the layout reads as empty cells instead of going out of range.
QString Cell(const QStringList& row, int column) { return column < row.size() ? row.at(column) : QString(); }

// An id column written as a bare JSON value. The service sends numeric ids; a visit it created
// without a visitor may carry null.
Json BareId(const QStringList& row, int column, const char* member)
{
    // " 42 " becomes the number 42, an empty cell or "null" becomes JSON null, and "4a" or a
    // number beyond 64 bits fails before anything is sent.
    const QString text = Cell(row, column).trimmed();
    if (text.isEmpty() || text == QLatin1String("null"))
        return nullptr;
    bool ok = false;
    const qlonglong n = text.toLongLong(&ok, 10);
    if (!ok)
        RaiseError(QStringLiteral("The visit's \"") + QLatin1String(member) + QStringLiteral("\" is \"") + text +
                   QStringLiteral("\", which is not a number; reload the visits and try again"));
    return static_cast<std::int64_t>(n);
}

std::string S(const QString& s) { return JsonUtil::ToStd(s); }

}  // namespace

TDM_apiVisitor::TDM_apiVisitor(RemoteServiceSettings service, const HttpOptions& http, IdLicenseSource idLicense)
    : m_service(std::move(service)), m_idLicense(std::move(idLicense)), m_http(http)
{
    // Runs after m_service is filled, since it reads the user and password from there. Its failure
    // leaves the constructor, so no object is made.
    BasicAuth();
}

// The lambda keeps a reference, so comuns must outlive this object. In return, a licence id that
// changes later is used from the next request on.
TDM_apiVisitor::TDM_apiVisitor(RemoteServiceSettings service, const HttpOptions& http, const TDM_Comuns& comuns)
    : TDM_apiVisitor(std::move(service), http, [&comuns] { return comuns.id_license; })
{
}

TDM_apiVisitor::~TDM_apiVisitor() = default;

void TDM_apiVisitor::BasicAuth()
{
    try {
        // RFC 7617: the user-id cannot hold a colon, the password may.
        if (m_service.user.contains(QLatin1Char(':')))
            RaiseError(QStringLiteral("the visit service's user name must not contain \":\""));
        m_authUser = m_service.user;
        m_authPassword = m_service.password;
        // Set last, so it is true only once both the user and the password are stored.
        m_hasAuth = true;
    } catch (...) {
        RethrowWithPrefix(QStringLiteral("ERROR BasicAuth:"));
    }
}

// Without a source the licence id is sent as an empty string.
QString TDM_apiVisitor::IdLicense() const { return m_idLicense ? m_idLicense() : QString(); }

QString TDM_apiVisitor::DayStartIso(const QDate& day)
{
    // 5 March 2024 gives "2024-03-05T00:00:00.000Z". The calendar day is written as given, with no
    // time zone conversion.
    return day.toString(QStringLiteral("yyyy-MM-dd")) + QStringLiteral("T00:00:00.000Z");
}

QString TDM_apiVisitor::DayEndIso(const QDate& day)
{
    // The day after at midnight, minus one second.
    return day.toString(QStringLiteral("yyyy-MM-dd")) + QStringLiteral("T23:59:59.000Z");
}

// The common way out for the operations: returns the whole reply object, "result" included, or
// raises.
Json TDM_apiVisitor::Request(const QString& path, const Json& body)
{
    // Starts from a blank request, so no header or body of the previous call is carried over. It
    // is kept in a member because the failure text below reads its URL.
    m_request = HttpRequest{};
    m_request.method = "POST";
    m_request.url = m_service.baseUrl + path;
    m_request.headers = {{"Accept", kAccept}, {"Accept-Charset", kAcceptCharset}};
    // A null or empty body is sent as no body at all, without a content type.
    if (!body.is_null() && !body.empty()) {
        m_request.headers.emplace_back("Content-Type", "application/json");
        m_request.hasBody = true;
        m_request.body = QByteArray::fromStdString(JsonUtil::CompactStd(body));
    }
    m_request.useBasicAuth = m_hasAuth;
    m_request.basicUser = m_authUser;
    m_request.basicPassword = m_authPassword;
    m_reply = m_http.perform(m_request);
    // Redirects count as failures too. The handler raises on each of its paths, so ReadEnvelope
    // sees only replies below 300.
    if (m_reply.status >= 300)
        RESTRequestHTTPProtocolError(m_reply);
    return ReadEnvelope(m_reply, kService);
}

// A body that parses as JSON is quoted whole, since it is likely to hold the service's own
// explanation. Otherwise the message is made of the status, the URL and an excerpt of the body.
void TDM_apiVisitor::RESTRequestHTTPProtocolError(const HttpReply& reply)
{
    const QString head = QStringLiteral("HTTPProtocolError = ");
    Json doc;
    bool isJson = !reply.body.trimmed().isEmpty();
    if (isJson) {
        try {
            doc = Json::parse(reply.body.constData(), reply.body.constData() + reply.body.size());
        } catch (const Json::exception&) {
            // The parse error is dropped on purpose: the HTTP status is the failure to report.
            isJson = false;
        }
    }
    if (isJson)
        RaiseError(head + JsonUtil::Compact(doc));
    const QString where = QStringLiteral(" from ") + m_request.url;
    if (reply.body.trimmed().isEmpty())
        RaiseError(head + QStringLiteral("HTTP ") + QString::number(reply.status) + where +
                   QStringLiteral(" with an empty reply") + CheckAddress(kService));
    RaiseError(head + QStringLiteral("HTTP ") + QString::number(reply.status) + where +
               QStringLiteral("; the reply is not JSON: \"") + BodyExcerpt(reply.body) + QLatin1Char('"') +
               CheckAddress(kService));
}

// The shared body of both visit queries. The first day is required; a last day that is missing or
// invalid leaves "data_out" out, which asks for an open-ended period.
Json TDM_apiVisitor::PeriodBody(const QDate& from, const std::optional<QDate>& to) const
{
    if (!from.isValid())
        RaiseError(QStringLiteral("The period has no valid first day"));
    Json body = Json::object();
    body["id_license"] = S(IdLicense());
    body["data_in"] = S(DayStartIso(from));
    if (to && to->isValid())
        body["data_out"] = S(DayEndIso(*to));
    return body;
}

QString TDM_apiVisitor::Visites_Get(const QDate& from, const std::optional<QDate>& to,
                                    const std::function<void(const Json&)>& refill)
{
    QString text;
    Run(QString::fromLatin1(kPrefixVisites), [&] {
        const Json reply = Request(QStringLiteral("/visites"), PeriodBody(from, to));
        text = JsonUtil::Compact(reply);
        // Called inside Run, so a failure while refilling gets the same prefix as a failed
        // request. The reply is a local, so the callback must copy what it wants to keep.
        if (refill)
            refill(reply);
    });
    return text;
}

QString TDM_apiVisitor::Visites_GetFromTo(const QDate& _date_from, const QDate& _date_to)
{
    QString text;
    Run(QString::fromLatin1(kPrefixVisites), [&] {
        // Stricter than Visites_Get: PeriodBody would quietly drop an invalid last day, so it is
        // refused here first.
        if (!_date_to.isValid())
            RaiseError(QStringLiteral("The period has no valid last day"));
        text = JsonUtil::Compact(Request(QStringLiteral("/visites"), PeriodBody(_date_from, _date_to)));
    });
    return text;
}

void TDM_apiVisitor::Visita_Add(const QDate& from, const std::optional<QDate>& to)
{
    Run(QString::fromLatin1(kPrefixVisitaAdd), [&] {
        if (!from.isValid())
            RaiseError(QStringLiteral("The period has no valid first day"));
        // Without a valid last day the visit covers the first day only: 5 March 2024 gives
        // "2024-03-05 00:00:00" to "2024-03-05 23:59:59". These texts have a space and no zone,
        // unlike the "T...Z" form of the queries.
        const QDate last = to && to->isValid() ? *to : from;
        Json body = Json::object();
        body["id_license"] = S(IdLicense());
        body["data_in"] = S(from.toString(QStringLiteral("yyyy-MM-dd")) + QStringLiteral(" 00:00:00"));
        body["data_out"] = S(last.toString(QStringLiteral("yyyy-MM-dd")) + QStringLiteral(" 23:59:59"));
        Request(QStringLiteral("/visita/add"), body);
    });
}

void TDM_apiVisitor::Visita_Delete(const QStringList& row)
{
    Run(QString::fromLatin1(kPrefixVisitaDelete), [&] {
        Json body = Json::object();
        // The id goes out as text here, while Visita_Update sends the same cell as a bare number.
        body["id_visita"] = S(Cell(row, VisitGrid::ColIdVisita));
        Request(QStringLiteral("/visita/delete"), body);
    });
}

// Sends the row's cells as they stand, not just those that changed, so the row must be complete: a
// missing cell goes out as an empty string, or as null for the two bare ids.
void TDM_apiVisitor::Visita_Update(const QStringList& row)
{
    using namespace VisitGrid;
    Run(QString::fromLatin1(kPrefixVisitaUpdate), [&] {
        Json body = Json::object();
        // Only these two ids are written as numbers or null; the visited person's and the card's
        // ids below stay text.
        body["id_visita"] = BareId(row, ColIdVisita, "id_visita");
        body["id_visitant"] = BareId(row, ColIdVisitant, "id_visitant");
        body["nom_visitant"] = S(Cell(row, ColNomVisitant));
        body["dni_visitant"] = S(Cell(row, ColDniVisitant));
        body["empresa_visitant"] = S(Cell(row, ColEmpresaVisitant));
        body["descripcio"] = S(Cell(row, ColDescripcio));
        body["data_in"] = S(Cell(row, ColDataIn));
        body["data_out"] = S(Cell(row, ColDataOut));
        body["id_visitat"] = S(Cell(row, ColIdVisitat));
        body["nom_visitat"] = S(Cell(row, ColNomVisitat));
        body["id_targeta"] = S(Cell(row, ColIdTargeta));
        body["nom_targeta"] = S(Cell(row, ColNomTargeta));
        Request(QStringLiteral("/visita/update"), body);
    });
}

QString TDM_apiVisitor::Visitants_Get(TTipusVisitant _ep, const QString& _search, const QString& _empresa)
{
    QString text;
    Run(QString::fromLatin1(kPrefixVisitants), [&] {
        Json body = Json::object();
        body["id_license"] = S(IdLicense());
        // "ana" is sent as "%ana%", and an empty search as "%%".
        body["search"] = S(QLatin1Char('%') + _search + QLatin1Char('%'));
        switch (_ep) {
        case TTipusVisitant::VisitantEmpresa:
            // The company search does not use _empresa; only the person search narrows by it.
            text = JsonUtil::Compact(Request(QStringLiteral("/visitants_empreses"), body));
            break;
        case TTipusVisitant::VisitantPersona:
            body["empresa"] = S(_empresa);
            text = JsonUtil::Compact(Request(QStringLiteral("/visitants"), body));
            break;
        }
    });
    return text;
}

void TDM_apiVisitor::Visitant_Add(TTipusVisitant _ep, const QString& _empresa, const QString& _nom, const QString& _dni)
{
    Run(QString::fromLatin1(kPrefixVisitantAdd), [&] {
        Json body = Json::object();
        body["id_license"] = S(IdLicense());
        body["empresa"] = S(_empresa);
        // The kind chooses both the path and the members: for a company _nom and _dni are ignored,
        // for a person they are added to the body.
        switch (_ep) {
        case TTipusVisitant::VisitantEmpresa:
            Request(QStringLiteral("/visitant_empresa/add"), body);
            break;
        case TTipusVisitant::VisitantPersona:
            body["nom"] = S(_nom);
            body["dni"] = S(_dni);
            Request(QStringLiteral("/visitant/add"), body);
            break;
        }
    });
}

void TDM_apiVisitor::Visitant_Delete(TTipusVisitant _ep, const QString& _empresa, const QString& _nom)
{
    Run(QString::fromLatin1(kPrefixVisitantDelete), [&] {
        Json body = Json::object();
        body["id_license"] = S(IdLicense());
        body["empresa"] = S(_empresa);
        switch (_ep) {
        case TTipusVisitant::VisitantEmpresa:
            Request(QStringLiteral("/visitant_empresa/delete"), body);
            break;
        case TTipusVisitant::VisitantPersona:
            // A person is named by company and name alone; no D.N.I. is sent, so the service has
            // only these two to find the record by.
            body["nom"] = S(_nom);
            Request(QStringLiteral("/visitant/delete"), body);
            break;
        }
    });
}

// Takes no kind: it posts to a single path, with the same four members that Visitant_Add sends for
// a person.
void TDM_apiVisitor::Visitant_Upg_DataAlta(const QString& _empresa, const QString& _nom, const QString& _dni)
{
    Run(QString::fromLatin1(kPrefixVisitantUpg), [&] {
        Json body = Json::object();
        body["id_license"] = S(IdLicense());
        body["empresa"] = S(_empresa);
        body["nom"] = S(_nom);
        body["dni"] = S(_dni);
        Request(QStringLiteral("/visitant/upgrade_data_alta"), body);
    });
}
