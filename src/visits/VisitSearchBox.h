#pragma once
// The search box above the visit grid: hides the rows that do not match as one types, without
// changing the rows themselves, so every rule of the grid (status, card release, the editor
// following the selected row) keeps working on the rows shown. Escape clears it.

#include <QObject>
#include <QStringList>
#include <QVector>
#include <functional>

class QLineEdit;
class QTableView;
class TVisitGridModel;

class TVisitSearchBox : public QObject {
    Q_OBJECT
public:
    TVisitSearchBox(QLineEdit* edit, QTableView* grid, TVisitGridModel* model, QObject* parent = nullptr);

    // Called when the text hides every row, so that nothing hidden stays in the editor.
    std::function<void()> nothingShown;

    // Applies the box's text to the grid's rows now.
    void Apply();
    // The rows shown, in grid order.
    QVector<int> ShownRows() const;

    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void Reindex();
    void EnsureIndexed();

    QLineEdit* m_edit;
    QTableView* m_grid;
    TVisitGridModel* m_model;
    QStringList m_haystacks; // one per row, folded once per refill, when first searched
    bool m_indexed = false;
    QVector<bool> m_hidden;
};
