// The configuration frame's service panel against the in-memory service control manager: what it
// shows for each state, and the create, start and stop its button runs on the worker.

#include "DeskTestSupport.h"
#include "FormStructure.h"

#include "config/AppConfig.h"
#include "generics/ServiceControlFake.h"
#include "generics/ServicePanel.h"
#include "platform/AppIdentity.h"
#include "platform/ScriptedDialogs.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

namespace {

// Drives the panel's widgets directly and compares what they show with what the fake service
// manager recorded. Btn_ServiceClick does two jobs: with a null sender it refreshes the texts, and
// with the button as sender, as in a real click, it starts the action on the worker. The worker's
// end is handled on the test's own thread, so a test that starts an action waits for Idle before
// it reads the final texts or the recorded calls. Where a fake is used, its Scope is opened before
// the panel or frame is built and so outlives it.
const QString kName = QStringLiteral("Acs_Duroraz_Service");

// The three texts change together, so they are compared as one value; a button label that
// disagrees with the state beside it then fails the same check.
struct Shown {
    QString status;
    QString sentence;
    QString action;
};

// Reads the widgets themselves, not the panel's idea of the state. The controls must exist
// already, which is not so for a panel built with WhenShown before it is shown.
Shown ShownBy(const TServicePanel& p) { return {p.E_Service_Status->text(), p.E_Service->text(), p.Btn_Service->text()}; }

bool operator==(const Shown& a, const Shown& b)
{
    return a.status == b.status && a.sentence == b.sentence && a.action == b.action;
}

// QCOMPARE finds this by argument-dependent lookup and prints its text on a mismatch, for example
// "Stopped | Duroraz service has been stopped. | Start". Qt Test frees the result with delete[],
// so it must come from qstrdup.
char* toString(const Shown& s)
{
    return qstrdup(qPrintable(s.status + QStringLiteral(" | ") + s.sentence + QStringLiteral(" | ") + s.action));
}

// Idle: no worker, indicator stopped and hidden, button usable.
bool Idle(const TServicePanel& p)
{
    // isHidden is true for a child that was itself hidden, while isVisible is also false when just
    // the parent is not shown; the check therefore holds for a panel that is not on screen.
    return !p.WorkerBusy() && !p.AIndicator_ActualitzarServei->IsAnimating() && p.AIndicator_ActualitzarServei->isHidden() &&
           p.Btn_Service->isEnabled();
}

} // namespace

// Qt Test runs the private slots in the order they are declared. Each test builds its own panel or
// frame, so the identity set at the start is the state they share.
class ServicePanelTest : public QObject {
    Q_OBJECT

private slots:
    // Runs once before the first test. The service name, sentences, display name and program name
    // expected below contain the application name or title given here.
    void initTestCase()
    {
        SetAppIdentity(QStringLiteral("Duroraz"), QStringLiteral("Duroraz - Biostar2"), QStringLiteral("V.2.2.1"),
                       QStringLiteral(">> Duroraz Configuration >>"), true);
    }

    // This application leaves the panel off: the frame never shows it, nor asks after the service.
    void hiddenWhenDisabled()
    {
        // The precondition of the whole test: with the panel enabled, the checks below would fail
        // for another reason.
        QVERIFY(!AppIdentity.ServicePanelEnabled);
        TFakeServiceControl fake;
        TFakeServiceControl::Scope scope(fake);
        TFAppConfig frame;
        frame.show();
        // Disabled means hidden, not absent: the frame still owns a panel that can be found by its
        // object name.
        QCOMPARE(frame.findChild<TServicePanel*>(QStringLiteral("P_service")), frame.P_service);
        frame.VisualitzarSettings(false, true); // the branch that shows the panel where it is enabled
        QVERIFY(frame.P_service->isHidden());
        frame.VisualitzarSettings(true, false);
        QVERIFY(frame.P_service->isHidden());
        // Covers the time since the frame was built, because the fake was in place before it.
        QVERIFY(fake.Calls().isEmpty());
    }

