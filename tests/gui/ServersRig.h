#pragma once
// The desk's three clients against the real biostar2-sim and reference visit service, with the
// test's own settings store and scripted dialog seam. Widget tests that drive the desk against both
// servers derive their fixture from it.

#include "DeskTestSupport.h"
#include "vsvc_ServerProcess.h"

#include "acs_api/Acs_API.h"
#include "platform/AppError.h"
#include "platform/AppIdentity.h"
#include "platform/Comuns.h"
#include "platform/ScriptedDialogs.h"
#include "services/apiDravonKeepAlive.h"
#include "services/apiVisitor.h"

#include <QDate>
#include <QString>
#include <QtGlobal>
#include <memory>
#include <string>
#include <vector>

struct TServersRig {
    static inline const QString kApp = QStringLiteral("Duroraz");
    static inline const QString kBase = QStringLiteral("/api_services/acs_visitor/src/public");

    // Declaration order matters, since members are destroyed in reverse: the clients go before
    // both servers, the service process before the directory with its database, and the dialog
    // scope before the script it refers to.
    IsolatedSettings settings;
    TScriptedDialogs dialogs;
    TScriptedDialogs::Scope scope{dialogs};
    TDM_Comuns comuns;
    SimProcess sim;
    VsvcTempDir db;
    std::unique_ptr<VsvcProcess> vsvc;
    TDM_AcsAPI api;
    std::unique_ptr<TDM_apiDravonKeepAlive> keepAlive;
    std::unique_ptr<TDM_apiVisitor> visitor;

    TServersRig(const QString& simPassword, const QString& servicePassword, const QString& license) : sim(simPassword)
    {
        SetAppIdentity(kApp, QStringLiteral("Duroraz - Biostar2"), QStringLiteral("V.2.2.1"),
                       QStringLiteral(">> Duroraz Configuration >>"), true);
        comuns.id_license = license;
        vsvc = std::make_unique<VsvcProcess>(
            std::vector<std::string>{"--db", db.file("visits.db"), "--password", servicePassword.toStdString(), "--cert",
                                     TestCertDir() + "/server.pem", "--key", TestCertDir() + "/server.key"});
        RemoteServiceSettings app;
        app.baseUrl = QStringLiteral("https://127.0.0.1:%1").arg(vsvc->port());
        app.user = QStringLiteral("admin");
        app.password = servicePassword;
        app.caFile = QString::fromStdString(TestCertDir() + "/ca.pem");
        const HttpOptions http{app.caFile, 5000, 20000};
        keepAlive = std::make_unique<TDM_apiDravonKeepAlive>(app, http);
        RemoteServiceSettings visits = app;
        visits.baseUrl += kBase;
        TDM_Comuns* shared = &comuns;
        // The licence is read whenever the callback runs, so a later change to comuns.id_license
        // takes effect.
        visitor = std::make_unique<TDM_apiVisitor>(visits, http, [shared] { return shared->id_license; });
        TResponse r;
        // The response is dropped; a failed login shows in ready() as an empty session id.
        api.Login(r, false, QStringLiteral("127.0.0.1"), QString::number(sim.port()), QStringLiteral("admin"), simPassword,
                  QStringLiteral("3001"));
    }
    // A copy's visitor callback would still point into the first rig's comuns.
    TServersRig(const TServersRig&) = delete;
    TServersRig& operator=(const TServersRig&) = delete;

    // Both servers up, logged in, and each accepting an authenticated request. A client fault that
    // has the servers refuse every request (a misspelt header, wrong credentials) fails
    // here, at once and saying which, instead of leaving a picker's script waiting for rows.
    bool ready()
    {
        const QString problem = Problem();
        if (!problem.isEmpty())
            qCritical("The servers' rig is not ready: %s", qPrintable(problem));
        return problem.isEmpty();
    }

    QString Problem()
    {
        if (sim.port() <= 0)
            return QStringLiteral("biostar2-sim did not start");
        if (!vsvc->started())
            return QStringLiteral("visit-service did not start: ") + QString::fromStdString(vsvc->listeningLine());
        if (api.SessionId().isEmpty())
            return QStringLiteral("the login to biostar2-sim was not accepted");
        try {
            T2UserGroups groups;
            TResponse r;
            api.Acs_getUserGroups(r, groups);
            if (!r.ok)
                return QStringLiteral("biostar2-sim refuses an authenticated request: ") + r.code + QStringLiteral(" ") +
                       r.message;
            visitor->Visites_GetFromTo(QDate(2000, 1, 1), QDate(2000, 1, 1));
        } catch (...) {
            return QStringLiteral("a server refuses an authenticated request: ") + CurrentErrorText();
        }
        return QString();
    }

    // The simulator's user as it stands now.
    TUser User(const QString& id)
    {
        TResponse r;
        TUser u;
        api.getUser(r, u, id);
        return u;
    }
};
