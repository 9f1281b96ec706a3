// Records of the access-control server: loading from reply rows, the custom-field helpers,
// dates, and the event helpers.

#include "AcsTestSupport.h"

#include <QTimeZone>

#include <cstdlib>
#include <ctime>

namespace {

// Bad JSON throws here, before the record is touched. In the tests that call J inside ErrorText,
// such a failure would look like the expected one, so rows meant to be refused must still be valid
// JSON.
Json J(const char* text) { return Json::parse(text); }

// Gives expected instants in UTC, so that building them does not depend on the time zone a test
// has set.
QDateTime Utc(int y, int mo, int d, int h, int mi, int s = 0, int ms = 0)
{
    return QDateTime(QDate(y, mo, d), QTime(h, mi, s, ms), Qt::UTC);
}

// Runs the test body with the computer's time zone set to zone.
class LocalZone {
public:
    // The old value is copied into a std::string before setenv runs, because the pointer from
    // getenv may no longer be valid once the environment changes.
    explicit LocalZone(const char* zone)
    {
        // m_had tells an unset TZ from one that was set to an empty text; the destructor needs the
        // difference.
        if (const char* old = std::getenv("TZ"))
            m_old = old, m_had = true;
        setenv("TZ", zone, 1);
        // The C library keeps its own copy of the zone, and tzset makes it read TZ again.
        tzset();
    }
    ~LocalZone()
    {
        // An unset TZ means the system's default zone, while an empty one is usually taken as UTC.
        // Writing back an empty text would therefore change the zone for the tests that run later.
        if (m_had)
            setenv("TZ", m_old.c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
    }

private:
    // Meaningful only while m_had is true.
    std::string m_old;
    bool m_had = false;
};

} // namespace

// ---- Users ---------------------------------------------------------------------------------------

TEST(AcsUserRecord, LoadsEveryMemberOfTheRowInItsConversion)
{
    TUser u;
    // Before any load the member already holds the text "false", not an empty text.
    EXPECT_EQ(u.Disabled(), QStringLiteral("false"));
    // The counts start at values other than 0, so the zeros checked below can only come from Load.
    u.SetCardCount(5);
    u.SetQrCount(6);
    u.SetMobileCount(7);
    u.SetFaceCount(8);
    // The row mixes numbers written as text ("2") with JSON numbers (3), and holds an unknown
    // object that must not disturb the load. It has no card_count, qr_count or mobile_count.
    u.Load(J(R"({"user_id":"42","name":"Anna","disabled":"true","face_count":"2","visual_face_count":3,
                 "fingerprint_template_count":"4","last_modified":"1234","email":"a@b.c","phone":"+34 9",
                 "password_exists":"false","photo_exists":"true","pin_exists":"false","photo":"BASE64",
                 "expired":"TRUE","user_title":"Dr","department":"Lab","unknown":{"x":1},
                 "user_group_id":{"id":"1002","name":"Visit cards"}})"),
           false);
    EXPECT_EQ(u.UserId(), QStringLiteral("42"));
    EXPECT_EQ(u.Name(), QStringLiteral("Anna"));
    EXPECT_EQ(u.Disabled(), QStringLiteral("true"));
    EXPECT_EQ(u.CardCount(), 0); // counts of credentials start again from 0
    EXPECT_EQ(u.QrCount(), 0);
    EXPECT_EQ(u.MobileCount(), 0);
    EXPECT_EQ(u.FaceCount(), 2);
    EXPECT_EQ(u.VisualFaceCount(), 3);
    EXPECT_EQ(u.FingerprintTemplateCount(), 4);
    EXPECT_EQ(u.LastModified(), 1234);
    EXPECT_EQ(u.Email(), QStringLiteral("a@b.c"));
    EXPECT_EQ(u.PhoneNumber(), QStringLiteral("+34 9"));
    EXPECT_EQ(u.PasswordExist(), QStringLiteral("false"));
    EXPECT_EQ(u.PhotoExist(), QStringLiteral("true"));
    EXPECT_EQ(u.PinExist(), QStringLiteral("false"));
    EXPECT_EQ(u.Photo(), QString()); // only on request
    // "TRUE" is accepted in capitals here, whereas a card's is_blocked needs the exact lower-case
    // text.
    EXPECT_TRUE(u.Expired());
    EXPECT_EQ(u.UserTitle(), QStringLiteral("Dr"));
    EXPECT_EQ(u.Department(), QStringLiteral("Lab"));
    EXPECT_EQ(u.UserGroup().Id(), QStringLiteral("1002"));
    EXPECT_EQ(u.UserGroup().Name(), QStringLiteral("Visit cards"));

    TUser withPhoto;
    // With true as second argument the photo is taken over. The same row shows that counts which
    // are present are read, both as 1 and as "2".
    withPhoto.Load(J(R"({"photo":"BASE64","card_count":1,"qr_count":"2","mobile_count":3})"), true);
    EXPECT_EQ(withPhoto.Photo(), QStringLiteral("BASE64"));
    EXPECT_EQ(withPhoto.CardCount(), 1);
    EXPECT_EQ(withPhoto.QrCount(), 2);
    EXPECT_EQ(withPhoto.MobileCount(), 3);
}

