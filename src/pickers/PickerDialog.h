#pragma once
// TFPickerDialog: the layout and stored sizes shared by the user picker and the company and
// visitor picker: a search bar (r_search with e_search and its button seb_search), the list sg,
// and the bottom bar with "Ok" and "Cancel". The dialog's object name keys its stored sizes:
// the window size in "ACS_REGEDIT", the tagged columns' widths in the application's folder.
// The form is PickerDialog.ui; the code keeps the wiring and the search icon from the theme.

#include <QDialog>
#include <QString>

class QLineEdit;
class QPushButton;
class QTableWidget;
class QToolButton;
class QWidget;

class TFPickerDialog : public QDialog {
    Q_OBJECT
public:
    explicit TFPickerDialog(QWidget* owner);

    QWidget* r_search;
    QLineEdit* e_search;
    QToolButton* seb_search;
    QTableWidget* sg;
    QWidget* r_bottom;
    QPushButton* btnOk;
    QPushButton* btnCancel;

    // One column of the list; a column with no tag keeps no width and is hidden.
    struct TColumn {
        QString tag;
        QString header;
        int width = 0;
    };
    // Removes every column and row, creates these columns and applies the stored widths.
    void SetColumns(const QList<TColumn>& columns);
    // Appends rows of text cells.
    void AppendRows(const QList<QStringList>& rows);
    // The cells of the selected row; empty when none is selected.
    QStringList SelectedRow() const;

    // Applies the stored window size (each dimension on its own; a missing one stays).
    void FormActivate();
    // Stores the window size.
    void FormClose();
    // Stores every tagged column's width; one that fails does not stop the others.
    void SaveColumnWidths();

    // Shows the dialog through the dialog seam with its stored size, and stores the size again
    // when it closes. True when it closed with "Ok".
    bool ShowModal();

signals:
    // Enter in the search edit, or the search button. After Enter, the list's first match is
    // current and has the focus; Enter in the list chooses its current row.
    void SearchRequested();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QList<TColumn> m_columns;
};
