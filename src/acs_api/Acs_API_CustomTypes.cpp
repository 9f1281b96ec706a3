/*
 * Turns the server's JSON into events, users with cards and custom fields, and devices with their
 * keys, and holds the date rules these records rely on. Loads fill the record in place: required
 * members raise an error when absent, optional ones are skipped, and an error part way keeps what
 * was read before it. Event times go through the ISO 8601 reader to UTC, then into the device's
 * own zone or the computer's local time, and are stored as text with an offset. That stored text
 * is later parsed again for display, so writer and reader must agree on the format.
 */
#include "acs_api/Acs_API_CustomTypes.h"

#include "platform/AppError.h"

#include <QLocale>
#include <QRegularExpression>
#include <QTime>

#include <cstdlib>
#include <utility>

using AcsJson::RequiredInteger;
using AcsJson::RequiredText;
using AcsJson::TextIfPresent;
using AcsJson::TryInteger;
using JsonUtil::FindPath;
using JsonUtil::ValueText;

// ---- Dates ---------------------------------------------------------------------------------------

namespace AcsDate {

// Matches the whole text, checks date and time separately, then subtracts the offset.
// "2024-05-06T10:30:00.5+02:00" becomes 08:30:00.500 UTC. utc is assigned only on success, so a
// caller's value survives a false result.
bool ReadIso8601(const QString& text, QDateTime& utc)
{
    // Groups left out are captured as empty text, which toInt turns into 0: a bare date means
    // midnight, and "10:30" means zero seconds. The zone suffix may also follow a bare date.
    static const QRegularExpression re(QStringLiteral(
        R"(^(\d{4})-(\d{2})-(\d{2})(?:T(\d{2}):(\d{2})(?::(\d{2})(?:[.,](\d+))?)?)?(Z|[+-]\d{2}(?::?\d{2})?)?$)"));
    const QRegularExpressionMatch m = re.match(text);
    if (!m.hasMatch())
        return false;
    const QDate date(m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt());
    int ms = 0;
    // Padding on the right keeps the decimal weight: "5" becomes "500" and "1239" is cut to "123".
    // Converting "5" directly would give 5 ms instead of 500.
    if (const QString fraction = m.captured(7); !fraction.isEmpty())
        ms = (fraction + QStringLiteral("00")).left(3).toInt(); // milliseconds; finer digits dropped
    // The pattern checks only the number of digits; month 13, February 30 or hour 24 are refused
    // by the isValid calls below.
    const QTime time(m.captured(4).toInt(), m.captured(5).toInt(), m.captured(6).toInt(), ms);
    if (!date.isValid() || !time.isValid())
        return false;
    int offsetSecs = 0;
    // Handles "+02", "+0230" and "+02:30" alike by dropping the sign and colon: "+02:30" leaves
    // "0230", so 2 hours and 30 minutes, 9000 seconds. The sign is taken from zone later, as
    // digits no longer has it.
    if (const QString zone = m.captured(8); !zone.isEmpty() && zone != QLatin1String("Z")) {
        QString digits = zone.mid(1);
        digits.remove(QLatin1Char(':'));
        const int hours = digits.left(2).toInt();
        const int minutes = digits.size() > 2 ? digits.mid(2).toInt() : 0;
        if (minutes > 59)
            return false;
        offsetSecs = (hours * 60 + minutes) * 60 * (zone.front() == QLatin1Char('-') ? -1 : 1);
    }
    // A zone ahead of UTC has a positive offset, so it is subtracted to get back to UTC.
    utc = QDateTime(date, time, Qt::UTC).addSecs(-offsetSecs);
    return true;
}

QDateTime Iso8601(const QString& text)
{
    QDateTime utc;
    if (!ReadIso8601(text, utc))
        RaiseError(QStringLiteral("'%1' is not a valid ISO 8601 date and time").arg(text));
    return utc;
}

QDateTime ReadUserDate(const QString& text)
{
    // ISO text is tried first; it needs hyphens between its parts, so a plain count of digits
    // cannot be mistaken for it. "1714991400123" is then read as milliseconds, giving 2024-05-06
    // 10:30:00 UTC with the 123 ms dropped.
    QDateTime utc;
    if (ReadIso8601(text, utc))
        return utc;
    bool isNumber = false;
    const qint64 ms = text.toLongLong(&isNumber, 10);
    // toLongLong tolerates surrounding blanks, so they are refused here. isNumber is tested first
    // because it also rules out empty text, on which front() must not be called.
    if (isNumber && !text.front().isSpace() && !text.back().isSpace())
        return QDateTime::fromSecsSinceEpoch(ms / 1000, Qt::UTC); // whole seconds, remainder dropped
    RaiseError(QStringLiteral("'%1' is not a valid date and time").arg(text));
}

namespace {

// width is a minimum: 7 in width 2 gives "07", while 12 in width 1 still gives "12".
QString Digits(qint64 value, int width) { return QStringLiteral("%1").arg(value, width, 10, QLatin1Char('0')); }

// Prints the value's own digits with no zone mark and no conversion, so the caller must first
// shift the value and then append the matching suffix.
QString LocalDigits(const QDateTime& dt) { return dt.toString(QStringLiteral("yyyy-MM-dd'T'HH:mm:ss.zzz")); }

} // namespace

// The "Z" is appended without converting, so the value passed in must already be in UTC.
QString IsoText(const QDateTime& utc) { return LocalDigits(utc) + QLatin1Char('Z'); }

// Walks the pattern in runs of one letter, ignoring case, and copies everything else as it stands.
// With 6 May 2024 10:30, "dd/mm/yyyy hh:mm" gives "06/05/2024 10:30": the first "mm" is the month,
// the second the minutes because it follows the hour.
QString FormatPattern(const QDateTime& dt, const QString& pattern)
{
    const QLocale locale;
    const QDate date = dt.date();
    const QTime time = dt.time();
    QString out;
    bool lastWasHour = false; // "m" right after an hour field means minutes
    for (qsizetype i = 0; i < pattern.size();) {
        const QChar c = pattern.at(i);
        // Quoted text is copied without its quotes, and its letters are not read as fields. A
        // quote that is not closed takes the rest of the pattern.
        if (c == QLatin1Char('\'') || c == QLatin1Char('"')) {
            const qsizetype end = pattern.indexOf(c, i + 1);
            out += pattern.mid(i + 1, end < 0 ? -1 : end - i - 1);
            i = end < 0 ? pattern.size() : end + 1;
            continue;
        }
        const QChar lower = c.toLower();
        // Separators leave lastWasHour alone; resetting it here would turn the "mm" of "hh:mm"
        // into a month.
        if (!QStringLiteral("ymdhnsz").contains(lower)) {
            out += c;
            ++i;
            continue;
        }
        qsizetype n = 1;
        while (i + n < pattern.size() && pattern.at(i + n).toLower() == lower)
            ++n;
        i += n;
        bool hour = false;
        switch (lower.unicode()) {
        case 'y':
            // One or two letters give the last two digits of the year, 2024 as "24"; three or more
            // give at least four digits.
            out += n <= 2 ? Digits(date.year() % 100, 2) : Digits(date.year(), 4);
            break;
        case 'm':
            // Only runs of one or two letters can be minutes; "mmm" and longer give the month name
            // even right after an hour.
            if (lastWasHour && n <= 2)
                out += Digits(time.minute(), int(n));
            else if (n <= 2)
                out += Digits(date.month(), int(n));
            else
                out += locale.monthName(date.month(), n == 3 ? QLocale::ShortFormat : QLocale::LongFormat);
            break;
        case 'd':
            if (n <= 2)
                out += Digits(date.day(), int(n));
            else
                out += locale.dayName(date.dayOfWeek(), n == 3 ? QLocale::ShortFormat : QLocale::LongFormat);
            break;
        case 'h':
            out += Digits(time.hour(), n >= 2 ? 2 : 1);
            hour = true;
            break;
        case 'n':
            out += Digits(time.minute(), n >= 2 ? 2 : 1);
            break;
        case 's':
            out += Digits(time.second(), n >= 2 ? 2 : 1);
            break;
        case 'z':
            // "zzz" pads to three digits, so 7 ms gives "007"; shorter runs give "7".
            out += Digits(time.msec(), n >= 3 ? 3 : 1);
            break;
        }
        // Any field other than an hour clears the flag, so in "hh:nn mm" the last part is the
        // month again.
        lastWasHour = hour;
    }
    return out;
}

} // namespace AcsDate

