/*
 * Opens a 472 by 586 window with one text label and runs until it is closed.
 */
#include <QApplication>
#include <QLabel>
#include <QMainWindow>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QMainWindow window;
    window.setWindowTitle(QStringLiteral("Duroraz - Biostar2 (V.2.2.1)"));
    window.setCentralWidget(new QLabel(QStringLiteral("Duroraz")));
    window.resize(472, 586);
    window.show();
    return app.exec();
}
