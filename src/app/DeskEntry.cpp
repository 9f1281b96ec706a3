// duroraz-desk: the reception desk. Creates the long-lived modules in their order, then the main
// window, shows it, and runs the message loop until the main window closes; the start-up's remote
// steps run in that loop once the window has painted. The program reads no
// command-line arguments and no environment variables of its own: what a deployment fixes comes
// from its settings file, what the receptionist sets from the settings store.

#include "app/Main.h"
#include "app/MainCalls.h"
#include "config/AppConfig.h"
#include "config/DeploymentSettings.h"
#include "config/apiDravonKeepAlive.h"
#include "pickers/UserGroupsLBI.h"
#include "platform/AppError.h"
#include "platform/AppIdentity.h"
#include "platform/Comuns.h"
#include "platform/Dialogs.h"
#include "visits/apiVisitor.h"
#include "visits/apiVisitorDesk.h"

#include <QApplication>
#include <exception>
#include <memory>

int main(int argc, char** argv)
{
    // Only the program's own name reaches Qt, so no argument changes what the desk does.
    int qtArgc = argc > 0 ? 1 : 0;
    QApplication app(qtArgc, argv);
    SetUpDeskApplication();

    DeploymentSettings deployment;
    std::unique_ptr<TDM_Comuns> comuns;
    std::unique_ptr<TDM_apiDravonKeepAlive> keepAlive;
    std::unique_ptr<TDM_apiVisitor> visitor;
    std::unique_ptr<TDM_apiVisitorDesk> visitDesk;
    try {
        deployment = DeploymentSettings::Load();
        comuns = std::make_unique<TDM_Comuns>();
        TDM_Comuns* shared = comuns.get();
        keepAlive = std::make_unique<TDM_apiDravonKeepAlive>(deployment.appService,
                                                             deployment.httpOptions(deployment.appService.caFile));
        visitor = std::make_unique<TDM_apiVisitor>(deployment.visitService,
                                                   deployment.httpOptions(deployment.visitService.caFile), *shared);
        visitDesk = std::make_unique<TDM_apiVisitorDesk>(*visitor);
        visitDesk->keepAlive = keepAlive.get();
    } catch (...) {
        Dialogs().ShowMessage(CurrentErrorText());
        return 1;
    }

    TFMainModules modules;
    modules.comuns = comuns.get();
    modules.keepAlive = keepAlive.get();
    modules.visitor = visitor.get();
    modules.deployment = &deployment;

    TFMainCalls calls;
    FillVisitCalls(calls, *visitDesk);
    FillUserGroupCalls(calls, keepAlive.get());

    std::unique_ptr<TFMain> window;
    try {
        window = std::make_unique<TFMain>(modules, std::move(calls));
    } catch (const TStartupAborted&) {
        return 1; // the configuration frame has told the user why
    } catch (...) {
        Dialogs().ShowMessage(CurrentErrorText());
        return 1;
    }
    // The window paints first; the update check, the login and the visits follow it.
    window->StartAfterFirstPaint([&app, w = window.get()](std::exception_ptr failure) {
        if (failure) {
            try {
                std::rethrow_exception(failure);
            } catch (const TStartupAborted&) {
                // the configuration frame has told the user why
            } catch (...) {
                Dialogs().ShowMessage(CurrentErrorText());
            }
            app.exit(1);
        } else if (w->TerminateRequested()) {
            app.exit(0); // "Yes" in the new-version dialog: the download is opening
        }
    });
    window->show();
    return app.exec();
}
