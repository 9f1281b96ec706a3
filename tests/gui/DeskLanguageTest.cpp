// The desk's language: which one a start picks, and the whole window built in it. The desk is
// started as the program entry starts it (DeskLanguage::Install, then the main window with the
// visit module's calls), against loopback peers that refuse the login, so nothing but the
// language differs from the English desk the other tests see.

#include "DeskTestSupport.h"

#include "CaptureServer.h"
#include "app/Main.h"
#include "app/MainCalls.h"
#include "config/AppBottomPanel.h"
#include "config/DeskLanguage.h"
#include "platform/APIRegistry.h"
#include "platform/AppIdentity.h"
#include "platform/Comuns.h"
#include "platform/ScriptedDialogs.h"
#include "services/apiDravonKeepAlive.h"
#include "services/apiVisitor.h"
#include "visits/apiVisitorDesk.h"

#include <QAccessible>
#include <QApplication>
#include <QComboBox>
#include <QDateEdit>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTableView>
#include <QTest>
#include <QToolButton>
#include <QTranslator>
#include <memory>

namespace {

// One visit with known values. The last checks of the language test look for its name and its
// start time, which must come through untranslated.
std::string VisitsReply()
{
    return R"({"result":true,"rows":[{"id_visita":"1","id_visitant":"2","nom_visitant":"Anna Puig",)"
           R"("dni_visitant":"12345678Z","empresa_visitant":"Acme","descripcio":"Audit",)"
           R"("data_in":"2030-05-06 09:30:00","data_out":"2030-05-06 17:00:00","id_visitat":"3",)"
           R"("nom_visitat":"Reception","id_targeta":"","nom_targeta":"","is_alive":true}]})";
}

// The translators an Install put on the application, taken off again so the next case starts
// from the English desk.
void RemoveTranslators()
{
    // findChildren returns a list of its own, so deleting the children while looping over it does
    // no harm. It finds the translators because they are children of the application object.
    for (QTranslator* t : qApp->findChildren<QTranslator*>()) {
        QCoreApplication::removeTranslator(t);
        delete t;
    }
}

QString LabelText(QWidget* root, const char* name)
{
    // A missing label gives "<no L_camp_data_in>", for example, so the comparison fails with the
    // name in its message instead of a null pointer being followed.
    auto* l = root->findChild<QLabel*>(QString::fromLatin1(name));
    return l ? l->text() : QStringLiteral("<no %1>").arg(QLatin1String(name));
}

// Asks for the name a screen reader would be given, which may come from the widget's own text,
// from a name set on it or from its buddy label.
QString AccessibleName(QWidget* w) { return QAccessible::queryAccessibleInterface(w)->text(QAccessible::Name); }

} // namespace

class DeskLanguageTest : public QObject {
    Q_OBJECT

private slots:
    // QTest calls this after every data row as well as after every test. Without it the Catalan
    // translators would still be installed when the Spanish row starts.
    void cleanup() { RemoveTranslators(); }

    void choose_data()
    {
        QTest::addColumn<int>("help");
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QStringList>("system");
        QTest::addColumn<QString>("language");
        // The enum travels through the table as an int, a type QFETCH knows without registration,
        // and choose() casts it back.
        const int single = int(TFHelp::helpSingle), multi = int(TFHelp::helpMultiLanguage);
        const QStringList catalan{QStringLiteral("ca-ES"), QStringLiteral("ca")};
        const QStringList spanish{QStringLiteral("es-ES")};
        // with the choice offered, the stored value decides, whatever the system speaks
        QTest::newRow("CAT stored") << multi << QStringLiteral("CAT") << spanish << QStringLiteral("ca");
        QTest::newRow("ESP stored") << multi << QStringLiteral("ESP") << catalan << QStringLiteral("es");
        QTest::newRow("ENG stored") << multi << QStringLiteral("ENG") << catalan << QStringLiteral("en");
        // anything else selects "ENG" in the combo, and the desk follows the combo
        QTest::newRow("nothing stored") << multi << QString() << catalan << QStringLiteral("en");
        // The stored value is compared with its case: "cat" is not "CAT" and falls to English,
        // even on a Catalan system.
        QTest::newRow("lower case") << multi << QStringLiteral("cat") << catalan << QStringLiteral("en");
        // without the choice, a stored value is no one's choice: the system decides
        QTest::newRow("no choice, CAT stored") << single << QStringLiteral("CAT") << spanish << QStringLiteral("es");
        QTest::newRow("no choice, Catalan system") << single << QString() << catalan << QStringLiteral("ca");
        // A tag with a region and a variant still counts by its leading language part, "ca".
        QTest::newRow("no choice, Valencian")
            << single << QString() << QStringList{QStringLiteral("ca-ES-valencia")} << QStringLiteral("ca");
        // The list is in order of preference. French is passed over, then "es_MX" matches in spite
        // of its underscore, and "ca" after it is not reached.
        QTest::newRow("no choice, first one spoken")
            << single << QString() << QStringList{QStringLiteral("fr-FR"), QStringLiteral("es_MX"), QStringLiteral("ca")}
            << QStringLiteral("es");
        // English counts as a language the desk speaks and not just as the last resort, so it wins
        // over the Spanish that follows it.
        QTest::newRow("no choice, English before Spanish")
            << single << QString() << QStringList{QStringLiteral("en-GB"), QStringLiteral("es-ES")} << QStringLiteral("en");
        QTest::newRow("no choice, none spoken")
            << single << QString() << QStringList{QStringLiteral("de-DE")} << QStringLiteral("en");
        // "C" shares its first letter with "ca" but names no language, so the result is the
        // fallback.
        QTest::newRow("no choice, C locale")
            << single << QString() << QStringList{QStringLiteral("C")} << QStringLiteral("en");
    }

