/*
 * Shows the visits on site in a table, fetches them again on a timer, on request and after a
 * check-out, and prints them or saves them as a PDF. Refresh reads the enabled card users, then
 * the visits, lets OnSite::OnSiteAt choose and sort them, and puts the result in the model.
 * Check-out, counts and the printed list all read the model, so they work from the last successful
 * fetch. The clients, the clock and the hooks come from m_sources and are tested before use, as
 * they may be absent.
 */
#include "visits/OnSiteView.h"

#include "platform/AppError.h"
#include "platform/Dialogs.h"
#include "services/apiVisitor.h"
#include "ui_OnSiteView.h"

#include <QBrush>
#include <QColor>
#include <QDir>
#include <QFont>
#include <QHeaderView>
#include <QKeySequence>
#include <QLabel>
#include <QPageSize>
#include <QPdfWriter>
#if DURORAZ_HAVE_PRINTER
#include <QPrintDialog>
#include <QPrinter>
#endif
#include <QPushButton>
#include <QShortcut>
#include <QStandardPaths>
#include <QTableView>
#include <QTextDocument>
#include <QTimer>

using namespace VisitGrid;

// The reset makes the view drop its selection and indexes, so a caller that wants a row kept must
// note it before and select it again after.
void TOnSiteModel::SetVisits(std::vector<OnSite::TOnSiteVisit> visits)
{
    beginResetModel();
    m_visits = std::move(visits);
    endResetModel();
}

// A valid parent is a cell, and cells of a flat table have no children.
int TOnSiteModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : int(m_visits.size()); }
int TOnSiteModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : ColumnCount; }

// Shared by the table and the printed list, so both show a card alike. value() gives an empty text
// when the row is too short.
QString TOnSiteModel::CardText(const QStringList& row)
{
    const QString id = row.value(ColIdTargeta);
    return id.isEmpty() ? QString() : id;
}

QVariant TOnSiteModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= int(m_visits.size()))
        return {};
    const OnSite::TOnSiteVisit& v = m_visits[size_t(index.row())];
    if (role == Qt::DisplayRole || role == Qt::AccessibleTextRole) {
        switch (index.column()) {
        case ColVisitor:
            return v.row.value(ColNomVisitant);
        case ColCompany:
            return v.row.value(ColEmpresaVisitant);
        case ColVisited:
            return v.row.value(ColNomVisitat);
        case ColCard:
            return CardText(v.row);
        case ColIn:
            return v.row.value(ColDataIn);
        case ColOut:
            return v.row.value(ColDataOut);
        case ColState:
            // With overdueSeconds at 7500 this is 125 minutes, shown as "Overdue 2 h 05 min".
            return v.overdue ? tr("Overdue %1").arg(OnSite::DurationText(v.overdueSeconds)) : tr("On site");
        default:
            return {};
        }
    }
    if (role == Qt::ForegroundRole && v.overdue)
        return QBrush(QColor(0xB0, 0x00, 0x00));
    // The column is not tested, here or for the colour, so the whole overdue row is marked, and
    // bold still shows it where colour does not.
    if (role == Qt::FontRole && v.overdue) {
        QFont f;
        f.setBold(true);
        return f;
    }
    // The cell shows only the card's id; the tooltip adds its name.
    if (role == Qt::ToolTipRole && index.column() == ColCard)
        return v.row.value(ColNomTargeta);
    return {};
}

QVariant TOnSiteModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return {};
    // The order must follow the columns that data() answers for. The array keeps the source texts,
    // and tr() translates them at each request.
    static const char* const headers[ColumnCount] = {QT_TR_NOOP("Visitor"), QT_TR_NOOP("Company"), QT_TR_NOOP("Visit to"),
                                                     QT_TR_NOOP("Card"),    QT_TR_NOOP("Date In"), QT_TR_NOOP("Date Out"),
                                                     QT_TR_NOOP("State")};
    return section >= 0 && section < ColumnCount ? tr(headers[section]) : QVariant();
}

