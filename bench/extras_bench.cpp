// The visits page's additions against the same Qt work done bare, side by side in one run:
//  - the on-site window opening on N visits on site (default 5,000): the on-site rule over the
//    parsed reply, its model and the view drawn, against filling a bare QStandardItemModel with the
//    same seven text cells and drawing the same QTableView;
//  - the grid's search as one types over M rows (default 10,000): each keystroke of "anna p"
//    applied to the grid's view, against a QSortFilterProxyModel over the same rows filtering on
//    every column, case-insensitive, with its view drawn.
// Each runs R times (default 9); medians and their ratios are printed. Offscreen platform.
//
// usage: extras_bench [ON_SITE] [ROWS] [RUNS]

#include "platform/JsonUtil.h"
#include "services/apiVisitor.h"
#include "visits/OnSite.h"
#include "visits/OnSiteView.h"
#include "visits/VisitGridModel.h"
#include "visits/VisitSearchBox.h"

#include <QApplication>
#include <QHeaderView>
#include <QLineEdit>
#include <QSortFilterProxyModel>
#include <QStandardItemModel>
#include <QTableView>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

namespace {

using namespace VisitGrid;

// Times two parts of the visits page beside plain Qt counterparts given the same invented visits,
// and prints medians and ratios. The on-site case hands the parsed reply to both sides and times
// everything from model to painted view, teardown included. The search case first flattens a reply
// into text rows, builds and draws each view untimed, then times single keystrokes. Samples from
// all runs are pooled before the median is taken.
const char* kPeople[] = {"Anna Puig", "Marc Soler", "Laia Ferrer", "Núria Vidal", "Pere Roca", "José Muñoz"};
const char* kCompanies[] = {"Acme", "Fusteria Can Pep, S.A.", "Transports Vallès", "Grupo Nórdico"};

// Visits follow from the index alone, so repeated runs see the same data. Arrivals fall between
// 07:00 and 09:59 and departures between 17:00 and 19:59 on one day; visit 4, for example, is Pere
// Roca of Acme, from 08:04 to 18:04.
Json MakeReply(int visits)
{
    Json reply = {{"result", true}, {"rows", Json::array()}};
    for (int i = 0; i < visits; ++i) {
        char in[32], out[32];
        std::snprintf(in, sizeof in, "2030-06-14 %02d:%02d:00", 7 + i % 3, i % 60);
        std::snprintf(out, sizeof out, "2030-06-14 %02d:%02d:00", 17 + i % 3, i % 60);
        const std::string card = std::to_string(1000 + i);
        reply["rows"].push_back(Json{{"id_visita", 100000 + i},
                                     {"id_visitant", 7},
                                     {"nom_visitant", std::string(kPeople[i % 6]) + " " + std::to_string(i)},
                                     {"dni_visitant", std::to_string(40000000 + i) + "T"},
                                     {"empresa_visitant", kCompanies[i % 4]},
                                     {"descripcio", "Visit"},
                                     {"data_in", in},
                                     {"data_out", out},
                                     {"id_visitat", "15"},
                                     {"nom_visitat", kPeople[(i + 2) % 6]},
                                     {"id_targeta", card},
                                     {"nom_targeta", std::string("(V) ") + kPeople[i % 6] + " - " + card},
                                     {"is_alive", true}});
    }
    return reply;
}

// Whatever the callable destroys before returning is timed too, so locals declared inside it count
// and those outside it do not.
double Ms(const std::function<void()>& f)
{
    const auto t0 = std::chrono::steady_clock::now();
    f();
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
}

// Takes a copy, so sorting leaves the caller's samples in order. The vector must not be empty; an
// even count gives the upper of the two middle values, such as index 27 of 54.
double Median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// repaint() paints at once instead of queueing an update, which keeps the drawing inside the
// caller's timing; processEvents() then handles what showing the view left pending.
void Draw(QTableView& view)
{
    view.show();
    view.viewport()->repaint();
    QApplication::processEvents();
}

} // namespace

