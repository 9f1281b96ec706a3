#pragma once
// An in-memory service control manager for the platforms without one and for tests. Every
// backend it makes shares its services, so the panel's manager and its worker's see the same
// ones. Time passes only through the backends' Sleep: each one moves every pending service a
// step on (its check point advances, or it reaches the state it was heading for), unless the
// service is set to stand still. Thread-safe.

#include "generics/ServiceManager.h"

#include <QStringList>
#include <mutex>

class TFakeServiceControl {
public:
    struct TService {
        QString name;
        QString displayName;
        TServiceStatus status;
        // Controls accepted while running (a stopped service accepts none).
        std::uint32_t acceptsWhenRunning = ServiceCodes::AcceptStop | ServiceCodes::AcceptShutdown;
        // Sleeps a start or stop takes to complete; 0: at once.
        int steps = 0;
        // While pending, the check point stays where it is and the state never arrives.
        bool standsStill = false;
        std::uint32_t pendingWaitHint = 0;
        // Non-empty: StartService fails with this text.
        QString startFailure;
    };

    // A service in a given state (ServiceCodes), to be adjusted and added.
    static TService NewService(const QString& name, std::uint32_t state);
    // Adds a service; when it is running it accepts its running controls.
    void AddService(TService service);
    bool Exists(const QString& name) const;
    TService Service(const QString& name) const;
    // Changes a service behind the managers' backs (as another program would).
    void SetState(const QString& name, std::uint32_t state);

    // Non-empty: opening the manager fails with this text.
    void SetOpenFailure(const QString& text);

    std::vector<TServiceCreateRequest> Created() const;
    std::vector<std::uint32_t> Sleeps() const;
    // "open", "close", "start <name>", "stop <name>", "create <name>", "delete <name>", in order.
    QStringList Calls() const;
    // Managers opened and not yet closed.
    int OpenManagers() const;

    TServiceBackendFactory Factory();

    // Installs this manager's factory for every TServiceManager created while the scope lives.
    class Scope {
    public:
        explicit Scope(TFakeServiceControl& fake) { SetServiceBackendFactory(fake.Factory()); }
        ~Scope() { SetServiceBackendFactory({}); }
        Scope(const Scope&) = delete;
        Scope& operator=(const Scope&) = delete;
    };

private:
    friend class TFakeServiceBackend;
    struct TEntry {
        TService service;
        std::uint32_t heading = 0; // the state a pending start or stop arrives at
        int remaining = 0;
    };
    TEntry* Find(const QString& name);
    TEntry& Get(const QString& name);

    mutable std::mutex m_lock;
    std::vector<TEntry> m_services;
    QString m_openFailure;
    std::vector<TServiceCreateRequest> m_created;
    std::vector<std::uint32_t> m_sleeps;
    QStringList m_calls;
    int m_openManagers = 0;
};
