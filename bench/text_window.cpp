// The floor of the desk's first-paint row: the smallest window with text, a label, a line edit
// and a button in the application's default font (the desk sets no font of its own), of the bare
// window's size and caption. Whatever any window with text pays at its first paint (the font set
// read, the first face opened, the first layouts shaped) this one pays too; the bare window pays none.

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <QWidget>

int main(int argc, char** argv)
{
    int qtArgc = argc > 0 ? 1 : 0;
    QApplication app(qtArgc, argv);
    QWidget window;
    window.setWindowTitle(QStringLiteral("Duroraz - Biostar2 (V.2.2.1)"));
    window.resize(808, 586);
    auto* layout = new QVBoxLayout(&window);
    auto* label = new QLabel(QStringLiteral("&Client Id.:"), &window);
    auto* edit = new QLineEdit(QStringLiteral("127.0.0.1"), &window);
    label->setBuddy(edit);
    layout->addWidget(label);
    layout->addWidget(edit);
    layout->addWidget(new QPushButton(QStringLiteral("Try Biostar2 local API Login"), &window));
    layout->addStretch();
    window.show();
    return app.exec();
}
