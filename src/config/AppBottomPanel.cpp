/*
 * Draws the bottom bar's picture buttons and keeps the bar in step with the page control.
 * Inicialitzar ties the panel to the tab widget and its pages, hides the page buttons and builds
 * the help menu from stored JSON. From then on each page change runs TCChange, which decides what
 * is shown, enabled and dimmed. Inicialitzar does not run it itself, so the page buttons stay
 * hidden until the current page changes.
 */
#include "config/AppBottomPanel.h"

#include "config/DeskLanguage.h"
#include "platform/APIRegistry.h"
#include "platform/Dialogs.h"
#include "platform/ImagePictures.h"
#include "platform/JsonUtil.h"
#include "platform/ShellOpen.h"
#include "platform/StoredValues.h"
#include "ui_AppBottomPanel.h"

#include <QComboBox>
#include <QGraphicsOpacityEffect>
#include <QKeyEvent>
#include <QMenu>
#include <QPushButton>
#include <QStyleOptionFocusRect>
#include <QStylePainter>
#include <QTabWidget>
#include <QToolButton>

namespace {

constexpr int kImageWidth = 33;
constexpr int kBarHeight = 36;

int IndexOf(QTabWidget* tc, QWidget* page)
{
    // QTabWidget uses -1 both for an empty control's current index and for a page it does not
    // hold, so -1 for a null page could match by accident.
    return page ? tc->indexOf(page) : -2; // -2 never equals a page index
}

} // namespace

TPanelImage::TPanelImage(QWidget* parent) : QAbstractButton(parent), m_effect(new QGraphicsOpacityEffect(this))
{
    setFixedSize(kImageWidth, kBarHeight - 4);
    setFocusPolicy(Qt::StrongFocus);
    m_effect->setOpacity(1.0);
    // The widget takes ownership of the effect, and m_effect stays valid as long as it is not
    // replaced by another one.
    setGraphicsEffect(m_effect);
    setCursor(Qt::PointingHandCursor);
}

void TPanelImage::setPictureName(const QString& name)
{
    m_pictureName = name;
    // Drawn at the first paint: the bar is hidden while the desk starts, and its pictures need
    // not hold the window's first paint back.
    m_picture = QPixmap();
    m_pictureDrawn = false;
    update();
}

QSize TPanelImage::sizeHint() const { return QSize(kImageWidth, kBarHeight - 4); }

void TPanelImage::paintEvent(QPaintEvent*)
{
    // A flag, not a null check on the pixmap, marks the work as done; otherwise a name without a
    // picture would be looked up again at every paint.
    if (!m_pictureDrawn) {
        const QPixmap pm = ImagePictures::Picture(m_pictureName);
        m_picture = pm.isNull() ? QPixmap() : pm.scaled(26, 26, Qt::KeepAspectRatio, Qt::SmoothTransformation);
        m_pictureDrawn = true;
    }
    QStylePainter p(this);
    if (!m_picture.isNull()) {
        // Centres by logical size, so a high-density pixmap is placed correctly. A 26 by 26
        // picture in the 33 by 32 button starts at x 3, y 3.
        const QSize size = m_picture.deviceIndependentSize().toSize();
        p.drawPixmap(QRect(QPoint(0, 0), size).translated((width() - size.width()) / 2, (height() - size.height()) / 2),
                     m_picture);
    }
    // QAbstractButton paints nothing itself, so without this a keyboard user could not see which
    // picture has the focus.
    if (hasFocus()) {
        QStyleOptionFocusRect focus;
        focus.initFrom(this);
        focus.rect = rect().adjusted(1, 1, -1, -1);
        p.drawPrimitive(QStyle::PE_FrameFocusRect, focus);
    }
}

void TPanelImage::keyPressEvent(QKeyEvent* event)
{
    // Space is the button's own key; Enter presses it too, as on the bar's other buttons.
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && isEnabled()) {
        // Shows the button pressed for a moment and then emits clicked, so Enter reaches the same
        // handlers as the mouse.
        animateClick();
        return;
    }
    QAbstractButton::keyPressEvent(event);
}

void TPanelImage::setOpacity(double opacity) { m_effect->setOpacity(opacity); }

double TPanelImage::opacity() const { return m_effect->opacity(); }

