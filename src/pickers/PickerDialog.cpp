#include "pickers/PickerDialog.h"

#include "platform/APIRegistry.h"
#include "platform/Dialogs.h"
#include "platform/StoredValues.h"

#include <QHeaderView>
#include <QIcon>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QTableWidget>
#include <QToolButton>
#include <cmath>

#include "ui_PickerDialog.h"

TFPickerDialog::TFPickerDialog(QWidget* owner) : QDialog(owner)
{
    setWindowFlags(Qt::Tool | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    Ui::TFPickerDialog ui;
    ui.setupUi(this);
    r_search = ui.r_search;
    e_search = ui.e_search;
    seb_search = ui.seb_search;
    sg = ui.sg;
    r_bottom = ui.r_bottom;
    btnOk = ui.btnOk;
    btnCancel = ui.btnCancel;

    const QIcon find = QIcon::fromTheme(QStringLiteral("edit-find"));
    if (find.isNull())
        seb_search->setText(tr("Search"));
    else
        seb_search->setIcon(find);
    sg->horizontalHeader()->setSectionsMovable(true);
    sg->horizontalHeader()->setSectionsClickable(true);
    sg->horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
    sg->verticalHeader()->setDefaultSectionSize(sg->fontMetrics().height() + 8);

    e_search->installEventFilter(this);
    sg->installEventFilter(this);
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
            width = TAPIRegistry::GetInteger(Stored::PickerColumnWidth.FolderName(),
                                             Stored::PickerColumnWidth.Name(objectName(), c.tag));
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
        w = TAPIRegistry::GetInteger(Stored::PickerWidth.FolderName(), Stored::PickerWidth.Name(objectName()));
    } catch (...) {
    }
    try {
        h = TAPIRegistry::GetInteger(Stored::PickerHeight.FolderName(), Stored::PickerHeight.Name(objectName()));
    } catch (...) {
    }
    resize(w, h);
}

void TFPickerDialog::FormClose()
{
    try {
        TAPIRegistry::SetInteger(Stored::PickerWidth.FolderName(), Stored::PickerWidth.Name(objectName()), width());
        TAPIRegistry::SetInteger(Stored::PickerHeight.FolderName(), Stored::PickerHeight.Name(objectName()), height());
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
            TAPIRegistry::SetInteger(Stored::PickerColumnWidth.FolderName(),
                                     Stored::PickerColumnWidth.Name(objectName(), tag),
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