int main(int argc, char** argv)
{
    // Must come before QApplication, whose constructor picks the platform plugin. A value already
    // in the environment wins.
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int onSite = argc > 1 ? std::atoi(argv[1]) : 5000;
    const int rows = argc > 2 ? std::atoi(argv[2]) : 10000;
    const int runs = argc > 3 ? std::atoi(argv[3]) : 9;
    // Noon lies between the latest arrival and the earliest departure that MakeReply produces, so
    // each visit spans this moment.
    const QDateTime now(QDate(2030, 6, 14), QTime(12, 0));

    // On site.
    const Json reply = MakeReply(onSite);
    std::vector<double> ours, bare;
    // The two sides alternate within each run, so a slow drift in the machine's speed weighs on
    // both.
    for (int r = 0; r < runs; ++r) {
        ours.push_back(Ms([&] {
            // The model is declared before the view so that it is destroyed after it; the view
            // holds only a pointer to it.
            TOnSiteModel model;
            model.SetVisits(OnSite::OnSiteAt(reply, now, {}));
            QTableView view;
            view.resize(860, 420);
            view.setModel(&model);
            Draw(view);
        }));
        bare.push_back(Ms([&] {
            QStandardItemModel model(0, 7);
            for (const Json& v : reply.at("rows")) {
                QList<QStandardItem*> items;
                for (const char* m :
                     {"nom_visitant", "empresa_visitant", "nom_visitat", "id_targeta", "data_in", "data_out", "nom_targeta"})
                    items << new QStandardItem(JsonUtil::ValueText(v.at(m)));
                // The model takes ownership of the items, so freeing them falls within the timed
                // callable as well.
                model.appendRow(items);
            }
            QTableView view;
            view.resize(860, 420);
            view.setModel(&model);
            Draw(view);
        }));
    }
    const double o = Median(ours), b = Median(bare);
    std::printf("on-site window, %d visits on site: %.2f ms, bare QTableView %.2f ms, ratio %.2fx\n", onSite, o, b, o / b);

    // Search as one types.
    const Json gridReply = MakeReply(rows);
    // Both search models are filled from these same rows, so the text they hold is identical.
    QList<QStringList> cells;
    for (const Json& v : gridReply.at("rows")) {
        QStringList row;
        for (const char* m : {"id_visita", "id_visitant", "nom_visitant", "dni_visitant", "empresa_visitant", "descripcio",
                              "data_in", "data_out", "id_visitat", "nom_visitat", "id_targeta", "nom_targeta"})
            row << JsonUtil::ValueText(v.at(m));
        // Twelve members of the reply plus this fixed text make the thirteen cells of a grid row.
        row << QStringLiteral("3");
        cells << row;
    }
    // The full text matches a third of the rows in the any-column filter: those with i % 6 equal
    // to 0, through the visitor and card names, and those with 4, through the person visited.
    const QString typed = QStringLiteral("anna p");
    std::vector<double> oursKey, bareKey;
    for (int r = 0; r < runs; ++r) {
        {
            // Built afresh each run, so the first keystroke starts from an unfiltered grid.
            TVisitGridModel model;
            model.SetRows(cells);
            QTableView view;
            view.resize(980, 420);
            view.setModel(&model);
            QLineEdit edit;
            TVisitSearchBox box(&edit, &view, &model);
            Draw(view);
            // Types "a", "an" and so on up to "anna p": six samples a run, 54 with the default
            // nine runs.
            for (int k = 1; k <= typed.size(); ++k)
                oursKey.push_back(Ms([&] {
                    edit.setText(typed.left(k));
                    view.viewport()->repaint();
                }));
        }
        {
            QStandardItemModel model(0, ColumnCount);
            for (const QStringList& row : cells) {
                QList<QStandardItem*> items;
                for (const QString& c : row)
                    items << new QStandardItem(c);
                model.appendRow(items);
            }
            QSortFilterProxyModel proxy;
            proxy.setSourceModel(&model);
            // Column -1 makes the proxy look in every column.
            proxy.setFilterKeyColumn(-1);
            proxy.setFilterCaseSensitivity(Qt::CaseInsensitive);
            QTableView view;
            view.resize(980, 420);
            view.setModel(&proxy);
            Draw(view);
            for (int k = 1; k <= typed.size(); ++k)
                bareKey.push_back(Ms([&] {
                    // A fixed string is matched literally, not as a pattern, and the filter is
                    // applied within this call.
                    proxy.setFilterFixedString(typed.left(k));
                    view.viewport()->repaint();
                }));
        }
    }
    // The medians mix short and long prefixes; the worst time printed below is that of the page's
    // own search only.
    const double ok = Median(oursKey), bk = Median(bareKey);
    std::printf("search, %d rows, one keystroke: %.2f ms (worst %.2f), bare QSortFilterProxyModel %.2f ms, ratio %.2fx\n",
                rows, ok, *std::max_element(oursKey.begin(), oursKey.end()), bk, ok / bk);
    return 0;
}