    void controlsHaveAccessibleNames()
    {
        TServicePanel panel;
        panel.Btn_ServiceClick(nullptr);
        const QList<QWidget*> controls = {panel.Img_Service, panel.E_Service, panel.E_Service_Status, panel.Btn_Service,
                                          panel.AIndicator_ActualitzarServei};
        for (QWidget* w : controls)
            QVERIFY2(!w->accessibleName().isEmpty(), qPrintable(w->objectName()));
        QCOMPARE(panel.Img_Service->toolTip(), QStringLiteral("<dbl-click> to upgrade App"));
        // Starts as null, so a double click that does not reach the callback fails the comparison
        // below.
        QObject* sender = nullptr;
        panel.OnUpgradeRequested = [&](QObject* s) { sender = s; };
        QTest::mouseDClick(panel.Img_Service, Qt::LeftButton);
        // QCOMPARE wants the same type on both sides, hence the cast to QObject.
        QCOMPARE(sender, static_cast<QObject*>(panel.Img_Service)); // the manual check: with a sender
    }

    // The panel as its form lays it out, made only once it is shown: the picture, the service's
    // sentence and state (read-only, not in the Tab order, in the design's smaller type), the
    // button with the indicator over it.
    void panelForm()
    {
        TFakeServiceControl fake;
        TFakeServiceControl::Scope scope(fake);
        QWidget window;
        // The window owns the panel, so it is not deleted here.
        auto* panel = new TServicePanel(&window, TServicePanel::Build::WhenShown);
        FormChecks c;
        c.Expect(!panel->Img_Service && !panel->Btn_Service, QStringLiteral("no controls before the panel is shown"));
        window.show();
        // Qt gives keyboard focus to widgets of the active window, and the Tab order is walked
        // further down.
        QApplication::setActiveWindow(&window);
        QVERIFY(QTest::qWaitForWindowActive(&window));
        // Stops the test here if showing the panel made no controls, since the lines below
        // dereference them.
        QVERIFY(panel->Btn_Service);
        panel->Btn_ServiceClick(nullptr);
        c.Expect(panel->height() == 48, QStringLiteral("the panel 48 high"), QString::number(panel->height()));
        c.Named(panel->Img_Service, QStringLiteral("Upgrade application"));
        c.Named(panel->E_Service, QStringLiteral("Service"));
        c.Named(panel->E_Service_Status, QStringLiteral("Service state"));
        c.Named(panel->AIndicator_ActualitzarServei, QStringLiteral("Service action under way"));
        c.Equal(panel->Img_Service->accessibleDescription(), QStringLiteral("<dbl-click> to upgrade App"),
                QStringLiteral("the picture's description"));
        c.Expect(!panel->Img_Service->pixmap().isNull(), QStringLiteral("the picture shown"));
        for (QLineEdit* e : {panel->E_Service, panel->E_Service_Status}) {
            c.Expect(e->isReadOnly() && !e->isEnabled(), e->objectName() + QStringLiteral(" read-only and not usable"));
            // 11 pixels at 96 per inch are 11 * 72 / 96 = 8.25 points; the tolerance allows for
            // rounding in the font's stored size.
            c.Expect(qAbs(e->font().pointSizeF() - 8.25) < 0.01, e->objectName() + QStringLiteral(" in 11/96-inch type"),
                     QString::number(e->font().pointSizeF()));
        }
        // Measured with the field's own font metrics, so the check follows whatever font the
        // platform supplies.
        c.Expect(panel->E_Service_Status->width() >=
                     panel->E_Service_Status->fontMetrics().horizontalAdvance(QStringLiteral("Continue Pending")),
                 QStringLiteral("the longest state name fits"));
        // The button's position is relative to its parent, so its corner is mapped to the panel
        // before it is compared with the state field's right edge.
        c.Expect(panel->E_Service->x() < panel->E_Service_Status->x() &&
                     panel->E_Service_Status->geometry().right() < panel->Btn_Service->mapTo(panel, QPoint()).x(),
                 QStringLiteral("sentence, state and button in one row"));
        // The chain holds the button alone: the two disabled fields must not take a Tab stop.
        c.Equal(TabChain(&window, panel->Btn_Service), {QStringLiteral("Btn_Service")}, QStringLiteral("Tab order"));
        QWidget* holder = panel->Btn_Service->parentWidget();
        // Qt paints later siblings over earlier ones, so a higher index in the parent's children
        // puts the indicator on top. Sharing one parent also makes the two centres comparable.
        c.Expect(panel->AIndicator_ActualitzarServei->parentWidget() == holder &&
                     holder->children().indexOf(panel->AIndicator_ActualitzarServei) >
                         holder->children().indexOf(panel->Btn_Service) &&
                     panel->AIndicator_ActualitzarServei->geometry().center().x() ==
                         panel->Btn_Service->geometry().center().x(),
                 QStringLiteral("the indicator over the button's middle"));
        c.Expect(panel->AIndicator_ActualitzarServei->isHidden(), QStringLiteral("the indicator hidden while idle"));
        QVERIFY_FORM(c);
    }

