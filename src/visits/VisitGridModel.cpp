#include "visits/VisitGridModel.h"

#include "platform/Comuns.h"
#include "platform/ImagePictures.h"
#include "platform/JsonUtil.h"
#include "report/VisitReplyScan.h"
#include "services/apiVisitor.h"
#include "visits/VisitGridRules.h"

#include <QCoreApplication>
#include <QLoggingCategory>
#include <QPixmap>

qsizetype TVisitGridRows::size() const { return m_model->RowCount(); }

QStringList TVisitGridRows::at(qsizetype row) const { return m_model->RowCells(int(row)); }

TVisitGridRows::operator QList<QStringList>() const
{
    QList<QStringList> rows;
    rows.reserve(size());
    for (qsizetype r = 0; r < size(); ++r)
        rows.append(at(r));
    return rows;
}

TVisitGridModel::TVisitGridModel(QObject* parent) : QAbstractTableModel(parent) {}

QString TVisitGridModel::Cell(int row, int column) const
{
    if (row < 0 || size_t(row) >= m_rows.size() || column < 0 || column >= kColumns)
        return {};
    const TRowSpan& r = m_rows[size_t(row)];
    const std::uint32_t from = column == 0 ? r.start : r.ends[size_t(column) - 1];
    return m_text.mid(qsizetype(from), qsizetype(r.ends[size_t(column)] - from));
}

QStringList TVisitGridModel::RowCells(int row) const
{
    QStringList cells;
    if (row < 0 || size_t(row) >= m_rows.size())
        return cells;
    cells.reserve(kColumns);
    for (int c = 0; c < kColumns; ++c)
        cells.append(Cell(row, c));
    return cells;
}

void TVisitGridModel::AppendRow(const QStringList& cells, std::vector<TRowSpan>& rows, QString& text) const
{
    TRowSpan span;
    span.start = std::uint32_t(text.size());
    for (int c = 0; c < kColumns; ++c) {
        if (c < cells.size())
            text += cells.at(c);
        span.ends[size_t(c)] = std::uint32_t(text.size());
    }
    rows.push_back(span);
}

void TVisitGridModel::SetRows(const QList<QStringList>& rows)
{
    std::vector<TRowSpan> spans;
    spans.reserve(size_t(rows.size()));
    QString text;
    qsizetype length = 0;
    for (const QStringList& row : rows)
        for (const QString& cell : row)
            length += cell.size();
    text.reserve(length);
    for (const QStringList& row : rows)
        AppendRow(row, spans, text);
    beginResetModel();
    m_text = std::move(text);
    m_rows = std::move(spans);
    endResetModel();
}

void TVisitGridModel::Clear() { SetRows({}); }

void TVisitGridModel::SetCell(int row, int column, const QString& text)
{
    if (row < 0 || size_t(row) >= m_rows.size() || column < 0 || column >= VisitGrid::ColumnCount)
        return;
    // The row's new text goes to the end of the buffer; its old text is left unused until the
    // next fill, which edits of single rows do not make worth reclaiming.
    QStringList cells = RowCells(row);
    cells[column] = text;
    std::vector<TRowSpan> one;
    AppendRow(cells, one, m_text);
    m_rows[size_t(row)] = one.front();
    emit dataChanged(index(row, column), index(row, column));
}

void TVisitGridModel::Truncate(int count)
{
    if (count < 0 || size_t(count) >= m_rows.size())
        return;
    beginRemoveRows({}, count, int(m_rows.size()) - 1);
    m_rows.resize(size_t(count));
    endRemoveRows();
}

