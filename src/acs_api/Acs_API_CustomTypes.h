#pragma once
// Records of the access-control server: users with their cards and custom fields, devices with
// their T&A keys, cards, events and event types.
//
// Date-times are QDateTime values in UTC: a fixed point in time with millisecond resolution whose
// digits are what the server wrote, so no daylight-saving change of the computer can shift them.

#include "acs_api/Acs_API2_CustomTypes.h"

#include <QDateTime>
#include <QString>
#include <vector>

namespace AcsDate {

// ISO 8601 date or date-time ("2024-05-06T10:30:00.123Z"); a numeric offset shifts the value to UTC,
// "Z" or no suffix leaves the digits as written. False when the text is no such date.
bool ReadIso8601(const QString& text, QDateTime& utc);
QDateTime Iso8601(const QString& text); // fails when unreadable

// A user's date member: ISO 8601, else whole seconds of a millisecond count since 1970-01-01 UTC.
QDateTime ReadUserDate(const QString& text);

// yyyy-mm-ddThh:nn:ss.zzz followed by "Z", from the value's own digits.
QString IsoText(const QDateTime& utc);

// Formats with the system's date-time pattern language (yyyy, mm, dd, hh, nn, ss, zzz, ...).
QString FormatPattern(const QDateTime& dt, const QString& pattern);

} // namespace AcsDate

class TEventType {
    ACS_PROPERTY(int, Code)
    ACS_PROPERTY(QString, Name)
    ACS_PROPERTY(QString, Description)
    ACS_PROPERTY(bool, Alterable)
    ACS_PROPERTY(bool, EnableAlert)
    ACS_PROPERTY(QString, MessageKey) // never filled by Load

public:
    void Load(const Json& JV);
};

class TEventTypes {
public:
    std::vector<TEventType> eventTypes;
    QString message;
    QString status_code;
};

// One access event as the server logs it.
class TMarcatge {
    ACS_PROPERTY(int, Id)
    ACS_PROPERTY(int, Index)
    ACS_PROPERTY(QString, Datetime)     // as the server gives it
    ACS_PROPERTY(QString, DatetimeZone) // in the device's own zone, with its offset
    ACS_PROPERTY(QString, ServerDatetime)
    ACS_PROPERTY(QString, TType)
    ACS_PROPERTY(QString, Level)
    ACS_PROPERTY(int, TnaKey)
    ACS_PROPERTY(QString, Hint)
    ACS_OWNED(TIdName, Device)
    ACS_OWNED(TIdName, Door)
    ACS_OWNED(TEventType, EventType)
    ACS_OWNED(TIdName, User)
    ACS_OWNED(TIdName, UserGroup)

public:
    void Load(const Json& JV);

    // The event's "datetime" in the time zone of its device, ISO 8601 with that zone's offset;
    // falls back to the computer's local time when the zone is unknown or fixed by the server.
    static QString GetDatetimeZone(const Json& JV);

    // Whether Hint is greater than t_hint, both unsigned decimal numbers of any length.
    bool HintBigger(const QString& t_hint) const;

    // The later of Datetime and t_datetime (Datetime when t_datetime is empty or unreadable).
    QString DatetimeBigger(const QString& t_datetime) const;

    // DatetimeZone in the computer's local time, formatted with the pattern.
    QString DatetimeZoneFormat(const QString& _format) const;
};

using TMarcatges = std::vector<TMarcatge>;

// Card types as the server numbers them; TCard::TypeId may also hold numbers outside 0 to 8.
enum class TCard_Id : int {
    CardId_CSN = 0,
    CardId_WIEGAND,
    CardId_SECURE,
    CardId_ACCESS,
    CardId_CSN_MOBILE,
    CardId_WIEGAND_MOBILE,
    CardId_QR,
    CardId_Biostar_X_QR,
    CardId_Custom_Smart_Card,
};