TEST(AcsUserRecord, NameKeepsItsFirst48Characters)
{
    // Ten letters six times give 60 characters, 12 more than the name may hold.
    const QString sixty = QString(QStringLiteral("abcdefghij")).repeated(6);
    TUser u;
    u.Load(Json{{"name", sixty.toStdString()}}, false);
    EXPECT_EQ(u.Name(), sixty.left(48));
    // The letter ñ is one QChar but two bytes in UTF-8. A limit counted in bytes would keep 24
    // letters, so the 48 below shows that characters are counted, and that the setter cuts as Load
    // does.
    u.SetName(QStringLiteral("ñ").repeated(50));
    EXPECT_EQ(u.Name().size(), 48);
    u.SetName(QStringLiteral("short"));
    EXPECT_EQ(u.Name(), QStringLiteral("short"));
}

TEST(AcsUserRecord, DatesReadIso8601WithZOffsetOrNoSuffixAndMillisecondCounts)
{
    // The extra 789 ms must vanish on reading: counts of milliseconds are cut to whole seconds,
    // while ISO texts keep their fraction.
    const qint64 ms = Utc(2024, 5, 6, 10, 30).toMSecsSinceEpoch() + 789;
    struct Case {
        Json value;
        QDateTime expected;
    };
    // An offset is taken away to reach UTC: 10:30 at +02:00 is 08:30, and 10:30 at -03:30 is
    // 14:00. A fraction is read as a decimal part of the second, so .5 is 500 ms, and digits after
    // the third are dropped, so .123456 is 123 ms.
    const Case cases[] = {
        {"2024-05-06T10:30:00Z", Utc(2024, 5, 6, 10, 30)},
        {"2024-05-06T10:30:00+02:00", Utc(2024, 5, 6, 8, 30)},
        {"2024-05-06T10:30:00.123-03:30", Utc(2024, 5, 6, 14, 0, 0, 123)},
        {"2024-05-06T10:30:00.5+0100", Utc(2024, 5, 6, 9, 30, 0, 500)},
        {"2024-05-06T10:30:00.123456Z", Utc(2024, 5, 6, 10, 30, 0, 123)},
        {"2024-05-06T10:30:00", Utc(2024, 5, 6, 10, 30)}, // no suffix: as written
        {"2024-03-31T02:30:00", Utc(2024, 3, 31, 2, 30)}, // a local daylight-saving gap changes nothing
        {"2024-05-06", Utc(2024, 5, 6, 0, 0)},
        {std::to_string(ms), Utc(2024, 5, 6, 10, 30)}, // milliseconds since 1970, remainder dropped
        {ms, Utc(2024, 5, 6, 10, 30)},
    };
    // Clocks in Madrid jump from 02:00 to 03:00 on 2024-03-31, so 02:30 does not exist there that
    // day. A conversion that went through local time would move that row by an hour.
    const LocalZone zone("Europe/Madrid");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value.dump());
        TUser u;
        u.Load(Json{{"start_datetime", c.value}, {"expiry_datetime", c.value}}, false);
        EXPECT_EQ(u.StartDatetime(), c.expected);
        EXPECT_EQ(u.ExpiryDatetime(), c.expected);
        // Two QDateTime values are equal when they name the same instant, even in different zones,
        // so the UTC form has to be checked on its own.
        EXPECT_EQ(u.StartDatetime().timeSpec(), Qt::UTC);
        EXPECT_EQ(AcsDate::IsoText(u.StartDatetime()), AcsDate::IsoText(c.expected));
    }
    // The text always has three digits of milliseconds and ends in Z: 7 ms becomes .007.
    EXPECT_EQ(AcsDate::IsoText(Utc(2024, 5, 6, 9, 0, 0, 7)), QStringLiteral("2024-05-06T09:00:00.007Z"));
}

TEST(AcsUserRecord, UnreadableMembersFailTheLoad)
{
    // Each row has one fault: a word for a date, month 13, hour 25, a word for a count, a fraction
    // where a whole number is needed, a word that is neither true nor false, and a card whose
    // status is no number.
    const char* rows[] = {
        R"({"start_datetime":"yesterday"})",
        R"({"expiry_datetime":"2024-13-01T00:00:00Z"})",
        R"({"expiry_datetime":"2024-05-06T25:00:00Z"})",
        R"({"card_count":"many"})",
        R"({"last_modified":"1.5"})",
        R"({"expired":"maybe"})",
        R"({"cards":[{"id":"1","status":"blocked"}]})",
    };
    for (const char* row : rows) {
        SCOPED_TRACE(row);
        TUser u;
        EXPECT_FALSE(ErrorText([&] { u.Load(J(row), false); }).isEmpty());
    }
}

