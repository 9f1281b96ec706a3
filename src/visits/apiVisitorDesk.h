#pragma once
// The desk side of the visit module: the visit grid of the main window, its popup menu and the
// editor panel below it. Borrows the visit service client (TDM_apiVisitor, widget-free) and the
// controls the main window hands to Inicialitza; owns the grid's rows (TVisitGridModel).
//
// Edit state: "viewing" (the grid area usable, the title black) or "edited" (the grid area
// r_visites disabled, the title red). A refill asked for by the main window while a visit is
// edited is skipped, so the visit being edited stays in the editor with its Update and Undo;
// and whenever the editor ends up disabled (a red row, an empty grid, a failed refill) the edit
// state goes back to viewing, so the grid area is never left disabled with no way out.

#include "platform/JsonUtil.h"
#include "visits/VisitGridModel.h"

#include <QDateTime>
#include <QList>
#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <functional>
#include <string_view>
#include <vector>

class QAction;
class QDateEdit;
class QDateTimeEdit;
class QLabel;
class QLineEdit;
class QMenu;
class QPushButton;
class QTableView;
class QTimeEdit;
class QToolButton;
class TDateEditEmpty;
class TDM_AcsAPI;
class TDM_apiDravonKeepAlive;
class TDM_apiVisitor;
class TVisitGridModel;
struct TVisitEditorValues;
enum class TTipusVisitant;

class TDM_apiVisitorDesk : public QObject {
    Q_OBJECT
public:
    static constexpr const char* kPrefixRefrescar = "RefrescarSG:Visits->Error Message:";
    static constexpr const char* kPrefixInicialitza = "InitialitzaSG -> Error Message:";
    // The dynamic property holding an editor field's tag text (an id behind the shown name).
    static constexpr const char* kTagProperty = "tagText";

    explicit TDM_apiVisitorDesk(TDM_apiVisitor& api, QObject* parent = nullptr);
    ~TDM_apiVisitorDesk() override;

    // Takes the controls (not owned), builds the grid's columns, its popup menu and the editor's
    // controls, and restores the stored column widths. Fails with kPrefixInicialitza + cause.
    void Inicialitza(TDM_AcsAPI* _gAPI, QTableView* _sg, QDateEdit* _periode_from, TDateEditEmpty* _periode_to,
                     QWidget* _r_visita);
    // Stores the column widths; a column that cannot be stored is skipped, nothing is reported.
    void Finalitza();

    // "/visites" for the period of the two edits, refilling the grid.
    void Visites_Get();
    // The main window's reload (arriving at the page, a period change, the refresh button):
    // nothing while a visit is edited.
    void Visites_GetFromWindow();
    // The start-up's first load (today, no last day) sent ahead while the window is set up.
    void Visites_PrefetchFirst();
    // Rebuilds the grid from a reply of "/visites"; fails with kPrefixRefrescar + cause, keeping
    // the rows built so far, with nothing selected and the editor emptied and disabled.
    void SG_Refrescar(const Json& _jv);
    // Loads row `Row` into the editor (a row that does not exist reads as empty); `Column` unused.
    void SG_CellClick(int Column, int Row);
    // The report dialog over the visit service's "/visites".
    void ReportVisites(QWidget* owner);

    // The grid's rows in VisitGrid's layout (read by the visit-card picker).
    TVisitGridRows Rows() const;
    TVisitGridModel* Model() const { return m_model; }
    // The selected row, -1 when none.
    int SelectedRow() const;

    // Edit state.
    bool IsEdited() const { return m_edited; }
    void SetEdited(bool edited);

    // The moment the status rule compares with (the local clock unless a test sets one).
    void SetClock(std::function<QDateTime()> now) { m_now = std::move(now); }
    QDateTime Now() const { return m_now(); }

    // The editor's operations. Each runs inside the user action of the control that fired it
    // (RunUserAction shows what fails) and holds the busy cursor only around its requests.

    // "/visita/add" for the period (from 00:00:00 of its first day to 23:59:59 of its last, or of
    // the first without an end), the grid reloaded and its last row, the new visit, loaded.
    // A failure of the reload carries "ERROR POST-> apiVisitor.Visita_Add:" too.
    void Visita_Add();
    // Asks the three-line question (No the default); on Yes the visit's card reset to free on
    // Biostar2 (unless another active visit holds it now), then "/visita/delete" of the selected
    // row and the grid reloaded. A refused reset is told and the visit is not deleted. Nothing
    // without a selected row.
    void Visita_Delete();
    // Every edit of the editor while the handlers are attached (AttachChangeHandlers): the visit
    // becomes edited, which locks the grid area and turns the title red.
    virtual void Visit_Change();
    // The row loaded into the editor loaded again as the service last returned it (and selected),
    // back to viewing.
    void Visit_Undo();
    // Saves the editor into the row loaded into it (selected or not), checks, binds and unbinds
    // the card on Biostar2 and sends the row (VisitEditor::Visit_Update); the row's status
    // refreshed, back to viewing, then any warning about the old card. A failure leaves the visit
    // edited and the grid's row as it was.
    void Visit_Update();
    // Whether the desk may close now: a visit being edited is asked about (Save / Discard /
    // Cancel); Save runs "Update" and allows the close only when it succeeded.
    bool QueryClose();
    // The chosen card let go: the card field's tag emptied (its clear button then empties the text).
    void DesvincularVisitCard();
    // The pickers behind the search buttons; each writes its choice by emptying and then setting
    // the field, so choosing the same entry again still marks the visit as edited.
    void SeleccionarVisitat();
    void SeleccionarVisitCard();
    void SeleccionarVisitatsEmpreses();
    void SeleccionarVisitats();

    // What the editor's controls hold.
    TVisitEditorValues EditorValues() const;

