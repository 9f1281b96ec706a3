#pragma once
// TFAppBottomPanel: the navigation bar along the bottom of the main window. It follows the
// main window's page control: one wide button on the configuration page, a row of page images
// elsewhere (the current page's image dimmed and not clickable). What a click does is wired by
// the main window; the panel only decides what is visible and enabled.

#include <QAbstractButton>
#include <QFrame>
#include <QPixmap>
#include <QPointer>

class QComboBox;
class QGraphicsOpacityEffect;
class QHBoxLayout;
class QMenu;
class QPushButton;
class QTabWidget;
class QToolButton;

enum class TFHelp { helpSingle = 0, helpMultiLanguage = 1 };

// A picture of the bar that is a button: pressed with the mouse, with Space or Enter once
// reached with Tab, and offering a press action to assistive technology under its accessible
// name. A disabled one (the current page's) takes no focus and no press.
class TPanelImage : public QAbstractButton {
    Q_OBJECT
    // The picture's name in ImagePictures (the form names each image's).
    Q_PROPERTY(QString pictureName READ pictureName WRITE setPictureName)
public:
    explicit TPanelImage(QWidget* parent = nullptr);
    QString pictureName() const { return m_pictureName; }
    void setPictureName(const QString& name);
    void setOpacity(double opacity);
    double opacity() const;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    QString m_pictureName;
    QPixmap m_picture;
    bool m_pictureDrawn = true;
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