TEST(AcsUserRecord, CardsWithoutIdAreSkippedAndOnlyTheExactTrueCounts)
{
    TUser u;
    // Four entries give three cards. The first has a card_id but no id, and it is the id that
    // decides whether an entry is kept.
    u.Load(J(R"({"cards":[
        {"card_id":"no id here"},
        {"id":"10","card_id":"123","display_card_id":"0123","status":"1","is_blocked":"TRUE","is_assigned":"true",
         "mobile_card":true,"card_type":{"id":"6","name":"QR","type":"11"}},
        {"id":11,"is_blocked":"true","card_type":{"id":"x","type":"y"}},
        {"id":"12","card_type":{"id":12}}]})"),
           false);
    ASSERT_EQ(u.Cards().size(), 3u);
    const TCard& a = u.Cards()[0];
    EXPECT_EQ(a.Id(), QStringLiteral("10"));
    EXPECT_EQ(a.CardId(), QStringLiteral("123"));
    EXPECT_EQ(a.DisplayCardId(), QStringLiteral("0123"));
    EXPECT_EQ(a.Status(), 1);
    // The row says "TRUE", which is not the exact text "true", so the card does not count as
    // blocked.
    EXPECT_FALSE(a.IsBlocked());
    EXPECT_TRUE(a.IsAssigned());
    // A JSON true works as well as the text "true".
    EXPECT_TRUE(a.MobileCard());
    // Type id "6" is the QR type. The member named type, here 11, is a separate number and does
    // not choose the TypeId.
    EXPECT_EQ(a.TypeId(), TCard_Id::CardId_QR);
    EXPECT_EQ(a.TypeName(), QStringLiteral("QR"));
    EXPECT_EQ(a.TypeType(), 11);
    const TCard& b = u.Cards()[1];
    EXPECT_EQ(b.Id(), QStringLiteral("11"));
    EXPECT_TRUE(b.IsBlocked());
    EXPECT_EQ(b.TypeId(), TCard_Id::CardId_CSN); // unreadable numbers leave the field as it was
    EXPECT_EQ(b.TypeType(), 0);
    EXPECT_EQ(static_cast<int>(u.Cards()[2].TypeId()), 12); // outside the known types: kept as its number

    // A card is added once it has been read: one that fails is not, the cards before it stay.
    TUser partly;
    // The second card already has its id and card_id when its status fails, yet nothing of it
    // reaches the list. A caller that catches the error still finds card 1.
    EXPECT_EQ(ErrorText([&] {
                  partly.Load(J(R"({"cards":[{"id":"1","status":"2"},{"id":"2","card_id":"77","status":"blocked"}]})"),
                              false);
              }),
              QStringLiteral("'blocked' is not a valid integer value"));
    ASSERT_EQ(partly.Cards().size(), 1u);
    EXPECT_EQ(partly.Cards()[0].Id(), QStringLiteral("1"));
}

TEST(AcsUserRecord, CustomFieldsWithoutNameAddNothingAndTheFirstFieldOfAnIdDecides)
{
    TUser u;
    // Two of the four entries are kept. The first has a field without a name and the last has no
    // field at all; the order of members inside an entry does not matter, and the number 77 is
    // stored as text.
    u.Load(J(R"({"user_custom_fields":[
        {"item":"lost","custom_field":{"id":"9"}},
        {"item":"ACME","custom_field":{"id":"1","name":"Company"}},
        {"custom_field":{"id":2,"name":"Badge"},"item":77},
        {"item":"no field at all"}]})"),
           false);
    ASSERT_EQ(u.CampsAfegits().size(), 2u);
    // In a custom field IdId holds the id of the field, Id holds the field's name, and Name holds
    // the user's own value. The three are easily swapped.
    EXPECT_EQ(u.CampsAfegits()[0].IdId(), QStringLiteral("1"));
    EXPECT_EQ(u.CampsAfegits()[0].Id(), QStringLiteral("Company"));
    EXPECT_EQ(u.CampsAfegits()[0].Name(), QStringLiteral("ACME"));
    EXPECT_EQ(u.CampsAfegits()[1].IdId(), QStringLiteral("2"));
    EXPECT_EQ(u.CampsAfegits()[1].Name(), QStringLiteral("77"));

    // The arguments are the field's name, its id and the value. The entry is appended even though
    // id 1 is already in the list, which leaves two entries with that id.
    u.AddCusomUserField(QStringLiteral("Company"), QStringLiteral("1"), QStringLiteral("Other"));
    EXPECT_EQ(u.CampsAfegits().back().Id(), QStringLiteral("Company"));
    // The search stops at the first entry with the id, so the "Other" added above stays hidden
    // behind "ACME". An id that is not found gives an empty text, not an error.
    EXPECT_EQ(u.FindCustomUserFieldItem(QStringLiteral("1")), QStringLiteral("ACME"));
    EXPECT_EQ(u.FindCustomUserFieldItem(QStringLiteral("9")), QString());

    struct Case {
        const char* idId;
        const char* name;
        bool exists;
    };
    // The pair 1/Other is in the list and still counts as absent: the first entry with id 1 holds
    // ACME, and the comparison ends there.
    const Case cases[] = {{"1", "ACME", true}, {"1", "Other", false}, {"2", "77", true}, {"3", "", false}};
    for (const Case& c : cases) {
        TIdName probe;
        probe.SetIdId(QString::fromUtf8(c.idId));
        probe.SetName(QString::fromUtf8(c.name));
        EXPECT_EQ(u.ExistsCusomUserField(probe), c.exists) << c.idId << ' ' << c.name;
    }
}