TFOnSite::TFOnSite(TSources sources, QWidget* parent) : QDialog(parent), m_sources(std::move(sources))
{
    // The form object is local, but the widgets it creates belong to the dialog, so the pointers
    // kept below stay valid after it is gone.
    Ui::TFOnSite form;
    form.setupUi(this);
    // Closing only hides the dialog. The timer goes on running, which is why its handler tests
    // isVisible().
    setAttribute(Qt::WA_DeleteOnClose, false);
    m_view = form.sg_onsite;
    m_status = form.l_onsite_status;
    m_refresh = form.Btn_OnSiteRefresh;
    m_checkOut = form.Btn_OnSiteCheckOut;
    m_print = form.Btn_OnSitePrint;
    m_pdf = form.Btn_OnSitePdf;
    auto* close = form.Btn_OnSiteClose;

    m_view->setModel(&m_model);
    // The model's name is spelled out because VisitGrid has a ColumnCount too, of 13.
    const int widths[TOnSiteModel::ColumnCount] = {160, 130, 120, 50, 130, 130, 130};
    for (int c = 0; c < TOnSiteModel::ColumnCount; ++c)
        m_view->setColumnWidth(c, widths[c]);

    connect(m_refresh, &QPushButton::clicked, this, [this] { Refresh(); });
    connect(m_checkOut, &QPushButton::clicked, this, [this] { CheckOutSelected(); });
    connect(m_print, &QPushButton::clicked, this, [this] { PrintWithDialog(); });
    connect(m_pdf, &QPushButton::clicked, this, [this] { SavePdf(); });
    connect(close, &QPushButton::clicked, this, &QDialog::close);
    new QShortcut(QKeySequence::Refresh, this, [this] { Refresh(); });
    new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_O), this, [this] { CheckOutSelected(); });
    new QShortcut(QKeySequence::Print, this, [this] { PrintWithDialog(); });
    // setModel gives the view a new selection model, so this connection has to come after it.
    connect(m_view->selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] { UpdateButtons(); });
    // A model reset clears the selection without emitting selectionChanged, so the buttons need
    // this signal as well.
    connect(&m_model, &QAbstractItemModel::modelReset, this, [this] { UpdateButtons(); });

    m_timer = new QTimer(this);
    m_timer->setInterval(kRefreshMs);
    connect(m_timer, &QTimer::timeout, this, [this] {
        // While the report's fetch holds the visit client the refresh waits for the next turn.
        if (isVisible() && !(m_sources.visits && m_sources.visits->InUse()))
            Refresh();
    });
    // Nothing is fetched here: the table stays empty until Refresh is called or the first timer
    // turn finds the dialog visible.
    m_timer->start();
    UpdateButtons();
}

QString TFOnSite::StatusText() const { return m_status->text(); }

void TFOnSite::UpdateButtons()
{
    m_checkOut->setEnabled(m_sources.acs && m_view->selectionModel()->hasSelection());
    m_print->setEnabled(true);
}

void TFOnSite::Refresh()
{
    if (!m_sources.visits)
        return;
    TBusyCursor busy;
    // One moment serves the whole refresh, so the period asked for, the overdue times and the time
    // in the status line agree.
    const QDateTime now = m_sources.clock ? m_sources.clock() : QDateTime::currentDateTime();
    QString cardsProblem;
    OnSite::TBoundCards cards;
    // -1 means no card group. The cards then stay empty, and OnSiteAt lists no overdue visit,
    // since it needs a matching card user.
    const int group = m_sources.cardGroup ? m_sources.cardGroup() : -1;
    if (m_sources.acs && group >= 0) {
        try {
            cards = OnSite::BoundCards(*m_sources.acs, group);
        } catch (...) {
            // A failure here costs only the overdue rows: the visits are still fetched, and the
            // reason is added to the status line.
            cardsProblem = tr("Overdue cards are not shown: ") + CurrentErrorText();
        }
    }
    // Keep the selected visit selected across the refresh.
    QString selectedId;
    // Taken before SetVisits, whose reset clears the selection. The id is kept and not the row
    // number, because the order may change.
    if (const auto rows = m_view->selectionModel()->selectedRows(); !rows.isEmpty())
        selectedId = m_model.Visits()[size_t(rows.first().row())].row.value(ColIdVisita);
    try {
        std::vector<OnSite::TOnSiteVisit> list;
        // With a lookback of 7 days, a refresh on 2024-05-10 asks from 2024-05-03 with no end.
        // OnSiteAt runs in the callback, so a reply it cannot read fails like a failed request,
        // before the model is touched, and the earlier rows and m_fetchedAt remain.
        m_sources.visits->Visites_Get(now.date().addDays(-OnSite::kOverdueLookbackDays), std::nullopt,
                                      [&](const Json& reply) { list = OnSite::OnSiteAt(reply, now, cards); });
        m_model.SetVisits(std::move(list));
        m_fetchedAt = now;
    } catch (...) {
        m_status->setText(tr("The list could not be fetched: ") + CurrentErrorText());
        return;
    }
    QString text = CountsText();
    text += tr(" at %1.").arg(now.toString(QStringLiteral("HH:mm:ss")));
    if (!cardsProblem.isEmpty())
        text += QLatin1Char(' ') + cardsProblem;
    m_status->setText(text);
    // The first row is the fallback when nothing was selected or the visit has gone; overdue
    // visits sort first, so it is the longest overdue one if there is any.
    int select = m_model.rowCount() > 0 ? 0 : -1;
    for (int r = 0; r < m_model.rowCount(); ++r)
        if (!selectedId.isEmpty() && m_model.Visits()[size_t(r)].row.value(ColIdVisita) == selectedId)
            select = r;
    if (select >= 0)
        m_view->selectRow(select);
}

