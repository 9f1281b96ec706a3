/*
 * Connects the visits page's extra buttons, shortcuts and search box to the visit desk, and
 * carries out check-out and pass printing for the selected row. The desk holds the rows, the
 * selection and the edit state, and they are read afresh at each action. The on-site window is
 * created on demand and gets callbacks into the desk, so a check-out made there reloads the grid
 * here. Check-outs from either place are refused while a visit is edited.
 */
#include "visits/VisitDeskExtras.h"

#include "platform/AppError.h"
#include "platform/Dialogs.h"
#include "services/apiVisitor.h"
#include "visits/OnSite.h"
#include "visits/OnSiteView.h"
#include "visits/VisitGridModel.h"
#include "visits/VisitSearchBox.h"
#include "visits/VisitorPass.h"
#include "visits/apiVisitorDesk.h"

#include <QDir>
#include <QItemSelectionModel>
#include <QKeySequence>
#include <QLineEdit>
#include <QPushButton>
#include <QShortcut>
#include <QStandardPaths>
#include <QTableView>

using namespace VisitGrid;

TVisitDeskExtras::TVisitDeskExtras(TDM_apiVisitorDesk& desk, TDM_apiVisitor& api, std::function<int()> cardGroup,
                                   TControls controls, QObject* parent)
    : QObject(parent), m_desk(desk), m_api(api), m_cardGroup(std::move(cardGroup)), m_controls(controls)
{
    // Each control may be null and is then left unconnected; without a search field or a grid,
    // SearchBox() returns null.
    if (m_controls.search && m_desk.SG) {
        m_search = new TVisitSearchBox(m_controls.search, m_desk.SG, m_desk.Model(), this);
        m_search->nothingShown = [this] {
            m_desk.ShowNoVisit();
            UpdateButtons();
        };
        // A visit added while a search is typed would be added out of sight.
        connect(&m_desk, &TDM_apiVisitorDesk::AddingVisit, this, [this] { m_controls.search->clear(); });
    }
    if (m_controls.onSite)
        connect(m_controls.onSite, &QPushButton::clicked, this, [this] { RunUserAction([this] { ShowOnSite(); }); });
    if (m_controls.checkOut)
        connect(m_controls.checkOut, &QPushButton::clicked, this, [this] { RunUserAction([this] { CheckOutSelected(); }); });
    if (m_controls.printPass)
        connect(m_controls.printPass, &QPushButton::clicked, this, [this] { RunUserAction([this] { PrintPass(); }); });
    if (QWidget* w = m_controls.window) {
        new QShortcut(QKeySequence(Qt::Key_F9), w, [this] { RunUserAction([this] { ShowOnSite(); }); });
        new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_F), w, [this] {
            if (m_controls.search && m_controls.search->isEnabled()) {
                m_controls.search->setFocus(Qt::ShortcutFocusReason);
                m_controls.search->selectAll();
            }
        });
    }
    // This binds to the selection model the grid has now. Setting another model on the view would
    // replace it, and the buttons would no longer follow the selection.
    if (m_desk.SG && m_desk.SG->selectionModel())
        connect(m_desk.SG->selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] { UpdateButtons(); });
    // A model reset clears the selection without emitting selectionChanged, so the buttons need
    // this second trigger.
    connect(m_desk.Model(), &QAbstractItemModel::modelReset, this, [this] { UpdateButtons(); });
    UpdateButtons();
}

QString TVisitDeskExtras::EditedText()
{
    return tr("A visit is being edited: save it with Update or put it back with Undo, then check out.");
}

TFOnSite* TVisitDeskExtras::OnSiteWindow() const { return m_onSite.data(); }

void TVisitDeskExtras::UpdateButtons()
{
    const int row = m_desk.SelectedRow();
    // A selected row that is hidden in the grid counts as no selection, so the buttons do not act
    // on a visit the user cannot see.
    const bool any = row >= 0 && !(m_desk.SG && m_desk.SG->isRowHidden(row));
    if (m_controls.checkOut)
        m_controls.checkOut->setEnabled(any && m_desk.gAPI);
    if (m_controls.printPass)
        m_controls.printPass->setEnabled(any);
}

