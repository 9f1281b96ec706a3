#pragma once
// TFVisitantSelect: the modal picker of a company, or of a visitor of one company, from the visit
// service's catalogues, which its popup menu extends ("Add ...") and trims ("Delete ...") on the
// spot. The dialog reaches the catalogues only through the caller's four callbacks.

#include "pickers/PickerDialog.h"
#include "pickers/VisitantReply.h"

class QAction;
class QMenu;
class QToolButton;

class TFVisitantSelect : public TFPickerDialog {
    Q_OBJECT
public:
    TFVisitantSelect(QWidget* owner, TTipusVisitant kind, const QString& empresa);

    QMenu* PUpMnu;
    QAction* actAdd = nullptr;
    QAction* actDelete = nullptr;
    // The menu's two items as buttons beside the search bar, named as the items are.
    QToolButton* btnAdd;
    QToolButton* btnDelete;

    // A company (_tv VisitantEmpresa, _empresa empty) or a visitor of _empresa. True when a row
    // was chosen with "Ok" (or a double-click): _id and _name get its id and name and, for a
    // visitor, _dni its D.N.I., which is then reported through _vu.
    static bool Execute_Select(QWidget* _Owner, const QString& _header, TTipusVisitant _tv, TVisitantsGet _vg,
                               TVisitantAdd _va, TVisitantDel _vd, TVisitantUpgDataAlta _vu, QString& _id, QString& _name,
                               QString& _dni, const QString& _empresa);

    void seb_searchClick();
    void Visitant_Add();
    void Visitant_Delete();

private:
    // Rebuilds the grid, columns included, and fills it from the fetch callback.
    void InitialitzaSG_VisitantsEmpreses(const QString& search);
    void InitialitzaSG_Visitants(const QString& search);
    void Rebuild(const QString& search);
    void SetUp(const QString& search, const char* setUpError, const char* loadError);
    // Runs a catalogue write; its failure is shown after the plain sentence `notDone`.
    static void WriteOrSay(const QString& notDone, const std::function<void()>& call);
    // Makes the row of that name (and D.N.I., for a visitor) current, with the list's focus.
    void SelectEntry(const QString& name, const QString& dni);

    TTipusVisitant tipusVisitant;
    QString empresa;
    TVisitantsGet Call_VisitantsGet;
    TVisitantAdd Call_VisitantAdd;
    TVisitantDel Call_VisitantDelete;
    TVisitantUpgDataAlta Call_VisitantUpgDataAlta;
};
