/*
 * Shows one catalogue in a grid, either the companies or the visitors of one company, and lets the
 * user search, add and delete entries before choosing one. Execute_Select builds the dialog, hands
 * it the callbacks, fills the grid through Rebuild and reads the selected row once the dialog
 * closes. Cell 0 of a row is the id, cell 1 the name and cell 2 a visitor's D.N.I.; adding,
 * deleting and choosing rely on that order. The callbacks must be set before the first Rebuild,
 * which also creates the menu's actions. After a write the grid is fetched again, not patched.
 */
#include "pickers/VisitantSelect.h"

#include "pickers/InputBoxFields.h"
#include "platform/AppError.h"
#include "platform/Dialogs.h"

#include <QAction>
#include <QLayout>
#include <QLineEdit>
#include <QMenu>
#include <QTableWidget>
#include <QToolButton>

#include "ui_VisitantSelect.h"

TFVisitantSelect::TFVisitantSelect(QWidget* owner, TTipusVisitant kind, const QString& empresa_)
    : TFPickerDialog(owner), tipusVisitant(kind), empresa(empresa_)
{
    setObjectName(QStringLiteral("FVisitantSelect"));
    PUpMnu = new QMenu(this);
    PUpMnu->setObjectName(QStringLiteral("PUpMnu"));
    // Qt emits customContextMenuRequested only under this policy; for a scrolling view the
    // position is relative to the viewport, hence the mapping from there.
    sg->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(sg, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& pos) { PUpMnu->popup(sg->viewport()->mapToGlobal(pos)); });
    connect(this, &TFPickerDialog::SearchRequested, this, [this] { RunUserAction([this] { seb_searchClick(); }); });

    // The form's local ui object may go at the end of the constructor: the buttons belong to the
    // catalogue widget, and their pointers are kept in members.
    auto* catalogue = new QWidget(r_search);
    Ui::TFVisitantSelect ui;
    ui.setupUi(catalogue);
    r_search->layout()->addWidget(catalogue);
    btnAdd = ui.btnAdd;
    btnDelete = ui.btnDelete;
    // The buttons go through the menu's actions, so both ways in run the same code. The actions
    // are null until the first SetUp, and a click before that does nothing.
    connect(btnAdd, &QToolButton::clicked, this, [this] {
        if (actAdd)
            actAdd->trigger();
    });
    connect(btnDelete, &QToolButton::clicked, this, [this] {
        if (actDelete)
            actDelete->trigger();
    });
    // This is the same test as in Visitant_Delete: fewer than two cells means there is no row with
    // a name to delete.
    connect(sg, &QTableWidget::itemSelectionChanged, this, [this] { btnDelete->setEnabled(SelectedRow().size() >= 2); });
}

