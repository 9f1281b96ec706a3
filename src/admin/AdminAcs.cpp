// duroraz-admin acs: check the access-control connection the desk stored and list what the
// server holds (user groups, users), for example to find the visit-card group's id.

#include "admin/AdminCommands.h"

#include "acs_api/Acs_API.h"
#include "config/AcsConnection.h"
#include "config/DeploymentSettings.h"
#include "platform/APIRegistry.h"
#include "platform/AppError.h"
#include "platform/AppIdentity.h"

#include <algorithm>
#include <string>
#include <vector>

namespace {

// Validates the command line, logs in with the stored connection, runs one query and prints the
// answer as a text table. A list query yields two views of one reply: the filled records, which
// are printed, and the raw JSON, which the Require functions check first, so a table appears only
// when its rows passed. Problems below AdminAcs travel as exceptions raised with RaiseError.
// AdminAcs logs out before it reports a query's failure, then returns 1; a wrong command line
// returns 2 without contacting the server.
const char* const kUsage = "usage: duroraz-admin acs login\n"
                           "       duroraz-admin acs groups\n"
                           "       duroraz-admin acs users --search TEXT\n"
                           "       duroraz-admin acs users --group ID\n";

// The desk's settings folder: "Acs_" + the application's name.
QString DeskFolder()
{
    // The identity has to be in place before its folder name is read.
    EnsureDeskIdentity();
    return AppIdentity.RegistryFolder;
}

// The connection as the configuration frame loads it, migration and default ports included.
TAcsConnection StoredConnection(const DeploymentSettings& deployment)
{
    TAPIRegistry reg(DeskFolder(), false);
    const TAcsConnection c = ReadAcsConnection(reg, deployment.pwdSecurityString, &deployment.acsDefaults);
    // The deployment defaults were already offered to the read above, so an empty address here
    // means neither source has one. That is why the message names both places.
    if (c.ip.isEmpty())
        RaiseError(QStringLiteral("No access-control server is stored: \"") + Stored::AcsIp.Name() +
                   QStringLiteral("\" is empty in ") + TAPIRegistry::FolderPlace(DeskFolder()) +
                   QStringLiteral(" and the deployment settings give no [acs] url"));
    return c;
}

// Column widths come from a first pass over header and rows, and a second pass prints. The header
// decides the number of columns: missing cells print empty, surplus cells are ignored. With ids
// "7" and "1024" under "ID" the width is 4, and two more blanks make the next column start at
// position 7.
void PrintTable(QTextStream& out, const QStringList& header, const std::vector<QStringList>& rows)
{
    std::vector<qsizetype> width(size_t(header.size()));
    for (qsizetype i = 0; i < header.size(); ++i)
        width[size_t(i)] = header[i].size();
    for (const QStringList& row : rows)
        for (qsizetype i = 0; i < row.size() && i < header.size(); ++i)
            width[size_t(i)] = std::max(width[size_t(i)], row[i].size());
    const auto line = [&](const QStringList& cells) {
        QString text;
        for (qsizetype i = 0; i < header.size(); ++i) {
            const QString cell = i < cells.size() ? cells[i] : QString();
            // The last column is not padded, so lines get no trailing blanks from the layout.
            text += i + 1 < header.size() ? cell.leftJustified(width[size_t(i)] + 2) : cell;
        }
        out << text << '\n';
    };
    line(header);
    // The dashes go through the same line function as the cells, which keeps them under their
    // columns.
    QStringList rule;
    for (const qsizetype w : width)
        rule << QString(w, QLatin1Char('-'));
    line(rule);
    for (const QStringList& row : rows)
        line(row);
}

// A date that was never set is invalid and becomes an empty cell.
QString DateText(const QDateTime& dt) { return dt.isValid() ? AcsDate::IsoText(dt) : QString(); }

// A refusal of a list query is a failure here: the administrator asked for the list.
void RequireOk(const TResponse& r)
{
    // Callers run this before the row checks, so a refusal is reported with the server's own code
    // and message and not as a missing collection.
    if (!r.ok)
        RaiseError(QStringLiteral("The server refused the request: code ") + r.code + QStringLiteral(", ") + r.message);
}

// The desk reads past a page it cannot use; asked for a list, the administrator is told. "rows"
// absent or "" is the server's empty page only when "total" is "0" (or absent); anything else
// that is not a list of objects is an error naming the member. Returns the rows, or nullptr for
// the empty page.
const Json* RequireRows(const Json& reply, const std::string& collection, const char* rowWhat)
{
    // The dotted paths serve both the lookup and the error text, for example
    // "UserCollection.rows".
    const std::string rowsPath = collection + ".rows";
    const std::string totalPath = collection + ".total";
    const QString rowsName = QString::fromStdString(rowsPath);
    const Json* rows = JsonUtil::FindPath(reply, rowsPath);
    if (!rows || (rows->is_string() && rows->get_ref<const std::string&>().empty())) {
        const Json* total = JsonUtil::FindPath(reply, totalPath);
        // The total may be a number or a text: 0 and "0" both mean none. Rows missing with a total
        // of 12 is an error, because printing an empty table would hide twelve records.
        const bool none = !total || (total->is_number_integer() && total->get<long long>() == 0) ||
                          (total->is_string() && total->get_ref<const std::string&>() == "0");
        // A missing total counts as none, so past this return total is not null and the message
        // can dereference it.
        if (none)
            return nullptr;
        RaiseError(QStringLiteral("The server's \"%1\" is %2 while \"%3\" is %4")
                       .arg(rowsName, rows ? QStringLiteral("\"\"") : QStringLiteral("missing"),
                            QString::fromStdString(totalPath), JsonUtil::Compact(*total)));
    }
    // An empty list passes and is returned as a non-null pointer; the callers' loops then have
    // nothing to check.
    if (!rows->is_array())
        RaiseError(QStringLiteral("The server's \"%1\" is not a list: %2").arg(rowsName, JsonUtil::Compact(*rows)));
    int n = 0;
    for (const Json& row : *rows) {
        ++n;
        // Rows are counted from 1 in messages. The three texts are filled in by a single arg call,
        // so a percent sign in the server's data is not taken for another placeholder.
        if (!row.is_object())
            RaiseError(QStringLiteral("Row %1 of the server's \"%2\" is not a %3: %4")
                           .arg(n)
                           .arg(rowsName, QLatin1String(rowWhat), JsonUtil::Compact(row)));
    }
    // The pointer leads into reply, which the caller must keep alive while using it.
    return rows;
}

// The members a table prints must have the type the server gives them: an id is a text or a whole
// number, a name a text, a flag true or false. Another type is an error naming the row and member,
// as the desk fails on them, rather than a table of JSON fragments.
class RowTypes {
public:
    // Builds the start of each message once, such as: Row 3 of the server's "UserCollection.rows".
    RowTypes(const QString& rowsName, int row)
        : m_where(QStringLiteral("Row %1 of the server's \"%2\"").arg(row).arg(rowsName))
    {
    }