TEST(AcsUserRecord, UsersFindGivesTheFirstIndex)
{
    TUsers users;
    // Id 5 stands at index 0 and again at index 2, so a search from the end would give 2.
    for (const char* id : {"5", "7", "5"}) {
        users.user.emplace_back();
        users.user.back().SetUserId(QString::fromUtf8(id));
    }
    EXPECT_EQ(users.Find(QStringLiteral("5")), 0);
    EXPECT_EQ(users.Find(QStringLiteral("7")), 1);
    EXPECT_EQ(users.Find(QStringLiteral("8")), -1);
}

// ---- Groups, id/name pairs, Wiegand formats, event types -----------------------------------------

TEST(AcsGroupRecord, DepthDecidesWhetherTheParentIsRead)
{
    struct Case {
        const char* row;
        int depth;
        const char* parentId;
        const char* parentName;
    };
    // Without depth no parent is set. With depth 0 the group becomes its own parent by id, with an
    // empty name. From depth 1 on parent_id is read, but one without an id falls back to the
    // group's own id, and its name "x" is ignored.
    const Case cases[] = {
        {R"({"id":"5","name":"A"})", 0, "", ""},
        {R"({"id":"5","name":"A","depth":0})", 0, "5", ""},
        {R"({"id":"5","name":"A","depth":"2","parent_id":{"id":"1","name":"All Users"}})", 2, "1", "All Users"},
        {R"({"id":"5","name":"A","depth":1,"parent_id":{"name":"x"}})", 1, "5", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.row);
        T2UserGroup g;
        g.Load(J(c.row));
        EXPECT_EQ(g.Id(), QStringLiteral("5"));
        EXPECT_EQ(g.Name(), QStringLiteral("A"));
        EXPECT_EQ(g.Depth(), c.depth);
        EXPECT_EQ(g.ParentId(), QString::fromUtf8(c.parentId));
        EXPECT_EQ(g.ParentName(), QString::fromUtf8(c.parentName));
    }
    // A depth that is no number fails, and so does a parent that has an id but no name.
    for (const char* bad : {R"({"depth":"deep"})", R"({"id":"5","depth":1,"parent_id":{"id":"1"}})"}) {
        T2UserGroup g;
        EXPECT_FALSE(ErrorText([&] { g.Load(J(bad)); }).isEmpty()) << bad;
    }
}

TEST(AcsGroupRecord, FindIdMatchesTheExactNameOnly)
{
    T2UserGroups groups;
    TUserGroups plain;
    // Only the first entry spells out std::pair. It fixes the element type for the plain braces
    // after it. The name "Visit cards" appears twice, with ids 2 and 3, so that the first match
    // can be told from the last.
    for (const auto& [id, name] : {std::pair{"1", "All Users"}, {"2", "Visit cards"}, {"3", "Visit cards"}}) {
        T2UserGroup g;
        g.Load(Json{{"id", id}, {"name", name}});
        groups.userGroup.push_back(g);
        TIdName n;
        n.Load(Json{{"id", id}, {"name", name}});
        plain.userGroup.push_back(n);
    }
    EXPECT_EQ(groups.FindId(QStringLiteral("Visit cards")), QStringLiteral("2"));
    // A difference in case is enough to miss, and a miss gives an empty id.
    EXPECT_EQ(groups.FindId(QStringLiteral("visit cards")), QString());
    EXPECT_EQ(plain.FindId(QStringLiteral("Visit cards")), QStringLiteral("2"));
    EXPECT_EQ(plain.FindId(QStringLiteral("ALL USERS")), QString());
}

TEST(AcsSmallRecords, IdNameWiegandAndEventTypeLoads)
{
    TIdName n;
    // The id is set beforehand and the row has none, which shows that Load changes only what the
    // row contains. The name 7 is a number and becomes text.
    n.SetId(QStringLiteral("keep"));
    n.Load(J(R"({"name":7})"));
    EXPECT_EQ(n.Id(), QStringLiteral("keep"));
    EXPECT_EQ(n.Name(), QStringLiteral("7"));

    TWiegandFormat w;
    w.Load(J(R"({"id":"0","name":"26 bit SIA Standard-H10301","description":"d","length":"26"})"));
    EXPECT_EQ(w.Id(), QStringLiteral("0"));
    EXPECT_EQ(w.Description(), QStringLiteral("d"));
    EXPECT_EQ(w.Length(), 26);
    // The length has to be a number; a word fails the load and is not read as 0.
    EXPECT_FALSE(ErrorText([&] { w.Load(J(R"({"length":"long"})")); }).isEmpty());

    TEventType t;
    // These two switches are read more loosely than a card's flags: "False" is accepted with its
    // capital, and the number 1 counts as true.
    t.Load(J(R"({"code":"4865","name":"VERIFY_SUCCESS","description":"1:1 ok","alterable":"False","enable_alert":1})"));
    EXPECT_EQ(t.Code(), 4865);
    EXPECT_EQ(t.Name(), QStringLiteral("VERIFY_SUCCESS"));
    EXPECT_EQ(t.Description(), QStringLiteral("1:1 ok"));
    EXPECT_FALSE(t.Alterable());
    EXPECT_TRUE(t.EnableAlert());
    EXPECT_EQ(t.MessageKey(), QString());
    // Anything that cannot be read as true or false is an error, not a silent false.
    EXPECT_FALSE(ErrorText([&] { t.Load(J(R"({"alterable":"yes"})")); }).isEmpty());
}

