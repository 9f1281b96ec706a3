// Card, event and door operations: requests as sent, card paging, event search and export
// bodies, list reading.

#include "AcsTestSupport.h"

#include <functional>

namespace {

// Wraps the query in "&" on both sides, so the first and last parameters match like the inner ones
// and "limit" cannot match the tail of a longer name. An absent parameter gives "?", which differs
// from one that is present but empty.
std::string QueryValueOf(const CapturedRequest& req, const std::string& name)
{
    const std::string q = "&" + req.query() + "&";
    const auto at = q.find("&" + name + "=");
    if (at == std::string::npos)
        return "?";
    // The 2 skips the "&" before the name and the "=" after it. In "&offset=400&limit=200&" the
    // name "limit" is found at 11, so its value starts at 11 + 5 + 2 = 18 and runs up to the "&"
    // at 21.
    const auto start = at + name.size() + 2;
    return q.substr(start, q.find('&', start) - start);
}

// One event row with its numbers and flags as quoted text. The zone is one hour, not negative, so
// the default 10:00 UTC must read back as 11:00 at +01:00; EventsAreReadOnlyWhenOk depends on
// that.
std::string EventRow(int id, const char* datetime = "2024-05-06T10:00:00Z")
{
    return R"({"id":")" + std::to_string(id) + R"(","server_datetime":"s","datetime":")" + datetime + R"(","hint":")" +
           std::to_string(id) + R"(","timezone":{"hour":"1","half":"0","negative":"0"},"is_dst":"0"})";
}

} // namespace

class AcsCardEventOps : public AcsFixture {
protected:
    // The requests are expected to carry the session id S1, so the log in comes before the test
    // body. Tests that count requests without clearing the server first also need it to leave none
    // recorded.
    void SetUp() override { LogIn(); }
};

TEST_F(AcsCardEventOps, SimpleRequestsAsSent)
{
    // A default reply serves any number of calls, so the table can grow without a matching queue
    // of replies.
    server.setDefault(Reply(kOk));
    struct Case {
        const char* name;
        std::function<void()> call;
        const char* method;
        const char* target;
        const char* body; // exact text; nullptr: none
    };
    // Captured by reference in the table below, so it has to be declared before it; its value is
    // not checked here.
    int total = 0;
    // The wire types matter in the bodies: the door id goes out as a number, while the card type,
    // its number and the Wiegand format id go out as text. The one card number given to postCard
    // fills both card_id and display_card_id.
    const Case cases[] = {
        {"cards", [&] { api.getCards(r, total, 400, 200); }, "GET", "/api/cards?offset=400&limit=200", nullptr},
        {"door list", [&] { api.DoorList(r); }, "POST", "/api/v2/doors/search",
         "{\"limit\": 1000,\"search_text\": \"\",\"door_group_id\": \"1\",\"order_by\": \"name:false\"}"},
        {"door open", [&] { api.DoorOpen(r, 12); }, "POST", "/api/doors/open",
         R"({"DoorCollection":{"total":1,"rows":[{"id":12}]}})"},
        {"event types", [&] { api.getEventTypes(r); }, "GET", "/api/event_types", nullptr},
        {"wiegand",
         [&] {
             // Only receives the formats that are read; this case checks the request, not the
             // result.
             TWiegandFormats w;
             api.getWiegandFormats(r, w);
         },
         "GET", "/api/cards/wiegand_formats", nullptr},
        {"post card", [&] { api.postCard(r, 0, 1, QStringLiteral("123456"), QStringLiteral("3")); }, "POST", "/api/cards",
         R"({"CardCollection":{"rows":[{"card_type":{"id":"0","type":"1"},"card_id":"123456","display_card_id":"123456",
             "idDel":false,"wiegand_format_id":{"id":"3"}}]}})"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Drops the request of the case before, so that Only() finds just the one sent by this
        // call.
        server.clear();
        c.call();
        const CapturedRequest req = Only();
        EXPECT_EQ(req.method, c.method);
        EXPECT_EQ(req.target, c.target);
        EXPECT_EQ(req.header("bs-session-id"), "S1");
        // The header is compared as exact text, including the comma at its end.
        EXPECT_EQ(req.header("Accept"), "application/json, text/plain; q=0.9, text/html;q=0.8,");
        if (!c.body) {
            EXPECT_TRUE(req.body.empty());
        } else if (std::string(c.name) == "door list") {
            EXPECT_EQ(req.body, c.body); // the fixed text goes out as it is
        } else {
            // The expected bodies are raw strings broken over indented lines, so both sides go
            // through Canon before they are compared.
            EXPECT_EQ(Canon(req.body), Canon(c.body));
            EXPECT_EQ(req.header("Content-Type"), "application/json");
        }
    }
}

