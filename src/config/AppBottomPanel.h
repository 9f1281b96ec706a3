#pragma once
// TFAppBottomPanel: the navigation bar along the bottom of the main window. It follows the
// main window's page control: one wide button on the configuration page, a row of page images
// elsewhere (the current page's image dimmed and not clickable). What a click does is wired by
// the main window; the panel only decides what is visible and enabled.

#include <QFrame>
#include <QLabel>
#include <QPointer>

class QAbstractButton;
class QComboBox;
class QGraphicsOpacityEffect;
class QHBoxLayout;
class QMenu;
class QPushButton;
class QTabWidget;
class QToolButton;

enum class TFHelp { helpSingle = 0, helpMultiLanguage = 1 };

// A clickable picture of the bar; a disabled one ignores clicks.
class TPanelImage : public QLabel {
    Q_OBJECT
public:
    TPanelImage(const QString& pictureName, const QString& objectName, QWidget* parent);
    void setOpacity(double opacity);
    double opacity() const;
signals:
    void clicked();
protected:
    void mouseReleaseEvent(QMouseEvent* event) override;
private:
    QGraphicsOpacityEffect* m_effect;
};

class TFAppBottomPanel : public QFrame {
    Q_OBJECT
public:
    explicit TFAppBottomPanel(QWidget* parent = nullptr);

    QPushButton* Btn_AccesAplicacio;
    TPanelImage* imgConfig;
    TPanelImage* imgSettings;
    TPanelImage* imgTest;
    TPanelImage* imgUserIdChange;
    TPanelImage* imgAplicacio;
    QToolButton* btnRefresh_A;
    QToolButton* btnRefresh_B;
    TPanelImage* imgHelp;
    QComboBox* CB_Language;
    QMenu* PUpMnu_help;

    // Called once, after the pages exist. _tc, _ti_config and _ti_settings are required.
    void Inicialitzar(QTabWidget* _tc, QWidget* _ti_config, QWidget* _ti_settings, QWidget* _ti_test,
                      QWidget* _ti_user_id_change, QWidget* _ti_aplicacio, TFHelp _help);
    // Registers the page on which one of the refresh buttons shows.
    void AddRefresh(QAbstractButton* _btnRefresh, QWidget* _visibleOnTabItem, const QString& _hint);

    void TCChange();
    void CB_LanguageChange();
    void MenuItemHelpClick(const QString& link);

private:
    QPointer<QTabWidget> TC;
    QPointer<QWidget> TI_config, TI_settings, TI_test, TI_user_id_change, TI_aplicacio;
    QPointer<QWidget> m_refreshPageA, m_refreshPageB;
    bool m_refreshA = false, m_refreshB = false;
};
