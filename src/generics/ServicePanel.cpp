#include "generics/ServicePanel.h"

#include "generics/ServiceManager.h"
#include "platform/AppIdentity.h"
#include "platform/Dialogs.h"
#include "platform/ImagePictures.h"
#include "ui_ServicePanel.h"

#include <QEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>

// ---- TActivityIndicator ---------------------------------------------------------------------------

namespace {
constexpr int kIndicatorDots = 8;
}

TActivityIndicator::TActivityIndicator(QWidget* parent) : QWidget(parent)
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    m_timer.setInterval(100);
    connect(&m_timer, &QTimer::timeout, this, [this] {
        m_step = (m_step + 1) % kIndicatorDots;
        update();
    });
}

void TActivityIndicator::SetAnimating(bool animating)
{
    if (animating)
        m_timer.start();
    else
        m_timer.stop();
    update();
}

void TActivityIndicator::paintEvent(QPaintEvent*)
{
    if (!IsAnimating())
        return;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.translate(width() / 2.0, height() / 2.0);
    const qreal radius = std::min(width(), height()) / 2.0 - 4;
    for (int i = 0; i < kIndicatorDots; ++i) {
        QColor c = palette().color(QPalette::Highlight);
        c.setAlphaF(0.15 + 0.85 * ((i - m_step + kIndicatorDots) % kIndicatorDots) / (kIndicatorDots - 1.0));
        p.setPen(Qt::NoPen);
        p.setBrush(c);
        p.save();
        p.rotate(360.0 * i / kIndicatorDots);
        p.drawEllipse(QPointF(radius, 0), 3, 3);
        p.restore();
    }
}

// ---- TThreadGestioServei --------------------------------------------------------------------------

TThreadGestioServei::TThreadGestioServei(const QString& t_accio, const QString& programPath, QObject* parent)
    : QThread(parent), accio(t_accio), m_programPath(programPath)
{
}

TThreadGestioServei::~TThreadGestioServei() { wait(); }

void TThreadGestioServei::run()
{
    try {
        GestioServei(accio, m_programPath);
    } catch (...) {
        // The panel's refresh that follows shows whatever state the service is in.
    }
}

// ---- TServicePanel --------------------------------------------------------------------------------

TServicePanel::TServicePanel(QWidget* parent, Build build) : QFrame(parent)
{
    setObjectName(QStringLiteral("P_service"));
    setFixedHeight(48); // the form's height, held before the form is set up as well
    if (build == Build::Now)
        BuildControls();
}

void TServicePanel::setVisible(bool visible)
{
    if (visible)
        BuildControls();
    QFrame::setVisible(visible);
}

void TServicePanel::BuildControls()
{
    if (Img_Service)
        return;
    // The row, texts and names are the form's (ServicePanel.ui): the service's sentence grows with
    // the frame, so a larger font still shows it whole; the indicator runs over the button while
    // an action is under way.
    Ui::TServicePanel ui;
    ui.setupUi(this);
    Img_Service = ui.Img_Service;
    E_Service = ui.E_Service;
    E_Service_Status = ui.E_Service_Status;
    Btn_Service = ui.Btn_Service;
    AIndicator_ActualitzarServei = ui.AIndicator_ActualitzarServei;

    Img_Service->setPixmap(
        ImagePictures::Picture(QStringLiteral("Config")).scaled(32, 32, Qt::KeepAspectRatio, Qt::SmoothTransformation));
    Img_Service->installEventFilter(this);
    for (QLineEdit* e : {E_Service, E_Service_Status}) {
        QFont f = e->font();
        f.setPointSizeF(11 * 72.0 / 96); // the design's size 11 is in 1/96 inch, which a form's whole points cannot say
        e->setFont(f);
    }
    // The longest state name fits, whatever the font.
    E_Service_Status->setFixedWidth(
        std::max(97, E_Service_Status->fontMetrics().horizontalAdvance(QStringLiteral("Continue Pending")) + 16));

    connect(Btn_Service, &QPushButton::clicked, this, [this] { RunUserAction([this] { Btn_ServiceClick(Btn_Service); }); });
}

TServicePanel::~TServicePanel()
{
    // A worker still waiting for the service is let finish: it holds no control, only its manager.
    if (m_worker)
        m_worker->wait();
}

bool TServicePanel::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == Img_Service && event->type() == QEvent::MouseButtonDblClick) {
        if (OnUpgradeRequested)
            OnUpgradeRequested(Img_Service);
        return true;
    }
    return QFrame::eventFilter(watched, event);
}

void TServicePanel::ShowState(const QString& stateName, const QString& ending, const QString& action)
{
    E_Service_Status->setText(stateName);
    E_Service->setText(AppIdentity.AppName + ending);
    E_Service->setCursorPosition(0); // the sentence's start, should it not fit
    Btn_Service->setText(action);
    Btn_Service->setAccessibleName(action + tr(" service"));
}

void TServicePanel::Btn_ServiceClick(QObject* Sender)
{
    BuildControls();
    // One action at a time: a refresh while a worker runs (after a login) only shows the state.
    if (m_workerBusy && Sender)
        return;
    if (!m_workerBusy) {
        AIndicator_ActualitzarServei->SetAnimating(false);
        AIndicator_ActualitzarServei->hide();
        Btn_Service->setEnabled(true);
    }

    const TAppIdentity& id = AppIdentity;
    try {
        TServiceManager manager;
        manager.SetActive(true);
        TServiceInfo& service = manager.GetServiceByName(id.ServiceName);
        const TServiceState state = service.State();
        if (Sender) {
            if (state == TServiceState::ssStopped)
                StartWorker(QStringLiteral("start"));
            else if (state == TServiceState::ssRunning)
                StartWorker(QStringLiteral("stop"));
        }
        ShowState(ServiceStateName(state), ServiceSentenceEnding(state),
                  state == TServiceState::ssRunning ? QStringLiteral("Stop") : QStringLiteral("Start"));
    } catch (...) {
        // No such service, or no manager to ask.
        if (Sender) {
            if (!m_workerBusy)
                StartWorker(QStringLiteral("create"));
        } else {
            ShowState(ServiceNotFoundStateName(), ServiceNotFoundEnding(), QStringLiteral("Create"));
        }
    }
}

void TServicePanel::StartWorker(const QString& accio)
{
    AIndicator_ActualitzarServei->show();
    AIndicator_ActualitzarServei->raise();
    AIndicator_ActualitzarServei->SetAnimating(true);
    Btn_Service->setEnabled(false);

    if (m_worker)
        m_worker->wait(); // the previous one has ended; it is freed only now
    m_worker = std::make_unique<TThreadGestioServei>(accio, CompanionServiceProgram());
    m_workerBusy = true;
    // Emitted on the worker's thread, handled on this (the main) one.
    connect(m_worker.get(), &QThread::finished, this, &TServicePanel::WorkerEnded, Qt::QueuedConnection);
    m_worker->start();
}

void TServicePanel::WorkerEnded()
{
    if (m_worker)
        m_worker->wait();
    m_workerBusy = false;
    Btn_ServiceClick(nullptr);
}