// ---- Event types and events ----------------------------------------------------------------------

void TEventType::Load(const Json& JV)
{
    // Anything but an object leaves the record as it is. Below, unknown keys are ignored and
    // missing ones keep their value, but a "code" that is not an integer raises an error.
    if (!JV.is_object())
        return;
    for (auto it = JV.begin(); it != JV.end(); ++it) {
        const std::string& key = it.key();
        if (key == "code")
            FCode = AcsJson::ToInteger(ValueText(*it));
        else if (key == "name")
            FName = ValueText(*it);
        else if (key == "description")
            FDescription = ValueText(*it);
        else if (key == "alterable")
            FAlterable = JsonUtil::TruthValue(*it);
        else if (key == "enable_alert")
            FEnableAlert = JsonUtil::TruthValue(*it);
    }
}

namespace {

// "%s%2d:%2d" of sign, hours and minutes, blanks turned into zeros.
QString OffsetText(qint64 minutes)
{
    // The sign is split off first so that division and remainder work on a positive number: -210
    // gives 3 and 30, hence "-03:30". Dividing -210 directly would put a minus sign in both parts.
    const qint64 a = minutes < 0 ? -minutes : minutes;
    QString text =
        QStringLiteral("%1%2:%3").arg(minutes < 0 ? QStringLiteral("-") : QStringLiteral("+")).arg(a / 60, 2).arg(a % 60, 2);
    return text.replace(QLatin1Char(' '), QLatin1Char('0'));
}

// In 64 bits: the zone members are 32-bit integers, so their sum may not fit one.
bool DeviceZoneOffset(const Json& JV, qint64& minutes)
{
    // Succeeds only if all four zone members are usable; otherwise minutes is not written and the
    // caller falls back to local time.
    int hour = 0;
    int half = 0;
    int dst = 0;
    const Json* negative = FindPath(JV, "timezone.negative");
    if (!negative || !TryInteger(JsonUtil::PathText(JV, "timezone.hour"), hour) ||
        !TryInteger(JsonUtil::PathText(JV, "timezone.half"), half) || !TryInteger(JsonUtil::PathText(JV, "is_dst"), dst))
        return false;
    // "half" counts half hours. The sign covers hours and halves but not the daylight-saving hour,
    // which is added afterwards: hour 3, half 1, negative "1" and is_dst 1 give -210 + 60 = -150
    // minutes. Moving that addition above the sign change would give -270.
    minutes = qint64(hour) * 60 + qint64(half) * 30;
    if (ValueText(*negative) == QLatin1String("1"))
        minutes = -minutes;
    minutes += qint64(dst) * 60;
    return true;
}

// Accepts ASCII digits alone, so signs, blanks and empty text fail. The digit-by-digit comparison
// in HintBigger depends on this.
bool IsUnsignedNumber(const QString& text)
{
    if (text.isEmpty())
        return false;
    for (const QChar c : text)
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return false;
    return true;
}

} // namespace

