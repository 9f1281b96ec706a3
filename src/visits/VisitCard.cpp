/*
 * Builds the names, validity texts and JSON bodies that put a card user into its free or bound
 * state, and recognises those names again. The functions keep no state and send nothing: callers
 * pass the bodies to the server themselves. FreeName feeds both the check and the body of a free
 * card, so the two cannot drift apart.
 */
#include "visits/VisitCard.h"

#include "platform/JsonUtil.h"

namespace VisitCard {

using JsonUtil::ToStd;

QString FreeName(const QString& userId) { return QStringLiteral("Visit-Card-") + userId; }

bool IsFree(const QString& userId, const QString& name, const QString& disabled)
{
    return name == FreeName(userId) && disabled == QLatin1String("true");
}

bool IsCardName(const QString& userId, const QString& name)
{
    if (name == FreeName(userId))
        return true;
    // The length test stops the prefix and the suffix from sharing a space: for id 902, "(V) -
    // 902" has 9 units, fewer than 4 + 6, and is no card name.
    const QString tail = QStringLiteral(" - ") + userId;
    return name.startsWith(QStringLiteral("(V) ")) && name.size() >= 4 + tail.size() && name.endsWith(tail);
}

QString BoundName(const QString& visitorName, const QString& userId)
{
    const QString head = QStringLiteral("(V) ");
    const QString tail = QStringLiteral(" - ") + userId;
    // For id 902 the tail takes 6 units, which leaves 48 - 4 - 6 = 38 for the visitor.
    const qsizetype room = kMaxNameLength - head.size() - tail.size();
    QString visitor = visitorName;
    if (visitor.size() > room) {
        qsizetype cut = qMax<qsizetype>(room, 0);
        // Never leave half of a surrogate pair at the end.
        if (cut > 0 && visitor.at(cut - 1).isHighSurrogate())
            --cut;
        visitor.truncate(cut);
        // "de la Santísima  - 902" would read as a typing slip: the cut part ends on a letter.
        while (!visitor.isEmpty() && visitor.back().isSpace())
            visitor.chop(1);
    }
    return head + visitor + tail;
}

QString WindowText(const QString& dateText, const QString& timeText)
{
    return dateText + QLatin1Char('T') + timeText + QStringLiteral(":00");
}

QString FreeBody(const QString& userId)
{
    Json user = Json::object();
    user["name"] = ToStd(FreeName(userId));
    // Sent as text, the form IsFree compares with.
    user["disabled"] = "true";
    Json body = Json::object();
    body["User"] = std::move(user);
    return JsonUtil::Compact(body);
}

QString BoundBody(const QString& boundName, const QString& startText, const QString& expiryText)
{
    Json user = Json::object();
    user["name"] = ToStd(boundName);
    user["disabled"] = "false";
    user["start_datetime"] = ToStd(startText);
    user["expiry_datetime"] = ToStd(expiryText);
    Json body = Json::object();
    body["User"] = std::move(user);
    return JsonUtil::Compact(body);
}

} // namespace VisitCard