    // No service yet: the panel offers to create it; the click creates it with the program next
    // to this one, and the refresh after the worker shows the new service.
    void absentServiceIsCreatedByTheClick()
    {
        // A fake with no service added stands for a machine where the service is not installed.
        TFakeServiceControl fake;
        TFakeServiceControl::Scope scope(fake);
        TServicePanel panel;
        panel.show();
        panel.Btn_ServiceClick(nullptr);
        QCOMPARE(ShownBy(panel), (Shown{"Not Exist", "Duroraz service not created.", "Create"}));
        QVERIFY(Idle(panel));

        QTest::mouseClick(panel.Btn_Service, Qt::LeftButton);
        // Under way until the worker's end is handled on this thread.
        QVERIFY(panel.WorkerBusy());
        QVERIFY(!panel.Btn_Service->isEnabled());
        QVERIFY(panel.AIndicator_ActualitzarServei->isVisible());
        QVERIFY(panel.AIndicator_ActualitzarServei->IsAnimating());

        // QTRY_VERIFY runs the event loop while it waits, which lets the worker's end be
        // delivered; a plain QVERIFY would still find the panel busy.
        QTRY_VERIFY(Idle(panel));
        // Creating does not start the service: it is left stopped, and the button now offers the
        // start as a separate action.
        QCOMPARE(ShownBy(panel), (Shown{"Stopped", "Duroraz service has been stopped.", "Start"}));
        // Must come before front(), which is undefined on an empty container.
        QCOMPARE(fake.Created().size(), size_t(1));
        const TServiceCreateRequest r = fake.Created().front();
        QCOMPARE(r.serviceName, kName);
        QCOMPARE(r.displayName, QStringLiteral("DRAVON-ACS - Duroraz - Biostar2"));
        // The path is expected inside quotes because Windows may split an unquoted service path at
        // a space. A program folder C:\My Apps gives "C:\My Apps\Acs_Duroraz.exe", quotes
        // included.
        QCOMPARE(r.binaryPathName, QStringLiteral("\"") + QDir::toNativeSeparators(QCoreApplication::applicationDirPath()) +
                                       QStringLiteral("\\Acs_Duroraz.exe\""));
    }

    // Qt Test calls this before click() and runs click() once for each row. A row's values must
    // follow the order and types of the columns, and QFETCH must name the same types; the plain
    // literals are stored as QString.
    void click_data()
    {
        QTest::addColumn<uint>("state");
        QTest::addColumn<bool>("standsStill");
        QTest::addColumn<QString>("before");
        QTest::addColumn<QString>("afterStatus");
        QTest::addColumn<QString>("afterSentence");
        QTest::addColumn<QString>("afterAction");
        QTest::addColumn<QString>("call");
        // The button names the next action, not the state: a stopped service shows "Start", and
        // once it runs the label turns to "Stop".
        QTest::newRow("stopped: starts and runs") << uint(ServiceCodes::Stopped) << false << "Start"
                                                  << "Running"
                                                  << "Duroraz service has been started."
                                                  << "Stop"
                                                  << "start";
        QTest::newRow("running: stops") << uint(ServiceCodes::Running) << false << "Stop"
                                        << "Stopped"
                                        << "Duroraz service has been stopped."
                                        << "Start"
                                        << "stop";
        // The wait gives up; the panel shows the state the service was left in.
        QTest::newRow("start hangs") << uint(ServiceCodes::Stopped) << true << "Start"
                                     << "Start Pending"
                                     << "Duroraz service is pending to start."
                                     << "Start"
                                     << "start";
    }