TFAppBottomPanel::TFAppBottomPanel(QWidget* parent) : QFrame(parent)
{
    // The bar's row, texts and names are the form's (AppBottomPanel.ui); the rest is wiring.
    Ui::TFAppBottomPanel ui;
    // The ui struct is only a set of pointers and goes away with the constructor. The widgets are
    // children of the panel, so the pointers copied below remain valid.
    ui.setupUi(this);
    Btn_AccesAplicacio = ui.Btn_AccesAplicacio;
    imgConfig = ui.imgConfig;
    imgSettings = ui.imgSettings;
    imgTest = ui.imgTest;
    imgUserIdChange = ui.imgUserIdChange;
    imgAplicacio = ui.imgAplicacio;
    btnRefresh_A = ui.btnRefresh_A;
    btnRefresh_B = ui.btnRefresh_B;
    imgHelp = ui.imgHelp;
    CB_Language = ui.CB_Language;

    for (QToolButton* b : {btnRefresh_A, btnRefresh_B})
        b->setIcon(ImagePictures::Icon(QStringLiteral("refresh")));
    // No language until Inicialitzar reads the stored one.
    CB_Language->setCurrentIndex(-1);

    // The help list's items come from the stored settings (Inicialitzar).
    PUpMnu_help = new QMenu(this);
    PUpMnu_help->setObjectName(QStringLiteral("PUpMnu_help"));
    connect(imgHelp, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& pos) { PUpMnu_help->popup(imgHelp->mapToGlobal(pos)); });
    // From the keyboard (or a screen reader's press) the help list opens above the picture.
    connect(imgHelp, &QAbstractButton::clicked, this,
            [this] { PUpMnu_help->popup(imgHelp->mapToGlobal(QPoint(0, -PUpMnu_help->sizeHint().height()))); });
}

void TFAppBottomPanel::Inicialitzar(QTabWidget* _tc, QWidget* _ti_config, QWidget* _ti_settings, QWidget* _ti_test,
                                    QWidget* _ti_user_id_change, QWidget* _ti_aplicacio, TFHelp _help)
{
    // Allows a second call with another tab widget: the old one must no longer drive this panel.
    if (TC)
        disconnect(TC, nullptr, this, nullptr);
    TC = _tc;
    TI_config = _ti_config;
    TI_settings = _ti_settings;
    TI_test = _ti_test;
    TI_user_id_change = _ti_user_id_change;
    TI_aplicacio = _ti_aplicacio;
    // The panel's handler replaces any other one on the page change.
    disconnect(TC, &QTabWidget::currentChanged, nullptr, nullptr);
    // Since the line above drops every receiver of this signal, other code that needs
    // currentChanged has to connect after Inicialitzar.
    connect(TC, &QTabWidget::currentChanged, this, [this](int) { TCChange(); });

    // TCChange skips the settings, test, user-id and application pictures whose page is null, and
    // refresh buttons that were not registered. Hiding them here is what keeps those off the bar.
    for (QWidget* w : std::initializer_list<QWidget*>{imgConfig, imgSettings, imgTest, imgUserIdChange, imgAplicacio,
                                                      btnRefresh_A, btnRefresh_B})
        w->setVisible(false);

    // Needed on a repeated call, when the handler from the earlier one would take the restored
    // selection for a user's choice and store it.
    disconnect(CB_Language, nullptr, this, nullptr);
    if (_help == TFHelp::helpMultiLanguage) {
        CB_Language->setVisible(true);
        imgHelp->setVisible(true);
        const QString stored = TAPIRegistry::GetString(Stored::Language.FolderName(), Stored::Language.Name());
        // Only an exact match counts. An unknown or missing language falls back to "ENG"; if the
        // list lacks that too, the index is -1 and nothing is selected.
        int idx = CB_Language->findText(stored, Qt::MatchExactly | Qt::MatchCaseSensitive);
        if (idx < 0)
            idx = CB_Language->findText(QStringLiteral("ENG"));
        CB_Language->setCurrentIndex(idx); // before the handler is attached: restoring writes nothing
        connect(CB_Language, &QComboBox::currentIndexChanged, this,
                [this](int) { RunUserAction([this] { CB_LanguageChange(); }); });
    } else {
        CB_Language->setVisible(false);
        CB_Language->setCurrentIndex(-1);
        imgHelp->setVisible(true);
    }

    PUpMnu_help->clear();
    Json help;
    const QString text = TAPIRegistry::GetString(Stored::Help.FolderName(), Stored::Help.Name());
    try {
        help = JsonUtil::Parse(text);
    } catch (...) {
        // Unreadable text ends up as a null value, which the array test below treats like absent
        // help: no help picture and no language box, even in multi-language mode.
        help = Json();
    }
    if (!help.is_array()) {
        CB_Language->setVisible(false);
        imgHelp->setVisible(false);
        return;
    }
    // The text selects the keys to look for: "ENG" reads "name_ENG" and "url_ENG". Without a
    // language choice nothing is selected, the text is empty and the keys are "name_" and "url_".
    // An entry lacking either key gets no menu item.
    const std::string lang = CB_Language->currentText().toStdString();
    for (const Json& element : help) {
        if (!element.is_object())
            continue;
        const auto name = element.find("name_" + lang);
        const auto url = element.find("url_" + lang);
        if (name == element.end() || url == element.end())
            continue;
        // Copied into the handler, because the parsed JSON is gone once this method returns.
        const QString link = JsonUtil::ValueText(*url);
        QAction* item = PUpMnu_help->addAction(JsonUtil::ValueText(*name));
        connect(item, &QAction::triggered, this, [this, link] { MenuItemHelpClick(link); });
    }
}