// ---- Cards ---------------------------------------------------------------------------------------

TEST_F(AcsCardEventOps, GetCardsReportsTheTotal)
{
    // Starts at -1, a value no reply here gives, so an untouched total would show.
    int total = -1;
    server.enqueue(Reply(R"({"Response":{"code":"0"},"CardCollection":{"total":"450","rows":[]}})"));
    api.getCards(r, total, 0, 200);
    EXPECT_EQ(total, 450);
    // A refused reply sets the total to 0 instead of leaving the 450 of the call before, so a
    // caller never pages on with an old total.
    server.enqueue(Reply(R"({"Response":{"code":"1"}})"));
    api.getCards(r, total, 0, 200);
    EXPECT_EQ(total, 0);
    EXPECT_FALSE(r.ok);
    // A total that is not a number is an error to the caller, not a count of 0.
    server.enqueue(Reply(R"({"Response":{"code":"0"},"CardCollection":{"total":"lots"}})"));
    EXPECT_FALSE(ErrorText([&] { api.getCards(r, total, 0, 200); }).isEmpty());
}

TEST_F(AcsCardEventOps, GetCardPagesThroughEveryPageUpToTheTotal)
{
    // 450 cards on three pages; card number "C<n>" for n = offset + index.
    server.setHandler([](const CapturedRequest& req) {
        const int offset = std::stoi(QueryValueOf(req, "offset"));
        const int limit = std::stoi(QueryValueOf(req, "limit"));
        std::string rows;
        // The bound of 450 makes the last page short: offsets 0, 200 and 400 give 200, 200 and 50
        // rows.
        for (int n = offset; n < std::min(offset + limit, 450); ++n) {
            if (!rows.empty())
                rows += ",";
            // The order of the members is part of the test: id and display_card_id come before
            // card_id, the others after it, and the not-found checks below depend on that split.
            // The flags come in three forms, "TRUE", 1 and "false", to show that each is
            // understood.
            rows += R"({"id":")" + std::to_string(1000 + n) + R"(","display_card_id":"D)" + std::to_string(n) +
                    R"(","card_id":"C)" + std::to_string(n) + R"(","status":"1","is_blocked":"TRUE","is_assigned":1,
                     "mobile_card":"false","user_id":{"user_id":"U)" +
                    std::to_string(n) + R"(","name":"Owner"}})";
        }
        return Reply(R"({"Response":{"code":"0"},"CardCollection":{"total":"450","rows":[)" + rows + "]}}");
    });
    struct Case {
        const char* number;
        bool found;
        std::vector<std::string> offsets;
    };
    // C5 is on the first page, so the search ends after one request. C433 is on the third, offsets
    // 400 to 449. C450 is one past the last card and c5 differs only in case; both must read the
    // three pages and find nothing.
    const Case cases[] = {
        {"C5", true, {"0"}},
        {"C433", true, {"0", "200", "400"}},
        {"C450", false, {"0", "200", "400"}},
        {"c5", false, {"0", "200", "400"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.number);
        server.clear();
        TCard card;
        const std::optional<Json> row = api.getCard(r, card, QString::fromUtf8(c.number));
        // Not finding the card clears r.ok, although the server answered each page with code 0.
        EXPECT_EQ(r.ok, c.found);
        EXPECT_EQ(row.has_value(), c.found);
        const auto all = server.requests();
        // Stops the test on a wrong count, because the loop below uses the same index for the
        // requests and the expected offsets.
        ASSERT_EQ(all.size(), c.offsets.size());
        for (size_t i = 0; i < all.size(); ++i) {
            EXPECT_EQ(all[i].path(), "/api/cards");
            EXPECT_EQ(QueryValueOf(all[i], "offset"), c.offsets[i]);
            EXPECT_EQ(QueryValueOf(all[i], "limit"), "200");
        }
        if (c.found) {
            // The digits after the "C" give the other expected values: "C433" gives "433", hence
            // id 1433, display number D433 and user U433.
            const std::string n = std::string(c.number).substr(1);
            EXPECT_EQ((*row)["card_id"], c.number);
            EXPECT_EQ(card.CardId(), QString::fromUtf8(c.number));
            EXPECT_EQ(card.Id(), Q(std::to_string(1000 + std::stoi(n))));
            EXPECT_EQ(card.DisplayCardId(), Q("D" + n));
            EXPECT_EQ(card.Status(), 1);
            EXPECT_TRUE(card.IsBlocked()); // truth values here, not the exact "true"
            EXPECT_TRUE(card.IsAssigned());
            EXPECT_FALSE(card.MobileCard());
            EXPECT_EQ(card.UserId(), Q("U" + n));
            EXPECT_EQ(card.UserName(), QStringLiteral("Owner"));
        } else {
            // Of each row whose number differs, the members before "card_id" are read, the rest skipped.
            EXPECT_EQ(card.Id(), QStringLiteral("1449"));
            // The last row read is n = 449, so its id 1449 and its D449 are what remains in the
            // card. A card filled by a failed search is therefore not empty, and r.ok or the
            // missing row has to be checked before it is used.
            EXPECT_EQ(card.DisplayCardId(), QStringLiteral("D449"));
            EXPECT_EQ(card.CardId(), QString());
            // Status, the blocked flag and the user come after card_id in the row, so they keep
            // the values of a fresh TCard.
            EXPECT_EQ(card.Status(), 0);
            EXPECT_FALSE(card.IsBlocked());
            EXPECT_EQ(card.UserId(), QString());
        }
    }
}

