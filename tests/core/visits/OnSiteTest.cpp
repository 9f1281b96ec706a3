// Who is on site, check-out, a card's history and the grid's search, without widgets: the on-site
// rule against a reply and the cards Biostar2 reports; check-out's requests in order on one
// capture server answering both Biostar2 and the visit service.

#include "visits/OnSite.h"
#include "CaptureServer.h"
#include "FailureOf.h"
#include "acs_api/Acs_API.h"
#include "platform/AppError.h"
#include "report/CardHistory.h"
#include "services/apiVisitor.h"
#include "visits/VisitSearch.h"

#include <gtest/gtest.h>

#include <QHash>
#include <functional>
#include <memory>
#include <set>
#include <string>

namespace {

using namespace VisitGrid;

const QDateTime kNow(QDate(2030, 6, 14), QTime(12, 0, 30));

Json Visit(int id, const char* name, const char* in, const char* out, const char* card, const char* cardName, bool alive)
{
    return Json{{"id_visita", id},
                {"id_visitant", 1},
                {"nom_visitant", name},
                {"dni_visitant", "1Z"},
                {"empresa_visitant", "ACME"},
                {"descripcio", ""},
                {"data_in", in},
                {"data_out", out},
                {"id_visitat", "15"},
                {"nom_visitat", "Joan"},
                {"id_targeta", card},
                {"nom_targeta", cardName},
                {"is_alive", alive}};
}

QStringList Names(const std::vector<OnSite::TOnSiteVisit>& list)
{
    QStringList names;
    for (const auto& v : list)
        names << v.row.at(ColNomVisitant) + (v.overdue ? QStringLiteral("!") : QString());
    return names;
}

TEST(OnSiteList, ArrivedVisitsAndCardsNotReturnedOverdueFirst)
{
    Json reply = {{"result", true}, {"rows", Json::array()}};
    auto& rows = reply["rows"];
    rows.push_back(Visit(1, "Later", "2030-06-14 09:00:00", "2030-06-14 18:00:00", "901", "(V) Later - 901", true));
    rows.push_back(Visit(2, "Early", "2030-06-14 08:00:00", "2030-06-14 18:00:00", "", "", true));
    rows.push_back(Visit(3, "Tomorrow", "2030-06-15 09:00:00", "2030-06-15 18:00:00", "", "", true));
    rows.push_back(Visit(4, "At noon", "2030-06-14 12:00:00", "2030-06-14 13:00:00", "", "", true));
    rows.push_back(Visit(5, "Not alive", "2030-06-14 08:00:00", "2030-06-14 18:00:00", "", "", false));
    rows.push_back(
        Visit(6, "Left, returned", "2030-06-14 08:00:00", "2030-06-14 11:00:00", "902", "(V) Left, returned - 902", false));
    rows.push_back(Visit(7, "Left an hour ago", "2030-06-14 08:00:00", "2030-06-14 11:00:00", "903",
                         "(V) Left an hour ago - 903", false));
    rows.push_back(
        Visit(8, "Left yesterday", "2030-06-13 08:00:00", "2030-06-13 12:00:00", "904", "(V) Left yesterday - 904", false));
    rows.push_back(
        Visit(9, "Card reused", "2030-06-13 08:00:00", "2030-06-13 10:00:00", "901", "(V) Card reused - 901", false));
    rows.push_back(
        Visit(10, "Card disabled", "2030-06-13 08:00:00", "2030-06-13 10:00:00", "905", "(V) Card disabled - 905", false));
    rows.push_back(Visit(11, "", "2030-06-14 00:00:00", "2030-06-14 23:59:59", "", "", true)); // just added, blank

    // Biostar2's enabled card users: 902 back to its placeholder, 901 bound to visit 1, 905 absent
    // (disabled), 903 and 904 still under the names of visits that ended.
    const OnSite::TBoundCards cards = {{"901", "(V) Later - 901"},
                                       {"902", "Visit-Card-902"},
                                       {"903", "(V) Left an hour ago - 903"},
                                       {"904", "(V) Left yesterday - 904"}};
    const auto list = OnSite::OnSiteAt(reply, kNow, cards);
    EXPECT_EQ(Names(list), (QStringList{"Left yesterday!", "Left an hour ago!", "Early", "Later", "At noon"}));
    ASSERT_EQ(list.size(), 5u);
    EXPECT_EQ(list[0].overdueSeconds, 24 * 3600 + 30);
    EXPECT_EQ(list[1].overdueSeconds, 3600 + 30);
    EXPECT_EQ(list[3].row.at(ColIdTargeta), "901");
}

TEST(OnSiteList, AReplyItCannotReadFailsAsTheGridsRefill)
{
    const Json reply = {{"result", true}, {"rows", Json::array({Json{{"id_visita", 1}}})}};
    EXPECT_TRUE(FailureOf([&] { OnSite::OnSiteAt(reply, kNow, {}); }).contains("has no"));
}

TEST(OnSiteList, DurationTexts)
{
    const std::pair<qint64, const char*> cases[] = {{0, "0 min"},
                                                    {59, "0 min"},
                                                    {5 * 60, "5 min"},
                                                    {2 * 3600 + 5 * 60, "2 h 05 min"},
                                                    {3 * 86400 + 4 * 3600, "3 d 4 h"}};
    for (const auto& [seconds, text] : cases)
        EXPECT_EQ(OnSite::DurationText(seconds), QString::fromUtf8(text)) << seconds;
}

// Check-out against one capture server answering both Biostar2 and the visit service, whose
// replies say what the service and Biostar2 hold at that moment.
class CheckOut : public ::testing::Test {
protected:
    void SetUp() override
    {
        CannedReply login = JsonReply(200, R"({"Response":{"code":"0","message":"Success"}})");
        login.headers = {{"bs-session-id", "S1"}};
        server.enqueue(login);
        server.setHandler([this](const CapturedRequest& req) {
            const std::string users = "/api/users/";
            if (req.path().rfind(users, 0) == 0) {
                const QString id = QString::fromStdString(req.path().substr(users.size()));
                if (req.method == "PUT")
                    return refuse ? JsonReply(400, R"({"Response":{"code":"30","message":"User is locked."}})")
                                  : JsonReply(200, R"({"Response":{"code":"0","message":"Success"}})");
                const auto it = cardNames.find(id);
                Json user = {{"user_id", id.toStdString()},
                             {"name", it == cardNames.end() ? ("Visit-Card-" + id).toStdString() : it->toStdString()},
                             {"disabled", it == cardNames.end() ? "true" : "false"}};
                return JsonReply(200, Json{{"Response", {{"code", "0"}}}, {"User", user}}.dump());
            }
            if (req.path() == "/vs/visites")
                return JsonReply(200, Json{{"result", true}, {"rows", stored}}.dump());
            return JsonReply(200, R"({"result":true})");
        });
        TResponse r;
        const QString base = QString::fromStdString(server.baseUrl());
        acs.Login(r, base + "/api/", "admin", "pw", base + "/tna/");
        ASSERT_TRUE(r.ok);
        RemoteServiceSettings s;
        s.baseUrl = base + "/vs";
        s.user = "desk";
        s.password = "secret";
        visits = std::make_unique<TDM_apiVisitor>(s, HttpOptions{}, [] { return QStringLiteral("LIC-1"); });
        server.clear();
        stored = Json::array(
            {Visit(41, "Anna Puig", "2030-06-14 09:30:00", "2030-06-14 18:00:00", "903", "(V) Anna Puig - 903", true)});
        cardNames = {{"903", "(V) Anna Puig - 903"}};
    }