// Works in two stages that fail differently. A failure while preparing menu or columns is thrown
// on with setUpError in front; a failure while fetching is shown after loadError and the dialog
// stays usable with the rows it has.
void TFVisitantSelect::SetUp(const QString& search, const char* setUpError, const char* loadError)
{
    const bool company = tipusVisitant == TTipusVisitant::VisitantEmpresa;
    try {
        // SetUp runs again for each search and after each write, so without this guard the menu
        // would gain another pair of items every time.
        if (!actAdd) {
            actAdd = PUpMnu->addAction(company ? tr("Add Company") : tr("Add Duroraz"));
            actDelete = PUpMnu->addAction(company ? tr("Delete Company") : tr("Delete Duroraz"));
            actAdd->setObjectName(QStringLiteral("actAdd"));
            actDelete->setObjectName(QStringLiteral("actDelete"));
            connect(actAdd, &QAction::triggered, this, [this] { RunUserAction([this] { Visitant_Add(); }); });
            connect(actDelete, &QAction::triggered, this, [this] { RunUserAction([this] { Visitant_Delete(); }); });
            for (auto [button, action] : {std::pair{btnAdd, actAdd}, std::pair{btnDelete, actDelete}}) {
                button->setAccessibleName(action->text());
                button->setToolTip(action->text());
            }
        }
        // The id column has width 0 and no title: the user does not see it, but the row still
        // carries the id for Execute_Select. The order of the columns must match
        // VisitantReply::Keys.
        if (company)
            SetColumns({{QString(), QString(), 0}, {QStringLiteral("empresa_name"), tr("Name"), 250}});
        else
            SetColumns({{QString(), QString(), 0},
                        {QStringLiteral("visitant_name"), tr("Name"), 150},
                        {QStringLiteral("visitant_dni"), tr("D.N.I."), 100}});
        // Emptied before the fetch, so that a failed one cannot leave the rows of an earlier
        // search on show.
        sg->setRowCount(0);
    } catch (...) {
        RethrowWithPrefix(QString::fromLatin1(setUpError));
    }

    try {
        TBusyCursor busy;
        // Calling an empty std::function would throw an exception with an obscure text; this one
        // is readable and ends in the handler below.
        if (!Call_VisitantsGet)
            RaiseError(QStringLiteral("No catalogue to read"));
        const QString reply = Call_VisitantsGet(tipusVisitant, search, company ? QString() : empresa);
        QList<QStringList> rows;
        try {
            VisitantReply::ReadRows(tipusVisitant, reply, rows);
        } catch (...) {
            // ReadRows appends as it goes: if the third element is bad, the first two rows are
            // shown here before the failure travels on to the outer handler.
            AppendRows(rows);
            throw;
        }
        AppendRows(rows);
    } catch (...) {
        // The busy object is already destroyed here, since leaving the try block ends its scope
        // before the message opens.
        Dialogs().ShowMessage(QString::fromLatin1(loadError) + CurrentErrorText());
    }
}

void TFVisitantSelect::InitialitzaSG_VisitantsEmpreses(const QString& search)
{
    SetUp(search, "InitialitzaSG VisitantsEmpreses -> Error Message:", "Load VisitantsEmpreses->Error Message:");
}

void TFVisitantSelect::InitialitzaSG_Visitants(const QString& search)
{
    SetUp(search, "InitialitzaSG Visitants -> Error Message:", "Load Visitants->Error Message:");
}

void TFVisitantSelect::Rebuild(const QString& search)
{
    if (tipusVisitant == TTipusVisitant::VisitantEmpresa)
        InitialitzaSG_VisitantsEmpreses(search);
    else
        InitialitzaSG_Visitants(search);
}

void TFVisitantSelect::seb_searchClick() { Rebuild(e_search->text()); }

// Asks for the fields, writes the entry, then lists and selects it. A cancelled or refused input
// returns before the write, and a failed write leaves by exception, so in these cases the grid
// stays as it was.
void TFVisitantSelect::Visitant_Add()
{
    QString name;
    QString dni;
    if (tipusVisitant == TTipusVisitant::VisitantEmpresa) {
        if (!TFInputBoxFields::Execute(this, tr("New Company"), tr("Name"), QString(), name, dni))
            return;
        // Trimming serves the test alone: a name of blanks is refused, but an accepted name is
        // sent as it was typed.
        if (name.trimmed().isEmpty()) {
            Dialogs().ShowMessage(tr("The company was not added: its \"Name\" is empty."));
            return;
        }
        WriteOrSay(tr("The company was not added."),
                   [&] { Call_VisitantAdd(TTipusVisitant::VisitantEmpresa, name, QString(), QString()); });
    } else {
        if (empresa.trimmed().isEmpty()) {
            Dialogs().ShowMessage(
                tr("A visitor belongs to a company: choose the visit's \"Company\" first, then add its visitor."));
            return;
        }
        const QString caption = empresa.isEmpty() ? tr("New visitor name") : tr("%1: new visitor name").arg(empresa);
        if (!TFInputBoxFields::Execute(this, caption, tr("Name"), tr("D.N.I."), name, dni))
            return;
        if (name.trimmed().isEmpty()) {
            Dialogs().ShowMessage(tr("The visitor was not added: their \"Name\" is empty."));
            return;
        }
        WriteOrSay(tr("The visitor was not added."),
                   [&] { Call_VisitantAdd(TTipusVisitant::VisitantPersona, empresa, name, dni); });
    }
    // Fetched with no search text, because the new entry might not match the last search and would
    // then be missing from the list.
    Rebuild(QString());
    SelectEntry(name, dni);
}

