/*
 * Reads id/name records, user groups and Wiegand formats out of JSON, using a small set of shared
 * rules. Optional members keep the record's current value when absent, while required ones raise
 * an error naming the path. Integers go through text first, so one strict parser decides what
 * counts as a number. Values are written straight into the record, so an error part way leaves the
 * fields already read changed.
 */
#include "acs_api/Acs_API2_CustomTypes.h"

#include "platform/AppError.h"

namespace AcsJson {

const Json& Required(const Json& jv, std::string_view path)
{
    const Json* v = JsonUtil::FindPath(jv, path);
    if (!v)
        RaiseError(QStringLiteral("Value '%1' not found").arg(QString::fromUtf8(path.data(), qsizetype(path.size()))));
    return *v;
}

QString RequiredText(const Json& jv, std::string_view path) { return JsonUtil::ValueText(Required(jv, path)); }

bool TryInteger(const QString& text, int& value)
{
    // toInt would skip surrounding blanks on its own, so " 12" has to be refused here. The empty
    // test comes first because front() and back() need a character.
    if (text.isEmpty() || text.front().isSpace() || text.back().isSpace())
        return false;
    bool ok = false;
    const int n = text.toInt(&ok, 10);
    // On failure value keeps what the caller had in it, so a caller that wants a default must set
    // it.
    if (ok)
        value = n;
    return ok;
}

int ToInteger(const QString& text)
{
    int n = 0;
    if (!TryInteger(text, n))
        RaiseError(QStringLiteral("'%1' is not a valid integer value").arg(text));
    return n;
}

int RequiredInteger(const Json& jv, std::string_view path) { return ToInteger(RequiredText(jv, path)); }

void TextIfPresent(const Json& jv, std::string_view path, QString& target)
{
    if (const Json* v = JsonUtil::FindPath(jv, path))
        target = JsonUtil::ValueText(*v);
}

} // namespace AcsJson

void TIdName::Load(const Json& JV)
{
    AcsJson::TextIfPresent(JV, "id", FId);
    AcsJson::TextIfPresent(JV, "name", FName);
}

QString TUserGroups::FindId(const QString& t_name) const
{
    for (const TIdName& g : userGroup)
        if (g.Name() == t_name)
            return g.Id();
    return {};
}

void T2UserGroup::Load(const Json& JV)
{
    AcsJson::TextIfPresent(JV, "id", FId);
    AcsJson::TextIfPresent(JV, "name", FName);
    // Depth gates the parent: without it, neither the depth nor the parent fields are touched.
    if (!JsonUtil::FindPath(JV, "depth"))
        return;
    FDepth = AcsJson::RequiredInteger(JV, "depth");
    // Once a parent id is present its name is mandatory, and a missing name raises an error.
    if (const Json* parent = JsonUtil::FindPath(JV, "parent_id.id")) {
        FParentId = JsonUtil::ValueText(*parent);
        FParentName = AcsJson::RequiredText(JV, "parent_id.name");
    } else {
        FParentId = FId; // a top group is its own parent for the group tree
    }
}

QString T2UserGroups::FindId(const QString& t_name) const
{
    for (const T2UserGroup& g : userGroup)
        if (g.Name() == t_name)
            return g.Id();
    return {};
}

void TWiegandFormat::Load(const Json& JV)
{
    AcsJson::TextIfPresent(JV, "id", FId);
    AcsJson::TextIfPresent(JV, "name", FName);
    AcsJson::TextIfPresent(JV, "description", FDescription);
    if (JsonUtil::FindPath(JV, "length"))
        FLength = AcsJson::RequiredInteger(JV, "length");
}
