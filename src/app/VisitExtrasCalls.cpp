/*
 * Sets the call that builds the search, check-out, pass and on-site additions for the visits page.
 * The call gathers the window's controls when it runs, so they must exist by then.
 */
#include "app/VisitExtrasCalls.h"

#include "app/Main.h"
#include "pickers/VisitCardList.h"
#include "platform/AppIdentity.h"
#include "platform/Comuns.h"
#include "visits/VisitDeskExtras.h"
#include "visits/apiVisitorDesk.h"

void WireVisitExtras(TFMainCalls& calls, TDM_apiVisitorDesk& desk, TDM_apiVisitor& api, TDM_apiDravonKeepAlive* keepAlive,
                     const TDM_Comuns* comuns)
{
    calls.VisitExtras = [&desk, &api, keepAlive, comuns](TFMain& w) {
        // Passed on as a function, so the licence id is read from comuns at each lookup, not at
        // wiring time. Without either module the group is -1.
        auto cardGroup = [keepAlive, comuns]() -> int {
            if (!keepAlive || !comuns)
                return -1;
            return VisitCardList::VisitCardGroup(*keepAlive, comuns->id_license, AppIdentity.AppName);
        };
        TVisitDeskExtras::TControls controls;
        controls.search = w.ed_search_visita;
        controls.onSite = w.Btn_OnSite;
        controls.checkOut = w.Btn_CheckOut;
        controls.printPass = w.Btn_PrintPass;
        controls.window = &w;
        new TVisitDeskExtras(desk, api, cardGroup, controls, &w);
    };
}