// ---- Devices -------------------------------------------------------------------------------------

TEST(AcsDeviceRecord, LoadsVersionAsJsonTextAndNumbersTaKeysFromOne)
{
    TDevice d;
    // The row has no version, and its tna_keys carry no number of their own, so both have to come
    // from Load.
    d.Load(J(R"({"id":"541","name":"BioEntry W2","status":"1","device_type_id":{"id":"10","name":"BEW2"},
                 "device_group_id":{"id":"1","name":"All Devices"},"lan":{"ip":"10.0.0.5","port":51211},
                 "tna":{"mode":"2","fixed_code":"3","required":"True","tna_keys":[
                    {"enabled":"true","label":"In"},{"enabled":0,"label":"Out"},{"enabled":"FALSE","label":"Break"}]}})"));
    EXPECT_EQ(d.Id(), QStringLiteral("541"));
    EXPECT_EQ(d.Name(), QStringLiteral("BioEntry W2"));
    EXPECT_EQ(d.Status(), 1);
    EXPECT_EQ(d.DeviceType().Id(), QStringLiteral("10"));
    EXPECT_EQ(d.DeviceType().Name(), QStringLiteral("BEW2"));
    EXPECT_EQ(d.DeviceGroup().Name(), QStringLiteral("All Devices"));
    // A missing object gives the text of an empty JSON object, so a caller can still parse it.
    EXPECT_EQ(d.Version(), QStringLiteral("{}"));
    EXPECT_EQ(d.Lan(), QStringLiteral(R"({"ip":"10.0.0.5","port":51211})"));
    EXPECT_EQ(d.TnaMode(), QStringLiteral("2"));
    EXPECT_EQ(d.TnaFixedCode(), 3);
    EXPECT_FALSE(d.TnaRequired()); // only the exact "true"
    ASSERT_EQ(d.tnaKeys().size(), 3u);
    const char* names[] = {"In", "Out", "Break"};
    const bool enabled[] = {true, false, false};
    for (int i = 0; i < 3; ++i) {
        // The number of a key is its position in the array plus one: "In" is 1, "Out" is 2 and
        // "Break" is 3. Keys that are not enabled keep their place and their number.
        EXPECT_EQ(d.tnaKeys()[size_t(i)].Key(), i + 1);
        EXPECT_EQ(d.tnaKeys()[size_t(i)].Name(), QString::fromUtf8(names[i]));
        EXPECT_EQ(d.tnaKeys()[size_t(i)].Enabled(), enabled[i]);
    }

    TDevice s;
    // Besides version, this row holds only what a device must have: id, name, status and a device
    // type with id and name. Group, lan and tna may be absent.
    s.Load(J(R"({"id":"1","name":"n","status":0,"device_type_id":{"id":"1","name":"t"},"version":"1.2"})"));
    EXPECT_EQ(s.Version(), QStringLiteral("\"1.2\"")); // a string keeps its quotes
    EXPECT_EQ(s.Lan(), QStringLiteral("{}"));
    EXPECT_TRUE(s.tnaKeys().empty());
}

TEST(AcsDeviceRecord, RequiredMembersFailTheLoad)
{
    // Each row breaks one rule. In order: no id, no name, no status, a status that is no number, a
    // device type without a name, a key without a label, and a key without enabled.
    const char* rows[] = {
        R"({"name":"n","status":0,"device_type_id":{"id":"1","name":"t"}})",
        R"({"id":"1","status":0,"device_type_id":{"id":"1","name":"t"}})",
        R"({"id":"1","name":"n","device_type_id":{"id":"1","name":"t"}})",
        R"({"id":"1","name":"n","status":"on","device_type_id":{"id":"1","name":"t"}})",
        R"({"id":"1","name":"n","status":0,"device_type_id":{"id":"1"}})",
        R"({"id":"1","name":"n","status":0,"device_type_id":{"id":"1","name":"t"},"tna":{"tna_keys":[{"enabled":"true"}]}})",
        R"({"id":"1","name":"n","status":0,"device_type_id":{"id":"1","name":"t"},"tna":{"tna_keys":[{"label":"x"}]}})",
    };
    for (const char* row : rows) {
        TDevice d;
        EXPECT_FALSE(ErrorText([&] { d.Load(J(row)); }).isEmpty()) << row;
    }
    // A key that fails stays in the list as far as it was read.
    TDevice d;
    // Index 5 is the row whose single key has enabled but no label, so the position of the rows
    // above matters here. The error itself was already checked in the loop.
    ErrorText([&] { d.Load(J(rows[5])); });
    EXPECT_EQ(d.tnaKeys().size(), 1u);
}