    void choose()
    {
        QFETCH(int, help);
        QFETCH(QString, stored);
        QFETCH(QStringList, system);
        QFETCH(QString, language);
        // Everything the choice depends on is passed in, so the rows give the same result whatever
        // the language of the machine running them.
        QCOMPARE(DeskLanguage::Choose(TFHelp(help), stored, system), language);
    }

    void deskInTheStoredLanguage_data()
    {
        // The lists are compared whole, so their order must match the order in which the test
        // collects the texts. Single places are used again: periodBar 0 and 3, and editor 1.
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QStringList>("periodBar"); // From, Add, Delete, Visit Report, reload
        QTest::addColumn<QStringList>("editor");    // labels: Company, Name, Description, Date In; Update, Undo
        QTest::addColumn<QString>("gridHeader");    // the first column shown: Name
        QTest::addColumn<QString>("qtCancel");      // Qt's own button text
        QTest::newRow("CAT") << QStringLiteral("CAT")
                             << QStringList{QStringLiteral("Des de"), QStringLiteral("Afegeix"), QStringLiteral("Suprimeix"),
                                            QStringLiteral("Informe de visites"),
                                            QStringLiteral("Torna a carregar les visites")}
                             << QStringList{QStringLiteral("Empresa"),       QStringLiteral("Nom"),
                                            QString::fromUtf8("Descripció"), QStringLiteral("Data d'entrada"),
                                            QStringLiteral("Desa"),          QString::fromUtf8("Desfés")}
                             << QStringLiteral("Nom") << QString::fromUtf8("Cancel·la");
        QTest::newRow("ESP") << QStringLiteral("ESP")
                             << QStringList{QStringLiteral("Desde"), QString::fromUtf8("Añadir"), QStringLiteral("Eliminar"),
                                            QStringLiteral("Informe de visitas"),
                                            QStringLiteral("Volver a cargar las visitas")}
                             << QStringList{QStringLiteral("Empresa"),        QStringLiteral("Nombre"),
                                            QString::fromUtf8("Descripción"), QStringLiteral("Fecha de entrada"),
                                            QStringLiteral("Guardar"),        QStringLiteral("Deshacer")}
                             << QStringLiteral("Nombre") << QStringLiteral("Cancelar");
        // The English row expects the source texts themselves, and so shows what the desk looks
        // like with nothing translated.
        QTest::newRow("ENG") << QStringLiteral("ENG")
                             << QStringList{QStringLiteral("From"), QStringLiteral("Add"), QStringLiteral("Delete"),
                                            QStringLiteral("Visit Report"), QStringLiteral("Reload the visits")}
                             << QStringList{QStringLiteral("Company"),     QStringLiteral("Name"),
                                            QStringLiteral("Description"), QStringLiteral("Date In"),
                                            QStringLiteral("Update"),      QStringLiteral("Undo")}
                             << QStringLiteral("Name") << QStringLiteral("Cancel");
    }

