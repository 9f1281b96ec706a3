// Visit report export: time and peak memory of writing N visits (default 100,000) as CSV and as a
// workbook, next to libxlsxwriter writing the same cells from ready-made strings (no code of ours)
// and a plain write of the same CSV bytes. Each case runs in a child process of its own, so its
// peak resident size is its own; the input is made before the clock starts and counted in "input".
//
// usage: report_bench [VISITS] [FOLDER]

#include "BareWorkbook.h"
#include "platform/JsonUtil.h"
#include "report/VisitReport.h"

#include <QDir>
#include <QFile>
#include <QString>

#include <xlsxwriter.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

long PeakKb()
{
    rusage ru{};
    getrusage(RUSAGE_SELF, &ru);
    return ru.ru_maxrss;
}

long CurrentKb()
{
    long pages = 0, resident = 0;
    if (FILE* f = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2)
            resident = 0;
        std::fclose(f);
    }
    return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

const char* kCompanies[] = {"Acme", "Fusteria Can Pep, S.A.", "Transports Vallès", "Grupo Nórdico", "Servicios Integrales"};
const char* kPeople[] = {"Marc Soler", "Laia Ferrer", "Núria Vidal", "Pere Roca", "Anna Puig"};

std::string Two(int v)
{
    char b[16];
    std::snprintf(b, sizeof b, "%02d", v);
    return b;
}

// The members of visit i, as the service would send them.
struct VisitText {
    std::string nom, empresa, descripcio, in, out, visitat, targeta, nomTargeta;
};

VisitText MakeVisit(int i)
{
    const int day = 1 + i % 28, hour = 7 + i % 11, minute = i % 60;
    const std::string date = "2024-05-" + Two(day);
    return VisitText{"Visitor " + std::to_string(i % 7919) + " Martí",
                     kCompanies[i % 5],
                     i % 10 == 0 ? "Meeting, room 2" : "Maintenance of the lifts",
                     date + " " + Two(hour) + ":" + Two(minute) + ":00",
                     date + " " + Two(hour + 1) + ":" + Two(minute) + ":30",
                     kPeople[i % 5],
                     i % 3 ? std::to_string(300 + i % 50) : "",
                     i % 3 ? "(V) Visitor - " + std::to_string(300 + i % 50) : ""};
}

// A reply of "/visites" as the service sends it: every member of the visit record.
std::string MakeReply(int visits)
{
    Json reply{{"result", true}, {"rows", Json::array()}};
    for (int i = 0; i < visits; ++i) {
        const VisitText v = MakeVisit(i);
        reply["rows"].push_back(Json{{"id_visita", 100000 + i},
                                     {"id_visitant", 5000 + i % 3000},
                                     {"nom_visitant", v.nom},
                                     {"dni_visitant", std::to_string(10000000 + i) + "Z"},
                                     {"empresa_visitant", v.empresa},
                                     {"descripcio", v.descripcio},
                                     {"data_in", v.in},
                                     {"data_out", v.out},
                                     {"id_visitat", std::to_string(10 + i % 40)},
                                     {"nom_visitat", v.visitat},
                                     {"id_targeta", v.targeta},
                                     {"nom_targeta", v.nomTargeta},
                                     {"is_alive", i % 2 == 0}});
    }
    return reply.dump();
}

struct Result {
    double seconds = 0;
    long inputKb = 0;
    long peakKb = 0;
};

// Runs prepare() then work() in a child; the child reports through a pipe.
Result RunIsolated(const std::function<void()>& prepare, const std::function<void()>& work)
{
    int fds[2];
    if (pipe(fds) != 0)
        std::exit(1);
    const pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        prepare();
        Result r;
        r.inputKb = CurrentKb();
        const auto t0 = std::chrono::steady_clock::now();
        work();
        r.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        r.peakKb = PeakKb();
        if (write(fds[1], &r, sizeof r) != ssize_t(sizeof r))
            _exit(1);
        _exit(0);
    }
    close(fds[1]);
    Result r;
    const bool got = read(fds[0], &r, sizeof r) == ssize_t(sizeof r);
    close(fds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    if (!got || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::fprintf(stderr, "a case failed\n");
        std::exit(1);
    }
    return r;
}

