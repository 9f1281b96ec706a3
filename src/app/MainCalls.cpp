/*
 * Fills the main window's table of calls with lambdas that forward to the visit desk and to the
 * user-group tree. The desk and the keep-alive module are captured as plain pointers, so both must
 * live as long as the calls can run. The tree is not captured: cleaning and loading look it up in
 * the window's LBI_UserGroups each time.
 */
#include "app/MainCalls.h"

#include "app/Main.h"
#include "pickers/UserGroupsLBI.h"
#include "platform/StoredValues.h"
#include "visits/apiVisitorDesk.h"

#include <QDateEdit>
#include <QFrame>
#include <QString>
#include <QTableView>

void FillVisitCalls(TFMainCalls& calls, TDM_apiVisitorDesk& desk)
{
    TDM_apiVisitorDesk* d = &desk;
    // The controls are read from the window when the call runs, not when it is filled in, so the
    // visits page must be made first; until then these members are null.
    calls.Inicialitza = [d](TFMain& w) {
        d->Inicialitza(w.gAPI(), w.sg_visites, w.de_periode_from, w.de_periode_to, w.r_visita);
        // The grid follows the other desks.
        d->StartAutoRefresh(30 * 1000);
    };
    calls.Finalitza = [d](TFMain&) { d->Finalitza(); };
    calls.Visita_Add = [d](TFMain&) { d->Visita_Add(); };
    calls.Visita_Delete = [d](TFMain&) { d->Visita_Delete(); };
    calls.Visites_Get = [d](TFMain&) { d->Visites_GetFromWindow(); };
    calls.Visites_PrefetchFirst = [d](TFMain&) { d->Visites_PrefetchFirst(); };
    calls.ReportVisites = [d](TFMain& w) { d->ReportVisites(&w); };
    calls.QueryClose = [d](TFMain&) { return d->QueryClose(); };
}

void FillUserGroupCalls(TFMainCalls& calls, TDM_apiDravonKeepAlive* keepAlive)
{
    calls.UserGroups_Create = [keepAlive](TFMain& main) -> QWidget* {
        return new TUserGroupsLBI(&main, main.gAPI(), keepAlive, TFMain::tr("User Groups"), Stored::UserGroup.Name(),
                                  QString(), QString());
    };
    calls.UserGroups_Clean = [](TFMain& main) {
        // qobject_cast gives null for a null pointer as well as for another widget type, so this
        // does nothing before the tree exists.
        if (auto* tree = qobject_cast<TUserGroupsLBI*>(main.LBI_UserGroups))
            tree->Clean();
    };
    calls.UserGroups_Upload = [](TFMain& main) {
        if (auto* tree = qobject_cast<TUserGroupsLBI*>(main.LBI_UserGroups))
            tree->Upload_SelectIndividualTree(true);
    };
}
