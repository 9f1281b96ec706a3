#pragma once
// The editor's values as a click on a grid row loads them, for tests of saving a visit.

#include "services/apiVisitor.h"
#include "visits/VisitEditor.h"

#include <QStringList>

inline TVisitEditorValues EditorOfRow(const QStringList& row)
{
    using namespace VisitGrid;
    TVisitEditorValues e;
    e.nom_visitant = row[ColNomVisitant];
    e.dni_visitant = row[ColDniVisitant];
    e.empresa_visitant = row[ColEmpresaVisitant];
    e.descripcio = row[ColDescripcio];
    e.id_visitat = row[ColIdVisitat];
    e.nom_visitat = row[ColNomVisitat];
    e.id_targeta = row[ColIdTargeta];
    e.nom_targeta = row[ColNomTargeta];
    e.data_in = row[ColDataIn].left(10);
    e.time_in = row[ColDataIn].mid(11, 5);
    e.data_out = row[ColDataOut].left(10);
    e.time_out = row[ColDataOut].mid(11, 5);
    return e;
}
