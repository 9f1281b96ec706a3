/*
 * Runs the modal user picker in two modes, each behind a static Execute call that builds the
 * dialog, fills the list, shows it and stores the column widths even when filling or showing
 * throws. Name mode lists the server's answer to the search text, again on each SearchRequested.
 * Card mode hides the search and fills the list once, with what VisitCardList offers. Set-up
 * failures go to the caller; list failures appear in a message, and the dialog still opens.
 */
#include "pickers/UserSelect.h"

#include "acs_api/Acs_API.h"
#include "pickers/VisitCardList.h"
#include "platform/AppError.h"
#include "platform/AppIdentity.h"
#include "platform/Comuns.h"
#include "platform/Dialogs.h"

#include <QLineEdit>
#include <QLoggingCategory>
#include <QTableWidget>

namespace {

// "duroraz.picker" (debug, off unless QT_LOGGING_RULES turns it on) tells when the card picker's
// round trips begin and end: the performance table times what the picker does around them.
Q_LOGGING_CATEGORY(lcPicker, "duroraz.picker", QtWarningMsg)

QString IdLicense()
{
    const TDM_Comuns* comuns = TDM_Comuns::Instance();
    return comuns ? comuns->id_license : QString();
}

// Copies the chosen row, if any.
bool TakeSelection(const TFUserSelect& dialog, QString& user_id, QString& user_name)
{
    // Fewer than two cells means that no row is selected; the outputs then keep their values.
    const QStringList row = dialog.SelectedRow();
    if (row.size() < 2)
        return false;
    user_id = row.at(0);
    user_name = row.at(1);
    return true;
}

} // namespace

TFUserSelect::TFUserSelect(QWidget* owner, TDM_AcsAPI* api) : TFPickerDialog(owner), gAPI(api) {}

void TFUserSelect::CreateColumns()
{
    // The order must match VisitCardList::UserRow: id, name, group id, group name. The two id
    // columns have no tag and so are hidden, but TakeSelection still reads the user's id from the
    // first.
    SetColumns({{QString(), QString(), 0},
                {QStringLiteral("user_name"), tr("Name"), 150},
                {QString(), QString(), 0},
                {QStringLiteral("group_name"), tr("Group"), 100}});
}

void TFUserSelect::seb_search_usersClick()
{
    TBusyCursor busy;
    // Emptied before the request, so a failed search does not leave the rows of an earlier text on
    // show.
    sg->setRowCount(0);
    try {
        if (!gAPI)
            RaiseError(tr("No connection to the access-control server"));
        TResponse response;
        TUsers users;
        gAPI->getUsersList(response, users, e_search->text());
        if (!response.ok)
            RaiseError(VisitCardList::RefusalText(QStringLiteral("User search"), response.code, response.message));
        QList<QStringList> rows;
        // The group ids are compared as text; an empty m_cardGroup leaves nobody out.
        for (const TUser& user : users.user)
            if (m_cardGroup.isEmpty() || user.UserGroup().Id() != m_cardGroup)
                rows.append(VisitCardList::UserRow(user));
        AppendRows(rows);
    } catch (...) {
        Dialogs().ShowMessage(QString::fromLatin1(kListError) + CurrentErrorText());
    }
}

void TFUserSelect::InitialitzaSG()
{
    try {
        // UniqueConnection keeps a repeated call from running every search twice.
        connect(this, &TFPickerDialog::SearchRequested, this, &TFUserSelect::seb_search_usersClick, Qt::UniqueConnection);
        CreateColumns();
    } catch (...) {
        RethrowWithPrefix(QString::fromLatin1(kSetUpError));
    }
    // Stays outside the try: the search shows its own failures, which are not set-up errors and do
    // not close the dialog.
    seb_search_usersClick();
}

