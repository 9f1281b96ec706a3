#pragma once
// The visit-card convention, shared by the visit editor (binding and unbinding a card) and the
// card picker (bringing card users into line). A visit card is a Biostar2 user of the visit-card
// group: free, it is named "Visit-Card-" + its user id and disabled; bound to a visit, it is named
// after the visitor, enabled, and valid for exactly the visit's window.

#include <QString>

namespace VisitCard {

// Biostar2 keeps user names to this many UTF-16 units; a longer name is refused.
constexpr int kMaxNameLength = 48;

// "Visit-Card-" + id.
QString FreeName(const QString& userId);

// Whether a user with this name and "disabled" text is already free.
bool IsFree(const QString& userId, const QString& name, const QString& disabled);

// Whether a user's name is one the desk gives a card user: its placeholder, or a bound name
// "(V) ... - " + its own id. Any other name belongs to a real account, which the desk renames
// only when the receptionist says so.
bool IsCardName(const QString& userId, const QString& name);

// "(V) " + visitor + " - " + id, shortened to fit kMaxNameLength: "(V) " and " - " + id stay
// whole and the visitor part is cut (never inside a surrogate pair, and without the spaces the
// cut leaves at its end). The visit stores the same text as its card name, so the card picker
// finds the card in line.
QString BoundName(const QString& visitorName, const QString& userId);

// The validity text of one end of the window: "2024-05-06" + "T" + "09:30" + ":00".
QString WindowText(const QString& dateText, const QString& timeText);

// {"User":{"name":..., "disabled":"true"}}
QString FreeBody(const QString& userId);

// {"User":{"name":..., "disabled":"false", "start_datetime":..., "expiry_datetime":...}}, all
// four as JSON strings, in that order.
QString BoundBody(const QString& boundName, const QString& startText, const QString& expiryText);

} // namespace VisitCard