// ---- Events --------------------------------------------------------------------------------------

TEST(AcsEventRecord, DatetimeZoneAppliesTheDeviceOffset)
{
    struct Case {
        const char* zone; // members added to the event
        const char* datetime;
        const char* expected;
    };
    // The offset is hour plus half an hour per half, with its sign turned when negative is 1, and
    // then one hour more per is_dst. The daylight hour comes after the sign: 5 hours, negative,
    // with is_dst 1 give -5 + 1 = -04:00, not -06:00. In the last row 20:00 plus 13:30 passes
    // midnight and the year's end, giving 09:30 on 1 January.
    const Case cases[] = {
        {R"("timezone":{"hour":"1","half":"0","negative":"0"},"is_dst":"1")", "2024-05-06T10:00:00Z",
         "2024-05-06T12:00:00.000+02:00"},
        {R"("timezone":{"hour":3,"half":1,"negative":"1"},"is_dst":"0")", "2024-05-06T10:00:00.250Z",
         "2024-05-06T06:30:00.250-03:30"},
        {R"("timezone":{"hour":"5","half":"0","negative":"1"},"is_dst":"1")", "2024-05-06T01:00:00Z",
         "2024-05-05T21:00:00.000-04:00"},
        {R"("timezone":{"hour":"0","half":"0","negative":"0"},"is_dst":"0")", "2024-05-06T10:00:00Z",
         "2024-05-06T10:00:00.000+00:00"},
        {R"("timezone":{"hour":"0","half":"1","negative":"0"},"is_dst":"0")", "2024-05-06T10:00:00+02:00",
         "2024-05-06T08:30:00.000+00:30"},
        {R"("timezone":{"hour":"12","half":"1","negative":"0"},"is_dst":"1")", "2024-12-31T20:00:00Z",
         "2025-01-01T09:30:00.000+13:30"},
    };
    const LocalZone zone("America/New_York"); // must not matter
    for (const Case& c : cases) {
        SCOPED_TRACE(c.zone);
        // Puts datetime and the zone members into one object. The zone text has no outer braces,
        // so it can follow the comma directly.
        const Json ev = J((std::string(R"({"datetime":")") + c.datetime + R"(",)" + c.zone + "}").c_str());
        EXPECT_EQ(TMarcatge::GetDatetimeZone(ev), QString::fromUtf8(c.expected));
    }
}

// Zone members are 32-bit integers; their sum in minutes must not overflow (the sanitizer build
// stops on a signed overflow).
TEST(AcsEventRecord, AbsurdZoneNumbersDoNotOverflow)
{
    // Worked through in minutes: -(2147483647 * 60 + 2147483647 * 30) - 2147483648 * 60 =
    // -322122547110, which is -5368709118 hours and 30 minutes. The first product alone is far
    // beyond 32 bits, so the sum needs 64.
    const Json ev = J(R"({"datetime":"2024-05-06T10:00:00Z","timezone":{"hour":"2147483647","half":"2147483647",)"
                      R"("negative":"1"},"is_dst":"-2147483648"})");
    const QString text = TMarcatge::GetDatetimeZone(ev);
    EXPECT_TRUE(text.endsWith(QStringLiteral("-5368709118:30"))) << text.toStdString();
}

TEST(AcsEventRecord, OldDevicesAndUnknownZonesFallBackToTheComputersLocalTime)
{
    // The first event has a complete zone, but "[OLD]" in the device name sets it aside. The
    // others have no zone at all, an hour that is no number, no is_dst, or no negative. One bad or
    // absent part drops the whole zone.
    const char* events[] = {
        R"({"datetime":"2024-05-06T10:00:00Z","timezone":{"hour":"1","half":"0","negative":"0"},"is_dst":"1",
            "device_id":{"id":"1","name":"Door [OLD] 2"}})",
        R"({"datetime":"2024-05-06T10:00:00Z"})",
        R"({"datetime":"2024-05-06T10:00:00Z","timezone":{"hour":"x","half":"0","negative":"0"},"is_dst":"0"})",
        R"({"datetime":"2024-05-06T10:00:00Z","timezone":{"hour":"1","half":"0","negative":"0"}})",
        R"({"datetime":"2024-05-06T10:00:00Z","timezone":{"hour":"1","half":"0"},"is_dst":"0"})",
    };
    for (const char* ev : events) {
        SCOPED_TRACE(ev);
        {
            const LocalZone zone("Europe/Madrid");
            EXPECT_EQ(TMarcatge::GetDatetimeZone(J(ev)), QStringLiteral("2024-05-06T12:00:00.000+02:00"));
        }
        {
            // This second zone is what proves the fallback for the first event: its own numbers, 1
            // hour plus 1 for is_dst, would also give +02:00, the same as Madrid in May.
            const LocalZone zone("America/Sao_Paulo");
            EXPECT_EQ(TMarcatge::GetDatetimeZone(J(ev)), QStringLiteral("2024-05-06T07:00:00.000-03:00"));
        }
        {
            // Local time that is UTC is written with Z, whereas a device offset of zero is written
            // as +00:00.
            const LocalZone zone("UTC");
            EXPECT_EQ(TMarcatge::GetDatetimeZone(J(ev)), QStringLiteral("2024-05-06T10:00:00.000Z"));
        }
    }
    const LocalZone zone("Europe/Madrid");
    EXPECT_EQ(TMarcatge::GetDatetimeZone(J(R"({"datetime":"2024-01-15T10:00:00.125Z"})")),
              QStringLiteral("2024-01-15T11:00:00.125+01:00")); // winter time
    // The fallback covers the zone only. An event without a datetime, or with one that cannot be
    // read, still fails.
    EXPECT_FALSE(ErrorText([] { TMarcatge::GetDatetimeZone(J(R"({"timezone":{}})")); }).isEmpty());
    EXPECT_FALSE(ErrorText([] { TMarcatge::GetDatetimeZone(J(R"({"datetime":"late"})")); }).isEmpty());
}

