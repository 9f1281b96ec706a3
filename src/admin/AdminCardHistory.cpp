// duroraz-admin card-history CARD --from YYYY-MM-DD --to YYYY-MM-DD
// Who had a visit card in a range of days ("who had card 905 on Tuesday"), from the visit
// service's visits of the client.

#include "admin/AdminCommands.h"

#include "config/DeploymentSettings.h"
#include "platform/AppError.h"
#include "platform/Comuns.h"
#include "report/CardHistory.h"
#include "services/apiVisitor.h"

#include <QDate>

namespace {

// Parses a card and a date range in any order of arguments, fetches the client's visits for that
// range and prints those that CardHistory::Of picks for the card. Every argument check comes
// before the settings are loaded, so a wrong command line costs no request and returns 2. The
// result is one summary line, followed by a tab-separated table if there are entries.
const char* const kUsage = "usage: duroraz-admin card-history CARD --from YYYY-MM-DD --to YYYY-MM-DD\n";

int UsageError(AdminIo io, const QString& problem)
{
    io.err << problem << '\n' << kUsage;
    return 2;
}

} // namespace

int AdminCardHistory(const QStringList& args, AdminIo io)
{
    QString card, fromText, toText;
    for (qsizetype i = 0; i < args.size(); ++i) {
        const QString& a = args.at(i);
        // An argument that is neither option is the card, unless it starts with a dash.
        QString* target = a == QLatin1String("--from") ? &fromText : a == QLatin1String("--to") ? &toText : nullptr;
        if (!target) {
            if (a.startsWith(QLatin1Char('-')))
                return UsageError(io, QStringLiteral("unknown argument: %1").arg(a));
            if (!card.isEmpty())
                return UsageError(io, QStringLiteral("one card at a time: %1 and %2").arg(card, a));
            card = a;
            continue;
        }
        if (i + 1 >= args.size() || args.at(i + 1).isEmpty())
            return UsageError(io, QStringLiteral("%1 needs a value").arg(a));
        // Empty values were refused just above, so a filled target can only mean a repeated
        // option.
        if (!target->isEmpty())
            return UsageError(io, QStringLiteral("%1 is given twice").arg(a));
        *target = args.at(++i);
    }
    if (card.isEmpty())
        return UsageError(io, QStringLiteral("give the card's user id, as in 905"));
    if (fromText.isEmpty() || toText.isEmpty())
        return UsageError(io, QStringLiteral("--from and --to are both needed"));
    const QDate from = QDate::fromString(fromText, QStringLiteral("yyyy-MM-dd"));
    const QDate to = QDate::fromString(toText, QStringLiteral("yyyy-MM-dd"));
    // The text must both parse as a date and have exactly ten characters.
    if (!from.isValid() || fromText.size() != 10)
        return UsageError(io, QStringLiteral("--from is not a date YYYY-MM-DD: %1").arg(fromText));
    if (!to.isValid() || toText.size() != 10)
        return UsageError(io, QStringLiteral("--to is not a date YYYY-MM-DD: %1").arg(toText));
    // Equal dates pass and ask for a single day.
    if (to < from)
        return UsageError(io, QStringLiteral("--to (%1) is before --from (%2)").arg(toText, fromText));

    // Exceptions from here on are not caught in this function; AdminMain prints them and returns
    // 1.
    const DeploymentSettings settings = DeploymentSettings::Load();
    const QString client = TDM_Comuns::ReadClientId();
    TDM_apiVisitor visits(settings.visitService, settings.httpOptions(settings.visitService.caFile),
                          [client] { return client; });
    std::vector<CardHistory::TEntry> entries;
    // The entries are extracted inside the callback, so the reply is not needed after the call.
    visits.Visites_Get(from, to, [&](const Json& reply) { entries = CardHistory::Of(reply, card); });
    io.out << "card " << card << ", client " << client << ", " << fromText << " to " << toText << ": " << entries.size()
           << " visit(s)\n";
    // No visits is still a success: the summary line says 0 and the column titles are left out.
    if (!entries.empty())
        io.out << "start\tend\tvisitor\tcompany\tvisit to\tvisit\n" << CardHistory::Text(entries);
    return 0;
}
