/*
 * Builds one JSON body for each visit, company or visitor operation and hands it to m_core, which
 * sends it. Apart from Visites_Prefetch, the operations do their work inside Run, so a bad date, a
 * refused request or a reader's failure leaves under the operation's own prefix. The "/visites"
 * calls share PeriodBody, which keeps a prefetched request and the later read of the same period
 * alike. The client identifier is asked of its source whenever a body that carries it is built.
 */
#include "services/apiVisitor.h"

#include "platform/AppError.h"
#include "platform/Comuns.h"
#include "platform/IsoDay.h"

#include <utility>

namespace {

// Runs the step before returning, so the lambdas can capture the caller's locals by reference.
// RethrowWithPrefix is called inside the handler, where the exception is still the current one.
void Run(const QString& prefix, const std::function<void()>& step)
{
    try {
        step();
    } catch (...) {
        RethrowWithPrefix(prefix);
    }
}

// A short row reads as empty cells at its end. Only the upper bound is tested, so the column must
// not be negative.
QString Cell(const QStringList& row, int column) { return column < row.size() ? row.at(column) : QString(); }

// An id column written as a bare JSON value. The service sends numeric ids; a visit it created
// without a visitor may carry null.
Json BareId(const QStringList& row, int column, const char* member)
{
    // Trimmed first, so " 42 " goes out as the number 42 and a cell of blanks counts as empty.
    const QString text = Cell(row, column).trimmed();
    if (text.isEmpty() || text == QLatin1String("null"))
        return nullptr;
    bool ok = false;
    // Base 10 is fixed, so "010" is 10. Text with other characters, or a number beyond 64 bits,
    // clears ok and stops the operation before anything is sent.
    const qlonglong n = text.toLongLong(&ok, 10);
    if (!ok)
        RaiseError(QStringLiteral("The visit's \"") + QLatin1String(member) + QStringLiteral("\" is \"") + text +
                   QStringLiteral("\", which is not a number; reload the visits and try again"));
    return static_cast<std::int64_t>(n);
}

std::string S(const QString& s) { return JsonUtil::ToStd(s); }

} // namespace

// BasicAuth runs in the body, once m_core exists; if it fails, the constructor throws and there is
// no client.
TDM_apiVisitor::TDM_apiVisitor(RemoteServiceSettings service, const HttpOptions& http, IdLicenseSource idLicense)
    : m_core(std::move(service), http, QStringLiteral("visit service")), m_idLicense(std::move(idLicense))
{
    BasicAuth();
}

// The lambda holds a reference, not a copy of the identifier, so a changed id_license is used from
// the next body on.
TDM_apiVisitor::TDM_apiVisitor(RemoteServiceSettings service, const HttpOptions& http, const TDM_Comuns& comuns)
    : TDM_apiVisitor(std::move(service), http, [&comuns] { return comuns.id_license; })
{
}

TDM_apiVisitor::~TDM_apiVisitor() = default;

void TDM_apiVisitor::BasicAuth() { m_core.BasicAuth(); }

// Calling an empty std::function would throw, so a client without a source sends an empty
// identifier.
QString TDM_apiVisitor::IdLicense() const { return m_idLicense ? m_idLicense() : QString(); }

QString TDM_apiVisitor::DayStartIso(const QDate& day) { return IsoDayText(day) + QStringLiteral("T00:00:00.000Z"); }

QString TDM_apiVisitor::DayEndIso(const QDate& day)
{
    // The day after at midnight, minus one second.
    return IsoDayText(day) + QStringLiteral("T23:59:59.000Z");
}

Json TDM_apiVisitor::Request(const QString& path, const Json& body) { return m_core.Request("POST", path, body); }

void TDM_apiVisitor::RESTRequestHTTPProtocolError(const HttpReply& reply) { m_core.RESTRequestHTTPProtocolError(reply); }

// An invalid first day fails, while an invalid end is left out just like an absent one. From
// 2024-05-06 to 2024-05-07 gives "2024-05-06T00:00:00.000Z" and "2024-05-07T23:59:59.000Z".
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
        // The text is taken before refill runs, yet a refill that raises still leaves the caller
        // without it.
        text = JsonUtil::Compact(reply);
        if (refill)
            refill(reply);
    });
    return text;
}

void TDM_apiVisitor::Visites_Read(const QDate& from, const std::optional<QDate>& to,
                                  const std::function<bool(std::string_view)>& read)
{
    // The body is built inside the step so that an invalid first day also gets the prefix.
    Run(QString::fromLatin1(kPrefixVisites),
        [&] { m_core.RequestRead("POST", QStringLiteral("/visites"), PeriodBody(from, to), read); });
}

void TDM_apiVisitor::Visites_Prefetch(const QDate& from, const std::optional<QDate>& to)
{
    // Without Run, an invalid first day raises here with no prefix. Method, path and body must
    // stay the same as in Visites_Read, or the later read is a different request.
    m_core.Prefetch("POST", QStringLiteral("/visites"), PeriodBody(from, to));
}