class TCard {
    ACS_PROPERTY(QString, Id) // the server's card record id
    ACS_PROPERTY(QString, CardId)
    ACS_PROPERTY(QString, DisplayCardId)
    ACS_PROPERTY(int, Status)
    ACS_PROPERTY(bool, IsBlocked)
    ACS_PROPERTY(bool, IsAssigned)
    ACS_PROPERTY(bool, MobileCard)
    ACS_PROPERTY(QString, UserId)   // filled only by the card lookup
    ACS_PROPERTY(QString, UserName) // idem
    ACS_PROPERTY(TCard_Id, TypeId)
    ACS_PROPERTY(QString, TypeName)

public:
    int TypeType() const { return FTypeType; }
    void SetTypeType(int value) { FTypeType = value; }

private:
    int FTypeType = 0;
};

class TUser {
    ACS_PROPERTY(QString, UserId)
public:
    const QString& Name() const { return FName; }
    void SetName(const QString& value) { FName = value.left(MaxNameLength); }
    static constexpr int MaxNameLength = 48;

private:
    QString FName;
    QString FDisabled = QStringLiteral("false");

public:
    const QString& Disabled() const { return FDisabled; }
    void SetDisabled(const QString& value) { FDisabled = value; }

    ACS_PROPERTY(int, CardCount)
    ACS_PROPERTY(int, QrCount)
    ACS_PROPERTY(int, MobileCount)
    ACS_PROPERTY(int, FaceCount)
    ACS_PROPERTY(int, VisualFaceCount)
    ACS_PROPERTY(int, FingerprintTemplateCount)
    ACS_PROPERTY(int, LastModified)
    ACS_PROPERTY(QString, Email)
    ACS_PROPERTY(QString, PhoneNumber)
    ACS_PROPERTY(QString, PasswordExist)
    ACS_PROPERTY(QString, PhotoExist)
    ACS_PROPERTY(QString, Photo)
    ACS_PROPERTY(QString, PinExist)
    ACS_PROPERTY(QDateTime, StartDatetime)  // UTC; null until set
    ACS_PROPERTY(QDateTime, ExpiryDatetime) // UTC; null until set
    ACS_PROPERTY(bool, Expired)
    ACS_PROPERTY(QString, UserTitle)
    ACS_PROPERTY(QString, Department)
    ACS_OWNED(TIdName, UserGroup)
    ACS_OWNED(std::vector<TIdName>, CampsAfegits) // IdId: field id, Id: field name, Name: value
    ACS_OWNED(std::vector<TCard>, Cards)

public:
    void Load(const Json& jv, bool load_photo);

    void AddCusomUserField(const QString& name, const QString& id, const QString& item);
    // Whether the first field with ca_d's IdId holds ca_d's Name.
    bool ExistsCusomUserField(const TIdName& ca_d) const;
    QString FindCustomUserFieldItem(const QString& id) const;
};

class TUsers {
public:
    std::vector<TUser> user;
    QString message;
    QString status_code;
    int total = 0;

    int Find(const QString& UserId) const; // 0-based index, -1 when absent
};

class TTnaKey {
    ACS_PROPERTY(bool, Enabled)
    ACS_PROPERTY(int, Key) // counted from 1 in the device's list
    ACS_PROPERTY(QString, Name)

public:
    void Load(const Json& jv, int _key);
};

class TDevice {
    ACS_PROPERTY(QString, Id)
    ACS_PROPERTY(QString, Name)
    ACS_PROPERTY(int, Status)
public:
    const QString& Version() const { return FVersion; }
    void SetVersion(const QString& value) { FVersion = value; }
    const QString& Lan() const { return FLan; }
    void SetLan(const QString& value) { FLan = value; }

private:
    QString FVersion = QStringLiteral("{}");
    QString FLan = QStringLiteral("{}");

    ACS_PROPERTY(QString, TnaMode)
    ACS_PROPERTY(int, TnaFixedCode)
    ACS_PROPERTY(bool, TnaRequired)
    ACS_OWNED(TIdName, DeviceGroup)
    ACS_OWNED(TIdName, DeviceType)
    ACS_OWNED(std::vector<TTnaKey>, tnaKeys)

public:
    void Load(const Json& JV);
};

class TDevices {
public:
    std::vector<TDevice> device;
    QString message;
    QString status_code;
    int total = 0;
};
