// Widget tests of the desk's parts that stand on their own: the dialog seam, the image list's
// pictures, the period's optional date edit, the bottom panel and the update check's dialog.

#include "DeskTestSupport.h"
#include "FormStructure.h"

#include "CaptureServer.h"
#include "config/AppBottomPanel.h"
#include "config/AppConfig.h"
#include "config/NewVersion.h"
#include "platform/APIRegistry.h"
#include "platform/AppError.h"
#include "platform/AppIdentity.h"
#include "platform/Comuns.h"
#include "platform/DateEditEmpty.h"
#include "platform/ImagePictures.h"
#include "platform/ScriptedDialogs.h"
#include "platform/ShellOpen.h"
#include "services/apiDravonKeepAlive.h"

#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QAction>
#include <QCalendarWidget>
#include <QComboBox>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>
#include <QStyle>
#include <QTabWidget>
#include <QTest>
#include <QToolButton>
#include <QTranslator>

namespace {

// Read from AppIdentity on each call and not kept in a constant, so the tests get the value as it
// stands after initTestCase has set the identity.
QString Folder() { return AppIdentity.RegistryFolder; }

// The controls under root (its own window only) that assistive technology would read without
// a name: edits, buttons, lists, text areas and progress bars.
QStringList UnnamedControls(QWidget* root)
{
    // findChildren walks the whole tree below root, hidden widgets included, but does not return
    // root itself. An empty list means that each control found has a name.
    QStringList unnamed;
    for (QWidget* w : root->findChildren<QWidget*>()) {
        // QAbstractButton takes in push, tool and radio buttons alike. A new kind of control that
        // fits none of these five casts passes unchecked until it is added here.
        const bool control = qobject_cast<QAbstractButton*>(w) || qobject_cast<QLineEdit*>(w) ||
                             qobject_cast<QComboBox*>(w) || qobject_cast<QPlainTextEdit*>(w) ||
                             qobject_cast<QProgressBar*>(w);
        // a list's own parts are named by the list
        if (!control || w->window() != root->window() || qobject_cast<QComboBox*>(w->parentWidget()))
            continue;
        // A control without an accessible interface counts as unnamed, and so does one whose name
        // is nothing but blanks. The entry gives object name and class, as in
        // "btnOk(QPushButton)", so a failed comparison says which control to look at.
        QAccessibleInterface* a = QAccessible::queryAccessibleInterface(w);
        if (!a || a->text(QAccessible::Name).trimmed().isEmpty())
            unnamed << w->objectName() + QLatin1Char('(') + QLatin1String(w->metaObject()->className()) + QLatin1Char(')');
    }
    return unnamed;
}

// The pixel colour at the centre of a picture.
QColor CentreColour(const QPixmap& pm)
{
    // The picture must not be null, because an empty image has no pixel to read. With integer
    // halves a side of 16 reads the pixel at 8,8.
    const QImage img = pm.toImage();
    return img.pixelColor(img.width() / 2, img.height() / 2);
}

} // namespace