// Registers a refresh button for one page; a button other than the panel's two is ignored.
// Visibility is not touched here, so the button appears at the next TCChange that finds its page
// current. With a null page it stays hidden.
void TFAppBottomPanel::AddRefresh(QAbstractButton* _btnRefresh, QWidget* _visibleOnTabItem, const QString& _hint)
{
    if (_btnRefresh == btnRefresh_A) {
        m_refreshPageA = _visibleOnTabItem;
        m_refreshA = true;
    } else if (_btnRefresh == btnRefresh_B) {
        m_refreshPageB = _visibleOnTabItem;
        m_refreshB = true;
    } else {
        return;
    }
    _btnRefresh->setToolTip(_hint); // an empty hint shows none
    _btnRefresh->setAccessibleName(_hint.isEmpty() ? tr("Refresh") : _hint);
}

void TFAppBottomPanel::TCChange()
{
    if (!TC)
        return;
    const int p = TC->currentIndex();
    const int config = IndexOf(TC, TI_config);
    const bool onConfig = p == config;

    Btn_AccesAplicacio->setVisible(onConfig);
    imgConfig->setVisible(!onConfig);
    imgConfig->setEnabled(!onConfig); // the configuration page can be left again without a new login
    // Off the configuration page a picture with a page is shown, and disabled while that page is
    // open. With settings open, imgSettings is visible but disabled, and the other pictures can be
    // pressed.
    auto apply = [&](TPanelImage* img, QWidget* page) {
        if (!page)
            return;
        img->setVisible(!onConfig);
        img->setEnabled(p != IndexOf(TC, page));
    };
    apply(imgSettings, TI_settings);
    apply(imgTest, TI_test);
    apply(imgUserIdChange, TI_user_id_change);
    apply(imgAplicacio, TI_aplicacio);
    if (m_refreshA)
        btnRefresh_A->setVisible(p == IndexOf(TC, m_refreshPageA));
    if (m_refreshB)
        btnRefresh_B->setVisible(p == IndexOf(TC, m_refreshPageB));

    // Comes last because it reads the enabled states set above: the open page's picture is drawn
    // at 0.4, those that can be pressed at 1.0.
    for (TPanelImage* img : {imgConfig, imgSettings, imgTest, imgUserIdChange, imgAplicacio})
        img->setOpacity(img->isEnabled() ? 1.0 : 0.4);
}

void TFAppBottomPanel::CB_LanguageChange()
{
    // Stored under the same name Inicialitzar reads, so the choice is selected again there. The
    // help menu already built keeps its entries.
    TAPIRegistry::SetString(Stored::Language.FolderName(), Stored::Language.Name(), CB_Language->currentText());
    // The desk's language is decided at start, as the help list is built then.
    Dialogs().ShowMessage(DeskLanguage::NextStartNotice(CB_Language->currentText()));
}

void TFAppBottomPanel::MenuItemHelpClick(const QString& link)
{
    ShellOpen(link); // a link the shell cannot open is not reported
}