    void click()
    {
        QFETCH(uint, state);
        QFETCH(bool, standsStill);
        QFETCH(QString, before);
        QFETCH(QString, afterStatus);
        QFETCH(QString, afterSentence);
        QFETCH(QString, afterAction);
        QFETCH(QString, call);
        TFakeServiceControl fake;
        auto s = TFakeServiceControl::NewService(kName, state);
        s.steps = 3;
        s.standsStill = standsStill;
        fake.AddService(s);
        TFakeServiceControl::Scope scope(fake);
        // Catches message boxes, which would otherwise block the run, and lets the test check
        // below that there were none.
        TScriptedDialogs d;
        TScriptedDialogs::Scope dialogs(d);
        TServicePanel panel;
        panel.show();
        panel.Btn_ServiceClick(nullptr);
        // Shows that the refresh read the prepared state, so the click that follows asks for the
        // action the row means to test.
        QCOMPARE(panel.Btn_Service->text(), before);

        QTest::mouseClick(panel.Btn_Service, Qt::LeftButton);
        // Waits up to Qt's default of five seconds, so in the hanging row the panel's own wait has
        // to give up within that time.
        QTRY_VERIFY(Idle(panel));
        QCOMPARE(ShownBy(panel), (Shown{afterStatus, afterSentence, afterAction}));
        // The recorded entry is the verb and the service name, for example "start
        // Acs_Duroraz_Service".
        QVERIFY(fake.Calls().contains(call + QStringLiteral(" ") + kName));
        QVERIFY(fake.Created().empty());
        QVERIFY(d.messages.isEmpty()); // a failed wait ends the worker without a message
        // Checked after the worker has ended, so a manager handle left open by the action shows
        // here, also on the path where the wait gives up.
        QCOMPARE(fake.OpenManagers(), 0);
    }

    // A refresh while the worker runs (a login meanwhile) does not free the button for a second
    // action; a click then does nothing.
    void oneActionAtATime()
    {
        TFakeServiceControl fake;
        auto s = TFakeServiceControl::NewService(kName, ServiceCodes::Stopped);
        s.steps = 2;
        fake.AddService(s);
        TFakeServiceControl::Scope scope(fake);
        TServicePanel panel;
        panel.show();
        // Called directly with the button as sender, which starts the worker before the call
        // returns.
        panel.Btn_ServiceClick(panel.Btn_Service);
        QVERIFY(panel.WorkerBusy());
        panel.Btn_ServiceClick(nullptr);
        QVERIFY(!panel.Btn_Service->isEnabled());
        QVERIFY(panel.AIndicator_ActualitzarServei->IsAnimating());
        // A mouse click would be swallowed by the disabled button, so the direct call is what
        // tests the panel's own guard against a second action.
        panel.Btn_ServiceClick(panel.Btn_Service);
        QTRY_VERIFY(Idle(panel));
        // Counted after the wait, when a second start would have been recorded too.
        QCOMPARE(fake.Calls().count(QStringLiteral("start ") + kName), 1);
        // Still running: the extra click was not kept and carried out later as a stop.
        QCOMPARE(panel.E_Service_Status->text(), QStringLiteral("Running"));
    }
};

// Creates the QApplication that widgets need, then runs the slots. The moc file is included after
// it because the Q_OBJECT class is defined in this source file, not in a header.
QTEST_MAIN(ServicePanelTest)
#include "ServicePanelTest.moc"