// Qt Test runs these slots in the order they are declared, with initTestCase first, and calls a
// slot that has a _data partner once for each row. The tests build their own widgets, but the
// application identity, the installed dialogs and the settings folder are process-wide, which is
// why scope objects put the last two back when a test ends, even after a failed check.
class DeskWidgetsTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // The tests further down count on these values: updateCheck compares its labels with
        // V.2.2.1, and newVersionDialog expects both the title "Duroraz - Biostar2" and the
        // version in the caption. Changing either here means changing those expectations.
        SetAppIdentity(QStringLiteral("Duroraz"), QStringLiteral("Duroraz - Biostar2"), QStringLiteral("V.2.2.1"),
                       QStringLiteral(">> Duroraz Configuration >>"), true);
    }

    // ---- dialog seam ----------------------------------------------------------------------------

    void scriptedSeamRecordsAndAnswers()
    {
        // Declared outside the block so that what it recorded can still be read once the scope has
        // ended.
        TScriptedDialogs d;
        {
            TScriptedDialogs::Scope scope(d);
            // One answer for two questions: the first takes false although its default is true,
            // and the second finds the list used up and falls back to its own default.
            d.confirmAnswers = {false};
            Dialogs().ShowMessage(QStringLiteral("hello"));
            QCOMPARE(Dialogs().Confirm(QStringLiteral("sure?"), true), false);   // scripted answer
            QCOMPARE(Dialogs().Confirm(QStringLiteral("again?"), false), false); // default button
            QVERIFY(ShellOpen(QStringLiteral("https://example.com/doc")));       // core code reaches the seam
            // RunUserAction keeps the raised error from leaving the call and shows it as a
            // message, so "it failed" lands in the recorded messages after "hello".
            RunUserAction([] { RaiseError(QStringLiteral("it failed")); });
        }
        QCOMPARE(d.messages, QStringList({QStringLiteral("hello"), QStringLiteral("it failed")}));
        QCOMPARE(d.confirmations.size(), 2);
        // What is recorded is the default that each question was asked with, not its answer: the
        // first reads true although it was answered false.
        QCOMPARE(d.confirmDefaults, QList<bool>({true, false}));
        QCOMPARE(d.opened, QStringList{QStringLiteral("https://example.com/doc")});
        QVERIFY(!ShellOpen(QString())); // an empty link opens nothing
    }

    // ---- image list pictures ----------------------------------------------------------------------

    void imageListPictures()
    {
        // Walks the list by index, so an image added to it is checked without a change here. The
        // name serves as the failure text, because the index alone would not say which picture is
        // wrong.
        for (int i = 0; i < TDM_Comuns::ImageCount(); ++i) {
            const QString name = TDM_Comuns::ImageNameAt(i);
            const QPixmap pm = ImagePictures::PictureAt(i);
            // An entry marked as having no picture must really give a null one. Checking this, and
            // not just skipping the entry, keeps the mark and the pictures in step.
            if (TDM_Comuns::ImageHasNoPicture(i)) {
                QVERIFY2(pm.isNull(), qPrintable(name));
                continue;
            }
            const int side = TDM_Comuns::ImageSize(i);
            QVERIFY2(!pm.isNull(), qPrintable(name));
            QCOMPARE(pm.size(), QSize(side, side));
            // something is drawn, and the corners stay transparent
            const QImage img = pm.toImage();
            QCOMPARE(img.pixelColor(0, 0).alpha(), 0);
            // Counts each pixel that is not fully transparent, soft edges included. The bound uses
            // integer division: for a side of 16, 256 / 10 gives 25, so at least 26 pixels must be
            // painted.
            int painted = 0;
            for (int y = 0; y < side; ++y)
                for (int x = 0; x < side; ++x)
                    painted += img.pixelColor(x, y).alpha() > 0;
            QVERIFY2(painted > side * side / 10, qPrintable(name));
        }
        // the status circles carry their colours
        const QColor red = CentreColour(ImagePictures::Picture(QStringLiteral("Red-Circle")));
        const QColor green = CentreColour(ImagePictures::Picture(QStringLiteral("Green-Circle")));
        // Red has to be more than double each other channel, so a red of 200 needs green and blue
        // below 100. Green only has to be the strongest channel, which leaves room for a lighter
        // shade.
        QVERIFY(red.red() > 2 * red.green() && red.red() > 2 * red.blue());
        QVERIFY(green.green() > green.red() && green.green() > green.blue());
        // The index just past the end gives a null picture, so a caller with a stale index gets
        // nothing drawn.
        QVERIFY(ImagePictures::PictureAt(TDM_Comuns::ImageCount()).isNull());
        // These are looked up by name and not by index. "test", "app-1" and "app-2" are among the
        // names that bottomPanelForm expects on the panel's images.
        for (const char* icon : {"test", "app-1", "app-2", "eye", "eye-off"})
            QVERIFY(!ImagePictures::Picture(QLatin1String(icon)).isNull());
    }

    // ---- optional date edit -------------------------------------------------------------------------

    void dateEditEmptyState()
    {
        TDateEditEmpty edit;
        // The spy is attached before the first call, so a signal sent while the state is only
        // being read would also show up in the count at the end.
        QSignalSpy changed(&edit, &TDateEditEmpty::PeriodDateChanged);
        QVERIFY(edit.IsEmpty());
        QVERIFY(!edit.Date().has_value());
        const QDate d(2026, 3, 14);
        edit.SetDate(d);
        QCOMPARE(edit.Date().value(), d);
        edit.SetEmpty();
        QVERIFY(edit.IsEmpty());
        // One signal comes from SetDate and one from SetEmpty.
        QCOMPARE(changed.count(), 2); // the emptying is a change too
        // Trimmed because an empty edit may hold blanks in place of a date, and those count as no
        // text.
        QCOMPARE(edit.text().trimmed(), QString());
    }

    // A receptionist types the period's end into the empty edit as into any date edit: the date
    // typed, and one change announced when the edit is done with, not one at the first digit.
    void dateEditEmptyTakesATypedDate_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QDate>("expected");
        QTest::newRow("digits") << QStringLiteral("15032026") << QDate(2026, 3, 15);
        QTest::newRow("with slashes") << QStringLiteral("15/03/2026") << QDate(2026, 3, 15);
        // Day comes before month: 7/11/2026 is 7 November, not 11 July. This row alone can tell
        // the two apart, since 15 cannot be a month. It also shows that a day may be typed without
        // its leading zero.
        QTest::newRow("one-digit day") << QStringLiteral("7/11/2026") << QDate(2026, 11, 7);
    }

    void dateEditEmptyTakesATypedDate()
    {
        QFETCH(QString, typed);
        QFETCH(QDate, expected);
        TDateEditEmpty edit;
        edit.resize(120, 24);
        // The edit must be on screen before it is given the focus and typed into, hence the wait.
        edit.show();
        QVERIFY(QTest::qWaitForWindowExposed(&edit));
        edit.setFocus();
        // Attached after the edit has taken the focus, so that only what the typing and the Return
        // key cause is counted.
        QSignalSpy changed(&edit, &TDateEditEmpty::PeriodDateChanged);
        QTest::keyClicks(&edit, typed);
        // Nothing may be announced while the date is still being typed. A listener would otherwise
        // act on a half-finished date after the first digit.
        QCOMPARE(changed.count(), 0);
        // Return ends the editing: the typed text becomes the date, and the single change is sent
        // at this point.
        QTest::keyClick(&edit, Qt::Key_Return);
        QVERIFY(edit.Date().has_value());
        QCOMPARE(edit.Date().value(), expected);
        QCOMPARE(changed.count(), 1);
    }

    // The calendar is made when the arrow is first pressed; an empty edit opens it on the current
    // month, a dated one on its date's month.
    void dateEditEmptyCalendarOpensOnItsMonth_data()
    {
        QTest::addColumn<QDate>("date");
        QTest::addColumn<QDate>("shown"); // an invalid date: the current month
        QTest::newRow("empty") << QDate() << QDate();
        QTest::newRow("dated") << QDate(2026, 3, 14) << QDate(2026, 3, 1);
    }

    void dateEditEmptyCalendarOpensOnItsMonth()
    {
        QFETCH(QDate, date);
        QFETCH(QDate, shown);
        TDateEditEmpty edit;
        // The "empty" row carries an invalid date, and for it SetDate is not called at all, so the
        // edit stays as it was constructed.
        if (date.isValid())
            edit.SetDate(date);
        edit.resize(120, 24);
        edit.show();
        QVERIFY(QTest::qWaitForWindowExposed(&edit));
        // The arrow sits at the right edge. With the size set above, the click lands at x = 120 -
        // 6 = 114 and y = 12. A narrower arrow or another layout would make it miss and leave the
        // calendar closed.
        QTest::mouseClick(&edit, Qt::LeftButton, {}, QPoint(edit.width() - 6, edit.height() / 2));
        // Fetched after the click and not before, so that it is the press on the arrow that brings
        // the calendar about. Its popup may take a moment to appear, so visibility is polled.
        QCalendarWidget* calendar = edit.calendarWidget();
        QVERIFY(calendar);
        QTRY_VERIFY(calendar->isVisible());
        // An invalid date in "shown" stands for today, since a fixed month in the data row would
        // be right for one month only. Year and month are compared, the day is not.
        const QDate expected = shown.isValid() ? shown : QDate::currentDate();
        QCOMPARE(calendar->yearShown(), expected.year());
        QCOMPARE(calendar->monthShown(), expected.month());
        // The popup is a window of its own, so it is hidden here and does not stay open over what
        // follows.
        calendar->window()->hide();
    }

    // ---- bottom panel -------------------------------------------------------------------------------

    void bottomPanelFollowsPages_data()
    {
        QTest::addColumn<int>("page"); // 0 config, 1 settings, 2 visits
        QTest::addColumn<bool>("button");
        QTest::addColumn<bool>("images");
        // 0.4 marks the image of the page being shown and 1.0 the others. The configuration row
        // expects 0.4 too, although the images are hidden there, because the opacity is set
        // whether or not the image can be seen.
        QTest::addColumn<double>("configOpacity");
        QTest::addColumn<double>("settingsOpacity");
        QTest::addColumn<double>("visitsOpacity");
        QTest::newRow("configuration") << 0 << true << false << 0.4 << 1.0 << 1.0;
        QTest::newRow("settings") << 1 << false << true << 1.0 << 0.4 << 1.0;
        // the configuration image leads there from every other page
        QTest::newRow("visits") << 2 << false << true << 1.0 << 1.0 << 0.4;
    }

    void bottomPanelFollowsPages()
    {
        QFETCH(int, page);
        QFETCH(bool, button);
        QFETCH(bool, images);
        QFETCH(double, configOpacity);
        QFETCH(double, settingsOpacity);
        QFETCH(double, visitsOpacity);
        // Declared first and so destroyed last: the panel reads stored settings while it is set
        // up, and the temporary folder has to be in place for its whole life.
        IsolatedSettings settings;
        QWidget window;
        auto* tc = new QTabWidget(&window);
        QWidget* pages[3] = {new QWidget, new QWidget, new QWidget};
        for (QWidget* p : pages)
            tc->addTab(p, QString());
        auto* panel = new TFAppBottomPanel(&window);
        // The page arguments go by position: configuration, settings, the two that imgTest and
        // imgUserIdChange stand for, then visits. The two nulls are what keeps those images hidden
        // below.
        panel->Inicialitzar(tc, pages[0], pages[1], nullptr, nullptr, pages[2], TFHelp::helpSingle);
        // until the first page change the images stay hidden
        QVERIFY(!panel->imgConfig->isVisibleTo(&window));
        // The window has not been shown yet, so isVisible would be false for everything.
        // isVisibleTo tells whether the control would be seen if the window were.
        QVERIFY(panel->Btn_AccesAplicacio->isVisibleTo(&window));
        // Selecting the tab that is already current sends no change signal, and the panel reacts
        // to that signal. So the test goes elsewhere first: page 0 is reached by way of 1, pages 1
        // and 2 by way of 0.
        tc->setCurrentIndex(page == 0 ? 1 : 0);
        tc->setCurrentIndex(page);

        QCOMPARE(panel->Btn_AccesAplicacio->isVisibleTo(&window), button);
        QCOMPARE(panel->imgConfig->isVisibleTo(&window), images);
        QCOMPARE(panel->imgSettings->isVisibleTo(&window), images);
        QCOMPARE(panel->imgAplicacio->isVisibleTo(&window), images);
        // pages that were not passed keep their images hidden on every page
        QVERIFY(!panel->imgTest->isVisibleTo(&window));
        QVERIFY(!panel->imgUserIdChange->isVisibleTo(&window));
        QVERIFY(!panel->btnRefresh_A->isVisibleTo(&window));
        QCOMPARE(panel->imgConfig->opacity(), configOpacity);
        // Dimming and disabling go together: the image can be used exactly when its opacity is
        // 1.0. The doubles can be compared directly because the values are plain constants and not
        // the result of a calculation.
        QCOMPARE(panel->imgConfig->isEnabled(), configOpacity == 1.0);
        QCOMPARE(panel->imgSettings->opacity(), settingsOpacity);
        QCOMPARE(panel->imgAplicacio->opacity(), visitsOpacity);

        // a dimmed image is not clickable
        QSignalSpy clicks(panel->imgConfig, &TPanelImage::clicked);
        // Shown only now, because the checks above work on a hidden window while a mouse click
        // needs a visible target. On the configuration page the images are hidden, so there is
        // none to click.
        window.show();
        if (images) {
            QTest::mouseClick(panel->imgConfig, Qt::LeftButton);
            QCOMPARE(clicks.count(), configOpacity == 1.0 ? 1 : 0);
        }
    }

    void bottomPanelRefreshButtons()
    {
        IsolatedSettings settings;
        QWidget window;
        auto* tc = new QTabWidget(&window);
        QWidget* a = new QWidget;
        QWidget* b = new QWidget;
        QWidget* c = new QWidget;
        tc->addTab(a, QString());
        tc->addTab(b, QString());
        tc->addTab(c, QString());
        auto* panel = new TFAppBottomPanel(&window);
        panel->Inicialitzar(tc, a, b, nullptr, nullptr, c, TFHelp::helpSingle);
        // Ties the button to page c and gives it its tooltip. The button then shows while that
        // page is current and stays hidden on the others, and no page change handler has to be
        // written for it.
        panel->AddRefresh(panel->btnRefresh_A, c, QStringLiteral("Reload"));
        // Page b comes first so that the button is seen to stay hidden after a real page change,
        // and not merely because nothing has happened yet.
        tc->setCurrentWidget(b);
        QVERIFY(!panel->btnRefresh_A->isVisibleTo(&window));
        tc->setCurrentWidget(c);
        QVERIFY(panel->btnRefresh_A->isVisibleTo(&window));
        QCOMPARE(panel->btnRefresh_A->toolTip(), QStringLiteral("Reload"));
        QVERIFY(!panel->btnRefresh_B->isVisibleTo(&window)); // never registered
    }

    void bottomPanelHelpList_data()
    {
        // 0 stands for helpSingle and 1 for helpMultiLanguage.
        QTest::addColumn<int>("mode");
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("help");
        QTest::addColumn<bool>("helpShown");
        QTest::addColumn<bool>("comboShown");
        QTest::addColumn<QString>("combo");
        QTest::addColumn<QStringList>("items");
        // Each object holds a text and an address whose keys end in the language. The single mode
        // reads the keys with an empty ending, so it finds "Guide" alone. An object without the
        // keys of the language in use gives no menu item, as "Només CAT" does under ESP.
        const QString multi = QString::fromUtf8("[{\"name_ENG\":\"Manual\",\"url_ENG\":\"https://h/"
                                                "en\",\"name_ESP\":\"Manual ES\",\"url_ESP\":\"https://h/es\"},"
                                                "{\"name_CAT\":\"Només CAT\",\"url_CAT\":\"https://h/ca\"}, "
                                                "{\"name_\":\"Guide\",\"url_\":\"https://h/guide\"}]");
        QTest::newRow("single, no help") << 0 << QString() << QString() << false << false << QString() << QStringList();
        // Without help the language list is hidden, but the stored language is still selected in
        // it.
        QTest::newRow("multi, no help") << 1 << QStringLiteral("ESP") << QString() << false << false << QStringLiteral("ESP")
                                        << QStringList();
        // Valid JSON that is an object and not an array counts as no help at all: nothing is shown
        // and nothing fails.
        QTest::newRow("single, not an array")
            << 0 << QString() << QString::fromUtf8(R"({"name_":"x"})") << false << false << QString() << QStringList();
        QTest::newRow("single") << 0 << QString() << multi << true << false << QString()
                                << QStringList{QStringLiteral("Guide")};
        QTest::newRow("multi ESP") << 1 << QStringLiteral("ESP") << multi << true << true << QStringLiteral("ESP")
                                   << QStringList{QStringLiteral("Manual ES")};
        // FRA is not among the languages on offer, so the list falls back to ENG and the menu
        // shows the English entry.
        QTest::newRow("multi, unknown language") << 1 << QStringLiteral("FRA") << multi << true << true
                                                 << QStringLiteral("ENG") << QStringList{QStringLiteral("Manual")};
    }

    void bottomPanelHelpList()
    {
        QFETCH(int, mode);
        QFETCH(QString, language);
        QFETCH(QString, help);
        QFETCH(bool, helpShown);
        QFETCH(bool, comboShown);
        QFETCH(QString, combo);
        QFETCH(QStringList, items);
        IsolatedSettings settings;
        // Empty columns leave the value unset and do not store an empty text, which is how a new
        // user's settings look. Both values have to be written before Inicialitzar, which builds
        // the list and the menu from them.
        if (!language.isEmpty())
            TAPIRegistry::SetString(Folder(), QStringLiteral("language"), language);
        if (!help.isEmpty())
            TAPIRegistry::SetString(Folder(), QStringLiteral("help"), help);
        QWidget window;
        auto* tc = new QTabWidget(&window);
        QWidget* a = new QWidget;
        QWidget* b = new QWidget;
        tc->addTab(a, QString());
        tc->addTab(b, QString());
        auto* panel = new TFAppBottomPanel(&window);
        panel->Inicialitzar(tc, a, b, nullptr, nullptr, nullptr, mode == 0 ? TFHelp::helpSingle : TFHelp::helpMultiLanguage);
        QCOMPARE(panel->imgHelp->isVisibleTo(&window), helpShown);
        QCOMPARE(panel->CB_Language->isVisibleTo(&window), comboShown);
        // Checked even where the list is hidden, because the selection is made in either case. In
        // single mode nothing is selected and the text is empty.
        QCOMPARE(panel->CB_Language->currentText(), combo);
        QStringList texts;
        for (QAction* act : panel->PUpMnu_help->actions())
            texts << act->text();
        QCOMPARE(texts, items);
        // restoring the selection wrote nothing
        QCOMPARE(TAPIRegistry::GetString(Folder(), QStringLiteral("language")), language);

        // Rows without items have no action to trigger. In the others the scripted dialogs catch
        // the link, so no browser is started and the address can be read back.
        if (!items.isEmpty()) {
            TScriptedDialogs d;
            TScriptedDialogs::Scope scope(d);
            panel->PUpMnu_help->actions().first()->trigger();
            QCOMPARE(d.opened.size(), 1);
            QVERIFY(d.opened.first().startsWith(QStringLiteral("https://h/")));
        }
    }

    void bottomPanelLanguageChangeStoresButKeepsList()
    {
        IsolatedSettings settings;
        TAPIRegistry::SetString(Folder(), QStringLiteral("language"), QStringLiteral("ESP"));
        // The two languages have different texts for the same entry, so the text in the menu tells
        // which language it was built with.
        TAPIRegistry::SetString(
            Folder(), QStringLiteral("help"),
            QString::fromUtf8(R"([{"name_ESP":"Ayuda","url_ESP":"u1","name_CAT":"Ajuda","url_CAT":"u2"}])"));
        QWidget window;
        auto* tc = new QTabWidget(&window);
        QWidget* a = new QWidget;
        tc->addTab(a, QString());
        auto* panel = new TFAppBottomPanel(&window);
        panel->Inicialitzar(tc, a, a, nullptr, nullptr, nullptr, TFHelp::helpMultiLanguage);
        // Installed before the change is made, because the change shows a message, and without the
        // scripted dialogs that would be a real box waiting for someone to close it.
        TScriptedDialogs d; // the change says when it applies (DeskLanguageTest reads what)
        TScriptedDialogs::Scope scope(d);
        // Picks the item as a user would, so the list's own change handling runs: CAT is stored at
        // once, while the menu built by Inicialitzar keeps "Ayuda" and does not turn to "Ajuda".
        panel->CB_Language->setCurrentText(QStringLiteral("CAT"));
        QCOMPARE(TAPIRegistry::GetString(Folder(), QStringLiteral("language")), QStringLiteral("CAT"));
        QCOMPARE(panel->PUpMnu_help->actions().first()->text(), QStringLiteral("Ayuda"));
        QCOMPARE(d.messages.size(), qsizetype(1));
    }

    // ---- configuration frame ------------------------------------------------------------------------

    // The password field is empty after every start, so its prompt is what the page shows: it must
    // fit beside the show/hide button, not be cut short.
    // ---- accessible names and keyboard use ---------------------------------------------------------

    void configurationPageControlsHaveNames()
    {
        TFAppConfig frame;
        // Comparing with an empty list, and not just asking whether it is empty, makes a failure
        // print the first name that differs.
        QCOMPARE(UnnamedControls(&frame), QStringList());
        // a field's name is its label's text
        const auto name = [](QWidget* w) { return QAccessible::queryAccessibleInterface(w)->text(QAccessible::Name); };
        // These texts are what a screen reader reads out. They are the untranslated ones, so this
        // test needs to run with no translator installed.
        QCOMPARE(name(frame.E_acs_api_ip), QStringLiteral("IP"));
        QCOMPARE(name(frame.E_acs_api_port), QStringLiteral("Port"));
        QCOMPARE(name(frame.E_acs_api_ta_port), QStringLiteral("T&A Port"));
        QCOMPARE(name(frame.E_acs_userid), QStringLiteral("User Id.:"));
        QCOMPARE(name(frame.E_acs_password), QStringLiteral("Password:"));
        QCOMPARE(name(frame.E_client_id), QStringLiteral("Client Id.:"));
        QCOMPARE(name(frame.Btn_acs_password), QStringLiteral("Show or hide the password"));
        // the labels keep their texts, "&" included
        QCOMPARE(frame.L_acs_api_ta_port->text(), QStringLiteral("T&A Port"));
    }

    // The configuration frame as its form lays it out: which label names which field, the order
    // Tab goes in, what shows and what is hidden until needed.
    void configurationFrameForm()
    {
        QWidget window;
        // The window owns the frame and deletes it, so the reference must not be used after the
        // window is gone.
        auto& frame = *new TFAppConfig(&window);
        // The frame is laid out within this fixed size, and the window is made active because
        // keyboard focus belongs to the active window.
        window.resize(472, 400);
        window.show();
        QApplication::setActiveWindow(&window);
        QVERIFY(QTest::qWaitForWindowActive(&window));
        // Collects the outcome of the checks, which QVERIFY_FORM judges at the end, so one run can
        // report several faults of the form together.
        FormChecks c;
        for (auto [label, field] :
             std::initializer_list<std::pair<const char*, QWidget*>>{{"L_acs_api_url", frame.E_acs_api_ip},
                                                                     {"Label2", frame.E_acs_api_port},
                                                                     {"L_acs_userid", frame.E_acs_userid},
                                                                     {"L_acs_password", frame.E_acs_password},
                                                                     {"L_client_id", frame.E_client_id}}) {
            const auto* l = frame.findChild<QLabel*>(QLatin1String(label));
            c.Expect(l != nullptr, QStringLiteral("a label %1").arg(QLatin1String(label)));
            // A failed Expect does not leave the test, so a label that was not found must not be
            // passed on.
            if (l)
                c.Buddy(l, field);
        }
        // In a label with a buddy Qt takes "&" as the mark of a shortcut key, and "T&A Port" would
        // lose it on screen. This label therefore has no buddy, and the field has to get its name
        // in another way.
        c.Expect(frame.L_acs_api_ta_port->buddy() == nullptr, QStringLiteral("the T&A port's label is no buddy"));
        c.Named(frame.E_acs_api_ta_port, QStringLiteral("T&A Port"));
        c.Named(frame.findChild<QWidget*>(QStringLiteral("R_http_https")), QStringLiteral("Protocol"));

        // RB_http is missing because Tab goes to the chosen button of a radio group and passes
        // over the others. The eye button takes no focus, and the T&A port is hidden at first.
        c.Equal(TabChain(&window, frame.RB_https),
                {QStringLiteral("RB_https"), QStringLiteral("E_acs_api_ip"), QStringLiteral("E_acs_api_port"),
                 QStringLiteral("E_acs_userid"), QStringLiteral("E_acs_password"), QStringLiteral("btn_try_api_login"),
                 QStringLiteral("E_client_id")},
                QStringLiteral("Tab order"));
        c.Expect(frame.Btn_acs_password->focusPolicy() == Qt::NoFocus, QStringLiteral("the eye button takes no focus"));
        // A geometry is given in the parent's coordinates, so it can be held against the field's
        // own rect because the button is a child of the field.
        c.Expect(frame.E_acs_password->rect().contains(frame.Btn_acs_password->geometry()),
                 QStringLiteral("the eye button lies inside the password field"));

        // The protocol and the port below belong together: 443 is the standard port of HTTPS, so a
        // new default for one needs a new default for the other.
        c.Expect(frame.RB_https->isChecked() && !frame.RB_http->isChecked(), QStringLiteral("HTTPS chosen at first"));
        c.Equal(frame.E_acs_api_ip->text(), QStringLiteral("127.0.0.1"), QStringLiteral("the address at first"));
        c.Equal(frame.E_acs_api_port->text(), QStringLiteral("443"), QStringLiteral("the port at first"));
        c.Expect(frame.E_acs_password->echoMode() == QLineEdit::Password, QStringLiteral("the password masked"));
        // isVisible is true only when the parents are shown as well, which is why the window was
        // shown first. The hidden controls below are asked with isHidden, which tells that they
        // were hidden themselves and not merely along with a parent.
        for (QWidget* w : std::initializer_list<QWidget*>{frame.L_acs_api_header, frame.RB_http, frame.RB_https,
                                                          frame.E_acs_api_ip, frame.E_acs_api_port, frame.E_acs_userid,
                                                          frame.E_acs_password, frame.Btn_acs_password,
                                                          frame.btn_try_api_login, frame.L_client_id, frame.E_client_id})
            c.Expect(w->isVisible() && w->isEnabled(), w->objectName() + QStringLiteral(" shown and usable"));
        for (QWidget* w : std::initializer_list<QWidget*>{frame.L_acs_api_port_slash, frame.L_acs_api_ta_port,
                                                          frame.E_acs_api_ta_port, frame.L_acs_api_failure, frame.P_service})
            c.Expect(w->isHidden(), w->objectName() + QStringLiteral(" hidden"));
        c.Expect(frame.L_acs_api_header->font().bold(), QStringLiteral("the header bold"));
        // each section ends in its line, beneath its controls
        for (QWidget* section : {static_cast<QWidget*>(frame.LBI_acs_api), static_cast<QWidget*>(frame.LBI_client_id)}) {
            // Only direct children are taken, so a line nested deeper would not count as the
            // section's own. A QRect's bottom is its last row: in a section 100 high, a line one
            // pixel tall at y = 99 has bottom 99, which is height - 1. Being the first child puts
            // the line lowest in the stacking order, so the controls are drawn over it.
            const auto lines = section->findChildren<QFrame*>(QStringLiteral("separator"), Qt::FindDirectChildrenOnly);
            c.Expect(lines.size() == 1 && lines.first()->geometry().bottom() == section->height() - 1 &&
                         section->children().indexOf(lines.first()) == 0,
                     section->objectName() + QStringLiteral(" ends in its line, beneath its controls"));
        }
        QVERIFY_FORM(c);
    }

    // The sections' lines draw as the style sheet they were drawn with ("background-color:
    // rgba(0, 0, 139, 102)"), pixel for pixel, over the section beneath them.
    void configurationFrameLinesDrawAsTheirStyleSheet()
    {
        QWidget window;
        auto& frame = *new TFAppConfig(&window);
        window.resize(472, 400);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        // Taken before the lines are touched, as the picture that the restyled window is compared
        // with.
        const QImage drawn = window.grab().toImage();
        const auto lines = frame.findChildren<QFrame*>(QStringLiteral("separator"));
        QCOMPARE(lines.size(), 2);
        for (QFrame* line : lines) {
            // Samples a point 20 pixels along the line and the one just above it. Without this
            // check two pictures that both lack the line would be equal and the test would pass.
            const QPoint at = line->mapTo(&window, QPoint(20, 0));
            QVERIFY2(drawn.pixel(at) != drawn.pixel(at - QPoint(0, 1)), "the line shows");
            // The fill and the palette are cleared so that the style sheet is the one source of
            // the colour. An alpha of 102 out of 255 covers 0.4 of what lies beneath. Painted
            // twice it would cover 0.64 and the pictures would differ.
            line->setAutoFillBackground(false);
            line->setPalette(QPalette());
            line->setStyleSheet(QStringLiteral("background-color: rgba(0, 0, 139, 102);"));
        }
        QCOMPARE(window.grab().toImage(), drawn);
    }

    // In Catalan every label of the frame still shows its whole text, and the fields keep the
    // labels' (translated) texts as their names.
    void configurationFrameInCatalan()
    {
        // Loaded and installed before the frame is built, so that the frame takes its texts from
        // it.
        QTranslator catalan;
        QVERIFY(catalan.load(QStringLiteral("duroraz_ca"), QStringLiteral(":/i18n")));
        QCoreApplication::installTranslator(&catalan);
        // Takes the translator out however the test ends, early returns from failed checks
        // included, since the other tests compare English texts. It is declared before the frame,
        // so the frame is destroyed first.
        struct Remove {
            QTranslator& t;
            ~Remove() { QCoreApplication::removeTranslator(&t); }
        } remove{catalan};
        TFAppConfig frame;
        FormChecks c;
        c.Equal(frame.L_client_id->text(), QStringLiteral("Id. de client:"), QStringLiteral("a label in Catalan"));
        // Empty labels have nothing to show, and wrapped ones may run over several lines, so their
        // width proves nothing. The bold header is left out too. On failure the detail gives the
        // width the label has against the width it wants.
        for (QLabel* l : frame.findChildren<QLabel*>()) {
            if (!l->text().isEmpty() && !l->wordWrap() && l != frame.L_acs_api_header)
                c.Expect(ShowsWholeText(l), l->objectName() + QStringLiteral(" shows \"") + l->text() + QLatin1Char('"'),
                         QStringLiteral("%1 wide of %2").arg(l->width()).arg(l->sizeHint().width()));
        }
        // Compared with the label's text as it stands and not with a second copy of the
        // translation. The check on L_client_id above has already shown that the texts are really
        // in Catalan.
        c.Named(frame.E_client_id, frame.L_client_id->text());
        c.Named(frame.E_acs_userid, frame.findChild<QLabel*>(QStringLiteral("L_acs_userid"))->text());
        QVERIFY_FORM(c);
    }

    // The bottom panel as its form lays it out, before the pages are known: every control in one
    // row, in this Tab order, with its name; the language list's items, none chosen yet.
    void bottomPanelForm()
    {
        IsolatedSettings settings;
        QWidget window;
        // Inicialitzar is not called on purpose: what is checked is the state it starts from, in
        // which no control has been hidden for want of a page.
        auto* panel = new TFAppBottomPanel(&window);
        window.show();
        QApplication::setActiveWindow(&window);
        QVERIFY(QTest::qWaitForWindowActive(&window));
        FormChecks c;
        c.Equal(TabChain(&window, panel->Btn_AccesAplicacio),
                {QStringLiteral("Btn_AccesAplicacio"), QStringLiteral("imgConfig"), QStringLiteral("imgSettings"),
                 QStringLiteral("imgTest"), QStringLiteral("imgUserIdChange"), QStringLiteral("imgAplicacio"),
                 QStringLiteral("btnRefresh_A"), QStringLiteral("btnRefresh_B"), QStringLiteral("CB_Language"),
                 QStringLiteral("imgHelp")},
                QStringLiteral("Tab order"));
        const QList<std::pair<QWidget*, QString>> names{{panel->imgConfig, QStringLiteral("Configuration")},
                                                        {panel->imgSettings, QStringLiteral("Settings")},
                                                        {panel->imgTest, QStringLiteral("Test")},
                                                        {panel->imgUserIdChange, QStringLiteral("Change user")},
                                                        {panel->imgAplicacio, QStringLiteral("Visits")},
                                                        {panel->btnRefresh_A, QStringLiteral("Refresh")},
                                                        {panel->btnRefresh_B, QStringLiteral("Refresh")},
                                                        {panel->imgHelp, QStringLiteral("Help")}};
        // The two refresh buttons share one name, which they have before AddRefresh ties them to a
        // page.
        for (const auto& [w, name] : names)
            c.Named(w, name);
        // (the list reads out its chosen item once there is one)
        c.Equal(panel->CB_Language->accessibleName(), QStringLiteral("Language"),
                QStringLiteral("the language list's name"));
        c.Equal(panel->imgHelp->toolTip(), QStringLiteral("Press \"right mouse button\" to Display the Help List"),
                QStringLiteral("the help image's tooltip"));
        c.Expect(panel->imgHelp->contextMenuPolicy() == Qt::CustomContextMenu,
                 QStringLiteral("the help list opens on the right button"));
        QStringList items;
        for (int i = 0; i < panel->CB_Language->count(); ++i)
            items << panel->CB_Language->itemText(i);
        c.Equal(items, {QStringLiteral("CAT"), QStringLiteral("ENG"), QStringLiteral("ESP")},
                QStringLiteral("the languages"));
        // With nothing selected, -1, the panel does not pretend to a language before the stored
        // one has been read.
        c.Expect(panel->CB_Language->currentIndex() == -1, QStringLiteral("no language chosen before Inicialitzar"));
        const QList<std::pair<TPanelImage*, QString>> pictures{
            {panel->imgConfig, QStringLiteral("Config")},   {panel->imgSettings, QStringLiteral("app-1")},
            {panel->imgTest, QStringLiteral("test")},       {panel->imgUserIdChange, QStringLiteral("change")},
            {panel->imgAplicacio, QStringLiteral("app-2")}, {panel->imgHelp, QStringLiteral("file")}};
        for (const auto& [img, picture] : pictures)
            c.Equal(img->pictureName(), picture, img->objectName() + QStringLiteral("'s picture"));
        for (QToolButton* b : {panel->btnRefresh_A, panel->btnRefresh_B})
            c.Expect(!b->icon().isNull(), b->objectName() + QStringLiteral(" has its picture"));
        // one row, in the order above, the help image at the far end
        int x = -1;
        // x starts at -1 so that a first control at 0 passes. Each one must then begin strictly to
        // the right of the one before and lie wholly inside the panel, so a control pushed out by
        // its neighbours fails here.
        for (QWidget* w : std::initializer_list<QWidget*>{panel->Btn_AccesAplicacio, panel->imgConfig, panel->imgAplicacio,
                                                          panel->btnRefresh_B, panel->CB_Language, panel->imgHelp}) {
            c.Expect(w->x() > x && panel->rect().contains(w->geometry()), w->objectName() + QStringLiteral(" in the row"));
            x = w->x();
        }
        QVERIFY_FORM(c);
    }

    // A panel image draws its picture where it is painted, whenever its name was given: one whose
    // name changed after it was drawn shows the new picture as a new image with that name does.
    void bottomPanelImagesDrawTheirPictures()
    {
        const auto drawn = [](TPanelImage& img) { return img.grab().toImage(); };
        TPanelImage blank;
        // The picture of an image that was given no name, used below to tell that something was
        // really drawn.
        const QImage nothing = drawn(blank);
        TPanelImage renamed;
        // Drawn once before it has a name, so that a picture kept from an earlier painting would
        // be caught when the name changes.
        QImage before = drawn(renamed);
        for (const char* name : {"Config", "app-1", "test", "change", "app-2", "file"}) {
            const QString picture = QLatin1String(name);
            renamed.setPictureName(picture);
            TPanelImage fresh;
            fresh.setPictureName(picture);
            const QImage shown = drawn(renamed);
            QVERIFY2(shown == drawn(fresh), name);
            // Being equal to a fresh image is not enough, since both could be blank. The picture
            // must also differ from the one before it in the list, so neighbouring names here need
            // different pictures.
            QVERIFY2(shown != nothing && shown != before, name);
            before = shown;
        }
    }

    // The new-version dialog as its form lays it out: the text first, then Yes (the default
    // button) and Cancel; the service-stop indicator hidden, over the buttons when shown.
    void newVersionDialogForm()
    {
        // Built directly and not through Execute, so this is the bare form: the version and the
        // description have not been filled in, and the title is still the plain one.
        TFNewVersion dialog(nullptr);
        dialog.show();
        QApplication::setActiveWindow(&dialog);
        QVERIFY(QTest::qWaitForWindowActive(&dialog));
        FormChecks c;
        c.Expect(dialog.isModal(), QStringLiteral("modal"));
        c.Equal(dialog.windowTitle(), QStringLiteral("New Version"), QStringLiteral("the title before Execute"));
        c.Equal(TabChain(&dialog, dialog.M_NewVersion),
                {QStringLiteral("M_NewVersion"), QStringLiteral("btnOk"), QStringLiteral("btnCancel")},
                QStringLiteral("Tab order"));
        c.Expect(dialog.btnOk->isDefault(), QStringLiteral("Yes is the default button"));
        // A push button with autoDefault becomes the default one while it has the focus. With it
        // switched off, Yes stays the default even when Tab has moved to Cancel.
        c.Expect(!dialog.btnCancel->isDefault() && !dialog.btnCancel->autoDefault(),
                 QStringLiteral("Cancel never the default"));
        c.Equal(dialog.btnOk->text(), QStringLiteral("Yes"), QStringLiteral("the Yes button's text"));
        c.Equal(dialog.btnCancel->text(), QStringLiteral("Cancel"), QStringLiteral("the Cancel button's text"));
        c.Expect(dialog.M_NewVersion->isReadOnly(), QStringLiteral("the text read-only"));
        c.Named(dialog.M_NewVersion, QStringLiteral("New version"));
        c.Named(dialog.AIndicator_ActualitzarServei, QStringLiteral("Stopping the service"));
        c.Expect(dialog.AIndicator_ActualitzarServei->isHidden(), QStringLiteral("the indicator hidden"));
        const QObjectList& children = dialog.children();
        // Among siblings a later child is drawn over an earlier one, so the indicator covers the
        // buttons' bar once it is shown.
        c.Expect(children.indexOf(dialog.AIndicator_ActualitzarServei) > children.indexOf(dialog.Rectangle1),
                 QStringLiteral("the indicator above the buttons' bar"));
        c.Expect(dialog.btnOk->geometry().center().x() < dialog.Rectangle1->width() / 2 &&
                     dialog.btnCancel->geometry().center().x() > dialog.Rectangle1->width() / 2,
                 QStringLiteral("the buttons either side of the centre"));
        QVERIFY_FORM(c);
    }

    void bottomPanelAndUpdateDialogControlsHaveNames()
    {
        IsolatedSettings settings;
        QWidget window;
        auto* panel = new TFAppBottomPanel(&window);
        QCOMPARE(UnnamedControls(&window), QStringList());
        QCOMPARE(QAccessible::queryAccessibleInterface(panel->imgSettings)->text(QAccessible::Name),
                 QStringLiteral("Settings"));

        TScriptedDialogs d;
        TScriptedDialogs::Scope scope(d);
        // Starts with an entry so that the final comparison fails if the script never runs. An
        // empty start would pass without any dialog having been checked.
        QStringList unnamed{QStringLiteral("not shown")};
        // Runs in place of the user while the dialog exists. The code it returns is taken as the
        // dialog's result.
        d.dialogScript = [&](QDialog& dlg) {
            unnamed = UnnamedControls(&dlg);
            return int(QDialog::Rejected);
        };
        QWidget owner;
        TFNewVersion::Execute(&owner, QStringLiteral("V.3.0.0"), QString(), {}, QString());
        QCOMPARE(unnamed, QStringList());
    }

    void bottomPanelImagesArePressableFromTheKeyboard()
    {
        IsolatedSettings settings;
        QWidget window;
        auto* tc = new QTabWidget(&window);
        QWidget* pages[3] = {new QWidget, new QWidget, new QWidget};
        for (QWidget* p : pages)
            tc->addTab(p, QString());
        auto* panel = new TFAppBottomPanel(&window);
        panel->Inicialitzar(tc, pages[0], pages[1], nullptr, nullptr, pages[2], TFHelp::helpSingle);
        tc->setCurrentIndex(1); // the settings page: configuration and visits pressable, settings dimmed
        window.show();
        QApplication::setActiveWindow(&window);
        QVERIFY(QTest::qWaitForWindowActive(&window));

        // reached with Tab, the dimmed one skipped
        panel->imgConfig->setFocus(Qt::TabFocusReason);
        QCOMPARE(QApplication::focusWidget(), panel->imgConfig);
        // Next in the Tab order after imgConfig are imgSettings, which is disabled, then imgTest
        // and imgUserIdChange, which are hidden because their pages were not passed. Qt passes
        // over all three.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), panel->imgAplicacio);

        // pressed with Space and with Enter
        QSignalSpy visitsPressed(panel->imgAplicacio, &TPanelImage::clicked);
        QTest::keyClick(panel->imgAplicacio, Qt::Key_Space);
        QCOMPARE(visitsPressed.count(), 1);
        // The click from Enter may arrive after keyClick has returned, so the count is polled,
        // while the one from Space is there at once.
        QTest::keyClick(panel->imgAplicacio, Qt::Key_Return);
        QTRY_COMPARE(visitsPressed.count(), 2);

        // a button with a press action for assistive technology
        QAccessibleInterface* a = QAccessible::queryAccessibleInterface(panel->imgConfig);
        QCOMPARE(a->role(), QAccessible::Button);
        QVERIFY(a->actionInterface());
        QVERIFY(a->actionInterface()->actionNames().contains(QAccessibleActionInterface::pressAction()));
        QSignalSpy configPressed(panel->imgConfig, &TPanelImage::clicked);
        // Goes the way a screen reader would, with neither mouse nor key, and must end in the same
        // clicked signal.
        a->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
        QTRY_COMPARE(configPressed.count(), 1);

        // the dimmed one takes no focus and no press
        QCOMPARE(panel->imgSettings->focusPolicy() & Qt::TabFocus, Qt::TabFocus);
        // The focus policy still allows Tab, so it is being disabled that keeps the image out of
        // the Tab order. It can be reached again as soon as it is enabled.
        QVERIFY(!panel->imgSettings->isEnabled());
        QSignalSpy settingsPressed(panel->imgSettings, &TPanelImage::clicked);
        QTest::keyClick(panel->imgSettings, Qt::Key_Space);
        QTest::keyClick(panel->imgSettings, Qt::Key_Return);
        // Gives a late click the time to arrive, as the one from Enter can. Checked at once, a
        // count of 0 would prove little.
        QTest::qWait(200);
        QCOMPARE(settingsPressed.count(), 0);
    }

    void passwordPromptFitsBesideItsButton()
    {
        TFAppConfig frame;
        QLineEdit* e = frame.E_acs_password;
        QCOMPARE(e->placeholderText(), QStringLiteral("<Admin. - 'Password'>"));
        const int frameWidth = e->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, e);
        const QMargins m = e->textMargins();
        // For a field 200 wide with a frame of 2 and a right margin of 24, the room is 200 - 4 -
        // 24 - 4 = 168.
        const int textRoom = e->width() - 2 * frameWidth - m.left() - m.right() - 2 * 2; // 2: the edit's own inner margin
        QVERIFY2(e->fontMetrics().horizontalAdvance(e->placeholderText()) <= textRoom,
                 qPrintable(QString::number(textRoom)));
        // the button sits inside the field, clear of the text
        const QRect button = frame.Btn_acs_password->geometry();
        QVERIFY(e->rect().contains(button));
        // The button may not begin before the text room ends. In the same example the text runs
        // from 4 to 172, and the limit is 200 - 24 - 2 - 2 = 172. Its right margin is thus what
        // keeps the typed text from running under the button.
        QVERIFY(button.left() >= e->width() - m.right() - frameWidth - 2);
    }

    // ---- update check and new-version dialog ----------------------------------------------------------

    void updateCheck_data()
    {
        QTest::addColumn<QString>("latest");
        QTest::addColumn<bool>("manual");
        QTest::addColumn<bool>("dialog");
        QTest::newRow("same version, automatic") << QStringLiteral("V.2.2.1") << false << false;
        // A check that the user asked for opens the dialog even when there is nothing newer, while
        // the automatic one stays quiet.
        QTest::newRow("same version, manual") << QStringLiteral("V.2.2.1") << true << true;
        QTest::newRow("newer minor, automatic") << QStringLiteral("V.2.3.0") << false << true;
        // The parts have to be compared as numbers: 10 is more than 2, but compared as text "10"
        // would come before "2" and the new version would be missed.
        QTest::newRow("two-digit minor, automatic") << QStringLiteral("V.2.10.0") << false << true;
        // An earlier part outweighs a later one: 2.1.9 is older than 2.2.1 although 9 is more than
        // 1.
        QTest::newRow("older, automatic") << QStringLiteral("V.2.1.9") << false << false;
    }

    void updateCheck()
    {
        QFETCH(QString, latest);
        QFETCH(bool, manual);
        QFETCH(bool, dialog);
        IsolatedSettings settings;
        CaptureServer app;
        // The first %s takes the new version and the second the application's title, giving for
        // instance "Get V.2.3.0 for Duroraz - Biostar2".
        app.setDefault(Reply(200, R"({"result":true,"rows":[{"actualitzacio":"Get %s for %s"}]})"));
        const DeploymentSettings dep = TestDeployment(QString(), QString::fromStdString(app.baseUrl()));
        // The frame is handed pointers to dep and keepAlive, so both are declared before it and
        // outlive it.
        TDM_apiDravonKeepAlive keepAlive(dep.appService, dep.httpOptions(QString()));
        TAPIRegistry::SetString(Folder(), QStringLiteral("version"), latest);
        TFAppConfig frame;
        frame.SetServices(&dep, &keepAlive);
        TScriptedDialogs d;
        TScriptedDialogs::Scope scope(d);
        QString memo;
        d.dialogScript = [&](QDialog& dlg) {
            // The text is copied while the dialog exists, because it cannot be counted on after
            // the call has returned.
            memo = dlg.findChild<QPlainTextEdit*>(QStringLiteral("M_NewVersion"))->toPlainText();
            return int(QDialog::Rejected);
        };
        QObject sender;
        // The sender is what tells the two cases apart: an object means that the user asked, null
        // that the check runs by itself.
        frame.TryUpgradeVersion(manual ? &sender : nullptr);
        // The server is asked once in each row, even where the labels show that there is nothing
        // to offer.
        QCOMPARE(app.count(), size_t(1));
        QCOMPARE(app.last().path(), std::string("/ultima_versio"));
        QCOMPARE(d.dialogs.size(), dialog ? 1 : 0);
        if (dialog)
            QCOMPARE(memo, QStringLiteral("Get ") + latest + QStringLiteral(" for Duroraz - Biostar2"));
        QVERIFY(!frame.TerminateRequested()); // "Cancel" changes nothing
    }

    // The check hands the stored "language" to the dialog, whose filter keeps that language's lines.
    void updateCheckUsesTheStoredLanguage()
    {
        IsolatedSettings settings;
        CaptureServer app;
        app.setDefault(Reply(200, R"({"result":true,"rows":[{"actualitzacio":"[ENG]New %s\r\n[CAT]Nova %s"}]})"));
        const DeploymentSettings dep = TestDeployment(QString(), QString::fromStdString(app.baseUrl()));
        TDM_apiDravonKeepAlive keepAlive(dep.appService, dep.httpOptions(QString()));
        TAPIRegistry::SetString(Folder(), QStringLiteral("version"), QStringLiteral("V.2.3.0"));
        TAPIRegistry::SetString(Folder(), QStringLiteral("language"), QStringLiteral("CAT"));
        TFAppConfig frame;
        frame.SetServices(&dep, &keepAlive);
        TScriptedDialogs d;
        TScriptedDialogs::Scope scope(d);
        QString memo;
        d.dialogScript = [&](QDialog& dlg) {
            // The cast is unchecked and relies on the update check opening no dialog of another
            // class.
            memo = static_cast<TFNewVersion&>(dlg).M_NewVersion->toPlainText();
            return int(QDialog::Rejected);
        };
        frame.TryUpgradeVersion(nullptr);
        // The [CAT] line is kept without its tag and the [ENG] line is dropped whole, so the
        // version fills the one %s that is left.
        QCOMPARE(memo, QStringLiteral("Nova V.2.3.0"));
    }

    void updateCheckBadVersionFails_data()
    {
        // A label needs its "V." prefix and a number in each part. One that cannot be read is
        // reported as an error and not treated as an old version.
        QTest::addColumn<QString>("latest");
        QTest::newRow("no prefix") << QStringLiteral("2.3.0");
        QTest::newRow("not a number") << QStringLiteral("V.2.x.0");
    }

    void updateCheckBadVersionFails()
    {
        QFETCH(QString, latest);
        IsolatedSettings settings;
        CaptureServer app;
        app.setDefault(Reply(200, R"({"result":true,"rows":[{"actualitzacio":""}]})"));
        const DeploymentSettings dep = TestDeployment(QString(), QString::fromStdString(app.baseUrl()));
        TDM_apiDravonKeepAlive keepAlive(dep.appService, dep.httpOptions(QString()));
        if (!latest.isEmpty())
            TAPIRegistry::SetString(Folder(), QStringLiteral("version"), latest);
        TFAppConfig frame;
        frame.SetServices(&dep, &keepAlive);
        TScriptedDialogs d;
        TScriptedDialogs::Scope scope(d);
        bool failed = false;
        // Caught by hand and not with the exception macro, because the error must also carry a
        // text that can be shown to the user.
        try {
            frame.TryUpgradeVersion(nullptr);
        } catch (const AppError& e) {
            failed = !e.message().isEmpty();
        }
        QVERIFY(failed);
        QVERIFY(d.dialogs.isEmpty());
    }

    // A new user has no label stored: the program's own version stands in, nothing is offered
    // and nothing fails.
    void updateCheckWithoutALabelOffersNothing()
    {
        IsolatedSettings settings;
        CaptureServer app;
        app.setDefault(Reply(200, R"({"result":true,"rows":[{"actualitzacio":""}]})"));
        const DeploymentSettings dep = TestDeployment(QString(), QString::fromStdString(app.baseUrl()));
        TDM_apiDravonKeepAlive keepAlive(dep.appService, dep.httpOptions(QString()));
        TFAppConfig frame;
        frame.SetServices(&dep, &keepAlive);
        TScriptedDialogs d;
        TScriptedDialogs::Scope scope(d);
        frame.TryUpgradeVersion(nullptr);
        QVERIFY(d.dialogs.isEmpty());
        QVERIFY(d.messages.isEmpty());
        // The request still goes out without a stored label, so the empty result comes from the
        // comparison and not from a check that was skipped.
        QCOMPARE(app.count(), size_t(1));
    }

    void newVersionDialog_data()
    {
        QTest::addColumn<QString>("description");
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("memo");
        QTest::addColumn<QString>("link");
        // Two tagged lines and one without a tag, which belongs to all languages. The part in
        // square brackets is the link. The line ends \r\n reach the dialog's text as plain \n.
        const QString tagged = QStringLiteral(
            "[ENG]Version %s is ready\r\n[CAT]Nova versio %s\r\nDownload it from [https://dl.example.com/duroraz.exe] now");
        // With no language given, the English line is the one that is used.
        QTest::newRow("tagged, empty language")
            << tagged << QString()
            << QStringLiteral("Version V.2.3.0 is ready\nDownload it from [https://dl.example.com/duroraz.exe] now")
            << QStringLiteral("https://dl.example.com/duroraz.exe");
        QTest::newRow("tagged, CAT") << tagged << QStringLiteral("CAT")
                                     << QStringLiteral(
                                            "Nova versio V.2.3.0\nDownload it from [https://dl.example.com/duroraz.exe] now")
                                     << QStringLiteral("https://dl.example.com/duroraz.exe");
        // Both encodings are undone: %20 becomes a blank and &#39; an apostrophe. There is no %s
        // in the text, and a description without one is valid.
        QTest::newRow("url encoded") << QStringLiteral("It%20is%20the%20new%20one&#39;s%20turn") << QString()
                                     << QStringLiteral("It is the new one's turn") << QString();
        // Without the closing bracket there is no link. The text is shown unchanged, and Yes then
        // opens nothing.
        QTest::newRow("unclosed link") << QStringLiteral("See [https://dl.example.com") << QString()
                                       << QStringLiteral("See [https://dl.example.com") << QString();
    }

    void newVersionDialog()
    {
        QFETCH(QString, description);
        QFETCH(QString, language);
        QFETCH(QString, memo);
        QFETCH(QString, link);
        TScriptedDialogs d;
        TScriptedDialogs::Scope scope(d);
        QString shown, caption;
        bool current = false;
        d.dialogScript = [&](QDialog& dlg) {
            auto& nv = static_cast<TFNewVersion&>(dlg);
            shown = nv.M_NewVersion->toPlainText();
            caption = nv.windowTitle();
            // Current() has to be asked while the dialog is open. After Execute it is null again,
            // as the last check of this test confirms.
            current = TFNewVersion::Current() == &nv;
            nv.btnOk->click(); // "Yes"
            // The click has already set the result, so returning it lets the button and not the
            // script decide what Execute reports.
            return nv.result();
        };
        QWidget owner;
        const bool yes = TFNewVersion::Execute(&owner, QStringLiteral("V.2.3.0"), description, {}, language);
        QVERIFY(yes);
        QVERIFY(current);
        QCOMPARE(shown, memo);
        QCOMPARE(caption, QStringLiteral("Duroraz - Biostar2 (V.2.2.1) -> New Version: V.2.3.0"));
        // Yes opens the link found in the description, and a description without a link opens
        // nothing but still counts as Yes.
        QCOMPARE(d.opened, link.isEmpty() ? QStringList() : QStringList{link});
        QVERIFY(TFNewVersion::Current() == nullptr);
    }

    void newVersionDialogDefaultTextAndCancel()
    {
        TScriptedDialogs d;
        TScriptedDialogs::Scope scope(d);
        QString shown;
        bool yesIsDefault = false;
        d.dialogScript = [&](QDialog& dlg) {
            auto& nv = static_cast<TFNewVersion&>(dlg);
            shown = nv.M_NewVersion->toPlainText();
            yesIsDefault = nv.btnOk->isDefault() && nv.btnOk->text() == QStringLiteral("Yes") &&
                           nv.btnCancel->text() == QStringLiteral("Cancel");
            nv.btnCancel->click();
            return nv.result();
        };
        QWidget owner;
        // An empty description makes the dialog write its own text with the version and the title.
        // Cancel makes Execute return false and opens no link.
        QVERIFY(!TFNewVersion::Execute(&owner, QStringLiteral("V.3.0.0"), QString(), {}, QString()));
        QVERIFY(shown.startsWith(QStringLiteral("Version V.3.0.0 is available for \"Duroraz - Biostar2\".")));
        QVERIFY(yesIsDefault);
        QVERIFY(d.opened.isEmpty());
    }

    void newVersionBadFormatFailsBeforeShowing()
    {
        TScriptedDialogs d;
        TScriptedDialogs::Scope scope(d);
        QWidget owner;
        // Decoding turns %25 into a bare percent sign, which leaves "100% ready". The "% r" in it
        // is no placeholder that can be filled in, so the text cannot be formatted.
        QVERIFY_THROWS_EXCEPTION(AppError, TFNewVersion::Execute(&owner, QStringLiteral("V.3.0.0"),
                                                                 QStringLiteral("100%25 ready"), {}, QString()));
        // The error comes before the dialog is run, so the user never sees a half-filled window.
        QVERIFY(d.dialogs.isEmpty());
    }

    void yesInUpdateCheckEndsTheApplication()
    {
        IsolatedSettings settings;
        CaptureServer app;
        app.setDefault(Reply(200, "{\"result\":true,\"rows\":[{\"actualitzacio\":\"New: [https://dl.example.com/x]\"}]}"));
        const DeploymentSettings dep = TestDeployment(QString(), QString::fromStdString(app.baseUrl()));
        TDM_apiDravonKeepAlive keepAlive(dep.appService, dep.httpOptions(QString()));
        TAPIRegistry::SetString(Folder(), QStringLiteral("version"), QStringLiteral("V.2.3.0"));
        TFAppConfig frame;
        frame.SetServices(&dep, &keepAlive);
        TScriptedDialogs d;
        TScriptedDialogs::Scope scope(d);
        d.dialogScript = [](QDialog& dlg) {
            // Pressing Yes does two things: the link is opened and the frame is asked to end the
            // application, so that the new version can be put in place.
            static_cast<TFNewVersion&>(dlg).btnOk->click();
            return dlg.result();
        };
        frame.TryUpgradeVersion(nullptr);
        QCOMPARE(d.opened, QStringList{QStringLiteral("https://dl.example.com/x")});
        QVERIFY(frame.TerminateRequested());
        QCoreApplication::removePostedEvents(qApp); // the queued quit is not for this test run
    }
};

// Supplies main with a QApplication, which widgets need. The generated include after it is
// required because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_MAIN(DeskWidgetsTest)
#include "DeskWidgetsTest.moc"