QString TDM_apiVisitor::Visites_GetFromTo(const QDate& _date_from, const QDate& _date_to)
{
    QString text;
    Run(QString::fromLatin1(kPrefixVisites), [&] {
        // PeriodBody would drop an invalid end and ask for an open period, so the last day is
        // tested before it is called.
        if (!_date_to.isValid())
            RaiseError(QStringLiteral("The period has no valid last day"));
        text = JsonUtil::Compact(Request(QStringLiteral("/visites"), PeriodBody(_date_from, _date_to)));
    });
    return text;
}

void TDM_apiVisitor::Visites_ReadFromTo(const QDate& _date_from, const QDate& _date_to,
                                        const std::function<bool(std::string_view)>& read)
{
    Run(QString::fromLatin1(kPrefixVisites), [&] {
        if (!_date_to.isValid())
            RaiseError(QStringLiteral("The period has no valid last day"));
        m_core.RequestRead("POST", QStringLiteral("/visites"), PeriodBody(_date_from, _date_to), read);
    });
}

void TDM_apiVisitor::Visites_StreamFromTo(const QDate& _date_from, const QDate& _date_to, TReplyStream& stream)
{
    Run(QString::fromLatin1(kPrefixVisites), [&] {
        if (!_date_to.isValid())
            RaiseError(QStringLiteral("The period has no valid last day"));
        m_core.RequestStream("POST", QStringLiteral("/visites"), PeriodBody(_date_from, _date_to), stream);
    });
}

void TDM_apiVisitor::Visita_Add(const QDate& from, const std::optional<QDate>& to)
{
    Run(QString::fromLatin1(kPrefixVisitaAdd), [&] {
        if (!from.isValid())
            RaiseError(QStringLiteral("The period has no valid first day"));
        // Without a usable end the visit covers one day: 2024-05-06 alone gives "2024-05-06
        // 00:00:00" to "2024-05-06 23:59:59", with a blank where the "/visites" texts have "T".
        const QDate last = to && to->isValid() ? *to : from;
        Json body = Json::object();
        body["id_license"] = S(IdLicense());
        body["data_in"] = S(IsoDayText(from) + QStringLiteral(" 00:00:00"));
        body["data_out"] = S(IsoDayText(last) + QStringLiteral(" 23:59:59"));
        Request(QStringLiteral("/visita/add"), body);
    });
}

void TDM_apiVisitor::Visita_Delete(const QStringList& row)
{
    Run(QString::fromLatin1(kPrefixVisitaDelete), [&] {
        Json body = Json::object();
        body["id_visita"] = S(Cell(row, VisitGrid::ColIdVisita));
        Request(QStringLiteral("/visita/delete"), body);
    });
}

Json TDM_apiVisitor::Visita_Update(const QStringList& row)
{
    using namespace VisitGrid;
    Json reply;
    Run(QString::fromLatin1(kPrefixVisitaUpdate), [&] {
        Json body = Json::object();
        // The two ids come first, so one that is not a number fails before the request. The status
        // cell is not sent, which is why OnSite::CheckOut can pass a row of twelve cells.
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
        // Sent as text, unlike the two ids above: a card id cleared by a check-out arrives as ""
        // and not as null.
        body["id_targeta"] = S(Cell(row, ColIdTargeta));
        body["nom_targeta"] = S(Cell(row, ColNomTargeta));
        reply = Request(QStringLiteral("/visita/update"), body);
    });
    return reply;
}

QString TDM_apiVisitor::Visitants_Get(TTipusVisitant _ep, const QString& _search, const QString& _empresa)
{
    QString text;
    Run(QString::fromLatin1(kPrefixVisitants), [&] {
        Json body = Json::object();
        body["id_license"] = S(IdLicense());
        // "ana" becomes "%ana%", and an empty search becomes "%%".
        body["search"] = S(QLatin1Char('%') + _search + QLatin1Char('%'));
        switch (_ep) {
        case TTipusVisitant::VisitantEmpresa:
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
        // A company entry is its name alone, so _nom and _dni are ignored for it.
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
        // A person is named by company and name together, without the dni; for a company _nom is
        // ignored.
        switch (_ep) {
        case TTipusVisitant::VisitantEmpresa:
            Request(QStringLiteral("/visitant_empresa/delete"), body);
            break;
        case TTipusVisitant::VisitantPersona:
            body["nom"] = S(_nom);
            Request(QStringLiteral("/visitant/delete"), body);
            break;
        }
    });
}

void TDM_apiVisitor::Visitant_Upg_DataAlta(const QString& _empresa, const QString& _nom, const QString& _dni)
{
    // The reply is dropped, so the absence of an exception is the only sign of success.
    Run(QString::fromLatin1(kPrefixVisitantUpg), [&] {
        Json body = Json::object();
        body["id_license"] = S(IdLicense());
        body["empresa"] = S(_empresa);
        body["nom"] = S(_nom);
        body["dni"] = S(_dni);
        Request(QStringLiteral("/visitant/upgrade_data_alta"), body);
    });
}