    // The grid's row of visit 41 as this desk read it.
    static QStringList Row()
    {
        return {"41",   "1",   "Anna Puig",           "1Z", "ACME", "", "2030-06-14 09:30", "2030-06-14 18:00", "15",
                "Joan", "903", "(V) Anna Puig - 903", "3"};
    }
    std::vector<std::string> Lines()
    {
        std::vector<std::string> lines;
        for (const auto& r : server.requests())
            lines.push_back(r.method + " " + r.path());
        return lines;
    }
    Json Update()
    {
        for (const auto& r : server.requests())
            if (r.path() == "/vs/visita/update")
                return Json::parse(r.body);
        return nullptr;
    }

    CaptureServer server;
    TDM_AcsAPI acs;
    std::unique_ptr<TDM_apiVisitor> visits;
    bool refuse = false;
    Json stored;                       // the visit service's visits
    QHash<QString, QString> cardNames; // enabled card users of Biostar2 and their names
};

TEST_F(CheckOut, ReleasesTheCardThenSavesTheVisitEndingNow)
{
    QStringList row = Row();
    OnSite::CheckOut(row, kNow, acs, *visits);
    ASSERT_EQ(Lines(), (std::vector<std::string>{"POST /vs/visites", "GET /api/users/903", "POST /vs/visites",
                                                 "PUT /api/users/903", "POST /vs/visita/update"}));
    EXPECT_EQ(Json::parse(server.requests()[3].body),
              Json::parse(R"({"User":{"name":"Visit-Card-903","disabled":"true"}})"));
    EXPECT_EQ(Update().dump(), Json::parse(R"({"id_visita":41,"id_visitant":1,"nom_visitant":"Anna Puig",
        "dni_visitant":"1Z","empresa_visitant":"ACME","descripcio":"","data_in":"2030-06-14 09:30",
        "data_out":"2030-06-14 12:00","id_visitat":"15","nom_visitat":"Joan","id_targeta":"",
        "nom_targeta":"(V) Anna Puig - 903"})")
                                   .dump());
    EXPECT_EQ(row.at(ColDataOut), "2030-06-14 12:00");
    EXPECT_EQ(row.at(ColIdTargeta), "");
}

