// duroraz-desk: the reception desk. Creates the long-lived modules in their order, then the main
// window, shows it, and runs the message loop until the main window closes; the start-up's remote
// steps run in that loop once the window has painted. Of the command line it answers only
// --help and --version (without a display); any other argument is ignored, and the program reads
// no environment variables of its own: what a deployment fixes comes from its settings file, what
// the receptionist sets from the settings store.

#include "app/Main.h"
#include "app/MainCalls.h"
#include "app/VisitExtrasCalls.h"
#include "config/AppConfig.h"
#include "config/DeploymentSettings.h"
#include "config/DeskLanguage.h"
#include "pickers/UserGroupsLBI.h"
#include "platform/AppError.h"
#include "platform/AppIdentity.h"
#include "platform/Comuns.h"
#include "platform/Dialogs.h"
#include "platform/StartWarmUp.h"
#include "services/apiDravonKeepAlive.h"
#include "services/apiVisitor.h"
#include "visits/apiVisitorDesk.h"

#include <QApplication>
#include <cstdio>
#include <cstring>
#include <exception>
#include <memory>

namespace {

// --help and --version are answered before Qt connects to a display, so they work on a console
// and over ssh. Returns the exit code, or -1 to start the desk.
int AnswerCommandLine(int argc, char** argv)
{
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
            std::fputs("usage: duroraz-desk [--help | --version]\n"
                       "The reception desk of Duroraz: visits and visit cards of a Biostar2 site.\n"
                       "It takes no other options. The deployment settings are read from\n"
                       "$XDG_CONFIG_HOME/duroraz/deployment.ini over duroraz/deployment.ini in every folder\n"
                       "of $XDG_CONFIG_DIRS, the first weighing most (by default\n"
                       "/etc/xdg/duroraz/deployment.ini); the user's own settings from\n"
                       "$XDG_CONFIG_HOME/duroraz/settings.reg.\n"
                       "  --help     print this help and exit\n"
                       "  --version  print the version and exit\n",
                       stdout);
            return 0;
        }
        if (std::strcmp(argv[i], "--version") == 0) {
            std::printf("duroraz-desk %s\n", qPrintable(DeskAppVersion()));
            return 0;
        }
    }
    return -1;
}

} // namespace

int main(int argc, char** argv)
{
    if (const int answered = AnswerCommandLine(argc, argv); answered >= 0)
        return answered;

    // Only the program's own name reaches Qt, so no argument changes what the desk does.
    int qtArgc = argc > 0 ? 1 : 0;
    QApplication app(qtArgc, argv);
    // The font set and the session bus are read beside the window's making; the first text
    // and the first accessibility event wait for what is still under way.
    const TStartWarmUp warmUp;
    SetUpDeskApplication();
    TFMainModules modules;
    // Before any window or message: every text the desk shows is in that language.
    DeskLanguage::Install(app, modules.help);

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

    modules.comuns = comuns.get();
    modules.keepAlive = keepAlive.get();
    modules.visitor = visitor.get();
    modules.deployment = &deployment;

    TFMainCalls calls;
    FillVisitCalls(calls, *visitDesk);
    FillUserGroupCalls(calls, keepAlive.get());
    WireVisitExtras(calls, *visitDesk, *visitor, keepAlive.get(), comuns.get());

    std::unique_ptr<TFMain> window;
    try {
        // The configuration page is the first painted; the other pages are made after it.
        window = std::make_unique<TFMain>(modules, std::move(calls), TFMain::Pages::AfterFirstPaint);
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
