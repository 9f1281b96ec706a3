#pragma once
// The on-site window: every visit of the client on site now, the overdue ones first, refreshed
// every 30 seconds and on demand; check-out of the selected visit; the list printed as an
// evacuation list. A window of its own beside the main window, not modal.

#include "visits/OnSite.h"

#include <QAbstractTableModel>
#include <QDateTime>
#include <QDialog>
#include <functional>
#include <vector>

class QLabel;
class QPagedPaintDevice;
class QPushButton;
class QTableView;
class QTimer;
class TDM_AcsAPI;
class TDM_apiVisitor;

class TOnSiteModel : public QAbstractTableModel {
    Q_OBJECT
public:
    enum Column { ColVisitor, ColCompany, ColVisited, ColCard, ColIn, ColOut, ColState, ColumnCount };
    using QAbstractTableModel::QAbstractTableModel;

    void SetVisits(std::vector<OnSite::TOnSiteVisit> visits);
    const std::vector<OnSite::TOnSiteVisit>& Visits() const { return m_visits; }

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

    // The card column: the card's number, with its name after it.
    static QString CardText(const QStringList& row);

private:
    std::vector<OnSite::TOnSiteVisit> m_visits;
};

class TFOnSite : public QDialog {
    Q_OBJECT
public:
    struct TSources {
        TDM_apiVisitor* visits = nullptr;
        TDM_AcsAPI* acs = nullptr;        // null: no overdue cards, no check-out
        std::function<int()> cardGroup;   // the visit-card group, -1 when unknown
        std::function<QDateTime()> clock; // the present moment
        std::function<void()> checkedOut; // after a check-out, e.g. to reload the grid
        std::function<QString()> blocked; // why no check-out may run now; empty when it may
    };

    explicit TFOnSite(TSources sources, QWidget* parent = nullptr);

    // Fetches the list again; a failure shows in the window's status line, the last list stays.
    void Refresh();
    // Checks the selected visit out, after a question (No the default).
    void CheckOutSelected();
    // The list as an evacuation list on a printer or a PDF writer.
    void PrintList(QPagedPaintDevice& device) const;
    // The evacuation list as a PDF file.
    void SaveListPdf(const QString& path) const;
    // The evacuation list as HTML (what PrintList renders).
    QString ListHtml() const;

    TOnSiteModel& Model() { return m_model; }
    QString StatusText() const;

    static constexpr int kRefreshMs = 30000;

private:
    // "N visitor(s) on site, M card(s) overdue", as the window and the printed list say it.
    QString CountsText() const;
    void PrintWithDialog();
    void SavePdf();
    void UpdateButtons();

    TSources m_sources;
    TOnSiteModel m_model;
    QTableView* m_view = nullptr;
    QLabel* m_status = nullptr;
    QPushButton* m_refresh = nullptr;
    QPushButton* m_checkOut = nullptr;
    QPushButton* m_print = nullptr;
    QPushButton* m_pdf = nullptr;
    QTimer* m_timer = nullptr;
    QDateTime m_fetchedAt;
};
