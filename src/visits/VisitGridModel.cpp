#include "visits/VisitGridModel.h"

#include "platform/Comuns.h"
#include "platform/ImagePictures.h"
#include "visits/VisitGridRules.h"
#include "visits/apiVisitor.h"

#include <QCoreApplication>
#include <QPixmap>

TVisitGridModel::TVisitGridModel(QObject* parent) : QAbstractTableModel(parent) {}

QString TVisitGridModel::Cell(int row, int column) const
{
    if (row < 0 || row >= m_rows.size())
        return {};
    const QStringList& r = m_rows.at(row);
    return column >= 0 && column < r.size() ? r.at(column) : QString();
}

void TVisitGridModel::SetRows(QList<QStringList> rows)
{
    beginResetModel();
    m_rows = std::move(rows);
    endResetModel();
}

void TVisitGridModel::Clear() { SetRows({}); }

void TVisitGridModel::SetCell(int row, int column, const QString& text)
{
    if (row < 0 || row >= m_rows.size() || column < 0 || column >= VisitGrid::ColumnCount)
        return;
    QStringList& r = m_rows[row];
    while (r.size() < VisitGrid::ColumnCount)
        r.append(QString());
    r[column] = text;
    emit dataChanged(index(row, column), index(row, column));
}

int TVisitGridModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : int(m_rows.size()); }

int TVisitGridModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : VisitGrid::ColumnCount; }

namespace {

// The status pictures, drawn once at the grid's row size.
const QPixmap& StatusPicture(int imageIndex)
{
    static QPixmap red =
        ImagePictures::PictureAt(TDM_Comuns::imgRedCircle).scaled(16, 16, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    static QPixmap green =
        ImagePictures::PictureAt(TDM_Comuns::imgGreenCircle).scaled(16, 16, Qt::KeepAspectRatio, Qt::SmoothTransformation);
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
    return index.isValid() ? Qt::ItemIsEnabled | Qt::ItemIsSelectable : Qt::NoItemFlags;
}