QString TMarcatge::GetDatetimeZone(const Json& JV)
{
    qint64 minutes = 0;
    QDateTime utc;
    // Devices marked "[OLD]" have their offset fixed by the server: their zone members do not apply.
    const bool oldDevice = JsonUtil::PathText(JV, "device_id.name").contains(QLatin1String("[OLD]"));
    // Shifting the UTC value makes its digits read as device time, and the same offset is then
    // written after them: 10:30Z with 120 minutes becomes 12:30:00.000+02:00. An unreadable date
    // also falls through, and the fallback below raises the error for it.
    if (!oldDevice && DeviceZoneOffset(JV, minutes) && AcsDate::ReadIso8601(JsonUtil::PathText(JV, "datetime"), utc))
        return AcsDate::LocalDigits(utc.addSecs(minutes * 60)) + OffsetText(minutes);

    const QDateTime local = AcsDate::Iso8601(RequiredText(JV, "datetime")).toLocalTime();
    // The offset is the one in force at the event's date, so summer and winter events can differ.
    // A zero offset is written as "Z" here, but as "+00:00" in the device branch above.
    const int offset = local.offsetFromUtc() / 60;
    return AcsDate::LocalDigits(local) + (offset == 0 ? QStringLiteral("Z") : OffsetText(offset));
}

