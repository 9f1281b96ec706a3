/*
 * Turns the visit service's JSON list into text rows for the picker. Keys fixes the cell order and
 * ReadRows follows it, so cell 0 is the id, cell 1 the name and, for visitors, cell 2 the D.N.I.;
 * the picker reads them by these positions.
 */
#include "pickers/VisitantReply.h"

#include "platform/AppError.h"
#include "platform/JsonUtil.h"

namespace VisitantReply {

QStringList Keys(TTipusVisitant kind)
{
    if (kind == TTipusVisitant::VisitantEmpresa)
        return {QStringLiteral("id"), QStringLiteral("empresa")};
    return {QStringLiteral("id"), QStringLiteral("nom"), QStringLiteral("dni")};
}

bool ReadRows(TTipusVisitant kind, const QString& reply, QList<QStringList>& rows)
{
    const Json doc = JsonUtil::ParseObject(reply.toStdString());
    const auto result = doc.find("result");
    if (result == doc.end())
        RaiseError(QStringLiteral("The reply has no \"result\""));
    if (!JsonUtil::TruthValue(*result))
        return false;
    const auto list = doc.find("rows");
    if (list == doc.end() || !list->is_array())
        RaiseError(QStringLiteral("The reply has no \"rows\" list"));
    const QStringList keys = Keys(kind);
    for (const Json& item : *list) {
        if (!item.is_object())
            RaiseError(QStringLiteral("A row of the reply is not an object"));
        QStringList row;
        for (const QString& key : keys) {
            const auto v = item.find(key.toStdString());
            if (v == item.end())
                RaiseError(QStringLiteral("A row of the reply has no \"") + key + QLatin1Char('"'));
            // A null value becomes an empty cell, whereas an absent key is an error.
            row << (v->is_null() ? QString() : JsonUtil::ValueText(*v));
        }
        // Appended only once all its keys are read, so the caller gets no partial row.
        rows << row;
    }
    return true;
}

} // namespace VisitantReply
