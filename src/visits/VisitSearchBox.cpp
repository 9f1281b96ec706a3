#include "visits/VisitSearchBox.h"

#include "visits/VisitGridModel.h"
#include "visits/VisitSearch.h"

#include <QEvent>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QLineEdit>
#include <QTableView>

TVisitSearchBox::TVisitSearchBox(QLineEdit* edit, QTableView* grid, TVisitGridModel* model, QObject* parent)
    : QObject(parent), m_edit(edit), m_grid(grid), m_model(model)
{
    // The clear button is made with the first text, when it first shows: making it looks its icon
    // up in the icon theme, and a theme without it had every folder of the theme probed, 5 to 15 ms
    // on the start-up's way to the grid. An empty box looks the same with the button or without it.
    m_edit->installEventFilter(this);
    connect(m_edit, &QLineEdit::textChanged, this, [this](const QString& text) {
        if (!text.isEmpty() && !m_edit->isClearButtonEnabled())
            m_edit->setClearButtonEnabled(true);
        Apply();
    });
    const auto refilled = [this] {
        Reindex();
        Apply();
    };
    connect(m_model, &QAbstractItemModel::modelReset, this, refilled);
    connect(m_model, &QAbstractItemModel::rowsInserted, this, refilled);
    connect(m_model, &QAbstractItemModel::rowsRemoved, this, refilled);
    connect(m_model, &QAbstractItemModel::dataChanged, this, [this](const QModelIndex& from, const QModelIndex& to) {
        if (m_indexed) {
            const auto& rows = m_model->Rows();
            for (int r = from.row(); r <= to.row() && r < m_haystacks.size() && r < rows.size(); ++r)
                m_haystacks[r] = VisitSearch::Haystack(rows.at(r));
        }
        Apply();
    });
    Reindex();
}

void TVisitSearchBox::Reindex()
{
    // Folded when a search is first typed over these rows: a refill with the box empty (the 30 s
    // refresh, most of the time) pays nothing for it.
    m_haystacks.clear();
    m_indexed = false;
    // A reset shows every section again.
    const int rows = m_model->rowCount();
    m_hidden = QVector<bool>(rows, false);
    for (int r = 0; r < rows; ++r)
        m_hidden[r] = m_grid->isRowHidden(r);
}

void TVisitSearchBox::EnsureIndexed()
{
    if (m_indexed)
        return;
    const auto& rows = m_model->Rows();
    m_haystacks.reserve(rows.size());
    for (const QStringList& row : rows)
        m_haystacks.append(VisitSearch::Haystack(row));
    m_indexed = true;
}

void TVisitSearchBox::Apply()
{
    const QStringList needles = VisitSearch::Needles(m_edit->text());
    const int rows = m_model->rowCount();
    if (m_hidden.size() != rows)
        m_hidden = QVector<bool>(rows, false);
    QHeaderView* header = m_grid->verticalHeader();
    if (needles.isEmpty()) {
        // Nothing typed: every row shown again, and the selection left as it is.
        for (int r = 0; r < rows; ++r)
            if (m_hidden.at(r)) {
                header->setSectionHidden(r, false);
                m_hidden[r] = false;
            }
        return;
    }
    EnsureIndexed();
    for (int r = 0; r < rows; ++r) {
        const bool hide = !VisitSearch::Matches(m_haystacks.at(r), needles);
        if (hide != m_hidden.at(r)) { // only what changes: typing one more letter touches few rows
            header->setSectionHidden(r, hide);
            m_hidden[r] = hide;
        }
    }
    // The editor follows the selected row: when that row is filtered away, the first row shown
    // is selected, unless a visit is being edited (the grid is locked then).
    if (!m_grid->isEnabled() || !m_grid->selectionModel())
        return;
    const QModelIndex current = m_grid->selectionModel()->currentIndex();
    if (current.isValid() && current.row() < rows && !m_hidden.at(current.row()))
        return;
    for (int r = 0; r < rows; ++r)
        if (!m_hidden.at(r)) {
            m_grid->selectRow(r);
            return;
        }
    if (rows > 0 && nothingShown)
        nothingShown();
}

QVector<int> TVisitSearchBox::ShownRows() const
{
    QVector<int> shown;
    for (int r = 0; r < m_hidden.size(); ++r)
        if (!m_hidden.at(r))
            shown.append(r);
    return shown;
}

bool TVisitSearchBox::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_edit && event->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape &&
        !m_edit->text().isEmpty()) {
        m_edit->clear();
        return true;
    }
    return QObject::eventFilter(watched, event);
}