// The ten cells of each row, ready-made, for the library on its own.
std::vector<std::string> MakeCells(int visits)
{
    std::vector<std::string> cells;
    cells.reserve(size_t(visits) * 10);
    for (int i = 0; i < visits; ++i) {
        VisitText v = MakeVisit(i);
        for (std::string* s : {&v.empresa, &v.nom, &v.descripcio})
            cells.push_back(std::move(*s));
        cells.push_back(v.in.substr(0, 10));
        cells.push_back(v.in.substr(11, 8));
        cells.push_back(v.out.substr(0, 10));
        cells.push_back(v.out.substr(11, 8));
        for (std::string* s : {&v.visitat, &v.targeta, &v.nomTargeta})
            cells.push_back(std::move(*s));
    }
    return cells;
}

void LibraryOnly(const std::vector<std::string>& cells, const std::string& path)
{
    const auto cellAt = [](void* held, size_t i) { return (*static_cast<std::vector<std::string>*>(held))[i].c_str(); };
    if (WriteBareWorkbook(path.c_str(), cells.size() / 10, cellAt, const_cast<std::vector<std::string>*>(&cells)) != 0)
        std::exit(1);
}

long FileKb(const std::string& path)
{
    struct stat st {};
    return stat(path.c_str(), &st) == 0 ? long(st.st_size / 1024) : -1;
}

void Print(const char* name, const Result& r, const std::string& file)
{
    std::printf("%-34s %8.3f s %9.1f MB %9.1f MB %9.1f MB ", name, r.seconds, r.peakKb / 1024.0, r.inputKb / 1024.0,
                (r.peakKb - r.inputKb) / 1024.0);
    if (file.empty())
        std::printf("%12s\n", "-");
    else
        std::printf("%9.1f MB\n", FileKb(file) / 1024.0);
}

} // namespace

int main(int argc, char** argv)
{
    const int visits = argc > 1 ? std::atoi(argv[1]) : 100000;
    const std::string dir = argc > 2 ? argv[2] : QDir::tempPath().toStdString();
    const std::string csv = dir + "/report_bench.csv", xlsx = dir + "/report_bench.xlsx";
    const std::string rawCsv = dir + "/report_bench_plain.csv", rawXlsx = dir + "/report_bench_library.xlsx";

    // The reply is made once and read back by each case, as the fetch hands it over: as text.
    const std::string replyFile = dir + "/report_bench_reply.json";
    // Made in a child, so that no case inherits the pages of making it.
    RunIsolated([] {},
                [&] {
                    const std::string text = MakeReply(visits);
                    FILE* f = std::fopen(replyFile.c_str(), "wb");
                    if (!f || std::fwrite(text.data(), 1, text.size(), f) != text.size() || std::fclose(f) != 0)
                        std::exit(1);
                });
    std::printf("reply of \"/visites\": %.1f MB of JSON text\n", FileKb(replyFile) / 1024.0);
    std::printf("%d visits\n%-34s %10s %12s %12s %12s %12s\n", visits, "case", "time", "peak RSS", "input", "peak-input",
                "file");
    QString reply;
    std::vector<std::string> cells;
    std::string bytes;
    const auto readReply = [&] {
        QFile f(QString::fromStdString(replyFile));
        if (!f.open(QIODevice::ReadOnly))
            std::exit(1);
        reply = QString::fromUtf8(f.readAll());
    };

    Print("CSV: WriteVisitsCsv (reply text)",
          RunIsolated(readReply, [&] { WriteVisitsCsv(reply, QString::fromStdString(csv)); }), csv);
    Print("CSV: plain write of the same bytes",
          RunIsolated(
              [&] {
                  QFile f(QString::fromStdString(csv));
                  f.open(QIODevice::ReadOnly);
                  bytes = f.readAll().toStdString();
              },
              [&] {
                  FILE* f = std::fopen(rawCsv.c_str(), "wb");
                  std::fwrite(bytes.data(), 1, bytes.size(), f);
                  std::fclose(f);
              }),
          rawCsv);
    Print("XLSX: WriteVisitsXlsx (reply text)",
          RunIsolated(readReply, [&] { WriteVisitsXlsx(reply, QString::fromStdString(xlsx), true); }), xlsx);
    Print("XLSX: libxlsxwriter alone (cells)",
          RunIsolated([&] { cells = MakeCells(visits); }, [&] { LibraryOnly(cells, rawXlsx); }), rawXlsx);
    Print("reading the reply (FromReply)",
          RunIsolated(readReply,
                      [&] {
                          if (!TVisitReport::FromReply(reply))
                              std::exit(1);
                      }),
          std::string());
    return 0;
}
