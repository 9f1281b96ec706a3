#include "visits/apiVisitorDesk.h"

#include "pickers/UserSelect.h"
#include "pickers/VisitantSelect.h"
#include "platform/APIRegistry.h"
#include "platform/AppError.h"
#include "platform/DateEditEmpty.h"
#include "platform/Dialogs.h"
#include "platform/FieldTabEdit.h"
#include "platform/ImagePictures.h"
#include "platform/StoredValues.h"
#include "report/LlistatVisites.h"
#include "services/apiVisitor.h"
#include "ui_apiVisitorDesk.h"
#include "visits/VisitEditor.h"
#include "visits/VisitGridModel.h"
#include "visits/VisitGridRules.h"

#include <QAction>
#include <QApplication>
#include <QDateEdit>
#include <QEvent>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QScrollBar>
#include <QShortcut>
#include <QStyledItemDelegate>
#include <QTableView>
#include <QTimeEdit>
#include <QTimer>
#include <QToolButton>
#include <algorithm>
#include <cmath>
#include <utility>

using namespace VisitGridRules;

namespace {

// The status column draws its circle in the middle of the cell.
class TStatusDelegate final : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

protected:
    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override
    {
        // The base call fills the option from the model, so the three overrides have to come after
        // it or they would be overwritten.
        QStyledItemDelegate::initStyleOption(option, index);
        option->decorationPosition = QStyleOptionViewItem::Top;
        option->decorationAlignment = Qt::AlignCenter;
        option->displayAlignment = Qt::AlignCenter;
    }
};

// Keeps the title as wide as the panel it sits on.
class TTitleWidth final : public QObject {
public:
    // Parented to the title, so it goes away when BuildEditor deletes the panel's old children,
    // and its event filter goes with it.
    TTitleWidth(QWidget* panel, QLabel* title) : QObject(title), m_panel(panel), m_title(title)
    {
        panel->installEventFilter(this);
        Fit();
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched == m_panel && event->type() == QEvent::Resize)
            Fit();
        // The resize is only observed; returning true would keep the panel from handling its own
        // event.
        return false;
    }

private:
    // The title starts 6 pixels in, so a panel 800 wide gives it 794; a panel narrower than 6
    // gives 0 instead of a negative width.
    void Fit()
    {
        if (m_panel && m_title)
            m_title->setGeometry(6, 0, std::max(0, m_panel->width() - 6), 30);
    }
    QPointer<QWidget> m_panel;
    QPointer<QLabel> m_title;
};

// The card column cuts a long name at its start, so the card's number at its end stays in view.
class TCardDelegate final : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

protected:
    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override
    {
        QStyledItemDelegate::initStyleOption(option, index);
        option->textElideMode = Qt::ElideLeft;
    }
};

// A column's width before the receptionist stores one: wide enough for its header and for the
// texts it holds (a whole "yyyy-mm-dd hh:mm", a card name with its number).
int ReadableWidth(const QTableView& view, int column, const ColumnDef& def)
{
    const QFontMetrics cells = view.fontMetrics();
    const QFontMetrics header = view.horizontalHeader()->fontMetrics();
    constexpr int kCellPadding = 16, kHeaderPadding = 24;
    const QString title = QCoreApplication::translate("VisitGridRules", def.header); // as the header shows it
    int width = std::max(def.defaultWidth, header.horizontalAdvance(title) + kHeaderPadding);
    if (column == VisitGrid::ColDataIn || column == VisitGrid::ColDataOut)
        width = std::max(width, cells.horizontalAdvance(QStringLiteral("0000-00-00 00:00")) + kCellPadding);
    else if (column == VisitGrid::ColNomTargeta)
        width = std::max(width, cells.horizontalAdvance(QStringLiteral("(V) Anna Puig - 905")) + kCellPadding);
    return width;
}

bool IsBlankVisit(const QStringList& cells)
{
    for (int c :
         {VisitGrid::ColNomVisitant, VisitGrid::ColDniVisitant, VisitGrid::ColEmpresaVisitant, VisitGrid::ColDescripcio,
          VisitGrid::ColIdVisitat, VisitGrid::ColNomVisitat, VisitGrid::ColIdTargeta, VisitGrid::ColNomTargeta})
        if (!cells.value(c).trimmed().isEmpty())
            return false;
    return true;
}

const QColor kTitleViewing = QColor::fromRgba(0xFF000000);
const QColor kTitleEdited = QColor::fromRgba(0xFFFF0000);

} // namespace

// The client cannot be copied, so the desk holds a reference to it and the client must outlive the
// desk. The clock is a callable, read afresh at each refill and also handed to the card picker.
TDM_apiVisitorDesk::TDM_apiVisitorDesk(TDM_apiVisitor& api, QObject* parent)
    : QObject(parent), m_api(api), m_model(new TVisitGridModel(this)), m_now([] { return QDateTime::currentDateTime(); })
{
}

TDM_apiVisitorDesk::~TDM_apiVisitorDesk() = default;

TVisitGridRows TDM_apiVisitorDesk::Rows() const { return m_model->Rows(); }

// Tags hold the id that belongs to a displayed name: the visited person's on camp_nom_visitat, the
// card's on camp_nom_targeta. A widget that was never tagged reads as an empty string, the same as
// a cleared tag.
QString TDM_apiVisitorDesk::Tag(const QWidget* w) { return w ? w->property(kTagProperty).toString() : QString(); }