// A refused page and a missing card end differently: here the result holds an empty object, while
// a search that reads all pages without a match gives no value. Both leave r.ok false, so
// has_value() alone does not mean that a card was found.
TEST_F(AcsCardEventOps, GetCardStopsWithAnEmptyObjectWhenAPageIsRefused)
{
    // A total of 300 with pages of 200 makes a second request necessary, and that is the one
    // refused.
    server.enqueue(Reply(R"({"Response":{"code":"0"},"CardCollection":{"total":"300","rows":[{"id":"1","card_id":"X"}]}})"));
    server.enqueue(Reply(R"({"Response":{"code":"1"}})"));
    TCard card;
    const std::optional<Json> row = api.getCard(r, card, QStringLiteral("Y"));
    ASSERT_TRUE(row.has_value());
    EXPECT_EQ(*row, Json::object());
    EXPECT_FALSE(r.ok);
    // Two requests show that the refused page is neither asked for again nor followed by another.
    EXPECT_EQ(server.count(), 2u);
}

// Code 0 is not enough for success: the reply must also bring the new card's row. Without the
// collection, or with a total of 0, r.ok turns false, and with code 3 the id 8812 in the reply is
// ignored.
TEST_F(AcsCardEventOps, PostCardTextFormGivesTheNewCardId)
{
    struct Case {
        const char* reply;
        bool ok;
        const char* id;
    };
    const Case cases[] = {
        {R"({"Response":{"code":"0"},"CardCollection":{"total":"1","rows":[{"id":"8812"}]}})", true, "8812"},
        {R"({"Response":{"code":"0"}})", false, ""},
        {R"({"Response":{"code":"0"},"CardCollection":{"total":0,"rows":[]}})", false, ""},
        {R"({"Response":{"code":"3"},"CardCollection":{"total":"1","rows":[{"id":"8812"}]}})", false, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reply);
        server.enqueue(Reply(c.reply));
        // Starts with a text so that the failing cases prove the id is emptied, not just left
        // alone.
        QString id = QStringLiteral("old");
        const QString text = api.postCard(r, id, 0, 0, QStringLiteral("55"), QStringLiteral("0"));
        EXPECT_EQ(r.ok, c.ok);
        EXPECT_EQ(id, QString::fromUtf8(c.id));
        // The reply is returned in compact form whatever the outcome, so a caller can still show
        // what the server said.
        EXPECT_EQ(text, JsonUtil::Compact(Json::parse(c.reply)));
    }
    server.enqueue(Reply(R"({"Response":{"code":"0"},"CardCollection":{"total":"one"}})"));
    QString id;
    EXPECT_FALSE(ErrorText([&] { api.postCard(r, id, 0, 0, QStringLiteral("55"), QStringLiteral("0")); }).isEmpty());
}