void TVisitDeskExtras::ShowOnSite()
{
    // The QPointer is null before the first opening and again once the window is destroyed; a
    // closed window that still exists is shown again.
    if (!m_onSite) {
        TFOnSite::TSources sources;
        sources.visits = &m_api;
        sources.acs = m_desk.gAPI;
        sources.cardGroup = m_cardGroup;
        sources.clock = [this] { return m_desk.Now(); };
        // The grid shows the visit's new end once it is checked out from the list.
        sources.checkedOut = [this] {
            // The id is read before the reload, because row numbers may not mean the same visit
            // afterwards. With no selection it is empty and nothing is selected again.
            const int row = m_desk.SelectedRow();
            ReloadKeeping(row >= 0 ? m_desk.Model()->Cell(row, ColIdVisita) : QString());
        };
        // The main window's own Check out refuses while a visit is edited; so does the list's.
        sources.blocked = [this] { return m_desk.IsEdited() ? EditedText() : QString(); };
        m_onSite = new TFOnSite(std::move(sources), m_controls.window);
    }
    m_onSite->show();
    m_onSite->raise();
    m_onSite->activateWindow();
    m_onSite->Refresh();
}

void TVisitDeskExtras::ReloadKeeping(const QString& visitId)
{
    if (m_desk.IsEdited())
        return;
    m_desk.Visites_GetFromWindow();
    if (visitId.isEmpty() || !m_desk.SG)
        return;
    // Looks the visit up by id, since it may move, say from row 5 to row 3. If it is no longer
    // listed, no row is selected here.
    const auto& rows = m_desk.Rows();
    for (int r = 0; r < rows.size(); ++r)
        if (rows.at(r).value(ColIdVisita) == visitId) {
            m_desk.SG->selectRow(r);
            return;
        }
}

void TVisitDeskExtras::CheckOutSelected()
{
    if (m_desk.IsEdited()) {
        Dialogs().ShowMessage(EditedText());
        return;
    }
    const int selected = m_desk.SelectedRow();
    if (selected < 0 || !m_desk.gAPI)
        return;
    // A copy, so the question, the check-out and the reload all concern the same visit even if the
    // desk's rows change meanwhile.
    QStringList row = m_desk.Rows().at(selected);
    if (const QString problem = OnSite::CheckOutProblem(row, m_desk.Now()); !problem.isEmpty()) {
        Dialogs().ShowMessage(problem);
        return;
    }
    if (!Dialogs().Confirm(OnSite::CheckOutQuestion(row), false))
        return;
    const QString id = row.value(ColIdVisita);
    {
        TBusyCursor busy;
        // The clock is read again here: a question opened at 10:00 and confirmed at 10:02 checks
        // the visit out with 10:02. The enclosing block ends the busy cursor before the reload.
        OnSite::CheckOut(row, m_desk.Now(), *m_desk.gAPI, m_api);
    }
    ReloadKeeping(id);
    // A visible list is refreshed at once instead of waiting for its timer; a hidden one is
    // refreshed by ShowOnSite when it is next opened.
    if (m_onSite && m_onSite->isVisible())
        m_onSite->Refresh();
}

void TVisitDeskExtras::PrintPass()
{
    const int selected = m_desk.SelectedRow();
    if (selected < 0)
        return;
    const VisitorPass::TPassData pass = VisitorPass::FromRow(m_desk.Rows().at(selected), m_desk.Now().date());
    if (VisitorPass::CanPrint()) {
        VisitorPass::Preview(pass, m_controls.window);
        return;
    }
    // Qt may return an empty path or a folder that does not exist, so the home folder stands in as
    // the starting point.
    QString folder = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    if (folder.isEmpty() || !QDir(folder).exists())
        folder = QDir::homePath();
    const QString path =
        Dialogs().SaveFileName(tr("Save the visitor pass"), folder, tr("PDF documents (*.pdf)"), QStringLiteral("pdf"));
    if (path.isEmpty())
        return;
    VisitorPass::SavePdf(path, pass, VisitorPass::TLayout::Card);
    // The file is already written at this point; if no program opens it, the message tells the
    // user where it is.
    if (!Dialogs().OpenDocument(path))
        Dialogs().ShowMessage(tr("The pass was saved to %1").arg(QDir::toNativeSeparators(path)));
}