void TMarcatge::Load(const Json& JV)
{
    // id, server_datetime, datetime and hint are mandatory. The user, group and device blocks are
    // optional, but once one is present its inner id is mandatory too.
    FId = RequiredInteger(JV, "id");
    FServerDatetime = RequiredText(JV, "server_datetime");
    FDatetime = RequiredText(JV, "datetime");
    // Works from the JSON and not from FDatetime, because it also needs the device name and the
    // zone members.
    FDatetimeZone = GetDatetimeZone(JV);
    // A missing or non-numeric key counts as 0. The explicit reset matters when a record is loaded
    // again, as TryInteger would leave the earlier key in place.
    if (!TryInteger(JsonUtil::PathText(JV, "tna_key"), FTnaKey))
        FTnaKey = 0;
    FHint = RequiredText(JV, "hint");
    if (FindPath(JV, "user_id")) {
        FUser.SetId(RequiredText(JV, "user_id.user_id"));
        FUser.SetName(JsonUtil::PathText(JV, "user_id.name"));
    }
    if (FindPath(JV, "user_group_id")) {
        FUserGroup.SetId(RequiredText(JV, "user_group_id.id"));
        FUserGroup.SetName(JsonUtil::PathText(JV, "user_group_id.name"));
    }
    if (FindPath(JV, "device_id")) {
        FDevice.SetId(RequiredText(JV, "device_id.id"));
        FDevice.SetName(JsonUtil::PathText(JV, "device_id.name"));
    }
}

bool TMarcatge::HintBigger(const QString& t_hint) const
{
    // Both texts are checked before comparing, so a bad value on either side raises an error
    // instead of yielding an arbitrary order.
    for (const QString* text : {&FHint, &t_hint})
        if (!IsUnsignedNumber(*text))
            RaiseError(QStringLiteral("'%1' is not a valid integer value").arg(*text));
    // The longer number wins, so "10" is greater than "9", which a plain text comparison would get
    // wrong. No integer conversion is made, so long hints cannot overflow.
    if (FHint.size() != t_hint.size())
        return FHint.size() > t_hint.size();
    // Same length: digit by digit is the numeric order, for any length.
    return FHint.compare(t_hint) > 0;
}

QString TMarcatge::DatetimeBigger(const QString& t_datetime) const
{
    if (t_datetime.isEmpty())
        return FDatetime;
    QDateTime mine;
    QDateTime other;
    // Also covers an own Datetime that cannot be read: it is returned unchanged, even if the other
    // one is valid.
    if (!AcsDate::ReadIso8601(FDatetime, mine) || !AcsDate::ReadIso8601(t_datetime, other))
        return FDatetime;
    // Compares points in time but returns the original text, so differing offsets are handled and
    // the format is kept. When both are equal, t_datetime is returned.
    return mine > other ? FDatetime : t_datetime;
}

QString TMarcatge::DatetimeZoneFormat(const QString& _format) const
{
    // The offset stored in the text brings the value back to UTC before the move to local time. A
    // record whose DatetimeZone is still empty raises an error here.
    return AcsDate::FormatPattern(AcsDate::Iso8601(FDatetimeZone).toLocalTime(), _format);
}

// ---- Users ---------------------------------------------------------------------------------------

namespace {

void LoadUserCard(TCard& card, const Json& row)
{
    // The id is mandatory; every other member is optional and keeps the card's current value when
    // absent.
    card.SetId(RequiredText(row, "id"));
    if (const Json* v = FindPath(row, "card_id"))
        card.SetCardId(ValueText(*v));
    if (const Json* v = FindPath(row, "display_card_id"))
        card.SetDisplayCardId(ValueText(*v));
    if (const Json* v = FindPath(row, "status"))
        card.SetStatus(AcsJson::ToInteger(ValueText(*v)));
    if (const Json* v = FindPath(row, "is_blocked"))
        card.SetIsBlocked(JsonUtil::ExactTrue(*v));
    if (const Json* v = FindPath(row, "is_assigned"))
        card.SetIsAssigned(JsonUtil::ExactTrue(*v));
    if (const Json* v = FindPath(row, "mobile_card"))
        card.SetMobileCard(JsonUtil::ExactTrue(*v));
    // Shared by the two type numbers below. Text that is not an integer is skipped for those,
    // whereas a bad "status" raises an error.
    int n = 0;
    if (const Json* v = FindPath(row, "card_type.id"); v && TryInteger(ValueText(*v), n))
        card.SetTypeId(static_cast<TCard_Id>(n));
    if (const Json* v = FindPath(row, "card_type.name"))
        card.SetTypeName(ValueText(*v));
    if (const Json* v = FindPath(row, "card_type.type"); v && TryInteger(ValueText(*v), n))
        card.SetTypeType(n);
}

} // namespace