void TDM_apiVisitorDesk::SetTag(QWidget* w, const QString& tag)
{
    if (w)
        w->setProperty(kTagProperty, tag);
}

// The four widgets are required, but _gAPI may be null: the page still lists visits, and
// Visit_Update refuses to run. The members are stored before the Build methods because those use
// them, and the editor is built before SetEdited and EmptyEditor touch its title and fields.
void TDM_apiVisitorDesk::Inicialitza(TDM_AcsAPI* _gAPI, QTableView* _sg, QDateEdit* _periode_from,
                                     TDateEditEmpty* _periode_to, QWidget* _r_visita)
{
    try {
        if (!_sg || !_periode_from || !_periode_to || !_r_visita)
            RaiseError(QStringLiteral("The visits page lacks the grid, a period edit or the editor panel"));
        gAPI = _gAPI;
        SG = _sg;
        periode_from = _periode_from;
        periode_to = _periode_to;
        r_visita = _r_visita;
        // SetEdited disables this parent to lock the grid, so the editor panel has to lie outside
        // it; otherwise Update and Undo would be disabled together with the grid.
        r_visites = _sg->parentWidget();
        BuildColumns();
        BuildPopupMenu();
        BuildEditor();
        SetEdited(false);
        EmptyEditor();
        SetEditorEnabled(false);
    } catch (...) {
        RethrowWithPrefix(QString::fromLatin1(kPrefixInicialitza));
    }
}

void TDM_apiVisitorDesk::BuildColumns()
{
    SG->setModel(m_model);
    SG->setItemDelegateForColumn(VisitGrid::ColStatus, new TStatusDelegate(SG));
    SG->setItemDelegateForColumn(VisitGrid::ColNomTargeta, new TCardDelegate(SG));
    SG->setAccessibleName(tr("Visits"));
    // Tab leaves the grid for the editor (arrows move between rows): with Tab moving from cell to
    // cell a keyboard could never get out of the grid.
    SG->setTabKeyNavigation(false);
    // One line per visit: long texts are cut short, not wrapped into taller rows.
    SG->setWordWrap(false);
    SG->verticalHeader()->setDefaultSectionSize(SG->fontMetrics().height() + 8);
    const auto& columns = Columns();
    for (int c = 0; c < VisitGrid::ColumnCount; ++c) {
        const ColumnDef& def = columns[size_t(c)];
        SG->setColumnHidden(c, !def.visible);
        if (def.defaultWidth > 0)
            SG->setColumnWidth(c, ReadableWidth(*SG, c, def));
        if (!*def.tag)
            continue;
        try {
            const int stored = TAPIRegistry::GetInteger(Stored::VisitColumnWidth.FolderName(), WidthSettingName(def.tag));
            if (stored > 0)
                SG->setColumnWidth(c, stored);
        } catch (...) {
            // never stored, or not a number: the default width stays
        }
    }
    // The status light first, where it is seen without scrolling; the columns keep their order
    // in the rows, only the view shows it at the start.
    SG->horizontalHeader()->moveSection(SG->horizontalHeader()->visualIndex(VisitGrid::ColStatus), 0);
    connect(SG, &QAbstractItemView::clicked, this,
            [this](const QModelIndex& index) { RunUserAction([&] { SG_CellClick(index.column(), index.row()); }); });
    // A row chosen with the keyboard is loaded as a click loads it.
    connect(SG->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            [this](const QModelIndex& current, const QModelIndex&) {
                if (m_selecting || current.row() == m_loadedRow)
                    return;
                RunUserAction([&] { SG_CellClick(current.column(), current.row()); });
                DropAbandonedVisitLater();
            });
    // Leaving the page leaves a visit just added.
    SG->installEventFilter(this);
}

void TDM_apiVisitorDesk::BuildPopupMenu()
{
    pupMnu_Visita = new QMenu(SG);
    pupMnu_Visita->setObjectName(QStringLiteral("pupMnu_Visita"));
    pupMnu_Visita_Add = pupMnu_Visita->addAction(tr("Add Visit"));
    pupMnu_Visita_Add->setObjectName(QStringLiteral("pupMnu_Visita_Add"));
    pupMnu_Visita_Delete = pupMnu_Visita->addAction(tr("Delete Visit"));
    pupMnu_Visita_Delete->setObjectName(QStringLiteral("pupMnu_Visita_Delete"));
    connect(pupMnu_Visita_Add, &QAction::triggered, this, [this] { RunUserAction([this] { Visita_Add(); }); });
    connect(pupMnu_Visita_Delete, &QAction::triggered, this, [this] { RunUserAction([this] { Visita_Delete(); }); });
    SG->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(SG, &QWidget::customContextMenuRequested, this, [this](const QPoint& pos) {
        if (SG && pupMnu_Visita)
            pupMnu_Visita->popup(SG->viewport()->mapToGlobal(pos));
    });
}

