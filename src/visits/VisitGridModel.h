#pragma once
// The visit grid's rows as text cells in VisitGrid's thirteen-column layout, behind the grid's
// view. Column 12 holds the status as the decimal index of a shared image and draws that image.
// The visit-card picker reads the same rows.
//
// The rows are held once: every cell's text back to back in one buffer, each row its offsets into
// it. A reply that is plainly a success is read straight into that buffer (ReadReply), without a
// JSON tree or a list of cells in between.

#include <QAbstractTableModel>
#include <QList>
#include <QStringList>

#include <array>
#include <cstdint>
#include <string_view>
#include <vector>

class TVisitGridModel;

// The rows as lists of cells, each list made when it is read.
class TVisitGridRows {
public:
    explicit TVisitGridRows(const TVisitGridModel& model) : m_model(&model) {}

    qsizetype size() const;
    qsizetype count() const { return size(); }
    bool isEmpty() const { return size() == 0; }
    bool empty() const { return isEmpty(); }
    QStringList at(qsizetype row) const;
    QStringList operator[](qsizetype row) const { return at(row); }
    QStringList constFirst() const { return at(0); }
    QStringList constLast() const { return at(size() - 1); }
    // A list of every row, for a caller that keeps them.
    operator QList<QStringList>() const;

    class const_iterator {
    public:
        using difference_type = qsizetype;
        using value_type = QStringList;
        const_iterator(const TVisitGridRows* rows, qsizetype row) : m_rows(rows), m_row(row) {}
        QStringList operator*() const { return m_rows->at(m_row); }
        const_iterator& operator++()
        {
            ++m_row;
            return *this;
        }
        bool operator==(const const_iterator& o) const { return m_row == o.m_row; }
        bool operator!=(const const_iterator& o) const { return m_row != o.m_row; }

    private:
        const TVisitGridRows* m_rows;
        qsizetype m_row;
    };
    const_iterator begin() const { return {this, 0}; }
    const_iterator end() const { return {this, size()}; }

private:
    const TVisitGridModel* m_model;
};

class TVisitGridModel : public QAbstractTableModel {
    Q_OBJECT
public:
    explicit TVisitGridModel(QObject* parent = nullptr);

    TVisitGridRows Rows() const { return TVisitGridRows(*this); }
    qsizetype RowCount() const { return qsizetype(m_rows.size()); }
    // The cell's text; empty for a row or column that does not exist.
    QString Cell(int row, int column) const;
    // The row's thirteen cells; empty for a row that does not exist.
    QStringList RowCells(int row) const;

    // Replaces every row at once (one reset, however many rows).
    void SetRows(const QList<QStringList>& rows);
    void Clear();
    void SetCell(int row, int column, const QString& text);
    // Keeps the first `count` rows.
    void Truncate(int count);

    // Reads a reply of "/visites" that is plainly a success (VisitReplyScan takes it) into the
    // rows, each as VisitGridRules::RowOf makes it with the status at `nowText`, in one reset.
    // `releases` receives the rows whose card is given back (their card id already emptied), in
    // row order. False, with the rows untouched, when the scan declines the reply or a row's
    // "is_alive" is no truth value: the JSON library's reading then gives the exact outcome.
    bool ReadReply(std::string_view reply, const QString& nowText, std::vector<int>& releases);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

private:
    static constexpr int kColumns = 13;
    // A row's cells: cell c is m_text[ends[c - 1], ends[c]), the first from `start`.
    struct TRowSpan {
        std::uint32_t start = 0;
        std::array<std::uint32_t, kColumns> ends{};
    };
    void AppendRow(const QStringList& cells, std::vector<TRowSpan>& rows, QString& text) const;

    QString m_text;
    std::vector<TRowSpan> m_rows;
    mutable bool m_shownTold = false;
};