// Works in two stages. A failure in the first, up to reading the group, goes to the caller and no
// dialog is shown; a failure in the second is kept in listing.error and shown as a message.
void TFUserSelect::InitialitzaSG_VisitCards(const TCardSources& sources, const QList<QStringList>& rows)
{
    QString activeStatus;
    int group = -1;
    try {
        r_search->hide();
        CreateColumns();
        // The status cells of the grid are text, so the image index that marks an active visit is
        // compared as text too.
        activeStatus = QString::number(TDM_Comuns::ImageIndexOf(QStringLiteral("Green-Circle")));
        qCDebug(lcPicker, "round trips: begin");
        if (!sources.keepAlive)
            RaiseError(tr("No application service"));
        group = VisitCardList::VisitCardGroup(*sources.keepAlive, IdLicense(), AppIdentity.AppName);
    } catch (...) {
        RethrowWithPrefix(QString::fromLatin1(kSetUpError));
    }

    TBusyCursor busy;
    VisitCardList::TListing listing;
    try {
        if (!sources.gAPI || !sources.visitor)
            RaiseError(tr("No connection to the access-control server or the visit service"));
        // Without knowing which cards are out now, nothing may be reset or offered.
        const QDateTime now = sources.now ? sources.now() : QDateTime::currentDateTime();
        const QSet<QString> heldNow = VisitCardList::CardsHeldNow(*sources.visitor, now);
        // Users of the group that are not visit cards yet are real accounts until the
        // receptionist says otherwise (No is the default).
        const auto adopt = [](const QList<QStringList>& users) {
            return Dialogs().Confirm(VisitCardList::AdoptQuestion(users), false);
        };
        listing = VisitCardList::ListVisitCards(*sources.gAPI, group,
                                                VisitCardList::WithoutStaleHolds(rows, activeStatus, heldNow), activeStatus,
                                                heldNow, adopt);
    } catch (...) {
        listing.error = CurrentErrorText();
    }
    qCDebug(lcPicker, "round trips: end");
    // After a failure midway, the cards offered before it are still listed, and the message
    // follows them.
    AppendRows(listing.offered);
    if (!listing.error.isEmpty())
        Dialogs().ShowMessage(QString::fromLatin1(kListError) + listing.error);
}

bool TFUserSelect::Execute_SelectName(QWidget* _Owner, TDM_AcsAPI* _gAPI, const QString& _header, QString& user_id,
                                      QString& user_name, TDM_apiDravonKeepAlive* _keepAlive)
{
    TFUserSelect dialog(_Owner, _gAPI);
    if (_keepAlive) {
        const int group = VisitCardList::VisitCardGroup(*_keepAlive, IdLicense(), AppIdentity.AppName);
        // A negative group means that none is known; m_cardGroup then stays empty and the search
        // filters nobody.
        if (group >= 0)
            dialog.m_cardGroup = QString::number(group);
    }
    // Named before InitialitzaSG and ShowModal, because the stored widths and window size are
    // looked up by this name.
    dialog.setObjectName(QStringLiteral("FUserSelect_SelectName"));
    dialog.setWindowTitle(_header);
    dialog.sg->setAccessibleName(_header);
    dialog.e_search->setFocus();
    bool chosen = false;
    try {
        dialog.InitialitzaSG();
        // Here "Ok" without a selected row closes the dialog and gives false, unlike in card mode.
        if (dialog.ShowModal())
            chosen = TakeSelection(dialog, user_id, user_name);
    } catch (...) {
        dialog.SaveColumnWidths();
        throw;
    }
    dialog.SaveColumnWidths();
    return chosen;
}

bool TFUserSelect::Execute_SelectVisitCard(QWidget* _Owner, const TCardSources& _sources, const QString& _header,
                                           const QList<QStringList>& _sg_visites, QString& user_id, QString& user_name)
{
    TFUserSelect dialog(_Owner, _sources.gAPI);
    dialog.setObjectName(QStringLiteral("FUserSelect_SelectVisitCard"));
    dialog.setWindowTitle(_header);
    dialog.sg->setAccessibleName(_header);
    dialog.sg->setFocus();
    bool chosen = false;
    try {
        dialog.InitialitzaSG_VisitCards(_sources, _sg_visites);
        // Only the dialog is shown again; the list is not loaded a second time. "Cancel" ends the
        // loop with `chosen` false and the outputs unchanged.
        while (dialog.ShowModal()) {
            if (TakeSelection(dialog, user_id, user_name)) {
                chosen = true;
                break;
            }
        }
    } catch (...) {
        dialog.SaveColumnWidths();
        throw;
    }
    dialog.SaveColumnWidths();
    return chosen;
}