TEST(AcsEventRecord, LoadReadsRequiredMembersAndToleratesMissingNamesAndTaKey)
{
    // The local zone is UTC, so the +01:00 expected below can only come from the event's own zone.
    const LocalZone zone("UTC");
    TMarcatge m;
    // The hint is larger than a signed 64-bit integer can hold (9223372036854775807), so it has to
    // stay text. A tna_key that is no number gives 0 and not an error, and the user has no name.
    m.Load(J(R"({"id":"77","server_datetime":"2024-05-06T10:00:01Z","datetime":"2024-05-06T10:00:00Z",
                 "timezone":{"hour":"1","half":"0","negative":"0"},"is_dst":"0","hint":"12345678901234567890",
                 "tna_key":"x","user_id":{"user_id":"42"},"user_group_id":{"id":"3","name":"Staff"},
                 "device_id":{"id":"541","name":"Gate"}})"));
    EXPECT_EQ(m.Id(), 77);
    // Both datetimes keep the server's text unchanged; only DatetimeZone is converted.
    EXPECT_EQ(m.ServerDatetime(), QStringLiteral("2024-05-06T10:00:01Z"));
    EXPECT_EQ(m.Datetime(), QStringLiteral("2024-05-06T10:00:00Z"));
    EXPECT_EQ(m.DatetimeZone(), QStringLiteral("2024-05-06T11:00:00.000+01:00"));
    EXPECT_EQ(m.TnaKey(), 0);
    EXPECT_EQ(m.Hint(), QStringLiteral("12345678901234567890"));
    EXPECT_EQ(m.User().Id(), QStringLiteral("42"));
    EXPECT_EQ(m.User().Name(), QString());
    EXPECT_EQ(m.UserGroup().Name(), QStringLiteral("Staff"));
    EXPECT_EQ(m.Device().Id(), QStringLiteral("541"));
    EXPECT_EQ(m.Device().Name(), QStringLiteral("Gate"));

    TMarcatge k;
    // User, group, device and zone may all be missing. The server_datetime "s" shows that this
    // member must be present but is not read as a date.
    k.Load(J(R"({"id":1,"server_datetime":"s","datetime":"2024-05-06T10:00:00Z","hint":"1","tna_key":"3"})"));
    EXPECT_EQ(k.TnaKey(), 3);

    // The first four rows each lack one required member: id, server_datetime, datetime, hint. In
    // the next three a user, device or group is present but has no id, which fails although
    // leaving out the whole object is allowed. The last id is no number.
    const char* bad[] = {
        R"({"server_datetime":"s","datetime":"2024-05-06T10:00:00Z","hint":"1"})",
        R"({"id":"1","datetime":"2024-05-06T10:00:00Z","hint":"1"})",
        R"({"id":"1","server_datetime":"s","hint":"1"})",
        R"({"id":"1","server_datetime":"s","datetime":"2024-05-06T10:00:00Z"})",
        R"({"id":"1","server_datetime":"s","datetime":"2024-05-06T10:00:00Z","hint":"1","user_id":{"name":"n"}})",
        R"({"id":"1","server_datetime":"s","datetime":"2024-05-06T10:00:00Z","hint":"1","device_id":{"name":"n"}})",
        R"({"id":"1","server_datetime":"s","datetime":"2024-05-06T10:00:00Z","hint":"1","user_group_id":{}})",
        R"({"id":"one","server_datetime":"s","datetime":"2024-05-06T10:00:00Z","hint":"1"})",
    };
    for (const char* row : bad) {
        TMarcatge e;
        EXPECT_FALSE(ErrorText([&] { e.Load(J(row)); }).isEmpty()) << row;
    }
}

