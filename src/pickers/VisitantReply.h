#pragma once
// The company and visitor picker's reading of the visit service's list reply, without widgets.

#include "services/apiVisitor.h"

#include <QList>
#include <QStringList>
#include <functional>

// The picker's four calls into the catalogues; the picker knows nothing of the visit service.
// Fetch the companies (_empresa empty) or the visitors of _empresa matching _search: the reply text.
using TVisitantsGet = std::function<QString(TTipusVisitant _ep, const QString& _search, const QString& _empresa)>;
// Add a company (its name in _empresa, _nom and _dni empty) or a visitor of _empresa.
using TVisitantAdd =
    std::function<void(TTipusVisitant _ep, const QString& _empresa, const QString& _nom, const QString& _dni)>;
// Delete a company (_nom empty) or the visitor _nom of _empresa.
using TVisitantDel = std::function<void(TTipusVisitant _ep, const QString& _empresa, const QString& _nom)>;
// Report the chosen visitor.
using TVisitantUpgDataAlta = std::function<void(const QString& _empresa, const QString& _nom, const QString& _dni)>;

namespace VisitantReply {

// The reply keys of the picker's columns: "id", "empresa" for companies; "id", "nom", "dni" for
// visitors.
QStringList Keys(TTipusVisitant kind);

// Reads the reply: false, and no rows, when its "result" is false; otherwise one row per element
// of "rows", each value as text, appended to `rows` as it is read. Fails on a reply that is not
// JSON, a missing "result" or "rows", or a missing key (the rows read before it stay).
bool ReadRows(TTipusVisitant kind, const QString& reply, QList<QStringList>& rows);

} // namespace VisitantReply