    void deskInTheStoredLanguage()
    {
        QFETCH(QString, stored);
        QFETCH(QStringList, periodBar);
        QFETCH(QStringList, editor);
        QFETCH(QString, gridHeader);
        QFETCH(QString, qtCancel);

        IsolatedSettings settings;
        SetDeskIdentity();
        // Must be stored before Install, which is given no language and has to find the choice in
        // the settings.
        TAPIRegistry::SetString(AppIdentity.RegistryFolder, QStringLiteral("language"), stored);
        TAPIRegistry::SetString(AppIdentity.RegistryFolder, QStringLiteral("version"), QStringLiteral("V.2.2.1"));
        CaptureServer visits, app, acs;
        visits.setDefault(JsonReply(200, VisitsReply()));
        // Answers every request to the application service with one row whose "actualitzacio" is
        // empty.
        app.setDefault(JsonReply(200, R"({"result":true,"rows":[{"actualitzacio":""}]})"));
        acs.setDefault(JsonReply(401, R"({"Response":{"code":"11","message":"Login failed"}})"));
        const DeploymentSettings dep =
            TestDeployment(QString::fromStdString(visits.baseUrl()), QString::fromStdString(app.baseUrl()));
        TScriptedDialogs dialogs;
        TScriptedDialogs::Scope scope(dialogs);

        // The braces set the pointers to null. Only help is needed by Install, and the modules are
        // filled in once they exist.
        TFMainModules modules{};
        modules.help = TFHelp::helpMultiLanguage;
        // Comes before any module or widget is made: a text is translated when it is set, and a
        // widget built earlier would keep its English one.
        DeskLanguage::Install(*qApp, modules.help);
        TDM_Comuns comuns;
        TDM_apiDravonKeepAlive keepAlive(dep.appService, dep.httpOptions(QString()));
        TDM_apiVisitor visitor(dep.visitService, dep.httpOptions(QString()), comuns);
        TDM_apiVisitorDesk desk(visitor);
        modules.comuns = &comuns;
        modules.keepAlive = &keepAlive;
        modules.visitor = &visitor;
        modules.deployment = &dep;
        TFMainCalls calls;
        // The calls work on desk, so desk has to outlive the window that takes them over in the
        // next line. It is declared earlier and therefore destroyed later.
        FillVisitCalls(calls, desk);
        TFMain w(modules, std::move(calls));
        w.CompleteStartup();
        w.VisualitzaVisitor();
        // A message box during start-up would be recorded here, so this also shows that nothing
        // was reported on the way.
        QCOMPARE(dialogs.messages, QStringList());

        // Four texts and one accessible name: the reload button is checked by the name a screen
        // reader gets.
        QCOMPARE((QStringList{w.l_periode_from->text(), w.Btn_Add->text(), w.Btn_Delete->text(), w.Btn_LlistatVistes->text(),
                              AccessibleName(w.sb_refresh_visita)}),
                 periodBar);
        // the label is the field's buddy, so the field's accessible name follows it
        QCOMPARE(AccessibleName(w.de_periode_from), periodBar.first());
        // The labels are found by object name, which is the same in every language. Four labels
        // come first, then the two buttons, as in the editor column.
        QCOMPARE((QStringList{LabelText(w.r_visita, "L_camp_empresa_visitant"), LabelText(w.r_visita, "L_camp_nom_visitant"),
                              LabelText(w.r_visita, "L_camp_descripcio"), LabelText(w.r_visita, "L_camp_data_in"),
                              desk.btn_update->text(), desk.btn_undo->text()}),
                 editor);
        QCOMPARE(AccessibleName(desk.camp_nom_visitant), editor.at(1));
        // the editor's buttons hold their texts beside their pictures, one after the other
        for (QPushButton* b : {desk.btn_update.data(), desk.btn_undo.data()})
            QVERIFY2(b->width() >= b->fontMetrics().horizontalAdvance(b->text()) + b->iconSize().width() + 12,
                     qPrintable(b->text()));
        // QRect::right() is the last column inside the button: one at x 10 with width 80 ends at
        // 89, so the next may start at 90. Being greater than right() therefore means that they
        // share no column.
        QVERIFY(desk.btn_undo->x() > desk.btn_update->geometry().right());
        // Section 2 is a logical index. It stays the same wherever the view shows the column.
        QCOMPARE(w.sg_visites->model()->headerData(2, Qt::Horizontal).toString(), gridHeader);
        // Looks the text up in the context Qt uses for its standard buttons, which shows that Qt's
        // own catalogue was installed beside the desk's.
        QCOMPARE(QCoreApplication::translate("QPlatformTheme", "Cancel"), qtCancel);

        // The report dialog opened from the bar, in the same language, its buttons side by side.
        QStringList report;
        // Runs in place of the user when the dialog opens, and its return value becomes the
        // dialog's result. It only collects texts in report, and the comparison is made after the
        // click.
        dialogs.dialogScript = [&report](QDialog& d) {
            report << d.windowTitle();
            const auto* cancel = d.findChild<QPushButton*>(QStringLiteral("btnCancel"));
            const auto* card = d.findChild<QPushButton*>(QStringLiteral("btnCardHistory"));
            report << cancel->text();
            // QVERIFY expands to a plain return and cannot stand in a lambda that returns an int.
            // An extra entry does its work: report then has three items and cannot equal the two
            // expected.
            if (card->x() <= cancel->geometry().right() || card->geometry().right() >= d.width())
                report << QStringLiteral("overlap");
            // Leaves the dialog as Cancel would, so no report is made.
            return int(QDialog::Rejected);
        };
        w.Btn_LlistatVistes->click();
        // The dialog's title is the same text as the button that opened it, periodBar 3.
        QCOMPARE(report, (QStringList{periodBar.at(3), qtCancel}));

        // What peers and stored files rely on stays as it is, whatever the language.
        QCOMPARE(w.Btn_Add->objectName(), QStringLiteral("Btn_Add"));
        // The combo lists the codes CAT, ESP and ENG, which are also the stored values and so are
        // not translated.
        QCOMPARE(w.FAppBottomPanel->CB_Language->currentText(), stored);
        QCOMPARE(desk.camp_nom_visitant->text(), QStringLiteral("Anna Puig"));
        // The reply's "2030-05-06 09:30:00" loses its seconds in the grid but keeps its order of
        // year, month and day in all three languages.
        QCOMPARE(w.sg_visites->model()->index(0, 6).data().toString(), QStringLiteral("2030-05-06 09:30"));
    }