// ---- Events --------------------------------------------------------------------------------------

TEST_F(AcsCardEventOps, EventSearchBodiesCarryTheirConditions)
{
    server.setDefault(Reply(kOk));
    struct Case {
        const char* name;
        std::function<void(TMarcatges&)> call;
        const char* body;
    };
    // The first three cases use the form with a limit, which converts its dates to UTC with
    // milliseconds and sorts ascending. The last uses the period form. In both, device ids are
    // sent as text and event types as numbers.
    const Case cases[] = {
        {"since, no date",
         [&](TMarcatges& m) {
             // With no from date the whole datetime condition is left out, even though a to date
             // is given.
             api.getEvents(r, m, QString(), QStringLiteral("541"), QStringLiteral("4865,4867"), 50,
                           QStringLiteral("2024-05-07T00:00:00Z"));
         },
         R"({"Query":{"limit":50,"conditions":[{"column":"device_id","operator":0,"values":["541"]},
             {"column":"event_type_id","operator":2,"values":[4865,4867]}],"orders":[{"column":"datetime","descending":false}]}})"},
        {"since, from only",
         [&](TMarcatges& m) {
             // A from date alone gives operator 5 with one value: 10:00 at +02:00 becomes 08:00
             // UTC.
             api.getEvents(r, m, QStringLiteral("2024-05-06T10:00:00+02:00"), QStringLiteral("541"), QStringLiteral("4865"),
                           100, QString());
         },
         R"({"Query":{"limit":100,"conditions":[{"column":"datetime","operator":5,"values":["2024-05-06T08:00:00.000Z"]},
             {"column":"device_id","operator":0,"values":["541"]},{"column":"event_type_id","operator":2,"values":[4865]}],
             "orders":[{"column":"datetime","descending":false}]}})"},
        {"since, from and to",
         [&](TMarcatges& m) {
             // Two dates give operator 3 with two values. 23:59:59 at -01:00 is 00:59:59 UTC of
             // the next day, and .5 is written as .500. Empty lists do not remove their
             // conditions: the devices become one empty text and the types an empty array.
             api.getEvents(r, m, QStringLiteral("2024-05-06T10:00:00.5Z"), QString(), QString(), 10,
                           QStringLiteral("2024-05-06T23:59:59-01:00"));
         },
         R"({"Query":{"limit":10,"conditions":[{"column":"datetime","operator":3,"values":["2024-05-06T10:00:00.500Z","2024-05-07T00:59:59.000Z"]},
             {"column":"device_id","operator":0,"values":[""]},{"column":"event_type_id","operator":2,"values":[]}],
             "orders":[{"column":"datetime","descending":false}]}})"},
        {"period",
         [&](TMarcatges& m) {
             // This form sends its dates just as given, sets the limit to 3000 itself, and its
             // last argument true asks for descending order. The space in "1, 2" is accepted.
             api.getEvents(r, m, QStringLiteral("2024-05-06T00:00:00+02:00"), QStringLiteral("2024-05-06T23:59:59+02:00"),
                           QStringLiteral("7"), QStringLiteral("1, 2"), true);
         },
         R"({"Query":{"limit":3000,"conditions":[{"column":"datetime","operator":3,"values":["2024-05-06T00:00:00+02:00","2024-05-06T23:59:59+02:00"]},
             {"column":"device_id","operator":0,"values":["7"]},{"column":"event_type_id","operator":2,"values":[1,2]}],
             "orders":[{"column":"datetime","descending":true}]}})"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        server.clear();
        TMarcatges m;
        c.call(m);
        const CapturedRequest req = Only();
        EXPECT_EQ(req.method, "POST");
        EXPECT_EQ(req.target, "/api/events/search");
        EXPECT_EQ(req.header("bs-session-id"), "S1");
        EXPECT_EQ(req.header("Content-Type"), "application/json");
        EXPECT_EQ(Canon(req.body), Canon(c.body));
    }
}

