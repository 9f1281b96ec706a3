#include "pickers/PickerDialog.h"

#include "platform/APIRegistry.h"
#include "platform/AppIdentity.h"
#include "platform/Dialogs.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QIcon>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QStyle>
#include <QTableWidget>
#include <QToolButton>
#include <QVBoxLayout>
#include <cmath>

namespace {
const QString kSizeFolder = QStringLiteral("ACS_REGEDIT");

QPushButton* BarButton(const QString& text, const char* name, QWidget* parent)
{
    auto* b = new QPushButton(text, parent);
    b->setObjectName(QLatin1String(name));
    b->setAccessibleName(text);
    // Enter belongs to the search edit and the list, never to a button that merely had focus.
    b->setAutoDefault(false);
    return b;
}
} // namespace

TFPickerDialog::TFPickerDialog(QWidget* owner) : QDialog(owner)
{
    setWindowFlags(Qt::Tool | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    setSizeGripEnabled(true);
    setWindowTitle(tr("Select Biostar2 User"));
    resize(302, 520);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    r_search = new QWidget(this);
    r_search->setObjectName(QStringLiteral("r_search"));
    r_search->setFixedHeight(30);
    auto* top = new QHBoxLayout(r_search);
    top->setContentsMargins(4, 3, 4, 3);
    top->setSpacing(2);
    e_search = new QLineEdit(r_search);
    e_search->setObjectName(QStringLiteral("e_search"));
    e_search->setFixedWidth(187);
    e_search->setAccessibleName(tr("Search text"));
    e_search->setClearButtonEnabled(true);
    e_search->installEventFilter(this);
    top->addWidget(e_search);
    seb_search = new QToolButton(r_search);
    seb_search->setObjectName(QStringLiteral("seb_search"));
    const QIcon find = QIcon::fromTheme(QStringLiteral("edit-find"));
    if (find.isNull())
        seb_search->setText(tr("Search"));
    else
        seb_search->setIcon(find);
    seb_search->setAccessibleName(tr("Search"));
    seb_search->setToolTip(tr("Search"));
    top->addWidget(seb_search);
    top->addStretch(1);
    layout->addWidget(r_search);

    sg = new QTableWidget(this);
    sg->setObjectName(QStringLiteral("sg"));
    sg->setAccessibleName(tr("List"));
    sg->setSelectionBehavior(QAbstractItemView::SelectRows);
    sg->setSelectionMode(QAbstractItemView::SingleSelection);
    sg->setEditTriggers(QAbstractItemView::NoEditTriggers);
    sg->setShowGrid(true);
    sg->setTabKeyNavigation(false); // Tab leaves the list for the buttons
    sg->horizontalHeader()->setSectionsMovable(true);
    sg->horizontalHeader()->setSectionsClickable(true);
    sg->horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
    sg->verticalHeader()->hide();
    sg->verticalHeader()->setDefaultSectionSize(sg->fontMetrics().height() + 8);
    sg->installEventFilter(this);
    layout->addWidget(sg, 1);

    r_bottom = new QWidget(this);
    r_bottom->setObjectName(QStringLiteral("r_bottom"));
    r_bottom->setFixedHeight(30);
    auto* bottom = new QHBoxLayout(r_bottom);
    bottom->setContentsMargins(4, 2, 4, 2);
    btnOk = BarButton(tr("Ok"), "btnOk", r_bottom);
    btnCancel = BarButton(tr("Cancel"), "btnCancel", r_bottom);
    btnOk->setToolTip(tr("Choose the current row (Enter in the list, or a double-click)"));
    btnOk->setAccessibleDescription(btnOk->toolTip());
    btnCancel->setToolTip(tr("Close without choosing (Escape)"));
    btnCancel->setAccessibleDescription(btnCancel->toolTip());
    bottom->addStretch(1);
    bottom->addWidget(btnOk);
    bottom->addSpacing(90);
    bottom->addWidget(btnCancel);
    bottom->addStretch(1);
    layout->addWidget(r_bottom);

    setTabOrder(e_search, seb_search);
    setTabOrder(seb_search, sg);
    setTabOrder(sg, btnOk);
    setTabOrder(btnOk, btnCancel);

    connect(btnOk, &QPushButton::clicked, this, &QDialog::accept);
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(seb_search, &QToolButton::clicked, this, &TFPickerDialog::SearchRequested);
    connect(sg, &QTableWidget::cellDoubleClicked, this, [this](int, int) { accept(); });
}

bool TFPickerDialog::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == e_search && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            emit SearchRequested();
            // The matches are listed: the first one is current, so a second Enter takes it.
            if (sg->rowCount() > 0) {
                sg->selectRow(0);
                sg->setFocus(Qt::OtherFocusReason);
            }
            return true;
        }
        if (key == Qt::Key_Down && sg->rowCount() > 0) {
            if (!sg->selectionModel()->hasSelection())
                sg->selectRow(0);
            sg->setFocus(Qt::OtherFocusReason);
            return true;
        }
    }
    if (watched == sg && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        // Enter chooses the current row, as a double-click does.
        if ((key == Qt::Key_Return || key == Qt::Key_Enter) && sg->currentIndex().isValid()) {
            sg->selectRow(sg->currentIndex().row());
            accept();
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

void TFPickerDialog::SetColumns(const QList<TColumn>& columns)
{
    m_columns = columns;
    sg->clear();
    sg->setRowCount(0);
    sg->setColumnCount(int(columns.size()));
    QStringList headers;
    for (const TColumn& c : columns)
        headers << c.header;
    sg->setHorizontalHeaderLabels(headers);
    for (int i = 0; i < columns.size(); ++i) {
        const TColumn& c = columns.at(i);
        sg->setColumnHidden(i, c.tag.isEmpty());
        if (c.tag.isEmpty())
            continue;
        int width = c.width;
        try {
            width =
                TAPIRegistry::GetInteger(AppIdentity.RegistryFolder, objectName() + QStringLiteral(".sg.width.") + c.tag);
        } catch (...) {
            // none stored: the default width
        }
        sg->setColumnWidth(i, width);
    }
}

void TFPickerDialog::AppendRows(const QList<QStringList>& rows)
{
    const int first = sg->rowCount();
    const int columns = sg->columnCount();
    // The rows in one insertion, then their cells with the model's signals held: a change signal per
    // cell cost the view more than the cell itself, for cells it has not drawn and reads when it
    // paints. Nothing here sorts or listens to a cell's change.
    sg->setRowCount(first + int(rows.size()));
    {
        const QSignalBlocker quiet(sg->model());
        for (int r = 0; r < int(rows.size()); ++r) {
            const QStringList& cells = rows.at(r);
            for (int c = 0; c < columns; ++c)
                sg->setItem(first + r, c, new QTableWidgetItem(c < cells.size() ? cells.at(c) : QString()));
        }
    }
    sg->viewport()->update();
}

QStringList TFPickerDialog::SelectedRow() const
{
    const QModelIndexList rows = sg->selectionModel() ? sg->selectionModel()->selectedRows() : QModelIndexList();
    if (rows.isEmpty())
        return {};
    const int r = rows.first().row();
    QStringList cells;
    for (int c = 0; c < sg->columnCount(); ++c) {
        const QTableWidgetItem* item = sg->item(r, c);
        cells << (item ? item->text() : QString());
    }
    return cells;
}

void TFPickerDialog::FormActivate()
{
    int w = width();
    int h = height();
    try {
        w = TAPIRegistry::GetInteger(kSizeFolder, objectName() + QStringLiteral(".Width"));
    } catch (...) {
    }
    try {
        h = TAPIRegistry::GetInteger(kSizeFolder, objectName() + QStringLiteral(".Height"));
    } catch (...) {
    }
    resize(w, h);
}

void TFPickerDialog::FormClose()
{
    try {
        TAPIRegistry::SetInteger(kSizeFolder, objectName() + QStringLiteral(".Width"), width());
        TAPIRegistry::SetInteger(kSizeFolder, objectName() + QStringLiteral(".Height"), height());
    } catch (...) {
        // a size that cannot be kept is no reason to lose the choice
    }
}

void TFPickerDialog::SaveColumnWidths()
{
    for (int i = 0; i < m_columns.size() && i < sg->columnCount(); ++i) {
        const QString& tag = m_columns.at(i).tag;
        if (tag.isEmpty())
            continue;
        try {
            TAPIRegistry::SetInteger(AppIdentity.RegistryFolder, objectName() + QStringLiteral(".sg.width.") + tag,
                                     int(std::lround(double(sg->columnWidth(i)))));
        } catch (...) {
        }
    }
}

bool TFPickerDialog::ShowModal()
{
    FormActivate();
    const int result = Dialogs().ExecDialog(*this);
    FormClose();
    return result == QDialog::Accepted;
}
