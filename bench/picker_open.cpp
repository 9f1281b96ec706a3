// The visit-card picker opened as the desk opens it (TFUserSelect::Execute_SelectVisitCard) with
// many card users, against a bare dialog showing a table of the same rows. The picker tells on its
// "duroraz.picker" debug category when its round trips (the visits active now, the card group, the
// group's users, and the decisions on them) begin and end, so the row compares what the desk does
// around them, timed in the same opening. biostar2-sim and visit-service are started here on
// 127.0.0.1, over HTTP; the platform is offscreen.
//
// usage: picker_open [--cards N] [--runs N]
// Prints the medians in ms: the round trips, the picker's opening until drawn less its round trips,
// the bare dialog until drawn, then the number of rows offered.

#include "CardSim.h"

#include "acs_api/Acs_API.h"
#include "pickers/UserSelect.h"
#include "pickers/VisitCardList.h"
#include "platform/AppIdentity.h"
#include "platform/Comuns.h"
#include "platform/ScriptedDialogs.h"
#include "services/apiDravonKeepAlive.h"
#include "services/apiVisitor.h"

#include <QAbstractTableModel>
#include <QApplication>
#include <QDialog>
#include <QLoggingCategory>
#include <QTableView>
#include <QVBoxLayout>

#include <cstdio>
#include <cstring>
#include <filesystem>

namespace {

using namespace CardSim;

const char* const kServicePassword = "bench-service-password-0123456789";
const QString kLicense = QStringLiteral("BENCH");

class TBareModel : public QAbstractTableModel {
public:
    QList<QStringList> rows;
    int rowCount(const QModelIndex& parent) const override { return parent.isValid() ? 0 : int(rows.size()); }
    int columnCount(const QModelIndex& parent) const override { return parent.isValid() ? 0 : 4; }
    QVariant data(const QModelIndex& index, int role) const override
    {
        if (role != Qt::DisplayRole || !index.isValid())
            return {};
        const QStringList& r = rows.at(index.row());
        return index.column() < r.size() ? r.at(index.column()) : QString();
    }
};

struct VisitService {
    ChildProcess child;
    int port = 0;
    std::filesystem::path dir;
    VisitService()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "picker-bench-XXXXXX").string();
        if (!mkdtemp(pattern.data()))
            std::exit(2);
        dir = pattern;
        port = StartServer(child, {VISIT_SERVICE_EXE, "--host", "127.0.0.1", "--db", (dir / "visits.db").string(),
                                   "--password", kServicePassword, "--port", "0"});
    }
    ~VisitService()
    {
        TerminateAndWait(child.pid);
        std::filesystem::remove_all(dir);
    }
};

// The moments the picker last told: its round trips' begin and end.
Clock::time_point g_tripsBegin, g_tripsEnd;
QtMessageHandler g_otherMessages = nullptr;

void Told(QtMsgType type, const QMessageLogContext& context, const QString& text)
{
    const Clock::time_point now = Clock::now();
    if (context.category && std::strcmp(context.category, "duroraz.picker") == 0) {
        (text.endsWith(QLatin1String("begin")) ? g_tripsBegin : g_tripsEnd) = now;
        return;
    }
    g_otherMessages(type, context, text);
}

// Shows the dialog and has its table drawn; the moment it is.
Clock::time_point Draw(QDialog& d)
{
    d.show();
    QCoreApplication::processEvents();
    if (auto* view = d.findChild<QTableView*>())
        view->viewport()->repaint();
    return Clock::now();
}

} // namespace

