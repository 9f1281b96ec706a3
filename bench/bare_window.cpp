// The baseline of the desk's first-paint row: a bare Qt Widgets window of the desk's default size
// (TFMain::kDefaultWidth by kDefaultHeight, the size of its first window with no stored geometry)
// and caption, shown at once. It paints and waits until the benchmark ends it.

#include <QApplication>
#include <QWidget>

int main(int argc, char** argv)
{
    int qtArgc = argc > 0 ? 1 : 0;
    QApplication app(qtArgc, argv);
    QWidget window;
    window.setWindowTitle(QStringLiteral("Duroraz - Biostar2 (V.2.2.1)"));
    window.resize(808, 586);
    window.show();
    return app.exec();
}
