#pragma once
// P_service: the configuration frame's panel of the application's companion service. It shows
// the service's state and creates, starts or stops it; the work runs on TThreadGestioServei,
// which touches no control. The frame shows the panel only when AppIdentity's
// ServicePanelEnabled is true.

#include <QFrame>
#include <QThread>
#include <QTimer>
#include <functional>
#include <memory>

class QLabel;
class QLineEdit;
class QPushButton;

// A spinning indicator for an action under way.
class TActivityIndicator : public QWidget {
    Q_OBJECT
public:
    explicit TActivityIndicator(QWidget* parent = nullptr);
    void SetAnimating(bool animating);
    bool IsAnimating() const { return m_timer.isActive(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QTimer m_timer;
    int m_step = 0;
};

// The service work of one click: "start", "stop" or "create", on the worker's own service
// manager. A failure ends it without a message; the panel shows the state it left.
class TThreadGestioServei final : public QThread {
    Q_OBJECT
public:
    // programPath: the companion service's program, for "create" (worked out on the main thread).
    TThreadGestioServei(const QString& t_accio, const QString& programPath, QObject* parent = nullptr);
    ~TThreadGestioServei() override;

    const QString accio;

protected:
    void run() override;

private:
    const QString m_programPath;
};

class TServicePanel : public QFrame {
    Q_OBJECT
public:
    // whenShown: the controls are made when the panel is first shown or refreshed, not now; a
    // frame that keeps it hidden (ServicePanelEnabled false) never pays for them. Until then the
    // controls below are null.
    enum class Build { Now, WhenShown };
    explicit TServicePanel(QWidget* parent = nullptr, Build build = Build::Now);
    ~TServicePanel() override;

    void setVisible(bool visible) override;

    // With a sender (the button): act on the service as its state asks. Without one: refresh
    // what the panel shows.
    void Btn_ServiceClick(QObject* Sender);

    // Double-click on the image: the manual update check, provided by the frame.
    std::function<void(QObject* Sender)> OnUpgradeRequested;

    // True from the start of a worker until its end has been handled.
    bool WorkerBusy() const { return m_workerBusy; }

    QLabel* Img_Service = nullptr;
    QLineEdit* E_Service = nullptr;
    QLineEdit* E_Service_Status = nullptr;
    QPushButton* Btn_Service = nullptr;
    TActivityIndicator* AIndicator_ActualitzarServei = nullptr;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void BuildControls();
    void StartWorker(const QString& accio);
    void WorkerEnded();
    void ShowState(const QString& stateName, const QString& ending, const QString& action);

    std::unique_ptr<TThreadGestioServei> m_worker;
    bool m_workerBusy = false;
};
