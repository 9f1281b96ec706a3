#pragma once
// TUserGroupsLBI: the settings page's row that shows the access-control server's user groups as
// an always-expanded tree with check boxes under a caption. In single-selection mode checking a
// group checks its sub-tree, unchecks every other group and stores the group's id (the remote
// variable, or a registry value) as the visit-card group.

#include <QWidget>
#include <functional>

class QLabel;
class QTreeWidget;
class QTreeWidgetItem;
class TDM_AcsAPI;
class TDM_apiDravonKeepAlive;

class TUserGroupsLBI : public QWidget {
    Q_OBJECT
public:
    TUserGroupsLBI(QWidget* _AOwner, TDM_AcsAPI* _gAPI, TDM_apiDravonKeepAlive* _keepAlive, const QString& _header,
                   const QString& _user_group_regedit_name, const QString& _select_punchdevices_on_usergrup_regedit_name,
                   const QString& _device_regedit_name);

    QLabel* L_header;
    QTreeWidget* tv;

    // Empties the tree; the check handler is detached until the next load.
    void Clean();
    // Loads the groups and checks the stored one (its sub-tree too), writing its id back.
    void Upload_SelectIndividualTree(bool _from_cloud);
    // The multi-selection loader: each item's check state is a registry value named after it.
    void Upload();

    // The single-selection handler; `Sender` is the item whose check state changed.
    void TV_UserGroupsChange_and_SelectIndividualTree(QTreeWidgetItem* Sender);
    // The multi-selection handler: writes every item's check state.
    void TV_UserGroupsChange();

    // The item named user_group_regedit_name + id, or null.
    QTreeWidgetItem* FindItem(const QString& componentName) const;
    // The number of items in the tree.
    int ItemCount() const;

private:
    enum class THandler { None, Single, Multi };
    void Attach(THandler handler);
    void OnItemChanged(QTreeWidgetItem* item, int column);
    // Adds the server's groups; returns the items made, in the server's order.
    QList<QTreeWidgetItem*> AddGroups();
    void StoreSelection(int id);
    // Asks before `item` becomes the visit-card group: the card picker rewrites its users.
    bool ConfirmGroup(const QTreeWidgetItem* item);
    // The check marks of a selection: the group of `id` and its sub-tree, nothing else.
    void ShowSelection(int id);
    void FitHeight();
    static void CheckSubtree(QTreeWidgetItem* item, bool checked);

    TDM_AcsAPI* gAPI;
    TDM_apiDravonKeepAlive* keepAlive;
    bool from_cloud = true;
    QString user_group_regedit_name;
    QString select_punchdevices_on_usergrup_regedit_name;
    QString device_regedit_name;
    THandler m_handler = THandler::None;
    int m_stored = -1; // the group id last read or stored, -1 for none
};
