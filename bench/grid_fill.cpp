// The desk's visit grid filled from visit-service, against a bare QTableView showing the same text
// rows: each a process of its own, so that each peak memory is its own (the performance table
// starts both through GNU time). Both show their table in a window of the visits page's size on
// the offscreen platform and print the seconds from the start of their work to the table painted
// with its rows.
//
// usage: grid_fill desk URL PASSWORD CLIENT [CELLS_OUT]   fetch "/visites" of every visit and fill the grid
//        grid_fill bare CELLS                           a table view over the rows of CELLS
// CELLS holds thirteen cells a row, each ended by a NUL, as the desk's grid showed them.

#include "platform/DateEditEmpty.h"
#include "services/apiVisitor.h"
#include "visits/VisitGridModel.h"
#include "visits/apiVisitorDesk.h"

#include <QAbstractTableModel>
#include <QApplication>
#include <QDateEdit>
#include <QFile>
#include <QFrame>
#include <QTableView>
#include <QVBoxLayout>

#include <chrono>
#include <cstdio>
#include <cstring>

namespace {

using Clock = std::chrono::steady_clock;

double Since(Clock::time_point t0) { return std::chrono::duration<double>(Clock::now() - t0).count(); }

// Text rows behind a view, nothing more.
class TBareModel : public QAbstractTableModel {
public:
    QList<QStringList> rows;
    int rowCount(const QModelIndex& parent) const override { return parent.isValid() ? 0 : int(rows.size()); }
    int columnCount(const QModelIndex& parent) const override { return parent.isValid() ? 0 : 13; }
    QVariant data(const QModelIndex& index, int role) const override
    {
        if (role != Qt::DisplayRole || !index.isValid())
            return {};
        const QStringList& r = rows.at(index.row());
        return index.column() < r.size() ? r.at(index.column()) : QString();
    }
};

struct Page {
    QWidget window;
    QTableView* grid;
    QDateEdit* from;
    TDateEditEmpty* to;
    QFrame* editor;
    Page()
    {
        auto* layout = new QVBoxLayout(&window);
        auto* area = new QWidget(&window);
        auto* v = new QVBoxLayout(area);
        from = new QDateEdit(QDate(2019, 1, 1), area);
        to = new TDateEditEmpty(area);
        to->setDate(QDate(2031, 12, 31));
        grid = new QTableView(area);
        grid->setSelectionBehavior(QAbstractItemView::SelectRows);
        v->addWidget(from);
        v->addWidget(to);
        v->addWidget(grid);
        editor = new QFrame(&window);
        editor->setFixedHeight(208);
        layout->addWidget(area);
        layout->addWidget(editor);
        window.resize(980, 658);
        window.show();
        QCoreApplication::processEvents();
    }
    // The view takes the new rows and paints them.
    void Paint()
    {
        QCoreApplication::processEvents();
        grid->viewport()->repaint();
    }
};

int Desk(const char* url, const char* password, const char* client, const char* cellsOut)
{
    Page page;
    RemoteServiceSettings service{QString::fromUtf8(url), QStringLiteral("admin"), QString::fromUtf8(password), QString()};
    TDM_apiVisitor api(service, HttpOptions{}, [client] { return QString::fromUtf8(client); });
    TDM_apiVisitorDesk desk(api);
    desk.Inicialitza(nullptr, page.grid, page.from, page.to, page.editor);
    const auto t0 = Clock::now();
    desk.Visites_Get();
    page.Paint();
    const double seconds = Since(t0);
    std::printf("%.6f %lld\n", seconds, static_cast<long long>(desk.Model()->rowCount()));
    if (cellsOut) {
        QFile out(QString::fromUtf8(cellsOut));
        if (!out.open(QIODevice::WriteOnly))
            return 1;
        for (int r = 0; r < desk.Model()->rowCount(); ++r)
            for (int c = 0; c < VisitGrid::ColumnCount; ++c) {
                out.write(desk.Model()->Cell(r, c).toUtf8());
                out.write("", 1);
            }
    }
    return 0;
}

int Bare(const char* cellsFile)
{
    Page page;
    QFile in(QString::fromUtf8(cellsFile));
    if (!in.open(QIODevice::ReadOnly))
        return 1;
    const QByteArray bytes = in.readAll();
    const auto t0 = Clock::now();
    TBareModel model;
    QStringList row;
    for (qsizetype i = 0; i < bytes.size();) {
        const qsizetype n = qsizetype(std::strlen(bytes.constData() + i));
        row.append(QString::fromUtf8(bytes.constData() + i, n));
        i += n + 1;
        if (row.size() == 13)
            model.rows.append(std::exchange(row, QStringList()));
    }
    page.grid->setModel(&model);
    page.Paint();
    std::printf("%.6f %lld\n", Since(t0), static_cast<long long>(model.rows.size()));
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    int qtArgc = 1;
    QApplication app(qtArgc, argv);
    if (argc >= 5 && std::strcmp(argv[1], "desk") == 0)
        return Desk(argv[2], argv[3], argv[4], argc >= 6 ? argv[5] : nullptr);
    if (argc >= 3 && std::strcmp(argv[1], "bare") == 0)
        return Bare(argv[2]);
    std::fprintf(stderr, "usage: grid_fill desk URL PASSWORD CLIENT [CELLS_OUT] | grid_fill bare CELLS\n");
    return 2;
}
