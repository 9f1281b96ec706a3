#pragma once
// The main window's calls into the visit module and the user-group tree. They reach into TFMain's
// controls, so they live here, beside the window; the visit and picker folders know nothing of app.

class TDM_apiDravonKeepAlive;
class TDM_apiVisitorDesk;
struct TFMainCalls;

// The calls that belong to the visit module: initialising and finishing the grid, adding and
// deleting a visit, reloading the visits, the report dialog.
void FillVisitCalls(TFMainCalls& calls, TDM_apiVisitorDesk& desk);

// The calls of the user-group tree: created with "User Groups" and "userGroup_", reloaded from
// the application service each time the settings page opens.
void FillUserGroupCalls(TFMainCalls& calls, TDM_apiDravonKeepAlive* keepAlive);
