#pragma once
// The main window's call that builds the visits page's additions (search, check-out, the visitor
// pass, the on-site window) over the visit desk, once the desk has its grid.

struct TFMainCalls;
class TDM_apiDravonKeepAlive;
class TDM_apiVisitor;
class TDM_apiVisitorDesk;
class TDM_Comuns;

// The modules are borrowed and must outlive the main window.
void WireVisitExtras(TFMainCalls& calls, TDM_apiVisitorDesk& desk, TDM_apiVisitor& api, TDM_apiDravonKeepAlive* keepAlive,
                     const TDM_Comuns* comuns);