void TFVisitantSelect::WriteOrSay(const QString& notDone, const std::function<void()>& call)
{
    // RaiseError is called inside the handler because CurrentErrorText needs the exception that is
    // still being handled.
    try {
        call();
    } catch (...) {
        // A plain sentence first; the service's own words after it.
        RaiseError(notDone + QStringLiteral(" ") + tr("The visit service answered:") + QStringLiteral("\n") +
                   CurrentErrorText());
    }
}

// Selects the first exact match. The D.N.I. tells apart two visitors of the same name; when
// nothing matches, the selection is left alone.
void TFVisitantSelect::SelectEntry(const QString& name, const QString& dni)
{
    const bool visitor = tipusVisitant == TTipusVisitant::VisitantPersona;
    for (int r = 0; r < sg->rowCount(); ++r) {
        // QTableWidget returns null for a cell that was never given an item; it counts as empty
        // text.
        const auto text = [&](int c) { return sg->item(r, c) ? sg->item(r, c)->text() : QString(); };
        if (text(1) == name && (!visitor || text(2) == dni)) {
            sg->selectRow(r);
            sg->setFocus(Qt::OtherFocusReason);
            return;
        }
    }
}

void TFVisitantSelect::Visitant_Delete()
{
    // The row is a copy of the cells, so the name confirmed in the question is the name passed to
    // the callback, which gets no id.
    const QStringList row = SelectedRow();
    if (row.size() < 2)
        return;
    const QString question = tipusVisitant == TTipusVisitant::VisitantEmpresa
                                 ? tr("Delete the company \"%1\" from the catalogue?").arg(row.at(1))
                                 : tr("Delete the visitor \"%1\" of \"%2\" from the catalogue?").arg(row.at(1), empresa);
    if (!Dialogs().Confirm(question, false))
        return;
    WriteOrSay(tr("Nothing was deleted."), [&] {
        if (tipusVisitant == TTipusVisitant::VisitantEmpresa)
            Call_VisitantDelete(TTipusVisitant::VisitantEmpresa, row.at(1), QString());
        else
            Call_VisitantDelete(TTipusVisitant::VisitantPersona, empresa, row.at(1));
    });
    Rebuild(QString());
}

// Runs the dialog from start to end. The output parameters are assigned only when a row was
// chosen; on cancel they keep the caller's values.
bool TFVisitantSelect::Execute_Select(QWidget* _Owner, const QString& _header, TTipusVisitant _tv, TVisitantsGet _vg,
                                      TVisitantAdd _va, TVisitantDel _vd, TVisitantUpgDataAlta _vu, QString& _id,
                                      QString& _name, QString& _dni, const QString& _empresa)
{
    TFVisitantSelect dialog(_Owner, _tv, _empresa);
    dialog.setWindowTitle(_header);
    dialog.sg->setAccessibleName(_header);
    dialog.e_search->setFocus();
    dialog.Call_VisitantsGet = std::move(_vg);
    dialog.Call_VisitantAdd = std::move(_va);
    dialog.Call_VisitantDelete = std::move(_vd);
    dialog.Call_VisitantUpgDataAlta = std::move(_vu);
    bool chosen = false;
    try {
        dialog.Rebuild(QString());
        if (dialog.ShowModal()) {
            const QStringList row = dialog.SelectedRow();
            if (row.size() >= 2) {
                if (_tv == TTipusVisitant::VisitantPersona) {
                    // value(2) gives an empty text when the row has only two cells, where at(2)
                    // would be out of range.
                    const QString dni = row.value(2);
                    // Reported before any output is assigned, so if the callback throws, _id,
                    // _name and _dni are still untouched.
                    if (dialog.Call_VisitantUpgDataAlta)
                        dialog.Call_VisitantUpgDataAlta(_empresa, row.at(1), dni);
                    _dni = dni;
                }
                _id = row.at(0);
                _name = row.at(1);
                chosen = true;
            }
        }
    } catch (...) {
        // The widths are saved on the failing path too, and the bare throw passes the same
        // exception to the caller.
        dialog.SaveColumnWidths();
        throw;
    }
    dialog.SaveColumnWidths();
    return chosen;
}
