#include "generics/ServicePanel.h"

#include "generics/ServiceManager.h"
#include "platform/AppIdentity.h"
#include "platform/Dialogs.h"
#include "platform/ImagePictures.h"

#include <QEvent>
#include <QHBoxLayout>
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

namespace {

QLineEdit* ReadOnlyField(QWidget* parent, const QString& name, int width, const QString& accessibleName)
{
    auto* e = new QLineEdit(QStringLiteral("---"), parent);
    e->setObjectName(name);
    e->setReadOnly(true);
    e->setEnabled(false);
    e->setMinimumWidth(width);
    QFont f = e->font();
    f.setPointSizeF(11 * 72.0 / 96); // the design's size 11 is in 1/96 inch
    e->setFont(f);
    e->setAccessibleName(accessibleName);
    return e;
}

} // namespace

TServicePanel::TServicePanel(QWidget* parent, Build build) : QFrame(parent)
{
    setObjectName(QStringLiteral("P_service"));
    setFixedHeight(48);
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
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(15, 0, 8, 0);
    row->setSpacing(8);

    Img_Service = new QLabel(this);
    Img_Service->setObjectName(QStringLiteral("Img_Service"));
    Img_Service->setPixmap(
        ImagePictures::Picture(QStringLiteral("Config")).scaled(32, 32, Qt::KeepAspectRatio, Qt::SmoothTransformation));
    Img_Service->setFixedSize(32, 32);
    Img_Service->setToolTip(QStringLiteral("<dbl-click> to upgrade App"));
    Img_Service->setAccessibleName(tr("Upgrade application"));
    Img_Service->setAccessibleDescription(QStringLiteral("<dbl-click> to upgrade App"));
    Img_Service->installEventFilter(this);
    row->addWidget(Img_Service);

    E_Service = ReadOnlyField(this, QStringLiteral("E_Service"), 225, tr("Service"));
    row->addWidget(E_Service, 1); // grows with the frame, so a larger font still shows the whole sentence
    E_Service_Status = ReadOnlyField(this, QStringLiteral("E_Service_Status"), 97, tr("Service state"));
    E_Service_Status->setAlignment(Qt::AlignCenter);
    // The longest state name fits, whatever the font.
    E_Service_Status->setFixedWidth(
        std::max(97, E_Service_Status->fontMetrics().horizontalAdvance(QStringLiteral("Continue Pending")) + 16));
    row->addWidget(E_Service_Status);

    // The indicator runs over the button while an action is under way.
    auto* slot = new QWidget(this);
    slot->setFixedSize(64, 38);
    Btn_Service = new QPushButton(QStringLiteral("---"), slot);
    Btn_Service->setObjectName(QStringLiteral("Btn_Service"));
    Btn_Service->setGeometry(0, 7, 64, 24);
    AIndicator_ActualitzarServei = new TActivityIndicator(slot);
    AIndicator_ActualitzarServei->setObjectName(QStringLiteral("AIndicator_ActualitzarServei"));
    AIndicator_ActualitzarServei->setGeometry(13, 0, 38, 38);
    AIndicator_ActualitzarServei->setAccessibleName(tr("Service action under way"));
    AIndicator_ActualitzarServei->hide();
    row->addWidget(slot);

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