TEST_F(CheckOut, ARefusedReleaseSavesNothingAndLeavesTheRow)
{
    refuse = true;
    QStringList row = Row();
    const QString failure = FailureOf([&] { OnSite::CheckOut(row, kNow, acs, *visits); });
    EXPECT_TRUE(failure.contains("Visit card 903 could not be released: User is locked. (code 30)"))
        << failure.toStdString();
    EXPECT_TRUE(Update().is_null());
    EXPECT_EQ(row, Row());
}

// What another desk did since this desk read its grid decides what is released and saved.
TEST_F(CheckOut, WorksFromWhatTheServiceAndBiostar2HoldNow)
{
    struct Case {
        const char* name;
        std::function<void(Json& stored, QHash<QString, QString>& cards)> meanwhile;
        std::vector<std::string> puts; // the card users reset
        const char* failure;           // empty: saved
    };
    const Case cases[] = {
        {"another desk gave the visit card 904 and card 903 to Bob",
         [](Json& st, auto& cards) {
             st[0]["id_targeta"] = "904";
             st[0]["nom_targeta"] = "(V) Anna Puig - 904";
             st.push_back(Visit(42, "Bob", "2030-06-14 10:00:00", "2030-06-14 18:00:00", "903", "(V) Bob - 903", true));
             cards = {{"903", "(V) Bob - 903"}, {"904", "(V) Anna Puig - 904"}};
         },
         {"/api/users/904"},
         ""},
        {"the card went back and on to the next visitor, whose visit holds it",
         [](Json& st, auto& cards) {
             st.push_back(Visit(42, "Bob", "2030-06-14 10:00:00", "2030-06-14 18:00:00", "903", "(V) Bob - 903", true));
             cards = {{"903", "(V) Bob - 903"}};
         },
         {},
         ""},
        {"a visit already over whose card came back",
         [](Json& st, auto& cards) {
             st[0]["data_out"] = "2030-06-14 11:00:00";
             cards.clear();
         },
         {},
         "ended at 2030-06-14 11:00 and its card has come back: there is nothing to check out."},
        {"a visit already over, its card not returned",
         [](Json& st, auto&) { st[0]["data_out"] = "2030-06-14 11:00:00"; },
         {"/api/users/903"},
         ""},
        {"another desk deleted it", [](Json& st, auto&) { st = Json::array(); }, {}, "no longer on the visit service"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        c.meanwhile(stored, cardNames);
        QStringList row = Row();
        QString failure;
        try {
            OnSite::CheckOut(row, kNow, acs, *visits);
        } catch (...) {
            failure = CurrentErrorText();
        }
        std::vector<std::string> puts;
        for (const auto& r : server.requests())
            if (r.method == "PUT")
                puts.push_back(r.path());
        EXPECT_EQ(puts, c.puts);
        if (*c.failure) {
            EXPECT_TRUE(failure.contains(QString::fromUtf8(c.failure))) << failure.toStdString();
            EXPECT_TRUE(Update().is_null());
            EXPECT_EQ(row, Row());
        } else {
            EXPECT_TRUE(failure.isEmpty()) << failure.toStdString();
            ASSERT_FALSE(Update().is_null());
            EXPECT_EQ(Update()["data_out"], "2030-06-14 12:00");
            EXPECT_EQ(Update()["id_targeta"], "");
            EXPECT_EQ(Update()["nom_targeta"], stored[0]["nom_targeta"]);
        }
    }
}

TEST_F(CheckOut, AFutureVisitIsRefusedBeforeAnythingIsAskedAndTheQuestionReadsWell)
{
    QStringList future = Row();
    future[ColDataIn] = "2030-06-14 13:00";
    EXPECT_TRUE(OnSite::CheckOutProblem(future, kNow).contains("before it starts"));
    EXPECT_TRUE(FailureOf([&] { OnSite::CheckOut(future, kNow, acs, *visits); }).contains("before it starts"));
    EXPECT_TRUE(server.requests().empty());
    EXPECT_TRUE(OnSite::CheckOutProblem(Row(), kNow).isEmpty());

    EXPECT_EQ(OnSite::CheckOutQuestion(Row()), "Check out Anna Puig (ACME) now?\nVisit card 903 will be released.");
    QStringList bare = Row();
    bare[ColEmpresaVisitant].clear();
    bare[ColIdTargeta].clear();
    EXPECT_EQ(OnSite::CheckOutQuestion(bare), "Check out Anna Puig now?");
    bare[ColNomVisitant].clear();
    EXPECT_TRUE(OnSite::CheckOutProblem(bare, kNow).contains("nobody to check out"));
}

TEST(CardHistoryOf, VisitsThatHeldTheCardByIdOrByTheNameItLeftInTimeOrder)
{
    Json reply = {{"result", true}, {"rows", Json::array()}};
    auto& rows = reply["rows"];
    rows.push_back(Visit(3, "Carla", "2030-06-11 15:00:00", "2030-06-11 16:00:00", "905", "(V) Carla - 905", false));
    rows.push_back(Visit(1, "Anna", "2030-06-11 09:00:00", "2030-06-11 12:00:00", "", "(V) Anna - 905", false));
    rows.push_back(Visit(2, "Bernat", "2030-06-11 10:00:00", "2030-06-11 11:00:00", "906", "(V) Bernat - 906", false));
    rows.push_back(Visit(4, "Dario", "2030-06-11 10:00:00", "2030-06-11 11:00:00", "", "(V) Dario - 9050", false));
    rows.push_back(Visit(5, "Eva", "2030-06-11 10:00:00", "2030-06-11 11:00:00", "907", "(V) Eva - 905", false));
    const auto entries = CardHistory::Of(reply, QStringLiteral("905"));
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].visitor, "Anna");
    EXPECT_EQ(entries[1].visitor, "Carla");
    EXPECT_EQ(CardHistory::Text(entries).split('\n').first(),
              "2030-06-11 09:00:00\t2030-06-11 12:00:00\tAnna\tACME\tJoan\t1");
    EXPECT_TRUE(CardHistory::Of(reply, QString()).empty());
}

TEST(VisitSearchMatch, CaseAndAccentsAreIgnoredAndEveryWordMustMatch)
{
    const QStringList row = {"1", "2",  "José Muñoz",  "12345678Z", "Straße GmbH",          "", "",
                             "",  "15", "Núria Vidal", "905",       "(V) José Muñoz - 905", "3"};
    const QString hay = VisitSearch::Haystack(row);
    const std::pair<const char*, bool> cases[] = {
        {"jose", true},  {"MUNOZ", true}, {"muñoz", true},      {"12345678z", true},   {"strasse", true},
        {"nuria", true}, {"905", true},   {"jose nuria", true}, {"jose maria", false}, {"z str", true},
        {"zstr", false}, {"", true},      {"   ", true},
    };
    for (const auto& [typed, match] : cases)
        EXPECT_EQ(VisitSearch::Matches(hay, VisitSearch::Needles(QString::fromUtf8(typed))), match) << typed;
}

} // namespace
