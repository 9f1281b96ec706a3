// The desk's first window is drawn the same whether the font set and the session bus were read
// beside its making (the desk's start) or by the window itself. Each drawing is made by this
// program in a process of its own (`--draw FILE [--warm]`), since a process reads its font set
// once.

#include "app/Main.h"
#include "platform/StartWarmUp.h"

#include <QApplication>
#include <QImage>
#include <QProcess>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>

#include <cstring>
#include <memory>

namespace {

// The window as the desk makes it at its start, drawn into `file`.
int Draw(int argc, char** argv, const char* file, bool warm)
{
    QApplication app(argc, argv);
    std::unique_ptr<TStartWarmUp> warmUp;
    if (warm)
        warmUp = std::make_unique<TStartWarmUp>();
    SetUpDeskApplication();
    TFMain window(TFMainModules{});
    return window.grab().save(QString::fromLocal8Bit(file), "PNG") ? 0 : 1;
}

} // namespace

class FirstFrameTest : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;

    QImage Drawn(const QString& name, bool warm)
    {
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), m_dir.filePath(QStringLiteral("config")));
        p.setProcessEnvironment(env);
        const QString file = m_dir.filePath(name + QStringLiteral(".png"));
        QStringList args{QStringLiteral("--draw"), file};
        if (warm)
            args << QStringLiteral("--warm");
        p.start(QCoreApplication::applicationFilePath(), args);
        if (!p.waitForFinished(60000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
            return {};
        return QImage(file);
    }

private slots:
    void warmUpLeavesTheFirstWindowAsItIs()
    {
        QVERIFY(m_dir.isValid());
        const QImage cold = Drawn(QStringLiteral("cold"), false);
        QVERIFY(!cold.isNull());
        QCOMPARE(cold.size(), QSize(TFMain::kDefaultWidth, TFMain::kDefaultHeight));
        // the frame's texts and fields were drawn (smoothed text gives many shades), so an equal
        // drawing below says something
        QSet<QRgb> shades;
        for (int y = 0; y < cold.height(); ++y)
            for (int x = 0; x < cold.width(); ++x)
                shades.insert(cold.pixel(x, y));
        QVERIFY2(shades.size() > 20, qPrintable(QString::number(shades.size())));
        for (const char* run : {"warm-1", "warm-2"}) {
            const QImage warm = Drawn(QLatin1String(run), true);
            QVERIFY2(!warm.isNull(), run);
            QVERIFY2(warm == cold, run);
        }
    }
};

int main(int argc, char** argv)
{
    if (argc >= 3 && std::strcmp(argv[1], "--draw") == 0) {
        const bool warm = argc >= 4 && std::strcmp(argv[3], "--warm") == 0;
        int qtArgc = 1;
        return Draw(qtArgc, argv, argv[2], warm);
    }
    QApplication app(argc, argv);
    FirstFrameTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "FirstFrameTest.moc"