    // The application service client, where the card picker reads the visit-card group; not owned.
    TDM_apiDravonKeepAlive* keepAlive = nullptr;

    // Connects (or disconnects) every editor field's change signal to Visit_Change: the text of
    // each edit, the value of each date and time edit directly in the panel.
    void AttachChangeHandlers();
    void DetachChangeHandlers();
    bool ChangeHandlersAttached() const { return !m_changeConnections.empty(); }

    // The borrowed references and the controls built by Inicialitza.
    TDM_AcsAPI* gAPI = nullptr;
    QPointer<QTableView> SG;
    QPointer<QDateEdit> periode_from;
    QPointer<TDateEditEmpty> periode_to;
    QPointer<QWidget> r_visita;
    QPointer<QWidget> r_visites; // the grid's parent: the grid and the period bar
    QPointer<QMenu> pupMnu_Visita;
    QPointer<QAction> pupMnu_Visita_Add;
    QPointer<QAction> pupMnu_Visita_Delete;

    QPointer<QLabel> camp_titol;
    QPointer<QLineEdit> camp_empresa_visitant;
    QPointer<QLineEdit> camp_nom_visitant;
    QPointer<QLineEdit> camp_dni_visitant;
    QPointer<QLineEdit> camp_descripcio;
    QPointer<QLineEdit> camp_nom_visitat;
    QPointer<QLineEdit> camp_nom_targeta;
    QPointer<QDateEdit> camp_data_in;
    QPointer<QTimeEdit> camp_time_in;
    QPointer<QDateEdit> camp_data_out;
    QPointer<QTimeEdit> camp_time_out;
    QPointer<QToolButton> btn_empresa_visitant;  // company picker
    QPointer<QToolButton> btn_nom_visitant;      // visitor picker
    QPointer<QToolButton> btn_dni_visitant;      // visitor picker
    QPointer<QToolButton> btn_nom_visitat;       // user picker
    QPointer<QToolButton> btn_nom_targeta;       // card picker
    QPointer<QToolButton> btn_nom_targeta_clear; // unbinds the card
    QPointer<QPushButton> btn_update;
    QPointer<QPushButton> btn_undo;

    static QString Tag(const QWidget* w);
    static void SetTag(QWidget* w, const QString& tag);

    // ---- What keeps a receptionist's work quick and safe -------------------------------------

    // Refills the grid every `intervalMs` while no visit is edited and no dialog is open (the
    // desk calls it with 30 s; tests with their own interval, or not at all).
    void StartAutoRefresh(int intervalMs);
    // The period's visits again, keeping the selected visit (by id) and the scroll position.
    void RefreshKeepingPlace();
    // The id of the visit this desk added and no one has filled in yet; empty when none.
    QString AddedVisitId() const { return m_addedVisitId; }
    // The check Update makes before anything is sent: empty when the editor may be saved, else
    // the message, with `field` the control to put the cursor in.
    QString CheckEditor(QWidget** field) const;
    // Update as its button and shortcuts run it: the check first, then Visit_Update; a refusal
    // of the servers is shown after a plain sentence.
    void Visit_UpdateFromEditor();
    // The period bar's check before a request for it: empty when "From" is not after the last day.
    QString CheckPeriod() const;

    // No visit shown (every row filtered out of view): nothing selected, the editor emptied and
    // disabled, as for a day without visits. Nothing while a visit is edited.
    void ShowNoVisit();

signals:
    // Visita_Add is about to add a visit (the search box above the grid clears itself, so the new
    // visit is not added out of sight).
    void AddingVisit();

private:
    void BuildEditorKeys();
    // The editor's four date and time edits shown blank (nothing loaded), or as dates again.
    void ShowEditorDates(bool shown);
    // A visit added here and left without any field filled in is deleted again: on Undo, another
    // row, a new period, another page or closing. With `refill` the grid is read again, keeping
    // the selected visit. True when it deleted one.
    bool DropAbandonedVisit(bool refill);
    // Whether the visit of `row`, as the service holds it now, is still blank.
    bool StoredVisitIsBlank(const QStringList& row);
    void DropAbandonedVisitLater();
    bool eventFilter(QObject* watched, QEvent* event) override;
    // The row holding the visit of that id, -1 when none.
    int RowOfVisit(const QString& id) const;

    void BuildColumns();
    void BuildPopupMenu();
    void BuildEditor();
    void WireEditor();
    // Empties the field, then sets it: the change handler fires even for the same text.
    static void SetFieldText(QLineEdit* field, const QString& text);
    bool SelectVisitant(const QString& header, TTipusVisitant kind, const QString& company, QString& id, QString& name,
                        QString& dni);
    // The refill from the reply's bytes: read straight into the grid when plainly a success, else
    // as SG_Refrescar reads the parsed reply. False when the envelope is no success.
    bool SG_RefrescarReply(std::string_view reply);
    void SelectRow(int row);
    // After a successful update: the row's status by the grid's rule, the row into the grid, back
    // to viewing with the row loaded again, and a released card sent as a refill sends it.
    void SaveUpdatedRow(int r, QStringList row, const Json& stored);
    // Delete's first step: the visit's card reset on Biostar2 (VisitEditor::ReleaseCardOfDeleted).
    void ReleaseCardOfDeletedVisit(const QStringList& cells);
    void EmptyEditor();
    void SetEditorEnabled(bool enabled);

    TDM_apiVisitor& m_api;
    TVisitGridModel* m_model;
    std::function<QDateTime()> m_now;
    std::vector<QMetaObject::Connection> m_changeConnections;
    bool m_edited = false;
    bool m_selecting = false; // a selection made by the module itself loads nothing on its own
    int m_loadedRow = -1;
    QString m_addedVisitId;
    class QTimer* m_refreshTimer = nullptr;
};
