// The main window's calls into the visit module and the user-group tree. They reach into TFMain's
// controls, so they are built here, beside the window, and the visit and picker folders stay below app.
#include "app/Main.h"
#include "pickers/UserGroupsLBI.h"
#include "visits/apiVisitorDesk.h"

#include <QDateEdit>
#include <QFrame>
#include <QString>
#include <QTableView>

void TDM_apiVisitorDesk::FillCalls(TFMainCalls& calls)
{
    calls.Inicialitza = [this](TFMain& w) {
        Inicialitza(w.gAPI(), w.sg_visites, w.de_periode_from, w.de_periode_to, w.r_visita);
        // The grid follows the other desks.
        StartAutoRefresh(30 * 1000);
    };
    calls.Finalitza = [this](TFMain&) { Finalitza(); };
    calls.Visita_Add = [this](TFMain&) { Visita_Add(); };
    calls.Visita_Delete = [this](TFMain&) { Visita_Delete(); };
    calls.Visites_Get = [this](TFMain&) { Visites_GetFromWindow(); };
    calls.ReportVisites = [this](TFMain& w) { ReportVisites(&w); };
    calls.QueryClose = [this](TFMain&) { return QueryClose(); };
}

void TUserGroupsLBI::WireMainCalls(TFMainCalls& calls, TDM_apiDravonKeepAlive* keepAlive)
{
    calls.UserGroups_Create = [keepAlive](TFMain& main) -> QWidget* {
        return new TUserGroupsLBI(&main, main.gAPI(), keepAlive, TFMain::tr("User Groups"), QStringLiteral("userGroup_"),
                                  QString(), QString());
    };
    calls.UserGroups_Clean = [](TFMain& main) {
        if (auto* tree = qobject_cast<TUserGroupsLBI*>(main.LBI_UserGroups))
            tree->Clean();
    };
    calls.UserGroups_Upload = [](TFMain& main) {
        if (auto* tree = qobject_cast<TUserGroupsLBI*>(main.LBI_UserGroups))
            tree->Upload_SelectIndividualTree(true);
    };
}
