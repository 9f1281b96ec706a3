/*
 * Shows the access-control server's user groups as a check-box tree and keeps the marks in step
 * with stored settings, in one of two modes. Both loaders build the tree through AddGroups, set
 * the marks and attach the handler of their mode; from then on itemChanged reaches that handler
 * through OnItemChanged, which chooses by m_handler. Single mode keeps one group id, in the remote
 * variable or the registry as from_cloud says, and mirrors it in m_stored. Multi mode keeps one
 * registry boolean per item.
 */
#include "pickers/UserGroupsLBI.h"

#include "acs_api/Acs_API.h"
#include "pickers/UserGroupsTree.h"
#include "pickers/VisitCardList.h"
#include "platform/APIRegistry.h"
#include "platform/AppError.h"
#include "platform/AppIdentity.h"
#include "platform/Comuns.h"
#include "platform/Dialogs.h"
#include "services/apiDravonKeepAlive.h"

#include <QHeaderView>
#include <QLabel>
#include <QTreeWidget>

#include "ui_UserGroupsLBI.h"

namespace {

// Data slots on column 0 of each item: the group's numeric id (0 for a device child) and the name
// that keys the item's setting.
constexpr int kTagRole = Qt::UserRole;
constexpr int kNameRole = Qt::UserRole + 1;

QString IdLicense()
{
    const TDM_Comuns* comuns = TDM_Comuns::Instance();
    return comuns ? comuns->id_license : QString();
}

// The item is filled before it joins a tree, so its first text and check state raise no
// itemChanged. The explicit Unchecked matters: Qt draws a check box only for an item that has a
// check state.
QTreeWidgetItem* NewItem(const QString& text, const QString& name, int tag)
{
    auto* item = new QTreeWidgetItem;
    item->setText(0, text);
    item->setData(0, kTagRole, tag);
    item->setData(0, kNameRole, name);
    item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable);
    item->setCheckState(0, Qt::Unchecked);
    return item;
}

} // namespace

// Neither service pointer is deleted here, so both must outlive this widget's use of them.
// m_handler starts as None, so changes in the tree have no effect until a load attaches a handler.
TUserGroupsLBI::TUserGroupsLBI(QWidget* _AOwner, TDM_AcsAPI* _gAPI, TDM_apiDravonKeepAlive* _keepAlive,
                               const QString& _header, const QString& _user_group_regedit_name,
                               const QString& _select_punchdevices_on_usergrup_regedit_name,
                               const QString& _device_regedit_name)
    : QWidget(_AOwner), gAPI(_gAPI), keepAlive(_keepAlive), user_group_regedit_name(_user_group_regedit_name),
      select_punchdevices_on_usergrup_regedit_name(_select_punchdevices_on_usergrup_regedit_name),
      device_regedit_name(_device_regedit_name)
{
    Ui::TUserGroupsLBI ui;
    ui.setupUi(this);
    // `ui` is only a set of pointers; the widgets belong to this widget and stay valid after `ui`
    // goes out of scope.
    L_header = ui.L_header;
    tv = ui.tv;
    L_header->setText(_header);
    tv->setAccessibleName(_header);
    connect(tv, &QTreeWidget::itemChanged, this, &TUserGroupsLBI::OnItemChanged);
}

// The signal stays connected all the time; None makes OnItemChanged drop it. Code that sets marks
// itself relies on this, because every setCheckState on an item in the tree emits itemChanged.
void TUserGroupsLBI::Attach(THandler handler) { m_handler = handler; }

void TUserGroupsLBI::OnItemChanged(QTreeWidgetItem* item, int column)
{
    if (column != 0)
        return;
    switch (m_handler) {
    case THandler::None:
        return;
    case THandler::Single:
        // A failed store reaches the person from here, not the event loop.
        RunUserAction([this, item] { TV_UserGroupsChange_and_SelectIndividualTree(item); });
        return;
    // The changed item is not passed on, since this handler rewrites the value of every item.
    case THandler::Multi:
        TV_UserGroupsChange();
        return;
    }
}

void TUserGroupsLBI::Clean()
{
    Attach(THandler::None);
    tv->clear();
}

// Compares the whole name, so a group and its device children stay apart: with the prefix "G",
// group 3 is "G3" and its child for device 12 is "G3_12".
QTreeWidgetItem* TUserGroupsLBI::FindItem(const QString& componentName) const
{
    for (QTreeWidgetItemIterator it(tv); *it; ++it)
        if ((*it)->data(0, kNameRole).toString() == componentName)
            return *it;
    return nullptr;
}

// Counts all levels, device children included, because each of them takes a row in the expanded
// tree.
int TUserGroupsLBI::ItemCount() const
{
    int n = 0;
    for (QTreeWidgetItemIterator it(tv); *it; ++it)
        ++n;
    return n;
}