bool TVisitGridModel::ReadReply(std::string_view reply, const QString& nowText, std::vector<int>& releases)
{
    const auto& columns = VisitGridRules::Columns();
    std::array<const char*, kColumns> names{};
    for (int c = 0; c < kColumns; ++c)
        names[size_t(c)] = columns[size_t(c)].member;
    std::string utf8;
    std::vector<size_t> ends;
    utf8.reserve(reply.size() / 2);
    if (!VisitReplyScan::ReadRows(reply, names, utf8, ends))
        return false;
    const size_t count = ends.size() / kColumns;

    std::vector<TRowSpan> rows;
    rows.reserve(count);
    QString text;
    // UTF-16 never takes more code units than UTF-8 takes bytes.
    text.reserve(qsizetype(utf8.size()));
    std::vector<int> released;
    const QString red = VisitGridRules::RedCell(), green = VisitGridRules::GreenCell();
    size_t from = 0;
    const auto next = [&](size_t field) {
        const size_t end = ends[field];
        const QString piece = QString::fromUtf8(utf8.data() + from, qsizetype(end - from));
        from = end;
        return piece;
    };
    for (size_t r = 0; r < count; ++r) {
        TRowSpan span;
        span.start = std::uint32_t(text.size());
        QString dataIn, dataOut;
        for (int c = 0; c < VisitGrid::ColStatus; ++c) {
            const QString piece = next(r * kColumns + size_t(c));
            if (c == VisitGrid::ColDataIn || c == VisitGrid::ColDataOut) {
                (c == VisitGrid::ColDataIn ? dataIn : dataOut) = piece;
                text += QStringView(piece).left(16);
            } else {
                text += piece;
            }
            span.ends[size_t(c)] = std::uint32_t(text.size());
        }
        bool isAlive = false;
        try {
            isAlive = JsonUtil::TruthValue(next(r * kColumns + VisitGrid::ColStatus));
        } catch (...) {
            return false;
        }
        const VisitGridRules::Status status = VisitGridRules::StatusOf(dataIn, dataOut, isAlive, nowText);
        text += status == VisitGridRules::Status::Active ? green : red;
        span.ends[VisitGrid::ColStatus] = std::uint32_t(text.size());
        const std::uint32_t cardFrom = span.ends[VisitGrid::ColIdTargeta - 1];
        const QStringView card(text.constData() + cardFrom, qsizetype(span.ends[VisitGrid::ColIdTargeta] - cardFrom));
        if (VisitGridRules::ReleasesCard(status, card.toString())) {
            // The card id is emptied: the cells after it move back over it.
            const qsizetype removed = card.size();
            text.remove(qsizetype(cardFrom), removed);
            for (int c = VisitGrid::ColIdTargeta; c < kColumns; ++c)
                span.ends[size_t(c)] -= std::uint32_t(removed);
            released.push_back(int(r));
        }
        rows.push_back(span);
    }
    utf8 = std::string();
    beginResetModel();
    m_text = std::move(text);
    m_rows = std::move(rows);
    endResetModel();
    releases = std::move(released);
    return true;
}

// A valid parent is a cell, and the cells of a table have no children.
int TVisitGridModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : int(m_rows.size()); }

int TVisitGridModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : VisitGrid::ColumnCount; }

namespace {

// "duroraz.grid" (debug, off unless QT_LOGGING_RULES turns it on) tells when a view first reads
// rows to draw them: the performance table times the desk's start to it.
Q_LOGGING_CATEGORY(lcGrid, "duroraz.grid", QtWarningMsg)

// The status pictures, drawn once at the grid's row size.
const QPixmap& StatusPicture(int imageIndex)
{
    // Built on the first call rather than at program start, because a QPixmap needs the GUI
    // application to exist.
    static QPixmap red =
        ImagePictures::PictureAt(TDM_Comuns::imgRedCircle).scaled(16, 16, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    static QPixmap green =
        ImagePictures::PictureAt(TDM_Comuns::imgGreenCircle).scaled(16, 16, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    // Returned by reference for any other index, so it has to outlive the call too.
    static QPixmap none;
    if (imageIndex == TDM_Comuns::imgRedCircle)
        return red;
    if (imageIndex == TDM_Comuns::imgGreenCircle)
        return green;
    return none;
}

} // namespace

QVariant TVisitGridModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid())
        return {};
    if (!m_shownTold && role == Qt::DisplayRole) {
        m_shownTold = true;
        qCDebug(lcGrid, "drawing rows: %d", rowCount());
    }
    const QString text = Cell(index.row(), index.column());
    if (index.column() != VisitGrid::ColStatus)
        return role == Qt::DisplayRole ? QVariant(text) : QVariant();
    // The status column shows its picture; a screen reader and the tooltip get its meaning.
    bool ok = false;
    const int image = text.toInt(&ok);
    switch (role) {
    case Qt::DecorationRole:
        return ok ? QVariant(StatusPicture(image)) : QVariant();
    case Qt::ToolTipRole:
    case Qt::AccessibleTextRole:
        if (text == VisitGridRules::GreenCell())
            return tr("Active visit");
        if (text == VisitGridRules::RedCell())
            return tr("Over or not active");
        return {};
    default:
        return {};
    }
}

QVariant TVisitGridModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || section < 0 || section >= VisitGrid::ColumnCount)
        return QAbstractTableModel::headerData(section, orientation, role);
    const auto& def = VisitGridRules::Columns()[size_t(section)];
    if (role == Qt::DisplayRole)
        return QCoreApplication::translate("VisitGridRules", def.header);
    if (role == Qt::AccessibleTextRole && def.image)
        return tr("Status");
    return {};
}

Qt::ItemFlags TVisitGridModel::flags(const QModelIndex& index) const
{
    // Without the editable flag a view offers no editing in place; cells change through SetCell
    // and SetRows.
    return index.isValid() ? Qt::ItemIsEnabled | Qt::ItemIsSelectable : Qt::NoItemFlags;
}