    // Only absence is excused when required is false. A member that is present as JSON null is
    // found and then fails the type test; the same holds for text, flag and reference.
    void id(const Json& object, const char* member, bool required) const
    {
        const Json* v = find(object, member, required);
        if (v && !v->is_string() && !v->is_number_integer())
            wrong(member, *v, "a text or a whole number");
    }
    void text(const Json& object, const char* member) const
    {
        const Json* v = find(object, member, false);
        if (v && !v->is_string())
            wrong(member, *v, "a text");
    }
    void flag(const Json& object, const char* member) const
    {
        const Json* v = find(object, member, false);
        // Accepts JSON true and false and exactly the texts "true" and "false"; "True", "1" or the
        // number 1 is refused.
        if (v && !v->is_boolean() && !(v->is_string() && (*v == "true" || *v == "false")))
            wrong(member, *v, "true or false");
    }
    // A reference to another record: an object with an id and a name.
    void reference(const Json& object, const char* member) const
    {
        const Json* v = find(object, member, false);
        if (!v)
            return;
        // No return is needed after wrong, since it does not come back; the lines below can rely
        // on an object.
        if (!v->is_object())
            wrong(member, *v, "an object");
        // The inner checker keeps the row's position and extends the member path. A group without
        // an id in row 2 is reported as row 2 having no "user_group_id.id".
        const RowTypes inner(*this, member);
        // The id is required once the reference exists, so an absent reference passes but an empty
        // object does not.
        inner.id(*v, "id", true);
        inner.text(*v, "name");
    }

private:
    RowTypes(const RowTypes& outer, const char* member) : m_where(outer.m_where), m_prefix(outer.m_prefix + member + '.') {}