    // The combo stores the choice and says, in the language chosen, that it applies from the next start.
    void comboChangeSaysWhenItApplies_data()
    {
        QTest::addColumn<QString>("chosen");
        QTest::addColumn<QString>("notice");
        QTest::newRow("CAT") << QStringLiteral("CAT")
                             << QString::fromUtf8("L'idioma triat s'aplicarà la propera vegada que obriu l'aplicació.");
        QTest::newRow("ESP") << QStringLiteral("ESP")
                             << QString::fromUtf8("El idioma elegido se aplicará la próxima vez que abra la aplicación.");
        QTest::newRow("ENG") << QStringLiteral("ENG")
                             << QStringLiteral("The desk will show the language chosen from its next start.");
    }

    // No translator is installed here, so the notice must take its language from the value just
    // chosen and not from the language the desk is running in.
    void comboChangeSaysWhenItApplies()
    {
        QFETCH(QString, chosen);
        QFETCH(QString, notice);
        IsolatedSettings settings;
        SetDeskIdentity();
        TAPIRegistry::SetString(AppIdentity.RegistryFolder, QStringLiteral("help"),
                                QStringLiteral(R"([{"name_CAT":"Ajuda","url_CAT":"u"}])"));
        TScriptedDialogs dialogs;
        TScriptedDialogs::Scope scope(dialogs);
        QWidget window;
        auto* tc = new QTabWidget(&window);
        // One page stands in for both page arguments below. addTab takes it over, and the window
        // on the stack deletes the tabs and the panel with it.
        auto* page = new QWidget;
        tc->addTab(page, QString());
        auto* panel = new TFAppBottomPanel(&window);
        panel->Inicialitzar(tc, page, page, nullptr, nullptr, nullptr, TFHelp::helpMultiLanguage);
        QCOMPARE(dialogs.messages, QStringList()); // restoring the selection says nothing
        // A combo reports only a real change, so another value is selected first. For "ENG" that
        // is "CAT"; for "CAT" and "ESP" it is "ENG".
        panel->CB_Language->setCurrentText(chosen == QLatin1String("ENG") ? QStringLiteral("CAT") : QStringLiteral("ENG"));
        // Drops the notice this first change may have caused, leaving the list empty for the
        // change under test.
        dialogs.messages.clear();
        panel->CB_Language->setCurrentText(chosen);
        QCOMPARE(TAPIRegistry::GetString(AppIdentity.RegistryFolder, QStringLiteral("language")), chosen);
        // Exactly one notice: a second one for the same change would fail the comparison as well.
        QCOMPARE(dialogs.messages, QStringList{notice});
    }
};

QTEST_MAIN(DeskLanguageTest)
#include "DeskLanguageTest.moc"