int main(int argc, char** argv)
{
    int cards = 1000, runs = 7;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string a = argv[i];
        if (a == "--cards")
            cards = std::atoi(argv[i + 1]);
        else if (a == "--runs")
            runs = std::max(1, std::atoi(argv[i + 1]));
    }
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    int qtArgc = 1;
    QApplication app(qtArgc, argv);

    QLoggingCategory::setFilterRules(QStringLiteral("duroraz.picker.debug=true"));
    g_otherMessages = qInstallMessageHandler(Told);
    SetAppIdentity(QStringLiteral("Duroraz"), QStringLiteral("Duroraz - Biostar2"), QStringLiteral("V.2.2.1"),
                   QStringLiteral(">> Duroraz Configuration >>"), true);
    Sim sim;
    Seed(sim.port, cards);
    VisitService vs;

    TDM_Comuns comuns;
    comuns.id_license = kLicense;
    RemoteServiceSettings service;
    service.baseUrl = QStringLiteral("http://127.0.0.1:%1").arg(vs.port);
    service.user = QStringLiteral("admin");
    service.password = QString::fromLatin1(kServicePassword);
    const HttpOptions http{QString(), 5000, 20000};
    TDM_apiDravonKeepAlive keepAlive(service, http);
    keepAlive.VariableWrite(kLicense, AppIdentity.AppName, QStringLiteral("userGroup_"), QString::number(kGroup));
    RemoteServiceSettings visits = service;
    visits.baseUrl += QStringLiteral("/api_services/acs_visitor/src/public");
    TDM_apiVisitor visitor(visits, http, [] { return kLicense; });
    TDM_AcsAPI api;
    TResponse r;
    const QString port = QString::number(sim.port);
    api.Login(r, false, QStringLiteral("127.0.0.1"), port, QStringLiteral("admin"), QString::fromLatin1(kPassword), port);
    if (!r.ok) {
        std::cerr << "login refused\n";
        return 3;
    }

    TScriptedDialogs dialogs;
    TScriptedDialogs::Scope scope(dialogs);
    TFUserSelect::TCardSources sources;
    sources.gAPI = &api;
    sources.keepAlive = &keepAlive;
    sources.visitor = &visitor;
    Clock::time_point drawn;
    QSize size;
    dialogs.dialogScript = [&](QDialog& d) {
        drawn = Draw(d);
        size = d.size();
        return int(QDialog::Rejected);
    };
    const QString green = QString::number(TDM_Comuns::ImageIndexOf(QStringLiteral("Green-Circle")));
    QString id, name;
    // The first opening brings the card users into line (a write each); the runs open it in line.
    TFUserSelect::Execute_SelectVisitCard(nullptr, sources, QStringLiteral("Visit Card"), {}, id, name);
    if (!dialogs.messages.isEmpty()) {
        std::cerr << "the picker failed: " << dialogs.messages.join('\n').toStdString() << "\n";
        return 4;
    }

    // The bare dialog's rows: the same listing, made once.
    const int group = VisitCardList::VisitCardGroup(keepAlive, kLicense, AppIdentity.AppName);
    const QSet<QString> held = VisitCardList::CardsHeldNow(visitor, QDateTime::currentDateTime());
    const VisitCardList::TListing listing = VisitCardList::ListVisitCards(api, group, {}, green, held);
    const qsizetype offered = listing.offered.size();
    std::vector<double> trips, ours, bare;
    for (int run = 0; run < runs; ++run) {
        auto t0 = Clock::now();
        TFUserSelect::Execute_SelectVisitCard(nullptr, sources, QStringLiteral("Visit Card"), {}, id, name);
        trips.push_back(Ms(g_tripsEnd - g_tripsBegin));
        ours.push_back(Ms(g_tripsBegin - t0) + Ms(drawn - g_tripsEnd));

        t0 = Clock::now();
        {
            QDialog d;
            auto* layout = new QVBoxLayout(&d);
            auto* view = new QTableView(&d);
            TBareModel model;
            model.rows = listing.offered;
            view->setModel(&model);
            layout->addWidget(view);
            d.resize(size);
            bare.push_back(Ms(Draw(d) - t0));
        }
    }
    std::printf("%.3f %.3f %.3f %lld\n", Median(trips), Median(ours), Median(bare), static_cast<long long>(offered));
    return 0;
}