    // Returns a pointer into object, or nullptr for an absent optional member. An absent required
    // member raises, so callers need only one null test.
    const Json* find(const Json& object, const char* member, bool required) const
    {
        const auto it = object.find(member);
        if (it != object.end())
            return &*it;
        if (required)
            RaiseError(QStringLiteral("%1 has no \"%2\"").arg(m_where, QString::fromStdString(m_prefix + member)));
        return nullptr;
    }
    // Marked noreturn because RaiseError throws; the checks above depend on it to stop at the
    // first wrong member.
    [[noreturn]] void wrong(const char* member, const Json& v, const char* expected) const
    {
        RaiseError(
            QStringLiteral("%1: \"%2\" is not %3: %4")
                .arg(m_where, QString::fromStdString(m_prefix + member), QLatin1String(expected), JsonUtil::Compact(v)));
    }

    QString m_where;
    // Path of the enclosing object with its final dot, empty for members of the row itself.
    std::string m_prefix;
};

// Covers the members behind the columns of PrintUsers. A column added there needs its check here,
// or a value of another type goes unreported.
void RequireUserRows(const Json& reply)
{
    const Json* rows = RequireRows(reply, "UserCollection", "user");
    if (!rows)
        return;
    int n = 0;
    for (const Json& row : *rows) {
        const RowTypes types(QStringLiteral("UserCollection.rows"), ++n);
        types.id(row, "user_id", true);
        types.text(row, "name");
        types.flag(row, "disabled");
        types.text(row, "start_datetime");
        types.text(row, "expiry_datetime");
        types.reference(row, "user_group_id");
    }
}

void RequireGroupRows(const Json& reply)
{
    const Json* rows = RequireRows(reply, "UserGroupCollection", "group");
    if (!rows)
        return;
    int n = 0;
    for (const Json& row : *rows) {
        const RowTypes types(QStringLiteral("UserGroupCollection.rows"), ++n);
        types.id(row, "id", true);
        types.text(row, "name");
        // The depth is no id, but it has the same two permitted forms, a text or a whole number;
        // unlike the id it may be absent.
        types.id(row, "depth", false);
        types.reference(row, "parent_id");
    }
}

// The group cell joins id and name with a blank, as in "12 Visitors", and shows the id alone when
// the name is empty.
void PrintUsers(QTextStream& out, const TUsers& users)
{
    std::vector<QStringList> rows;
    for (const TUser& u : users.user)
        rows.push_back({u.UserId(), u.Name(), u.Disabled(), DateText(u.StartDatetime()), DateText(u.ExpiryDatetime()),
                        u.UserGroup().Id() +
                            (u.UserGroup().Name().isEmpty() ? QString() : QStringLiteral(" ") + u.UserGroup().Name())});
    PrintTable(out,
               {QStringLiteral("ID"), QStringLiteral("NAME"), QStringLiteral("DISABLED"), QStringLiteral("START"),
                QStringLiteral("EXPIRY"), QStringLiteral("GROUP")},
               rows);
    // Counts the users printed, not the total the server reports, so the two can differ if the
    // reply holds only part of the list.
    out << users.user.size() << " user(s)\n";
}

void PrintGroups(TDM_AcsAPI& api, QTextStream& out)
{
    T2UserGroups list;
    TResponse gr;
    // One call fills gr, list and reply. The order of the next two checks matters: refusal first,
    // then row types, and only then is list used.
    const Json reply = api.Acs_getUserGroups(gr, list);
    RequireOk(gr);
    RequireGroupRows(reply);
    std::vector<QStringList> rows;
    for (const T2UserGroup& g : list.userGroup)
        rows.push_back({g.Id(), g.Name(), QString::number(g.Depth()),
                        g.ParentId() + (g.ParentName().isEmpty() ? QString() : QStringLiteral(" ") + g.ParentName())});
    PrintTable(out, {QStringLiteral("ID"), QStringLiteral("NAME"), QStringLiteral("DEPTH"), QStringLiteral("PARENT")}, rows);
    out << list.userGroup.size() << " group(s)\n";
}

// query(response, users) asks the server and returns its reply.
template <class Query>
void PrintUserList(QTextStream& out, Query&& query)
{
    // Search and group listing differ only in the query passed in, so both get the same checks and
    // the same table.
    TUsers list;
    TResponse ur;
    const Json reply = query(ur, list);
    RequireOk(ur);
    RequireUserRows(reply);
    PrintUsers(out, list);
}

} // namespace

