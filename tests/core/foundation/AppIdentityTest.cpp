/*
 * Checks the names the program derives from its identity, the fixed image list of TDM_Comuns, and
 * the client identifier kept in the shared settings folder. AppIdentity is one global object that
 * SetAppIdentity fills, so the identity tests set it themselves before checking it and put the
 * Duroraz one back at the end. The client identifier test goes through the temporary store of
 * TempConfig: what WriteClientId stores must come back through LoadIdLicense.
 */
#include "TempConfig.h"

#include "platform/APIRegistry.h"
#include "platform/AppIdentity.h"
#include "platform/AppVersion.h"
#include "platform/Comuns.h"

#include <QRegularExpression>

TEST(AppIdentity, DerivesTheFolderAndServiceNames)
{
    SetAppIdentity("Duroraz", "Duroraz - Biostar2", "V.2.2.1", ">> Duroraz Configuration >>", true);
    EXPECT_EQ(AppIdentity.AppName, "Duroraz");
    EXPECT_EQ(AppIdentity.AppTitle, "Duroraz - Biostar2");
    EXPECT_EQ(AppIdentity.AppVersion, "V.2.2.1");
    EXPECT_EQ(AppIdentity.AppConfigCaption, ">> Duroraz Configuration >>");
    // The folder is "Acs_" plus the name, and the service name adds "_Service" to that. Stored
    // settings are found by this folder, so changing the rule would leave existing ones unread.
    EXPECT_EQ(AppIdentity.RegistryFolder, "Acs_Duroraz");
    EXPECT_EQ(AppIdentity.ServiceName, "Acs_Duroraz_Service");
    EXPECT_EQ(AppIdentity.ServiceDisplayName, "DRAVON-ACS - Duroraz - Biostar2");
    EXPECT_EQ(AppIdentity.RegistryRoot, TRegistryRoot::CurrentUser);
    EXPECT_TRUE(AppIdentity.UpdateCheckEnabled);
    // Stays off although the last argument is true: that argument governs the update check.
    EXPECT_FALSE(AppIdentity.ServicePanelEnabled);
    EXPECT_EQ(AppIdentity.SharedFolder, "Acs_Shared");
    EXPECT_EQ(AppIdentity.ClientIdValueName, "id-license");
    // If the two were equal, the client identifier would land among the application's own
    // settings.
    EXPECT_NE(AppIdentity.SharedFolder, AppIdentity.RegistryFolder);

    // A second call replaces the first completely: the folder follows the new name and the update
    // check goes off.
    SetAppIdentity("X", "T", "V.1.0.0", "c", false);
    EXPECT_EQ(AppIdentity.RegistryFolder, "Acs_X");
    EXPECT_FALSE(AppIdentity.UpdateCheckEnabled);
    SetAppIdentity("Duroraz", "Duroraz - Biostar2", "V.2.2.1", ">> Duroraz Configuration >>", true);
}

TEST(AppIdentity, TheDesksOwnComesFromTheBuild)
{
    // Any identity other than the build's will do here: EnsureDeskIdentity must keep it, whereas
    // SetDeskIdentity below overwrites it.
    SetAppIdentity("X", "T", "V.1.0.0", "c", false);
    EnsureDeskIdentity(); // one is set: kept
    EXPECT_EQ(AppIdentity.AppName, "X");

    SetDeskIdentity();
    EXPECT_EQ(AppIdentity.AppName, DURORAZ_APP_NAME);
    EXPECT_EQ(DeskAppName(), DURORAZ_APP_NAME);
    EXPECT_EQ(AppIdentity.AppTitle, QStringLiteral(DURORAZ_APP_NAME " - Biostar2"));
    EXPECT_EQ(AppIdentity.AppVersion, QStringLiteral("V." DURORAZ_APP_VERSION));
    EXPECT_EQ(AppIdentity.AppConfigCaption, QStringLiteral(">> " DURORAZ_APP_NAME " Configuration >>"));
    EXPECT_EQ(AppIdentity.RegistryFolder, QStringLiteral("Acs_" DURORAZ_APP_NAME));
    EXPECT_TRUE(AppIdentity.UpdateCheckEnabled);
    // the update check compares "V.major.minor.release"
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^V\\.\\d+\\.\\d+\\.\\d+$")).match(AppIdentity.AppVersion).hasMatch())
        << AppIdentity.AppVersion.toStdString();
    SetAppIdentity("Duroraz", "Duroraz - Biostar2", "V.2.2.1", ">> Duroraz Configuration >>", true);
}

TEST(ComunsImages, NamesAndIndexesInListOrder)
{
    // The position in the list is the image's index, so inserting a name in the middle shifts
    // those after it. Names match exactly: "file" is 11, but "File" and a name with a trailing
    // space give -1.
    const std::vector<std::pair<QString, int>> cases = {
        {"Red-Circle", 0},
        {"Red-Circle-P", 2},
        {"Green-Circle", 3},
        {"Yellow-Circle-T", 7},
        {"Purple-Circle", 9},
        {"Config", 10},
        {"file", 11},
        {"refresh", 12},
        {"trash-delete", 14},
        {"change", 15},
        {"practiques", 19},
        {"File", -1},
        {"", -1},
        {"Red-Circle ", -1},
    };
    for (const auto& [name, index] : cases) {
        EXPECT_EQ(TDM_Comuns::ImageIndexOf(name), index) << name.toStdString();
        // Unknown names are left out of the way back, since -1 has no name to return.
        if (index >= 0) {
            EXPECT_EQ(TDM_Comuns::ImageNameAt(index), name);
        }
    }
    // The last name, "practiques", is at 19, so 20 is the first index past the end and gives an
    // empty name, as -1 does.
    EXPECT_EQ(TDM_Comuns::ImageCount(), 20);
    EXPECT_EQ(TDM_Comuns::ImageNameAt(20), QString());
    EXPECT_EQ(TDM_Comuns::ImageNameAt(-1), QString());
    EXPECT_EQ(TDM_Comuns::ImageSize(TDM_Comuns::imgFile), 64);
    EXPECT_EQ(TDM_Comuns::ImageSize(TDM_Comuns::imgChange), 48);
    // An entry may hold a place in the list without having a picture; it still counts for the
    // indexes.
    EXPECT_TRUE(TDM_Comuns::ImageHasNoPicture(TDM_Comuns::imgImportFile));
    EXPECT_FALSE(TDM_Comuns::ImageHasNoPicture(TDM_Comuns::imgChange));
}

using ComunsClientId = TempConfig;

TEST_F(ComunsClientId, ReadsTheClientIdentifierFromTheSharedFolder)
{
    TDM_Comuns comuns;
    // Constructing the object is enough to make it the one Instance returns.
    EXPECT_EQ(TDM_Comuns::Instance(), &comuns);
    // Loading with nothing stored yet is no error and leaves the identifier empty.
    comuns.LoadIdLicense();
    EXPECT_EQ(comuns.id_license, QString());
    TDM_Comuns::WriteClientId("CLI-0042");
    // Folder and value name are spelled out, not taken from AppIdentity, so a change to either
    // stored name shows up here.
    EXPECT_EQ(TAPIRegistry::GetString(QStringLiteral("Acs_Shared"), QStringLiteral("id-license")), "CLI-0042");
    comuns.LoadIdLicense();
    EXPECT_EQ(comuns.id_license, "CLI-0042");
}