QList<QTreeWidgetItem*> TUserGroupsLBI::AddGroups()
{
    if (!gAPI)
        RaiseError(tr("No connection to the access-control server"));
    TResponse response;
    T2UserGroups groups;
    gAPI->Acs_getUserGroups(response, groups);
    if (!response.ok)
        RaiseError(VisitCardList::RefusalText(QStringLiteral("User groups"), response.code, response.message));
    const std::vector<UserGroupsTree::TPlacement> placed = UserGroupsTree::PlaceGroups(groups.userGroup);
    QList<QTreeWidgetItem*> made;
    QHash<int, QTreeWidgetItem*> byIndex;
    // One pass is enough: PlaceGroups puts a parent before its children, so byIndex already holds
    // the parent's item. With group 1 as its own parent and group 2 under it, the parents are -1
    // and 0, and the second item goes under the item of list index 0.
    for (const UserGroupsTree::TPlacement& p : placed) {
        const T2UserGroup& g = groups.userGroup[size_t(p.group)];
        QTreeWidgetItem* item = NewItem(g.Name(), user_group_regedit_name + g.Id(), p.id);
        if (p.parent < 0) {
            // A load adds to whatever the tree holds: a parent of an earlier load still counts.
            tv->addTopLevelItem(item);
        } else {
            byIndex.value(p.parent)->addChild(item);
        }
        byIndex.insert(p.group, item);
        made << item;
    }
    tv->expandAll();
    return made;
}

// Uses the item count at the moment of the call, so the loaders call it once their last item is in
// the tree.
void TUserGroupsLBI::FitHeight() { setFixedHeight(UserGroupsTree::TreeHeight(ItemCount())); }

// A stored id that cannot be read counts as none, and the tree still loads; a failure to load the
// groups goes on to the caller.
void TUserGroupsLBI::Upload_SelectIndividualTree(bool _from_cloud)
{
    from_cloud = _from_cloud;
    int selected = -1;
    try {
        if (from_cloud) {
            if (!keepAlive)
                RaiseError(tr("No application service"));
            keepAlive->VariableRead(IdLicense(), AppIdentity.AppName, user_group_regedit_name, selected);
        } else {
            selected = TAPIRegistry::GetInteger(AppIdentity.RegistryFolder, user_group_regedit_name);
        }
    } catch (...) {
        selected = -1;
    }
    // Set before any mark: the handler run below compares the item's id with it, and their
    // equality lets the remembered group be checked without a question.
    m_stored = selected;

    QTreeWidgetItem* remembered = nullptr;
    try {
        // Only items made by this load are searched, and the first one wins if an id is repeated.
        for (QTreeWidgetItem* item : AddGroups())
            if (!remembered && item->data(0, kTagRole).toInt() == selected)
                remembered = item;
    } catch (...) {
        RethrowWithPrefix(QString());
    }
    Attach(THandler::Single);
    FitHeight();
    if (remembered) {
        // Checked by code with the handler's own run, so a failed store reaches the caller.
        Attach(THandler::None);
        remembered->setCheckState(0, Qt::Checked);
        // The handler attaches Single again when it ends, also when the store throws, so None
        // lasts only for this step.
        TV_UserGroupsChange_and_SelectIndividualTree(remembered);
    }
}

// Marks the descendants at every depth but not `item` itself, which the callers set. They must
// have detached the handler first, or each mark would run it again.
void TUserGroupsLBI::CheckSubtree(QTreeWidgetItem* item, bool checked)
{
    for (int i = 0; i < item->childCount(); ++i) {
        QTreeWidgetItem* child = item->child(i);
        child->setCheckState(0, checked ? Qt::Checked : Qt::Unchecked);
        CheckSubtree(child, checked);
    }
}

// from_cloud keeps what the last single-mode load was given, so the id goes back to the place it
// was read from.
void TUserGroupsLBI::StoreSelection(int id)
{
    if (from_cloud) {
        if (!keepAlive)
            RaiseError(tr("No application service"));
        keepAlive->VariableWrite(IdLicense(), AppIdentity.AppName, user_group_regedit_name, QString::number(id));
    } else {
        TAPIRegistry::SetInteger(AppIdentity.RegistryFolder, user_group_regedit_name, id);
    }
}

bool TUserGroupsLBI::ConfirmGroup(const QTreeWidgetItem* item)
{
    const int id = item->data(0, kTagRole).toInt();
    QString holds = tr("an unknown number of users");
    try {
        TResponse response;
        TUsers users;
        if (gAPI) {
            gAPI->getUsersList(response, users, id, QString());
            if (response.ok)
                holds = users.user.size() == 1 ? tr("1 user") : tr("%1 users").arg(users.user.size());
        }
    } catch (...) {
        // the question still goes out, without the number
    }
    // Both texts go in through one arg call, so a "%2" inside a group's name is not taken for a
    // placeholder.
    return Dialogs().Confirm(tr("Make \"%1\" the visit-card group?\nIt holds %2. As visit cards, their names and "
                                "validity will be rewritten.")
                                 .arg(item->text(0), holds),
                             false);
}

