// Visit grid refill: the time to rebuild the grid (rows, status, model, view, first row loaded)
// from a parsed reply of N visits (default 10,000), next to parsing the same reply's text alone.
// The clock of the status rule is fixed, and no visit gives a card back, so no request is sent.
// Each case runs R times (default 15); the median is reported, and the ratio refill / parse.
//
// usage: grid_bench [VISITS] [RUNS]

#include "platform/DateEditEmpty.h"
#include "platform/JsonUtil.h"
#include "services/apiVisitor.h"
#include "visits/apiVisitorDesk.h"

#include <QApplication>
#include <QDateEdit>
#include <QFrame>
#include <QTableView>
#include <QVBoxLayout>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

namespace {

const char* kCompanies[] = {"Acme", "Fusteria Can Pep, S.A.", "Transports Vallès", "Grupo Nórdico", "Servicios Integrales"};
const char* kPeople[] = {"Marc Soler", "Laia Ferrer", "Núria Vidal", "Pere Roca", "Anna Puig"};

std::string Two(int v)
{
    char b[8];
    std::snprintf(b, sizeof b, "%02d", v % 100);
    return b;
}

// A reply as the service sends it: over visits of May, and later ones alive, some holding cards.
std::string MakeReply(int visits)
{
    Json reply = {{"result", true}, {"rows", Json::array()}};
    for (int i = 0; i < visits; ++i) {
        const bool later = i % 3 != 0;
        const std::string day = std::string(later ? "2024-06-" : "2024-05-") + Two(1 + i % 28);
        Json r = Json::object();
        r["id_visita"] = 100000 + i;
        r["id_visitant"] = 500 + i % 700;
        r["nom_visitant"] = kPeople[i % 5];
        r["dni_visitant"] = std::to_string(40000000 + i) + "T";
        r["empresa_visitant"] = kCompanies[i % 5];
        r["descripcio"] = "Visit number " + std::to_string(i) + " to the site";
        r["data_in"] = day + " " + Two(8 + i % 4) + ":" + Two(i % 60) + ":00";
        r["data_out"] = day + " " + Two(14 + i % 4) + ":" + Two(i % 60) + ":00";
        r["id_visitat"] = std::to_string(10 + i % 40);
        r["nom_visitat"] = kPeople[(i + 2) % 5];
        const bool card = i % 4 == 0;
        r["id_targeta"] = card ? std::to_string(900 + i % 50) : std::string();
        r["nom_targeta"] =
            card ? std::string("(V) ") + kPeople[i % 5] + " - " + std::to_string(900 + i % 50) : std::string();
        r["is_alive"] = later;
        reply["rows"].push_back(std::move(r));
    }
    return reply.dump();
}

double Median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

double Seconds(const std::function<void()>& f)
{
    const auto t0 = std::chrono::steady_clock::now();
    f();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

} // namespace

int main(int argc, char** argv)
{
    const int visits = argc > 1 ? std::atoi(argv[1]) : 10000;
    const int runs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 15;
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    int qtArgc = 1;
    QApplication app(qtArgc, argv);

    const std::string text = MakeReply(visits);

    RemoteServiceSettings service{QStringLiteral("http://127.0.0.1:9"), QStringLiteral("admin"), QStringLiteral("x"),
                                  QString()};
    TDM_apiVisitor api(service, HttpOptions{}, [] { return QStringLiteral("BENCH"); });
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    auto* area = new QWidget(&window);
    auto* v = new QVBoxLayout(area);
    auto* from = new QDateEdit(QDate(2024, 5, 1), area);
    auto* to = new TDateEditEmpty(area);
    auto* grid = new QTableView(area);
    grid->setSelectionBehavior(QAbstractItemView::SelectRows);
    v->addWidget(from);
    v->addWidget(to);
    v->addWidget(grid);
    auto* editor = new QFrame(&window);
    editor->setFixedHeight(208);
    layout->addWidget(area);
    layout->addWidget(editor);
    window.resize(980, 658);
    window.show();
    TDM_apiVisitorDesk desk(api);
    desk.SetClock([] { return QDateTime(QDate(2024, 5, 31), QTime(12, 0, 0)); });
    desk.Inicialitza(nullptr, grid, from, to, editor);

    std::vector<double> parse, refill;
    for (int r = 0; r < runs; ++r) {
        Json parsed;
        parse.push_back(Seconds([&] { parsed = JsonUtil::Parse(text); }));
        refill.push_back(Seconds([&] {
            desk.SG_Refrescar(parsed);
            QCoreApplication::processEvents(); // the view takes the new rows and paints
        }));
    }
    if (desk.Rows().size() != visits) {
        std::fprintf(stderr, "the grid holds %lld rows, not %d\n", static_cast<long long>(desk.Rows().size()), visits);
        return 1;
    }
    const double p = Median(parse), f = Median(refill);
    std::printf("visits %d, reply %.1f MB, runs %d\n", visits, double(text.size()) / 1e6, runs);
    std::printf("parse alone   %8.2f ms\n", p * 1e3);
    std::printf("grid refill   %8.2f ms\n", f * 1e3);
    std::printf("ratio refill / parse  %.2f (goal: at most 1.5)\n", f / p);
    return 0;
}