void TDM_apiVisitorDesk::BuildEditor()
{
    // Whatever the panel held is replaced by the editor's controls.
    for (QWidget* child : r_visita->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
        delete child;
    m_changeConnections.clear();

    // The form lays the controls out on the panel; the panel keeps the size its page gives it.
    const QSize panelSize = r_visita->size();
    Ui::TDM_apiVisitorDesk form;
    form.setupUi(r_visita);
    r_visita->resize(panelSize);

    camp_titol = form.camp_titol;
    camp_empresa_visitant = form.camp_empresa_visitant;
    camp_nom_visitant = form.camp_nom_visitant;
    camp_dni_visitant = form.camp_dni_visitant;
    camp_descripcio = form.camp_descripcio;
    camp_nom_visitat = form.camp_nom_visitat;
    camp_nom_targeta = form.camp_nom_targeta;
    camp_data_in = form.camp_data_in;
    camp_time_in = form.camp_time_in;
    camp_data_out = form.camp_data_out;
    camp_time_out = form.camp_time_out;
    btn_empresa_visitant = form.btn_empresa_visitant;
    btn_nom_visitant = form.btn_nom_visitant;
    btn_dni_visitant = form.btn_dni_visitant;
    btn_nom_visitat = form.btn_nom_visitat;
    btn_nom_targeta = form.btn_nom_targeta;
    btn_nom_targeta_clear = form.btn_nom_targeta_clear;
    btn_update = form.btn_update;
    btn_undo = form.btn_undo;

    new TTitleWidth(r_visita, camp_titol);
    // The search buttons sit inside their edits' right ends: the text stops short of them.
    for (QLineEdit* e :
         {camp_empresa_visitant.data(), camp_nom_visitant.data(), camp_dni_visitant.data(), camp_nom_visitat.data()})
        e->setTextMargins(0, 0, 25, 0);
    camp_nom_targeta->setTextMargins(0, 0, 50, 0);

    // The buttons' pictures, and their widths: as wide as a translated text needs beside its
    // picture, never narrower than the form's.
    btn_update->setIcon(ImagePictures::Icon(QStringLiteral("file")));
    btn_undo->setIcon(ImagePictures::Icon(QStringLiteral("refresh")));
    for (QPushButton* b : {btn_update.data(), btn_undo.data()})
        b->resize(std::max(b->width(), b->fontMetrics().horizontalAdvance(b->text()) + b->iconSize().width() + 12),
                  b->height());
    btn_undo->move(btn_update->geometry().right() + 9, btn_undo->y());

    // Tab goes from the grid to the form's first stop, then through the form's own order:
    // setTabOrder moves one widget (with its children) at a time, so the stops are moved one by
    // one behind the grid.
    QList<QWidget*> stops;
    for (QWidget* w = camp_empresa_visitant; w && stops.size() < 100; w = w->nextInFocusChain()) {
        // A date or time edit's own line edit hands its focus to the edit, and moves with it.
        if ((w->focusPolicy() & Qt::TabFocus) && !w->focusProxy())
            stops << w;
        if (w == btn_undo)
            break;
    }
    QWidget* previous = SG;
    for (QWidget* w : std::as_const(stops)) {
        QWidget::setTabOrder(previous, w);
        previous = w;
    }
    WireEditor();
    BuildEditorKeys();
}

void TDM_apiVisitorDesk::Finalitza()
{
    if (!SG)
        return;
    try {
        DropAbandonedVisit(false);
    } catch (...) {
        // the desk closes all the same; the blank visit stays for the next one to delete
    }
    const auto& columns = Columns();
    for (int c = 0; c < VisitGrid::ColumnCount; ++c) {
        const ColumnDef& def = columns[size_t(c)];
        if (!*def.tag)
            continue;
        try {
            TAPIRegistry::SetInteger(Stored::VisitColumnWidth.FolderName(), WidthSettingName(def.tag),
                                     int(std::lround(double(SG->columnWidth(c)))));
        } catch (...) {
            // one width that cannot be stored does not keep the others from being stored
        }
    }
}

void TDM_apiVisitorDesk::Visites_Get()
{
    if (!periode_from || !periode_to)
        RaiseError(QString::fromLatin1(TDM_apiVisitor::kPrefixVisites) + QStringLiteral("The visits page is not set up"));
    m_api.Visites_Read(periode_from->date(), periode_to->Date(),
                       [this](std::string_view reply) { return SG_RefrescarReply(reply); });
}

void TDM_apiVisitorDesk::Visites_PrefetchFirst() { m_api.Visites_Prefetch(QDate::currentDate(), std::nullopt); }

void TDM_apiVisitorDesk::Visites_GetFromWindow()
{
    // A refill would replace the visit being edited with the first row; the edit stays until
    // "Update" or "Undo".
    if (m_edited)
        return;
    if (const QString problem = CheckPeriod(); !problem.isEmpty()) {
        Dialogs().ShowMessage(problem);
        periode_from->setFocus();
        return;
    }
    DropAbandonedVisit(false);
    Visites_Get();
}

// Rows are gathered in a local list and handed to the model in one step. If a record or a card
// release fails midway, the rows built so far are still shown, with nothing selected and the
// editor emptied and disabled.
void TDM_apiVisitorDesk::SG_Refrescar(const Json& _jv)
{
    QList<QStringList> built;
    bool committed = false;
    try {
        // The old row number means nothing for the new rows; left in place, it could make the
        // row-changed handler take a new row for one already loaded.
        m_loadedRow = -1;
        m_model->Clear();
        const Json& rows = RowsOf(_jv);
        built.reserve(qsizetype(rows.size()));
        // Read once, so that every row of this refill is judged against the same moment.
        const QString now = NowText(m_now());
        size_t index = 0;
        for (const Json& record : rows) {
            // The index is increased before it is passed, so the first record gets 1.
            TRow row = RowOf(record, now, ++index);
            // The cells are moved out of row, which is why the update below reads them back from
            // the list. Appending first also keeps this visit among the rows shown if its update
            // fails.
            built.append(std::move(row.cells));
            // The service's record of a visit that is not over and not active loses its card id
            // at once; the card's name stays, and the card picker frees the card's user later.
            if (row.releaseCard)
                m_api.Visita_Update(built.constLast());
        }
        m_model->SetRows(std::move(built));
        // Set right after the hand-over: from here the local list has been moved from, and a
        // second SetRows in the catch block would put that list in place of the good rows.
        committed = true;
        // SelectRow silences the row-changed handler, so the load is called explicitly. With no
        // rows at all, the first call clears the selection and the second leaves the editor
        // disabled.
        SelectRow(0);
        SG_CellClick(-1, 0);
    } catch (...) {
        if (!committed)
            m_model->SetRows(std::move(built));
        SelectRow(-1);
        EmptyEditor();
        SetEditorEnabled(false);
        RethrowWithPrefix(QString::fromLatin1(kPrefixRefrescar));
    }
}

bool TDM_apiVisitorDesk::SG_RefrescarReply(std::string_view reply)
{
    std::vector<int> releases;
    if (!m_model->ReadReply(reply, NowText(m_now()), releases)) {
        // Not plainly a success: read as the library reads it, failures in their own words.
        Json doc;
        try {
            doc = JsonUtil::ParseBytes(reply);
        } catch (const AppError&) {
            return false;
        }
        const auto result = doc.is_object() ? doc.find("result") : doc.end();
        try {
            if (!doc.is_object() || result == doc.end() || !JsonUtil::TruthValue(*result))
                return false;
        } catch (...) {
            return false;
        }
        SG_Refrescar(doc);
        return true;
    }
    m_loadedRow = -1;
    try {
        // The service's record of a visit that is not over and not active loses its card id at
        // once, in row order; a refused release keeps the rows up to that visit.
        for (const int row : releases) {
            try {
                m_api.Visita_Update(m_model->RowCells(row));
            } catch (...) {
                m_model->Truncate(row + 1);
                throw;
            }
        }
        SelectRow(0);
        SG_CellClick(-1, 0);
    } catch (...) {
        SelectRow(-1);
        EmptyEditor();
        SetEditorEnabled(false);
        RethrowWithPrefix(QString::fromLatin1(kPrefixRefrescar));
    }
    return true;
}

// Moves the selection without loading the editor; callers load through SG_CellClick or empty the
// fields themselves. A row out of range, such as -1, clears the selection.
void TDM_apiVisitorDesk::SelectRow(int row)
{
    if (!SG || !SG->selectionModel())
        return;
    m_selecting = true;
    QItemSelectionModel* sel = SG->selectionModel();
    if (row >= 0 && row < m_model->rowCount()) {
        const QModelIndex index = m_model->index(row, VisitGrid::ColNomVisitant);
        // When the row is already current and selected it is left alone, which keeps the current
        // cell in the column the user chose.
        if (sel->currentIndex().row() != row || !sel->isRowSelected(row))
            sel->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
        SG->scrollTo(index);
    } else {
        // Both are needed: the current index is separate from the selection, and keyboard movement
        // would otherwise go on from the old row.
        sel->clearSelection();
        sel->setCurrentIndex(QModelIndex(), QItemSelectionModel::Clear);
    }
    m_selecting = false;
}

int TDM_apiVisitorDesk::SelectedRow() const
{
    if (!SG || !SG->selectionModel())
        return -1;
    const QModelIndex current = SG->selectionModel()->currentIndex();
    // A row counts only when it is both current and selected, since a view can keep a current cell
    // whose row is no longer selected. The callers that act on a visit take -1 as no visit.
    return current.isValid() && SG->selectionModel()->isRowSelected(current.row()) ? current.row() : -1;
}

void TDM_apiVisitorDesk::SG_CellClick(int Column, int Row)
{
    Q_UNUSED(Column);
    if (!r_visita || !camp_titol)
        return;
    // Loading is no edit.
    DetachChangeHandlers();
    auto cell = [&](int column) { return m_model->Cell(Row, column); };
    camp_nom_visitant->setText(cell(VisitGrid::ColNomVisitant));
    camp_dni_visitant->setText(cell(VisitGrid::ColDniVisitant));
    camp_empresa_visitant->setText(cell(VisitGrid::ColEmpresaVisitant));
    camp_descripcio->setText(cell(VisitGrid::ColDescripcio));
    SetTag(camp_nom_visitat, cell(VisitGrid::ColIdVisitat));
    camp_nom_visitat->setText(cell(VisitGrid::ColNomVisitat));
    SetTag(camp_nom_targeta, cell(VisitGrid::ColIdTargeta));
    camp_nom_targeta->setText(cell(VisitGrid::ColNomTargeta));
    ShowEditorDates(true);
    // Each of the four on its own: what does not read keeps the control's previous value.
    const QString in = cell(VisitGrid::ColDataIn), out = cell(VisitGrid::ColDataOut);
    if (const auto d = DateOfCell(in))
        camp_data_in->setDate(*d);
    if (const auto t = TimeOfCell(in))
        camp_time_in->setTime(*t);
    if (const auto d = DateOfCell(out))
        camp_data_out->setDate(*d);
    if (const auto t = TimeOfCell(out))
        camp_time_out->setTime(*t);

    const bool exists = Row >= 0 && Row < m_model->rowCount();
    m_loadedRow = exists ? Row : -1;
    if (!exists)
        ShowEditorDates(false);
    if (cell(VisitGrid::ColStatus) == RedCell()) {
        SetEditorEnabled(false); // red visits are read-only
        return;
    }
    const bool editable = m_model->rowCount() > 0;
    SetEditorEnabled(editable);
    if (editable)
        AttachChangeHandlers();
}

void TDM_apiVisitorDesk::EmptyEditor()
{
    if (!camp_titol)
        return;
    DetachChangeHandlers();
    for (QLineEdit* e : {camp_empresa_visitant.data(), camp_nom_visitant.data(), camp_dni_visitant.data(),
                         camp_descripcio.data(), camp_nom_visitat.data(), camp_nom_targeta.data()}) {
        e->clear();
        SetTag(e, QString());
    }
    ShowEditorDates(false);
    m_loadedRow = -1;
}

// Dropping the edit also enables the grid's parent again; otherwise both halves of the page would
// stay locked.
void TDM_apiVisitorDesk::SetEditorEnabled(bool enabled)
{
    if (r_visita)
        r_visita->setEnabled(enabled);
    // A disabled editor has neither "Update" nor "Undo": an edit cannot outlive it.
    if (!enabled && m_edited)
        SetEdited(false);
}

// Locking the grid's parent keeps the user from selecting another row during an edit, so
// SelectedRow still names the edited visit when Update or Undo runs.
void TDM_apiVisitorDesk::SetEdited(bool edited)
{
    m_edited = edited;
    if (r_visites)
        r_visites->setEnabled(!edited);
    if (camp_titol) {
        QPalette pal = camp_titol->palette();
        pal.setColor(QPalette::WindowText, edited ? kTitleEdited : kTitleViewing);
        camp_titol->setPalette(pal);
    }
}

void TDM_apiVisitorDesk::AttachChangeHandlers()
{
    // Detaching first keeps a repeated call from connecting a field twice.
    DetachChangeHandlers();
    if (!r_visita)
        return;
    auto changed = [this] { RunUserAction([this] { Visit_Change(); }); };
    // Direct children only, because a date or time edit contains a line edit of its own, which
    // would otherwise be connected as well. Both kinds derive from QDateTimeEdit, so one branch
    // serves them.
    for (QWidget* w : r_visita->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        if (auto* e = qobject_cast<QLineEdit*>(w))
            m_changeConnections.push_back(connect(e, &QLineEdit::textChanged, this, changed));
        else if (auto* d = qobject_cast<QDateTimeEdit*>(w))
            m_changeConnections.push_back(connect(d, &QDateTimeEdit::dateTimeChanged, this, changed));
    }
}

// Disconnects by stored handle, so the fields' other connections, including Qt's internal ones,
// are left in place.
void TDM_apiVisitorDesk::DetachChangeHandlers()
{
    for (const QMetaObject::Connection& c : m_changeConnections)
        disconnect(c);
    m_changeConnections.clear();
}

// The report chooses the period and reads the reply; the desk only lends its client for the fetch,
// so neither the grid nor the editor is touched.
void TDM_apiVisitorDesk::ReportVisites(QWidget* owner)
{
    TFLlistatVisites::Execute(owner, [this](const QDate& from, const QDate& to, const TVisitReplyRead& read) {
        m_api.Visites_ReadFromTo(from, to, read);
    });
}

// ---- The editor's operations ------------------------------------------------------------------

void TDM_apiVisitorDesk::WireEditor()
{
    auto on = [this](QAbstractButton* b, void (TDM_apiVisitorDesk::*op)()) {
        connect(b, &QAbstractButton::clicked, this, [this, op] { RunUserAction([this, op] { (this->*op)(); }); });
    };
    on(btn_empresa_visitant, &TDM_apiVisitorDesk::SeleccionarVisitatsEmpreses);
    on(btn_nom_visitant, &TDM_apiVisitorDesk::SeleccionarVisitats);
    on(btn_dni_visitant, &TDM_apiVisitorDesk::SeleccionarVisitats);
    on(btn_nom_visitat, &TDM_apiVisitorDesk::SeleccionarVisitat);
    on(btn_nom_targeta, &TDM_apiVisitorDesk::SeleccionarVisitCard);
    on(btn_update, &TDM_apiVisitorDesk::Visit_UpdateFromEditor);
    on(btn_undo, &TDM_apiVisitorDesk::Visit_Undo);
    connect(btn_nom_targeta_clear, &QAbstractButton::clicked, this, [this] {
        RunUserAction([this] {
            DesvincularVisitCard();
            camp_nom_targeta->clear();
        });
    });
}

// Clearing first makes textChanged fire even when the new text equals the old. Choosing another
// person with the same name changes only the tag, and setText alone would emit nothing, so the
// visit would not be marked as edited.
void TDM_apiVisitorDesk::SetFieldText(QLineEdit* field, const QString& text)
{
    field->clear();
    field->setText(text);
}

// The two ids come from tags because the fields show only names. Dates and times are written in
// fixed patterns, for instance 2024-05-06 and 09:30.
TVisitEditorValues TDM_apiVisitorDesk::EditorValues() const
{
    TVisitEditorValues e;
    e.nom_visitant = camp_nom_visitant->text();
    e.dni_visitant = camp_dni_visitant->text();
    e.empresa_visitant = camp_empresa_visitant->text();
    e.descripcio = camp_descripcio->text();
    e.id_visitat = Tag(camp_nom_visitat);
    e.nom_visitat = camp_nom_visitat->text();
    e.id_targeta = Tag(camp_nom_targeta);
    e.nom_targeta = camp_nom_targeta->text();
    e.data_in = camp_data_in->date().toString(QStringLiteral("yyyy-MM-dd"));
    e.time_in = camp_time_in->time().toString(QStringLiteral("HH:mm"));
    e.data_out = camp_data_out->date().toString(QStringLiteral("yyyy-MM-dd"));
    e.time_out = camp_time_out->time().toString(QStringLiteral("HH:mm"));
    return e;
}

void TDM_apiVisitorDesk::Visita_Add()
{
    if (!periode_from || !periode_to)
        return;
    if (const QString problem = CheckPeriod(); !problem.isEmpty()) {
        Dialogs().ShowMessage(problem);
        periode_from->setFocus();
        return;
    }
    emit AddingVisit();
    DropAbandonedVisit(false);
    TBusyCursor busy;
    m_api.Visita_Add(periode_from->date(), periode_to->Date()); // carries its own prefix
    try {
        Visites_Get();
        const int row = VisitEditor::NewVisitRow(m_model->rowCount());
        if (row >= 0) {
            SelectRow(row);
            SG_CellClick(-1, row);
            m_addedVisitId = m_model->Cell(row, VisitGrid::ColIdVisita);
        }
    } catch (...) {
        RethrowWithPrefix(QString::fromLatin1(TDM_apiVisitor::kPrefixVisitaAdd));
    }
}

void TDM_apiVisitorDesk::Visita_Delete()
{
    const int row = SelectedRow();
    if (row < 0)
        return;
    const QStringList cells = m_model->Rows().at(row);
    if (!Dialogs().Confirm(VisitEditor::DeleteQuestion(cells), false))
        return;
    TBusyCursor busy;
    ReleaseCardOfDeletedVisit(cells);
    m_api.Visita_Delete(cells); // carries its own prefix
    try {
        Visites_Get();
    } catch (...) {
        RethrowWithPrefix(QString::fromLatin1(TDM_apiVisitor::kPrefixVisitaDelete));
    }
}

void TDM_apiVisitorDesk::Visit_Change() { SetEdited(true); }

void TDM_apiVisitorDesk::Visit_Undo()
{
    // The row loaded into the editor, as the service last returned it, whatever is selected.
    const int r = m_loadedRow;
    if (r >= 0)
        SelectRow(r);
    SG_CellClick(-1, r);
    SetEdited(false);
    DropAbandonedVisit(true);
}

void TDM_apiVisitorDesk::Visit_Update()
{
    // The row loaded into the editor: a Ctrl+click may have left the grid with no selection.
    const int r = m_loadedRow;
    if (r < 0 || r >= m_model->rowCount() || !camp_titol)
        return;
    if (!gAPI)
        RaiseError(tr("Not connected to the Biostar2 server"));
    QStringList row = m_model->Rows().at(r);
    TVisitEditorValues editor = EditorValues();
    TVisitUpdateOutcome outcome;
    {
        // A failure leaves the grid's row as the service last returned it (what "Undo" loads)
        // and the editor with the receptionist's edit.
        TBusyCursor busy;
        outcome = VisitEditor::Visit_Update(row, editor, *gAPI, m_api, m_now());
    }
    SaveUpdatedRow(r, std::move(row), outcome.stored);
    if (!outcome.warning.isEmpty())
        Dialogs().ShowMessage(outcome.warning);
}

void TDM_apiVisitorDesk::SaveUpdatedRow(int r, QStringList row, const Json& stored)
{
    // The status follows the saved window at once, by the refill's rule, card release included.
    const bool release = VisitEditor::RefreshStatus(row, stored, m_now());
    for (int c = 0; c < VisitGrid::ColumnCount && c < row.size(); ++c)
        if (m_model->Cell(r, c) != row.at(c))
            m_model->SetCell(r, c, row.at(c));
    SetEdited(false);
    SelectRow(r);
    SG_CellClick(-1, r); // a visit now red is read-only
    if (release) {
        TBusyCursor busy;
        m_api.Visita_Update(row);
    }
}

void TDM_apiVisitorDesk::ReleaseCardOfDeletedVisit(const QStringList& cells)
{
    // A card whose visit is gone must open no door: reset first, and a refusal keeps the visit.
    VisitEditor::ReleaseCardOfDeleted(cells, gAPI, m_api, m_now());
}

bool TDM_apiVisitorDesk::QueryClose()
{
    if (!m_edited)
        return true;
    const QString visitor = camp_nom_visitant ? camp_nom_visitant->text() : QString();
    const QString text = visitor.isEmpty()
                             ? tr("The visit being edited has changes that are not saved.\nSave them before closing?")
                             : tr("The visit of %1 has changes that are not saved.\nSave them before closing?").arg(visitor);
    switch (Dialogs().AskSave(text)) {
    case TSaveChoice::Save: {
        bool saved = false;
        RunUserAction([&] {
            Visit_Update();
            saved = !m_edited;
        });
        return saved;
    }
    case TSaveChoice::Discard:
        return true;
    case TSaveChoice::Cancel:
        break;
    }
    return false;
}

// Drops only the card's id; the caller clears the displayed name.
void TDM_apiVisitorDesk::DesvincularVisitCard() { SetTag(camp_nom_targeta, QString()); }

void TDM_apiVisitorDesk::SeleccionarVisitat()
{
    QString id, name;
    if (!TFUserSelect::Execute_SelectName(r_visita->window(), gAPI, tr("Visit to"), id, name, keepAlive))
        return;
    SetTag(camp_nom_visitat, id);
    SetFieldText(camp_nom_visitat, name);
}

void TDM_apiVisitorDesk::SeleccionarVisitCard()
{
    TFUserSelect::TCardSources sources;
    sources.gAPI = gAPI;
    sources.keepAlive = keepAlive;
    sources.visitor = &m_api;
    sources.now = m_now;
    QString id, name;
    if (!TFUserSelect::Execute_SelectVisitCard(r_visita->window(), sources, tr("Visit Card"), m_model->Rows(), id, name))
        return;
    SetTag(camp_nom_targeta, id);
    SetFieldText(camp_nom_targeta, name);
}

// The visitor picker over this module's four catalogue operations.
bool TDM_apiVisitorDesk::SelectVisitant(const QString& header, TTipusVisitant kind, const QString& company, QString& id,
                                        QString& name, QString& dni)
{
    // The picker does its listing, adding, deleting and renewing through these callbacks, so it
    // needs no client of its own. The choice comes back in id, name and dni, which callers use
    // only when the result is true.
    return TFVisitantSelect::Execute_Select(
        r_visita->window(), header, kind,
        [this](TTipusVisitant ep, const QString& search, const QString& empresa) {
            return m_api.Visitants_Get(ep, search, empresa);
        },
        [this](TTipusVisitant ep, const QString& empresa, const QString& nom, const QString& dni_) {
            m_api.Visitant_Add(ep, empresa, nom, dni_);
        },
        [this](TTipusVisitant ep, const QString& empresa, const QString& nom) { m_api.Visitant_Delete(ep, empresa, nom); },
        [this](const QString& empresa, const QString& nom, const QString& dni_) {
            m_api.Visitant_Upg_DataAlta(empresa, nom, dni_);
        },
        id, name, dni, company);
}

void TDM_apiVisitorDesk::SeleccionarVisitatsEmpreses()
{
    QString id, name, dni;
    if (!SelectVisitant(tr("Company"), TTipusVisitant::VisitantEmpresa, QString(), id, name, dni))
        return;
    SetFieldText(camp_empresa_visitant, name);
}

void TDM_apiVisitorDesk::SeleccionarVisitats()
{
    // The company text as it now stands, even if typed and not yet saved, goes into both the
    // picker's header and its query.
    const QString company = camp_empresa_visitant->text();
    QString id, name, dni;
    if (!SelectVisitant(VisitEditor::VisitorsHeader(company), TTipusVisitant::VisitantPersona, company, id, name, dni))
        return;
    // Name and D.N.I. are set from the same choice whichever of the two buttons was pressed, so
    // the fields describe one person.
    SetFieldText(camp_nom_visitant, name);
    SetFieldText(camp_dni_visitant, dni);
}

// ---- What keeps a receptionist's work quick and safe ------------------------------------------

void TDM_apiVisitorDesk::BuildEditorKeys()
{
    // While the visit is edited: Ctrl+Return (or Ctrl+S) saves it, Escape puts it back.
    auto shortcut = [this](const QKeySequence& keys, QPushButton* button) {
        auto* s = new QShortcut(keys, r_visita);
        s->setContext(Qt::WidgetWithChildrenShortcut);
        connect(s, &QShortcut::activated, this, [this, button] {
            if (m_edited && button && button->isEnabled())
                button->click();
        });
    };
    shortcut(QKeySequence(Qt::CTRL | Qt::Key_Return), btn_update);
    shortcut(QKeySequence(Qt::CTRL | Qt::Key_Enter), btn_update);
    shortcut(QKeySequence(Qt::CTRL | Qt::Key_S), btn_update);
    shortcut(QKeySequence(Qt::Key_Escape), btn_undo);
    const QString update = tr("Save the visit (Ctrl+Return or Ctrl+S)");
    const QString undo = tr("Put the visit back as it is saved (Escape)");
    btn_update->setToolTip(update);
    btn_update->setAccessibleDescription(update);
    btn_undo->setToolTip(undo);
    btn_undo->setAccessibleDescription(undo);
}

void TDM_apiVisitorDesk::ShowEditorDates(bool shown)
{
    // Nothing loaded shows blank date and time fields, not the dates of a visit no longer there:
    // the lowest value stands for "none" only while the special text is set.
    for (QDateTimeEdit* e :
         {static_cast<QDateTimeEdit*>(camp_data_in.data()), static_cast<QDateTimeEdit*>(camp_time_in.data()),
          static_cast<QDateTimeEdit*>(camp_data_out.data()), static_cast<QDateTimeEdit*>(camp_time_out.data())}) {
        if (!e)
            continue;
        if (shown) {
            e->setSpecialValueText(QString());
        } else {
            e->setSpecialValueText(QStringLiteral(" "));
            e->setDateTime(e->minimumDateTime());
        }
    }
}

QString TDM_apiVisitorDesk::CheckEditor(QWidget** field) const
{
    const QDateTime in(camp_data_in->date(), camp_time_in->time());
    const QDateTime out(camp_data_out->date(), camp_time_out->time());
    if (out < in) {
        if (field)
            *field = camp_data_out;
        const QString format = QStringLiteral("yyyy-MM-dd HH:mm");
        return tr("The visit ends before it starts: \"Date Out\" %1 is before \"Date In\" %2. Correct \"Date Out\" or "
                  "its time, then Update.")
            .arg(out.toString(format), in.toString(format));
    }
    return {};
}

QString TDM_apiVisitorDesk::CheckPeriod() const
{
    if (!periode_from || !periode_to)
        return {};
    const auto to = periode_to->Date();
    if (to && periode_from->date() > *to) {
        const QString format = QStringLiteral("dd/MM/yyyy");
        return tr("\"From\" %1 is after the period's last day %2: choose a \"From\" on or before it, or empty the last "
                  "day.")
            .arg(periode_from->date().toString(format), to->toString(format));
    }
    return {};
}

void TDM_apiVisitorDesk::Visit_UpdateFromEditor()
{
    QWidget* field = nullptr;
    if (const QString problem = CheckEditor(&field); !problem.isEmpty()) {
        Dialogs().ShowMessage(problem);
        if (field)
            field->setFocus(Qt::OtherFocusReason);
        return;
    }
    try {
        Visit_Update();
    } catch (...) {
        // The card checks already speak to the receptionist and say the visit was not saved;
        // anything else is a server's or the network's own words, after a plain sentence.
        const QString text = CurrentErrorText();
        if (text.endsWith(VisitEditor::NotSavedText()))
            throw;
        RaiseError(tr("The visit was not saved, and it is still being edited. The server answered:") + QStringLiteral("\n") +
                   text);
    }
}

int TDM_apiVisitorDesk::RowOfVisit(const QString& id) const
{
    if (id.isEmpty())
        return -1;
    for (int r = 0; r < m_model->rowCount(); ++r)
        if (m_model->Cell(r, VisitGrid::ColIdVisita) == id)
            return r;
    return -1;
}

bool TDM_apiVisitorDesk::DropAbandonedVisit(bool refill)
{
    // An edited visit is not left: its edit stays until Update or Undo.
    if (m_addedVisitId.isEmpty() || m_edited)
        return false;
    const QString id = std::exchange(m_addedVisitId, QString());
    const int row = RowOfVisit(id);
    if (row < 0 || !IsBlankVisit(m_model->Rows().at(row)))
        return false;
    // Another desk may have filled it in since this grid was read: only the visit as the service
    // holds it now decides, and one that is gone or no longer blank stays as it is.
    if (!StoredVisitIsBlank(m_model->Rows().at(row)))
        return false;
    const int selected = SelectedRow();
    const QString keep = selected >= 0 && selected != row ? m_model->Cell(selected, VisitGrid::ColIdVisita) : QString();
    {
        TBusyCursor busy;
        m_api.Visita_Delete(m_model->Rows().at(row)); // carries its own prefix
    }
    if (refill) {
        Visites_Get();
        if (const int r = RowOfVisit(keep); r >= 0 && r != SelectedRow()) {
            SelectRow(r);
            SG_CellClick(-1, r);
        }
    }
    return true;
}

bool TDM_apiVisitorDesk::StoredVisitIsBlank(const QStringList& row)
{
    TBusyCursor busy;
    const auto stored = VisitEditor::StoredVisitOf(row, m_api, m_now());
    return stored && IsBlankVisit(stored->cells);
}

void TDM_apiVisitorDesk::DropAbandonedVisitLater()
{
    if (m_addedVisitId.isEmpty())
        return;
    // Not inside the selection's or the page's own signal: the refill replaces the rows they hold.
    QTimer::singleShot(0, this, [this] {
        const int row = SelectedRow();
        if (row >= 0 && m_model->Cell(row, VisitGrid::ColIdVisita) == m_addedVisitId && SG && SG->isVisible())
            return; // still on it
        RunUserAction([this] { DropAbandonedVisit(true); });
    });
}

bool TDM_apiVisitorDesk::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == SG && event->type() == QEvent::Hide && !event->spontaneous())
        DropAbandonedVisitLater();
    return QObject::eventFilter(watched, event);
}