TEST_F(AcsCardEventOps, EventListsAreNumbersAndDatesMustBeReadable)
{
    TMarcatges m;
    // The first text would close the values array and add a condition if it were pasted into the
    // body, and the second is a quoted number; both must be refused, as lists may hold only plain
    // numbers.
    const std::function<void()> calls[] = {
        [&] { api.getEvents(r, m, QString(), QString(), QStringLiteral("1]},{\"column\":\"x\""), 1, QString()); },
        [&] { api.getEvents(r, m, QString(), QString(), QStringLiteral("\"4865\""), 1, QString()); },
        [&] { api.getEvents(r, m, QStringLiteral("yesterday"), QString(), QString(), 1, QString()); },
        [&] { api.getEvents(r, m, QStringLiteral("a"), QStringLiteral("b"), QString(), QStringLiteral("x"), false); },
        [&] {
            // The event types come before the devices in this call, so "all" is the types and the
            // malformed list is the devices.
            api.getEventsExport(r, QStringLiteral("2024-05-06T00:00:00Z"), QStringLiteral("2024-05-07T00:00:00Z"),
                                QStringLiteral("all"), QStringLiteral("1],\"x\":[2"), 10);
        },
    };
    for (size_t i = 0; i < std::size(calls); ++i)
        EXPECT_FALSE(ErrorText(calls[i]).isEmpty()) << "call " << i;
    // The arguments are checked before anything is sent, so a bad list or date costs no request.
    EXPECT_EQ(server.count(), 0u);
}

TEST_F(AcsCardEventOps, EventsAreReadOnlyWhenOk)
{
    struct Case {
        std::string reply;
        size_t events;
    };
    const Case cases[] = {
        {R"({"Response":{"code":"0"},"EventCollection":{"rows":[)" + EventRow(1) + "," + EventRow(2) + "]}}", 2},
        {R"({"Response":{"code":"1"},"EventCollection":{"rows":[)" + EventRow(1) + "]}}", 0},
        {R"({"Response":{"code":"0"},"EventCollection":{"rows":"none"}})", 0},
        {R"({"Response":{"code":"0"}})", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reply);
        // Runs each reply through both overloads, the one with a limit and the one for a period,
        // as they must read events alike.
        for (int form = 0; form < 2; ++form) {
            server.enqueue(Reply(c.reply));
            TMarcatges m;
            if (form == 0)
                api.getEvents(r, m, QString(), QString(), QString(), 10, QString());
            else
                api.getEvents(r, m, QString(), QString(), QString(), QString(), false);
            // Has to stop the test on a wrong size, because m[1] is read below.
            ASSERT_EQ(m.size(), c.events);
            if (!m.empty()) {
                EXPECT_EQ(m[1].Id(), 2);
                EXPECT_EQ(m[1].DatetimeZone(), QStringLiteral("2024-05-06T11:00:00.000+01:00"));
            }
        }
    }
    // The second row has an id and no date, so reading fails after the first event is already
    // stored.
    server.enqueue(Reply(R"({"Response":{"code":"0"},"EventCollection":{"rows":[)" + EventRow(1) + R"(,{"id":"2"}]}})"));
    TMarcatges m;
    EXPECT_FALSE(ErrorText([&] { api.getEvents(r, m, QString(), QString(), QString(), 10, QString()); }).isEmpty());
    EXPECT_EQ(m.size(), 2u); // the failing event stays as far as it was read
}