// Changes marks only and stores nothing. Everything is cleared first, so an id that no item has,
// such as -1, leaves the tree without marks.
void TUserGroupsLBI::ShowSelection(int id)
{
    for (int i = 0; i < tv->topLevelItemCount(); ++i) {
        QTreeWidgetItem* top = tv->topLevelItem(i);
        top->setCheckState(0, Qt::Unchecked);
        CheckSubtree(top, false);
    }
    for (QTreeWidgetItemIterator it(tv); *it; ++it) {
        if ((*it)->data(0, kTagRole).toInt() == id) {
            (*it)->setCheckState(0, Qt::Checked);
            CheckSubtree(*it, true);
            return;
        }
    }
}

void TUserGroupsLBI::TV_UserGroupsChange_and_SelectIndividualTree(QTreeWidgetItem* Sender)
{
    if (!Sender)
        return;
    // The marks set below would call this handler again, so it stays detached until they are done.
    Attach(THandler::None);
    const bool checked = Sender->checkState(0) == Qt::Checked;
    const int id = Sender->data(0, kTagRole).toInt();
    // Another group's users would be rewritten as visit cards: only after a Yes. Unchecking
    // never moves the visit-card group elsewhere.
    if (id != m_stored && (!checked || !ConfirmGroup(Sender))) {
        // With 5 stored, checking 7 and answering No brings back the marks of 5, while unchecking
        // 7 clears every mark. Neither case stores anything, so 5 remains the visit-card group.
        ShowSelection(checked ? m_stored : -1);
        Attach(THandler::Single);
        return;
    }
    // Every top-level group loses its marks, not only the first.
    for (int i = 0; i < tv->topLevelItemCount(); ++i) {
        QTreeWidgetItem* top = tv->topLevelItem(i);
        top->setCheckState(0, Qt::Unchecked);
        CheckSubtree(top, false);
    }
    if (checked) {
        Sender->setCheckState(0, Qt::Checked);
        CheckSubtree(Sender, true);
    }
    // Unchecking the stored group gets here too: its marks are gone, but the same id is written
    // again, so the stored choice does not change.
    try {
        StoreSelection(id);
        // Follows the store only when it succeeded; after a failure the old id stays, and checking
        // the new group again asks again.
        m_stored = id;
    } catch (...) {
        Attach(THandler::Single);
        throw;
    }
    Attach(THandler::Single);
}

void TUserGroupsLBI::Upload()
{
    try {
        const QString folder = AppIdentity.RegistryFolder;
        // A value that cannot be read gives the caller's default instead of ending the load.
        // Groups pass true and start checked; devices and their children pass false.
        const auto flag = [&](const QString& name, bool missing) {
            try {
                return TAPIRegistry::GetBoolExcept(folder, name);
            } catch (...) {
                return missing;
            }
        };
        const QList<QTreeWidgetItem*> made = AddGroups();
        TDevices devices;
        // An empty setting name switches the device children off without a registry read.
        const bool withDevices = !select_punchdevices_on_usergrup_regedit_name.isEmpty() &&
                                 flag(select_punchdevices_on_usergrup_regedit_name, false);
        if (withDevices) {
            TResponse response;
            gAPI->getDevicesList(response, devices);
        }
        for (QTreeWidgetItem* item : made) {
            const QString name = item->data(0, kNameRole).toString();
            item->setCheckState(0, flag(name, true) ? Qt::Checked : Qt::Unchecked);
            if (!withDevices)
                continue;
            for (const TDevice& d : devices.device) {
                if (!flag(device_regedit_name + d.Id(), false))
                    continue;
                // The group's name is part of the child's, so one device keeps a separate mark
                // under each group: device 12 under "G3" and "G4" gives "G3_12" and "G4_12".
                const QString childName = name + QLatin1Char('_') + d.Id();
                QTreeWidgetItem* child = NewItem(d.Name() + QLatin1Char('(') + d.Id() + QLatin1Char(')'), childName, 0);
                child->setForeground(0, QColor(Qt::blue));
                QFont f = child->font(0);
                f.setItalic(true);
                child->setFont(0, f);
                child->setCheckState(0, flag(childName, false) ? Qt::Checked : Qt::Unchecked);
                item->addChild(child);
            }
        }
        // AddGroups expanded the tree before the device children existed, so it is expanded again
        // to show them.
        tv->expandAll();
    } catch (...) {
        RethrowWithPrefix(QString());
    }
    // Attached after the marks are set, so a load into a new or cleaned tree writes nothing to the
    // registry.
    Attach(THandler::Multi);
    FitHeight();
}

// One change stores the whole tree, which also gives a value to groups that were checked only by
// default.
void TUserGroupsLBI::TV_UserGroupsChange()
{
    for (QTreeWidgetItemIterator it(tv); *it; ++it)
        TAPIRegistry::SetBool(AppIdentity.RegistryFolder, (*it)->data(0, kNameRole).toString(),
                              (*it)->checkState(0) == Qt::Checked);
}