void TDM_apiVisitorDesk::RefreshKeepingPlace()
{
    // A period the desk refused (its "From" after its last day) is not read behind the
    // receptionist's back either.
    if (m_edited || !SG || !CheckPeriod().isEmpty())
        return;
    const int selected = SelectedRow();
    const QString keep = selected >= 0 ? m_model->Cell(selected, VisitGrid::ColIdVisita) : QString();
    const int vertical = SG->verticalScrollBar()->value();
    const int horizontal = SG->horizontalScrollBar()->value();
    Visites_Get();
    if (const int r = RowOfVisit(keep); r >= 0 && r != SelectedRow()) {
        SelectRow(r);
        SG_CellClick(-1, r);
    }
    SG->verticalScrollBar()->setValue(vertical);
    SG->horizontalScrollBar()->setValue(horizontal);
}

void TDM_apiVisitorDesk::StartAutoRefresh(int intervalMs)
{
    if (!m_refreshTimer) {
        m_refreshTimer = new QTimer(this);
        connect(m_refreshTimer, &QTimer::timeout, this, [this] {
            // Not under an open dialog or menu, nor while the page is out of sight.
            if (m_edited || !SG || !SG->isVisible() || !SG->isEnabled() || QApplication::activeModalWidget() ||
                QApplication::activePopupWidget())
                return;
            try {
                RefreshKeepingPlace();
            } catch (...) {
                // a refresh that fails is tried again at the next tick; a message every 30 s would
                // bury the desk
            }
        });
    }
    m_refreshTimer->start(intervalMs);
}

void TDM_apiVisitorDesk::ShowNoVisit()
{
    if (m_edited)
        return;
    SelectRow(-1);
    m_loadedRow = -1;
    EmptyEditor();
    SetEditorEnabled(false);
}