void TFOnSite::CheckOutSelected()
{
    const auto rows = m_view->selectionModel()->selectedRows();
    if (rows.isEmpty() || !m_sources.acs || !m_sources.visits)
        return;
    // A text from blocked is the reason why no check-out may start now; an empty one lets it go
    // on.
    if (const QString why = m_sources.blocked ? m_sources.blocked() : QString(); !why.isEmpty()) {
        Dialogs().ShowMessage(why);
        return;
    }
    // A copy, so a refresh that replaces the model's list cannot change the visit the user is
    // asked about.
    QStringList row = m_model.Visits()[size_t(rows.first().row())].row;
    const QDateTime at = m_sources.clock ? m_sources.clock() : QDateTime::currentDateTime();
    if (const QString problem = OnSite::CheckOutProblem(row, at); !problem.isEmpty()) {
        Dialogs().ShowMessage(problem);
        return;
    }
    if (!Dialogs().Confirm(OnSite::CheckOutQuestion(row), false))
        return;
    bool done = false;
    RunUserAction([&] {
        TBusyCursor busy;
        // Read again because the question may have stayed open: asked at 10:04 and confirmed at
        // 10:07, the visit gets 10:07 as Date Out.
        const QDateTime now = m_sources.clock ? m_sources.clock() : QDateTime::currentDateTime();
        OnSite::CheckOut(row, now, *m_sources.acs, *m_sources.visits);
        // Reached only when CheckOut has not raised, so checkedOut is not called for a failed
        // check-out.
        done = true;
    });
    if (done && m_sources.checkedOut)
        m_sources.checkedOut();
    Refresh();
}

QString TFOnSite::CountsText() const
{
    int overdue = 0;
    for (const auto& v : m_model.Visits())
        overdue += v.overdue ? 1 : 0;
    // Overdue visits are counted apart: 12 rows with 2 overdue give 10 on site and 2 cards
    // overdue.
    QString text = tr("%n visitor(s) on site", nullptr, int(m_model.Visits().size()) - overdue);
    if (overdue > 0)
        text += tr(", %n card(s) overdue", nullptr, overdue);
    return text;
}

QString TFOnSite::ListHtml() const
{
    // Names and companies are free text, so each one is escaped before it enters the markup; "A <
    // B" would otherwise be read as a tag.
    const auto esc = [](const QString& s) { return s.toHtmlEscaped(); };
    const QString counts = CountsText();
    QString html = QStringLiteral("<html><body><h2>") + esc(tr("Visitors on site")) + QStringLiteral("</h2><p>") +
                   esc(tr("Printed %1").arg(m_fetchedAt.toString(QStringLiteral("yyyy-MM-dd HH:mm")))) +
                   QStringLiteral(" &mdash; ") + esc(counts) +
                   QStringLiteral("</p><table border=\"1\" cellspacing=\"0\" cellpadding=\"4\" width=\"100%\"><tr>");
    for (const QString& h : {tr("Name"), tr("Company"), tr("Visit to"), tr("Card"), tr("Since")})
        html += QStringLiteral("<th align=\"left\">") + esc(h) + QStringLiteral("</th>");
    html += QStringLiteral("</tr>");
    for (const auto& v : m_model.Visits()) {
        html += QStringLiteral("<tr>");
        const QString since = v.overdue ? v.row.value(ColDataIn) + QStringLiteral(" (") +
                                              tr("overdue %1").arg(OnSite::DurationText(v.overdueSeconds)) + QLatin1Char(')')
                                        : v.row.value(ColDataIn);
        for (const QString& cell : {v.row.value(ColNomVisitant), v.row.value(ColEmpresaVisitant), v.row.value(ColNomVisitat),
                                    TOnSiteModel::CardText(v.row), since})
            html += QStringLiteral("<td>") + esc(cell) + QStringLiteral("</td>");
        html += QStringLiteral("</tr>");
    }
    html += QStringLiteral("</table></body></html>");
    return html;
}

// Printer and PDF writer are both paged paint devices, so paper and file get the same list.
void TFOnSite::PrintList(QPagedPaintDevice& device) const
{
    QTextDocument doc;
    doc.setHtml(ListHtml());
    doc.print(&device);
}

void TFOnSite::SaveListPdf(const QString& path) const
{
    QPdfWriter writer(path);
    // Resolution and page size must be set before PrintList starts painting on the writer.
    writer.setResolution(300);
    writer.setPageSize(QPageSize(QPageSize::A4));
    writer.setTitle(tr("Visitors on site"));
    PrintList(writer);
}

// A build without printer support goes to the PDF path instead, so the button and its shortcut
// still give a list.
void TFOnSite::PrintWithDialog()
{
#if DURORAZ_HAVE_PRINTER
    QPrinter printer(QPrinter::HighResolution);
    printer.setDocName(tr("Visitors on site"));
    QPrintDialog dialog(&printer, this);
    dialog.setWindowTitle(tr("Print the evacuation list"));
    if (Dialogs().ExecDialog(dialog) == QDialog::Accepted)
        PrintList(printer);
#else
    SavePdf();
#endif
}

void TFOnSite::SavePdf()
{
    QString folder = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    // The home folder stands in when the system names no documents folder or the named one does
    // not exist.
    if (folder.isEmpty() || !QDir(folder).exists())
        folder = QDir::homePath();
    const QString path =
        Dialogs().SaveFileName(tr("Save the evacuation list"), folder, tr("PDF documents (*.pdf)"), QStringLiteral("pdf"));
    if (path.isEmpty())
        return;
    SaveListPdf(path);
    Dialogs().ShowMessage(tr("The evacuation list was saved to %1").arg(QDir::toNativeSeparators(path)));
}