void TUser::Load(const Json& jv, bool load_photo)
{
    // These three counts restart at 0 even when jv is not an object. Other fields keep their
    // earlier value unless their key is present.
    FCardCount = 0;
    FQrCount = 0;
    FMobileCount = 0;
    if (!jv.is_object())
        return;
    const auto integer = [](const Json& v) { return AcsJson::ToInteger(ValueText(v)); };
    // Keys are matched one by one, so unknown ones are ignored. A malformed number or date raises
    // an error and ends the load. The name goes through SetName and not straight into FName, so
    // that the length limit applies.
    for (auto it = jv.begin(); it != jv.end(); ++it) {
        const std::string& key = it.key();
        const Json& v = *it;
        if (key == "user_id")
            FUserId = ValueText(v);
        else if (key == "name")
            SetName(ValueText(v));
        else if (key == "disabled")
            FDisabled = ValueText(v);
        else if (key == "card_count")
            FCardCount = integer(v);
        else if (key == "qr_count")
            FQrCount = integer(v);
        else if (key == "mobile_count")
            FMobileCount = integer(v);
        else if (key == "face_count")
            FFaceCount = integer(v);
        else if (key == "visual_face_count")
            FVisualFaceCount = integer(v);
        else if (key == "fingerprint_template_count")
            FFingerprintTemplateCount = integer(v);
        else if (key == "last_modified")
            FLastModified = integer(v);
        else if (key == "email")
            FEmail = ValueText(v);
        else if (key == "phone")
            FPhoneNumber = ValueText(v);
        else if (key == "password_exists")
            FPasswordExist = ValueText(v);
        else if (key == "photo_exists")
            FPhotoExist = ValueText(v);
        else if (key == "pin_exists")
            FPinExist = ValueText(v);
        else if (key == "start_datetime")
            FStartDatetime = AcsDate::ReadUserDate(ValueText(v));
        else if (key == "expiry_datetime")
            FExpiryDatetime = AcsDate::ReadUserDate(ValueText(v));
        else if (key == "expired")
            FExpired = JsonUtil::TruthValue(v);
        else if (key == "user_title")
            FUserTitle = ValueText(v);
        else if (key == "department")
            FDepartment = ValueText(v);
        else if (key == "photo" && load_photo)
            FPhoto = ValueText(v);
        else if (key == "user_group_id" && v.is_object()) {
            // id and name are taken independently, so a group with just one of them updates just
            // that one.
            if (const Json* id = FindPath(v, "id"))
                FUserGroup.SetId(ValueText(*id));
            if (const Json* name = FindPath(v, "name"))
                FUserGroup.SetName(ValueText(*name));
        } else if (key == "user_custom_fields" && v.is_array()) {
            // Entries are appended to those the user already holds. The three texts are declared
            // inside the loop so that a value missing from one element is not carried over from
            // the previous one.
            for (const Json& element : v) {
                QString fieldId;
                QString fieldName;
                QString item;
                TextIfPresent(element, "item", item);
                if (const Json* field = FindPath(element, "custom_field"); field && field->is_object()) {
                    TextIfPresent(*field, "id", fieldId);
                    TextIfPresent(*field, "name", fieldName);
                }
                // An entry without a field name is dropped; one with an empty id or value is kept.
                if (!fieldName.isEmpty())
                    AddCusomUserField(fieldName, fieldId, item);
            }
        } else if (key == "cards" && v.is_array()) {
            // Rows without an id are passed over here, so the mandatory id in LoadUserCard does
            // not abort the whole user.
            for (const Json& element : v)
                if (FindPath(element, "id")) {
                    // Added once read: a card that fails to load is not one of the user's cards.
                    TCard card;
                    LoadUserCard(card, element);
                    FCards.push_back(std::move(card));
                }
        }
    }
}

