#pragma once
// What the visits page offers beside the grid and the editor: the search box over the grid, the
// on-site window, check-out of the visit in the editor and its visitor pass. Built on the visit
// desk's rows and clients; it changes none of the grid's or the editor's rules.

#include <QObject>
#include <QPointer>
#include <functional>

class QLineEdit;
class QPushButton;
class QTableView;
class QWidget;
class TDM_apiVisitor;
class TDM_apiVisitorDesk;
class TFOnSite;
class TVisitSearchBox;

class TVisitDeskExtras : public QObject {
    Q_OBJECT
public:
    struct TControls {
        QLineEdit* search = nullptr;
        QPushButton* onSite = nullptr;
        QPushButton* checkOut = nullptr;
        QPushButton* printPass = nullptr;
        QWidget* window = nullptr; // the on-site window's and the dialogs' owner
    };

    // `cardGroup` reads the visit-card group (-1 when unknown). The desk must be initialised
    // (its grid built) and outlive this object.
    TVisitDeskExtras(TDM_apiVisitorDesk& desk, TDM_apiVisitor& api, std::function<int()> cardGroup, TControls controls,
                     QObject* parent = nullptr);

    // The on-site window, made at its first opening, brought to the front and refreshed.
    void ShowOnSite();
    // Checks the selected visit out (Date Out now, its card released) after a question, then
    // reloads the grid keeping that visit selected. Not while the visit is edited.
    void CheckOutSelected();
    // The pass of the selected visit: Qt's print preview where printers can be reached, a PDF
    // file elsewhere.
    void PrintPass();

    TFOnSite* OnSiteWindow() const;
    TVisitSearchBox* SearchBox() const { return m_search; }

private:
    static QString EditedText();
    void UpdateButtons();
    void ReloadKeeping(const QString& visitId);

    TDM_apiVisitorDesk& m_desk;
    TDM_apiVisitor& m_api;
    std::function<int()> m_cardGroup;
    TControls m_controls;
    TVisitSearchBox* m_search = nullptr;
    QPointer<TFOnSite> m_onSite;
};
