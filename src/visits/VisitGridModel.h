#pragma once
// The visit grid's rows as text cells in VisitGrid's thirteen-column layout, behind the grid's
// view. Column 12 holds the status as the decimal index of a shared image and draws that image.
// The visit-card picker reads the same rows.

#include <QAbstractTableModel>
#include <QList>
#include <QStringList>

class TVisitGridModel : public QAbstractTableModel {
    Q_OBJECT
public:
    explicit TVisitGridModel(QObject* parent = nullptr);

    const QList<QStringList>& Rows() const { return m_rows; }
    // The cell's text; empty for a row or column that does not exist.
    QString Cell(int row, int column) const;

    // Replaces every row at once (one reset, however many rows).
    void SetRows(QList<QStringList> rows);
    void Clear();
    void SetCell(int row, int column, const QString& text);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

private:
    QList<QStringList> m_rows;
};