TEST_F(AcsCardEventOps, ExportBodyHasItsConditionsColumnsAndHeaders)
{
    const char* columns =
        R"("columns":["datetime","door_id.name","device_id.id","device_id.name","user_group_id","user_id","event_type_id","tna_key"],
        "headers":["Date","Door","Device ID","Device","User Group","User","Event","TNA Key"])";
    // The day at +02:00 expressed in UTC: midnight is 22:00 of the day before and 23:59:59 is
    // 21:59:59. Unlike the period search, the export converts its dates.
    const std::string date =
        R"({"column":"datetime","operator":3,"values":["2024-05-05T22:00:00.000Z","2024-05-06T21:59:59.000Z"]})";
    struct Case {
        const char* devices;
        const char* types;
        std::string conditions;
    };
    // "all" leaves the condition out entirely. When both lists are given, devices come before
    // types in the body, and here the device ids are numbers, not text as in the event search.
    const Case cases[] = {
        {"all", "all", date},
        {"541,542", "all", date + R"(,{"column":"device_id","operator":0,"values":[541,542]})"},
        {"all", "4865", date + R"(,{"column":"event_type_id","operator":2,"values":[4865]})"},
        {"7", "1,2",
         date +
             R"(,{"column":"device_id","operator":0,"values":[7]},{"column":"event_type_id","operator":2,"values":[1,2]})"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.devices) + " / " + c.types);
        server.clear();
        server.enqueue(Reply(R"({"Response":{"code":"0"},"File":{"uri":"download/events.csv"}})"));
        const QString uri =
            api.getEventsExport(r, QStringLiteral("2024-05-06T00:00:00+02:00"), QStringLiteral("2024-05-06T23:59:59+02:00"),
                                QString::fromUtf8(c.types), QString::fromUtf8(c.devices), 500);
        EXPECT_EQ(uri, QStringLiteral("download/events.csv"));
        const CapturedRequest req = Only();
        EXPECT_EQ(req.method, "POST");
        EXPECT_EQ(req.target, "/api/events/export");
        EXPECT_EQ(Canon(req.body), Canon(R"({"Query":{"limit":500,"conditions":[)" + c.conditions + "]," + columns +
                                         R"(,"orders":[{"column":"datetime","descending":false}]}})"));
    }
    // Code 0 without a file and code 2 with one both give an empty address, so the caller needs
    // only one check for a usable file.
    const char* replies[] = {R"({"Response":{"code":"0"}})", R"({"Response":{"code":"2"},"File":{"uri":"x"}})"};
    for (const char* reply : replies) {
        server.enqueue(Reply(reply));
        EXPECT_EQ(api.getEventsExport(r, QStringLiteral("2024-05-06T00:00:00Z"), QStringLiteral("2024-05-07T00:00:00Z"),
                                      QStringLiteral("all"), QStringLiteral("all"), 1),
                  QString())
            << reply;
    }
    // The calls above have left their requests on the server, and Only() below must see just the
    // failing one.
    server.clear();
    server.enqueue(Reply("{}", 500));
    const QString text = ErrorText([&] {
        api.getEventsExport(r, QStringLiteral("2024-05-06T00:00:00Z"), QStringLiteral("2024-05-07T00:00:00Z"),
                            QStringLiteral("all"), QStringLiteral("all"), 1);
    });
    // An HTTP error raises instead of returning an empty text, and its message starts with the
    // body of the request that was sent, not with the reply.
    EXPECT_EQ(text, Q(Only().body) + QStringLiteral("\r\nHTTPProtocolError:500"));
}

