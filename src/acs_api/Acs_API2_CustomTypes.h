#pragma once
// Plain records of the access-control server: id/name pairs, user groups, Wiegand formats,
// and the JSON reading rules every record of the client shares.

#include "platform/JsonUtil.h"

#include <QString>
#include <string_view>
#include <vector>

// A record field: private F-prefixed storage behind a getter and a plain setter.
#define ACS_PROPERTY(Type, Name)                                                                                            \
public:                                                                                                                     \
    const Type& Name() const { return F##Name; }                                                                            \
    void Set##Name(const Type& value) { F##Name = value; }                                                                  \
                                                                                                                            \
private:                                                                                                                    \
    Type F##Name{};

// A sub-record or list the record owns (created empty, released with it).
#define ACS_OWNED(Type, Name)                                                                                               \
public:                                                                                                                     \
    Type& Name() { return F##Name; }                                                                                        \
    const Type& Name() const { return F##Name; }                                                                            \
                                                                                                                            \
private:                                                                                                                    \
    Type F##Name{};

namespace AcsJson {

// The member at a dotted path; fails with "Value 'path' not found" when absent.
const Json& Required(const Json& jv, std::string_view path);
QString RequiredText(const Json& jv, std::string_view path);

// A decimal integer (32-bit); any other text fails.
int ToInteger(const QString& text);
bool TryInteger(const QString& text, int& value);
int RequiredInteger(const Json& jv, std::string_view path);

// Sets target from the text of the member at path, only when the member is present.
void TextIfPresent(const Json& jv, std::string_view path, QString& target);

} // namespace AcsJson

class TIdName {
    ACS_PROPERTY(QString, IdId) // a second id: the custom field's id when this is a custom user field
    ACS_PROPERTY(QString, Id)
    ACS_PROPERTY(QString, Name)

public:
    void Load(const Json& JV);
};

class TUserGroups {
public:
    std::vector<TIdName> userGroup;
    QString message;
    QString status_code;

    // Id of the first group whose name equals t_name exactly; empty when none.
    QString FindId(const QString& t_name) const;
};

class T2UserGroup {
    ACS_PROPERTY(QString, Id)
    ACS_PROPERTY(QString, Name)
    ACS_PROPERTY(QString, ParentId)   // a top group holds its own id
    ACS_PROPERTY(QString, ParentName) // empty for a top group
    ACS_PROPERTY(int, Depth)

public:
    void Load(const Json& JV);
};

class T2UserGroups {
public:
    std::vector<T2UserGroup> userGroup;
    QString message;
    QString status_code;

    QString FindId(const QString& t_name) const;
};

class TWiegandFormat {
    ACS_PROPERTY(QString, Id)
    ACS_PROPERTY(QString, Name)
    ACS_PROPERTY(QString, Description)
    ACS_PROPERTY(int, Length)

public:
    void Load(const Json& JV);
};

class TWiegandFormats {
public:
    std::vector<TWiegandFormat> wiegandFormat;
    QString message;
    QString status_code;
};
