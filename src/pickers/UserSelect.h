#pragma once
// TFUserSelect: the modal picker of one Biostar2 user. Name mode searches the server's users for
// the person visited; card mode lists the free visit cards (the users of the visit-card group
// that no active visit holds), bringing the card users on the server into line with the visits
// as it lists them.

#include "pickers/PickerDialog.h"

#include <QDateTime>
#include <QList>
#include <QStringList>
#include <functional>

class TDM_AcsAPI;
class TDM_apiDravonKeepAlive;
class TDM_apiVisitor;

class TFUserSelect : public TFPickerDialog {
    Q_OBJECT
public:
    explicit TFUserSelect(QWidget* owner, TDM_AcsAPI* api);

    static constexpr const char* kListError = "RefrescarSG:VisitCards->Error Message:";
    static constexpr const char* kSetUpError = "InitialitzaSG -> Error Message:";

    // The person visited: opens with the server's answer to an empty search. True when a row was
    // chosen with "Ok" (or a double-click); user_id and user_name are then its id and name. With
    // `_keepAlive`, the users of the visit-card group ("userGroup_") are left out: a card is no
    // one to visit.
    static bool Execute_SelectName(QWidget* _Owner, TDM_AcsAPI* _gAPI, const QString& _header, QString& user_id,
                                   QString& user_name, TDM_apiDravonKeepAlive* _keepAlive = nullptr);

    // What card mode reads besides the visit grid's rows.
    struct TCardSources {
        TDM_AcsAPI* gAPI = nullptr;
        TDM_apiDravonKeepAlive* keepAlive = nullptr; // "userGroup_"
        TDM_apiVisitor* visitor = nullptr;           // the visits active now, whatever the period shown
        std::function<QDateTime()> now;              // the clock; the local time when unset
    };

    // A free visit card; `_sg_visites` are the visit grid's rows (13 text cells). "Ok" without a
    // row shows the dialog again.
    static bool Execute_SelectVisitCard(QWidget* _Owner, const TCardSources& _sources, const QString& _header,
                                        const QList<QStringList>& _sg_visites, QString& user_id, QString& user_name);

    void seb_search_usersClick();

private:
    void InitialitzaSG();
    void InitialitzaSG_VisitCards(const TCardSources& sources, const QList<QStringList>& rows);
    void CreateColumns();

    TDM_AcsAPI* gAPI;
    QString m_cardGroup; // the group whose users the name search leaves out; empty for none
};