void TUser::AddCusomUserField(const QString& name, const QString& id, const QString& item)
{
    // The field name goes into Id, the field id into IdId and the value into Name. The lookups
    // below rely on this layout: they match on IdId and read Name.
    TIdName field;
    field.SetId(name);
    field.SetIdId(id);
    field.SetName(item);
    FCampsAfegits.push_back(field);
}

bool TUser::ExistsCusomUserField(const TIdName& ca_d) const
{
    // Id, which holds the field name, plays no part in the match: a renamed field with the same id
    // and value still counts as existing.
    for (const TIdName& field : FCampsAfegits)
        if (field.IdId() == ca_d.IdId())
            return field.Name() == ca_d.Name(); // only the first field of that id counts
    return false;
}

QString TUser::FindCustomUserFieldItem(const QString& id) const
{
    // The first field with that id wins. An empty result can mean either no such field or a field
    // with an empty value.
    for (const TIdName& field : FCampsAfegits)
        if (field.IdId() == id)
            return field.Name();
    return {};
}

int TUsers::Find(const QString& UserId) const
{
    // With duplicate ids the first position is returned. The index holds only as long as the list
    // is not reordered or shortened before it.
    for (size_t i = 0; i < user.size(); ++i)
        if (user[i].UserId() == UserId)
            return int(i);
    return -1;
}

// ---- Devices -------------------------------------------------------------------------------------

void TTnaKey::Load(const Json& jv, int _key)
{
    // Read in this order, a key without "enabled" keeps its defaults, while one lacking just
    // "label" already has its state and number when the error is raised.
    FEnabled = JsonUtil::TruthValue(AcsJson::Required(jv, "enabled"));
    FKey = _key;
    FName = RequiredText(jv, "label");
}

void TDevice::Load(const Json& JV)
{
    // Id, name, status and both device type members are mandatory, so a device missing one of them
    // stops here with an error; the group members may be absent.
    FId = RequiredText(JV, "id");
    FName = RequiredText(JV, "name");
    FStatus = RequiredInteger(JV, "status");
    FDeviceType.SetId(RequiredText(JV, "device_type_id.id"));
    FDeviceType.SetName(RequiredText(JV, "device_type_id.name"));
    if (const Json* v = FindPath(JV, "device_group_id.id"))
        FDeviceGroup.SetId(ValueText(*v));
    if (const Json* v = FindPath(JV, "device_group_id.name"))
        FDeviceGroup.SetName(ValueText(*v));
    // version and lan are kept as compact JSON text, not as parsed fields. When absent they are
    // set to "{}", so the text stays a JSON object and nothing from an earlier load remains.
    const Json* version = FindPath(JV, "version");
    FVersion = version ? JsonUtil::Compact(*version) : QStringLiteral("{}");
    const Json* lan = FindPath(JV, "lan");
    FLan = lan ? JsonUtil::Compact(*lan) : QStringLiteral("{}");
    // Without a "tna" member the mode, fixed code, required flag and key list stay as they were.
    if (!FindPath(JV, "tna"))
        return;
    TextIfPresent(JV, "tna.mode", FTnaMode);
    if (const Json* v = FindPath(JV, "tna.fixed_code"))
        FTnaFixedCode = AcsJson::ToInteger(ValueText(*v));
    if (const Json* v = FindPath(JV, "tna.required"))
        FTnaRequired = JsonUtil::ExactTrue(*v);
    if (const Json* keys = FindPath(JV, "tna.tna_keys"); keys && keys->is_array()) {
        // The number comes from the position in the array, starting at 1. Disabled keys are
        // counted too, so skipping them here would shift the numbers of those that follow.
        int number = 0;
        for (const Json& element : *keys) {
            FtnaKeys.emplace_back(); // appended first: a key that fails to load stays as far as it was read
            FtnaKeys.back().Load(element, ++number);
        }
    }
}
