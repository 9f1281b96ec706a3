// Child process of the settings tests: writes settings until it is killed ("loop"), writes a
// given number of values and exits ("many"), or writes one large value under a file-size limit
// ("limited"), so tests can crash, race or starve real writers.

#include "platform/APIRegistry.h"

#include <QByteArray>
#include <QString>

#include <csignal>
#include <cstdio>
#include <cstdlib>

#include <sys/resource.h>

int main(int argc, char** argv)
{
    if (argc < 3)
        return 2;
    const QByteArray mode = argv[1];
    const QString tag = QString::fromLocal8Bit(argv[2]);
    try {
        if (mode == "loop") {
            // A large value makes each save long enough to be caught in the middle.
            const QString padding(200000, QLatin1Char('x'));
            for (long n = 0;; ++n) {
                TAPIRegistry::SetString(QStringLiteral("Stress"), tag, QString::number(n) + QLatin1Char(':') + padding);
                if (n == 0) {
                    std::puts("started");
                    std::fflush(stdout);
                }
            }
        }
        if (mode == "limited") {
            // No file of this process may grow past the limit: the new text is cut short as on a
            // full disk. Without SIGXFSZ's default the write fails instead of killing the process.
            std::signal(SIGXFSZ, SIG_IGN);
            const rlim_t limit = rlim_t(std::atol(argc > 3 ? argv[3] : "0"));
            const rlimit rl{limit, limit};
            if (::setrlimit(RLIMIT_FSIZE, &rl) != 0)
                return 3;
            TAPIRegistry::SetString(QStringLiteral("Acs_Duroraz"), tag, QString(200000, QLatin1Char('x')));
            return 0;
        }
        if (mode == "many") {
            const int count = argc > 3 ? std::atoi(argv[3]) : 50;
            for (int i = 0; i < count; ++i)
                TAPIRegistry::SetInteger(QStringLiteral("Race"), tag + QString::number(i), i);
            return 0;
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    return 2;
}