TEST(AcsEventRecord, HintBiggerComparesLongDecimalNumbers)
{
    struct Case {
        const char* hint;
        const char* other;
        bool bigger;
    };
    // Comparing as plain text would put "99" above "100", and comparing as double would make the
    // hints ending in 0001 and 0002 equal, since a double holds about 16 digits. Equal hints are
    // not bigger, and leading zeros add nothing: 007 is 7.
    const Case cases[] = {
        {"100", "99", true},
        {"99", "100", false},
        {"12345678901234560001", "12345678901234560002", false},
        {"12345678901234560003", "12345678901234560002", true},
        {"22345678901234560000", "12345678901234569999", true},
        {"12345678901234567890", "12345678901234567890", false},
        {"1234567890123456", "1234567890123455", true},
        {"123456789012345678901234567890123456789", "123456789012345678901234567890123456788", true},
        {"007", "100", false},
    };
    for (const Case& c : cases) {
        TMarcatge m;
        m.SetHint(QString::fromUtf8(c.hint));
        EXPECT_EQ(m.HintBigger(QString::fromUtf8(c.other)), c.bigger) << c.hint << " > " << c.other;
    }
    // Both sides have to consist of digits: a letter, an empty text or a sign is an error,
    // whichever side it is on.
    for (const auto& [hint, other] : {std::pair{"12a", "123"}, {"123", ""}, {"-12", "123"}}) {
        TMarcatge m;
        m.SetHint(QString::fromUtf8(hint));
        EXPECT_FALSE(ErrorText([&] { m.HintBigger(QString::fromUtf8(other)); }).isEmpty()) << hint << ' ' << other;
    }
}

TEST(AcsEventRecord, DatetimeBiggerGivesTheLaterText)
{
    struct Case {
        const char* mine;
        const char* other;
        const char* expected;
    };
    // Instants are compared, but the text is returned as it was written. 11:00 at +02:00 is 09:00
    // UTC and loses against 10:00Z; 13:00 at +02:00 is 11:00 UTC and wins. For equal instants the
    // other text is returned. If either side is empty or unreadable, the event's own text stays,
    // without an error.
    const Case cases[] = {
        {"2024-05-06T10:00:00Z", "", "2024-05-06T10:00:00Z"},
        {"2024-05-06T10:00:00Z", "2024-05-06T09:00:00Z", "2024-05-06T10:00:00Z"},
        {"2024-05-06T10:00:00Z", "2024-05-06T11:00:00+02:00", "2024-05-06T10:00:00Z"},
        {"2024-05-06T10:00:00Z", "2024-05-06T13:00:00+02:00", "2024-05-06T13:00:00+02:00"},
        {"2024-05-06T10:00:00Z", "2024-05-06T10:00:00.000Z", "2024-05-06T10:00:00.000Z"},
        {"2024-05-06T10:00:00.001Z", "2024-05-06T10:00:00Z", "2024-05-06T10:00:00.001Z"},
        {"2024-05-06T10:00:00Z", "soon", "2024-05-06T10:00:00Z"},
        {"never", "2024-05-06T10:00:00Z", "never"},
    };
    for (const Case& c : cases) {
        TMarcatge m;
        m.SetDatetime(QString::fromUtf8(c.mine));
        EXPECT_EQ(m.DatetimeBigger(QString::fromUtf8(c.other)), QString::fromUtf8(c.expected)) << c.mine << " / " << c.other;
    }
}

TEST(AcsEventRecord, DatetimeZoneFormatUsesTheLocalTimeAndTheSystemsPattern)
{
    const LocalZone zone("Europe/Madrid");
    TMarcatge m;
    // 06:30 at -03:30 is 10:00 UTC, which is 12:00 in Madrid in May, so the event's own offset
    // does not show in the result.
    m.SetDatetimeZone(QStringLiteral("2024-05-06T06:30:05.042-03:30"));
    EXPECT_EQ(m.DatetimeZoneFormat(QStringLiteral("yyyy-mm-dd hh:nn:ss.zzz")), QStringLiteral("2024-05-06 12:00:05.042"));
    // The letters mm mean the month, except right after the hours, where they mean minutes: the
    // first mm gives 05 and the second 00. The letters nn always mean minutes.
    EXPECT_EQ(m.DatetimeZoneFormat(QStringLiteral("dd/mm/yy hh:mm")), QStringLiteral("06/05/24 12:00"));
    // Single letters give numbers without a leading zero, so minute 0 is written "0", and text in
    // quotes is copied as it stands.
    EXPECT_EQ(m.DatetimeZoneFormat(QStringLiteral("d-m-yyyy 'at' h:n")), QStringLiteral("6-5-2024 at 12:0"));
    m.SetDatetimeZone(QStringLiteral("unreadable"));
    // Unlike DatetimeBigger, formatting has no fallback: a stored text that cannot be read is an
    // error.
    EXPECT_FALSE(ErrorText([&] { m.DatetimeZoneFormat(QStringLiteral("yyyy")); }).isEmpty());
}