int AdminAcs(const QStringList& args, AdminIo io)
{
    // value(0) gives an empty text when there are no arguments, which matches no command and ends
    // in the usage text.
    const QString command = args.value(0);
    const bool login = command == QLatin1String("login") && args.size() == 1;
    const bool groups = command == QLatin1String("groups") && args.size() == 1;
    const bool users = command == QLatin1String("users") && args.size() == 3 &&
                       (args[1] == QLatin1String("--search") || args[1] == QLatin1String("--group"));
    if (!login && !groups && !users) {
        io.err << kUsage;
        return 2;
    }
    int groupId = 0;
    if (users && args[1] == QLatin1String("--group")) {
        bool isNumber = false;
        // Fails for text such as "12a" and for numbers outside the range of int, before any
        // connection is made.
        groupId = args[2].toInt(&isNumber);
        if (!isNumber) {
            io.err << "the group id must be a number: " << args[2] << '\n';
            return 2;
        }
    }

    try {
        const DeploymentSettings deployment = DeploymentSettings::Load();
        const TAcsConnection c = StoredConnection(deployment);
        TDM_AcsAPI api(deployment.httpOptions(deployment.acsCaFile));
        TResponse r;
        Json reply;
        // r is declared outside this block so that the handler can still read what the server
        // answered before the failure.
        try {
            reply = api.Login(r, c.IsHttps(), c.ip, c.port, c.userId, c.password, c.taPort);
        } catch (...) {
            QString text = CurrentErrorText();
            // Both stay empty when no answer filled them, and then the error text stands alone.
            if (!r.code.isEmpty() || !r.message.isEmpty())
                text += QStringLiteral(" (code ") + r.code + QStringLiteral(", ") + r.message + QLatin1Char(')');
            // Goes to the outer handler. Logout is skipped on this path because no session was
            // opened.
            RaiseError(text);
        }

        // Whatever happens to the query, the session is closed before the result is reported.
        QString failure;
        try {
            if (login) {
                PrintTable(io.out, {QStringLiteral("SETTING"), QStringLiteral("VALUE")},
                           {{QStringLiteral("server"), api.Url()},
                            {QStringLiteral("login id"), c.userId},
                            {QStringLiteral("version"), JsonUtil::PathText(reply, "version.dbBiostarVersion")}});
            } else if (groups) {
                PrintGroups(api, io.out);
            } else if (args[1] == QLatin1String("--search")) {
                PrintUserList(io.out, [&](TResponse& ur, TUsers& list) { return api.getUsersList(ur, list, args[2]); });
            } else {
                PrintUserList(io.out,
                              [&](TResponse& ur, TUsers& list) { return api.getUsersList(ur, list, groupId, QString()); });
            }
        } catch (...) {
            // Only the text is kept, because the exception itself ends with this handler and
            // Logout has to run next.
            failure = CurrentErrorText();
        }
        TResponse lr;
        try {
            api.Logout(lr);
        } catch (...) {
            // The query's failure wins over one from Logout, as it is the cause the administrator
            // needs. A failed Logout alone still gives exit code 1, even though the table was
            // printed.
            if (failure.isEmpty())
                failure = QStringLiteral("Logout: ") + CurrentErrorText();
        }
        if (!failure.isEmpty())
            RaiseError(failure);
        return 0;
    } catch (...) {
        // Output already written goes out before the error, so the two keep their order when both
        // streams end in one terminal.
        io.out.flush();
        io.err << CurrentErrorText() << '\n';
        return 1;
    }
}