TEST_F(AcsCardEventOps, EventTypesAreFilteredByNameOncePerType)
{
    server.enqueue(Reply(R"({"Response":{"code":"0"},"EventTypeCollection":{"rows":[
        {"code":"4865","name":"VERIFY_SUCCESS_CARD"},{"code":"4866","name":"verify_fail"},
        {"code":"6400","name":"DOOR_OPEN"},{"code":"1"},{"code":"4867","name":"IDENTIFY_SUCCESS"}]}})"));
    TEventTypes types;
    // The names are searched for the texts with case respected. VERIFY_SUCCESS_CARD contains two
    // of them but is listed once, verify_fail matches none because of its case, and the row
    // without a name is skipped without an error.
    api.getEventTypesList(r, types, {QStringLiteral("SUCCESS"), QStringLiteral("VERIFY"), QStringLiteral("FAIL")});
    ASSERT_EQ(types.eventTypes.size(), 2u);
    EXPECT_EQ(types.eventTypes[0].Code(), 4865);
    EXPECT_EQ(types.eventTypes[1].Code(), 4867);

    // The name would match, so the empty list comes from the refused reply alone.
    server.enqueue(Reply(R"({"Response":{"code":"1"},"EventTypeCollection":{"rows":[{"code":"1","name":"SUCCESS"}]}})"));
    TEventTypes none;
    api.getEventTypesList(r, none, {QStringLiteral("SUCCESS")});
    EXPECT_TRUE(none.eventTypes.empty());
}

// ---- Doors and Wiegand formats -------------------------------------------------------------------

TEST_F(AcsCardEventOps, DoorsAndWiegandFormatsAreReadWhateverTheOutcome)
{
    // Doors and formats are read even when the reply is refused, unlike events and event types, so
    // a filled list says nothing about success; r.ok has to be checked for that.
    for (const char* code : {"0", "1"}) {
        SCOPED_TRACE(code);
        // One id is text and the other a number; both read back as text.
        server.enqueue(Reply(std::string(R"({"Response":{"code":")") + code + R"("},"DoorCollection":{"total":"2","rows":[
            {"id":"1","name":"Main"},{"id":2,"name":"Back"}]}})"));
        std::vector<TIdName> doors;
        api.DoorList(r, doors);
        ASSERT_EQ(doors.size(), 2u);
        EXPECT_EQ(doors[1].Id(), QStringLiteral("2"));
        EXPECT_EQ(doors[1].Name(), QStringLiteral("Back"));

        // Here the outcome comes after the collection, so reading must not depend on the order of
        // the two.
        server.enqueue(Reply(std::string(R"({"WiegandFormatCollection":{"rows":[{"id":"0","name":"26 bit","length":"26"}]},
            "Response":{"code":")") +
                             code + R"("}})"));
        TWiegandFormats formats;
        api.getWiegandFormats(r, formats);
        ASSERT_EQ(formats.wiegandFormat.size(), 1u);
        EXPECT_EQ(formats.wiegandFormat[0].Length(), 26);
        EXPECT_EQ(r.ok, std::string(code) == "0");
    }
    std::vector<TIdName> doors;
    // The total decides whether rows are read: with 0 the door in the list is ignored.
    server.enqueue(Reply(R"({"Response":{"code":"0"},"DoorCollection":{"total":"0","rows":[{"id":"1","name":"Main"}]}})"));
    api.DoorList(r, doors);
    EXPECT_TRUE(doors.empty());
    // A door without a name is an error, not a door with an empty name.
    server.enqueue(Reply(R"({"Response":{"code":"0"},"DoorCollection":{"total":"1","rows":[{"id":"1"}]}})"));
    EXPECT_FALSE(ErrorText([&] { api.DoorList(r, doors); }).isEmpty());
}
