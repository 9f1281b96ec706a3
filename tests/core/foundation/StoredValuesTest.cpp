// The table of stored values against the store itself: each value written through the table is
// found under the folder and name, and with the kind, that stored files and the registry hold, and
// the program's readers read it back; and no two entries name the same value.

#include "TempConfig.h"

#include "config/AcsConnection.h"
#include "config/Crypt.h"
#include "platform/APIRegistry.h"
#include "platform/AppError.h"
#include "platform/AppIdentity.h"
#include "platform/Comuns.h"
#include "platform/SettingsStore.h"
#include "platform/StoredValues.h"
#include "visits/VisitGridRules.h"

#include <QRegularExpression>
#include <QSet>

#include <map>
#include <set>

namespace {

// What sites' stored files and registries hold: the folder, the name (with sample parts) and the
// kind, written out here rather than taken from the table, so renaming an entry fails.
struct Expected {
    const StoredValue* value;
    const char* folder;
    const char* name; // with the parts below
    QStringList parts;
    SettingKind kind;
};

std::vector<Expected> ExpectedValues()
{
    using S = SettingKind;
    return {
        {&Stored::AcsProtocol, "Acs_Duroraz", "acs-api-protocol", {}, S::String},
        {&Stored::AcsIp, "Acs_Duroraz", "acs-api-ip", {}, S::String},
        {&Stored::AcsPort, "Acs_Duroraz", "acs-api-port", {}, S::String},
        {&Stored::AcsUrl, "Acs_Duroraz", "acs-api-url", {}, S::String},
        {&Stored::AcsTaPort, "Acs_Duroraz", "acs-api-ta-port", {}, S::String},
        {&Stored::AcsTaUrl, "Acs_Duroraz", "acs-api-ta-url", {}, S::String},
        {&Stored::AcsUserId, "Acs_Duroraz", "acs-userid", {}, S::String},
        {&Stored::AcsPassword, "Acs_Duroraz", "acs-password", {}, S::String},
        {&Stored::BiostarVersion, "Acs_Duroraz", "info_biostar_version", {}, S::String},
        {&Stored::ClientId, "Acs_Shared", "id-license", {}, S::String},
        {&Stored::Language, "Acs_Duroraz", "language", {}, S::String},
        {&Stored::Help, "Acs_Duroraz", "help", {}, S::String},
        {&Stored::Version, "Acs_Duroraz", "version", {}, S::String},
        {&Stored::UserGroup, "Acs_Duroraz", "userGroup_", {}, S::Integer},
        {&Stored::UserGroupChecked, "Acs_Duroraz", "userGroup_27", {"27"}, S::Integer},
        {&Stored::WindowLeft, "Acs_Duroraz", "Left", {}, S::Integer},
        {&Stored::WindowTop, "Acs_Duroraz", "Top", {}, S::Integer},
        {&Stored::WindowWidth, "Acs_Duroraz", "Width", {}, S::Integer},
        {&Stored::WindowHeight, "Acs_Duroraz", "Height", {}, S::Integer},
        {&Stored::WindowState, "Acs_Duroraz", "WindowState", {}, S::Integer},
        {&Stored::VisitColumnWidth, "Acs_Duroraz", "visita.sg.width.nom_visitant", {"nom_visitant"}, S::Integer},
        {&Stored::PickerColumnWidth,
         "Acs_Duroraz",
         "FUserSelect_SelectName.sg.width.nom",
         {"FUserSelect_SelectName", "nom"},
         S::Integer},
        {&Stored::PickerWidth, "ACS_REGEDIT", "FVisitantSelect.Width", {"FVisitantSelect"}, S::Integer},
        {&Stored::PickerHeight, "ACS_REGEDIT", "FVisitantSelect.Height", {"FVisitantSelect"}, S::Integer},
    };
}

QString NameOf(const StoredValue& v, const QStringList& parts)
{
    switch (parts.size()) {
    case 0:
        return v.Name();
    case 1:
        return v.Name(parts[0]);
    default:
        return v.Name(parts[0], parts[1]);
    }
}

QString KeyPath(const char* folder)
{
    return QStringLiteral("SYSTEM\\CurrentControlSet\\Services\\") + QLatin1String(folder);
}

class StoredValuesTest : public TempConfig {
protected:
    void SetUp() override
    {
        TempConfig::SetUp();
        SetAppIdentity("Duroraz", "Duroraz - Biostar2", "V.2.2.1", ">> Duroraz Configuration >>", true);
    }
};

} // namespace

TEST_F(StoredValuesTest, EveryEntryIsWhereTheStoredFilesHaveIt)
{
    const std::vector<Expected> expected = ExpectedValues();
    // Every entry of the table has its row here, and no row names an entry the table lacks.
    std::set<const StoredValue*> rows;
    for (const Expected& e : expected)
        rows.insert(e.value);
    std::set<const StoredValue*> table(Stored::All().begin(), Stored::All().end());
    EXPECT_EQ(rows, table);
    EXPECT_EQ(table.size(), Stored::All().size()) << "an entry is listed twice in Stored::All()";

    for (const Expected& e : expected) {
        const StoredValue& v = *e.value;
        SCOPED_TRACE(e.name);
        ASSERT_EQ(v.Parts(), e.parts.size());
        const QString name = NameOf(v, e.parts);
        EXPECT_EQ(v.FolderName(), QLatin1String(e.folder));
        EXPECT_EQ(name, QLatin1String(e.name));
        // Written through the table, as the program writes it...
        switch (v.kind) {
        case StoredKind::String:
            TAPIRegistry::SetString(v.FolderName(), name, QStringLiteral("text of ") + name);
            break;
        case StoredKind::Integer:
            TAPIRegistry::SetInteger(v.FolderName(), name, 4321);
            break;
        case StoredKind::Bool:
            TAPIRegistry::SetBool(v.FolderName(), name, true);
            break;
        }
        // ...and found in the store under the literal folder and name, with the stored kind.
        const std::optional<SettingValue> got = SettingsStore::Read(KeyPath(e.folder), QLatin1String(e.name));
        ASSERT_TRUE(got.has_value());
        EXPECT_EQ(got->kind, e.kind);
        if (e.kind == SettingKind::String)
            EXPECT_EQ(got->text, QStringLiteral("text of ") + QLatin1String(e.name));
        else
            EXPECT_EQ(got->integer, v.kind == StoredKind::Bool ? 1 : 4321);
    }
}

TEST_F(StoredValuesTest, TheProgramsReadersReadWhatTheTableWrites)
{
    const QString security = QStringLiteral("Kq7ZbR2mXw9TcV4n");
    const auto set = [](const StoredValue& v, const QString& text) {
        TAPIRegistry::SetString(v.FolderName(), v.Name(), text);
    };
    set(Stored::AcsProtocol, QStringLiteral("http"));
    set(Stored::AcsIp, QStringLiteral("10.2.3.4"));
    set(Stored::AcsPort, QStringLiteral("8080"));
    set(Stored::AcsTaPort, QStringLiteral("3100"));
    set(Stored::AcsUserId, QStringLiteral("admin"));
    set(Stored::AcsPassword, TCrypt::EncodePWDEx(QStringLiteral("s3cret"), security, 0, 5));
    set(Stored::ClientId, QStringLiteral("CLI-0042"));

    TAPIRegistry reg(AppIdentity.RegistryFolder, true);
    const TAcsConnection c = ReadAcsConnection(reg, security);
    EXPECT_EQ(c.protocol, "http");
    EXPECT_EQ(c.ip, "10.2.3.4");
    EXPECT_EQ(c.port, "8080");
    EXPECT_EQ(c.taPort, "3100");
    EXPECT_EQ(c.userId, "admin");
    EXPECT_EQ(c.password, "s3cret");
    EXPECT_EQ(TDM_Comuns::ReadClientId(), "CLI-0042");

    // The visit grid's widths are named by its own rule; each tagged column has its value.
    for (const VisitGridRules::ColumnDef& def : VisitGridRules::Columns())
        if (*def.tag) {
            EXPECT_EQ(VisitGridRules::WidthSettingName(def.tag), Stored::VisitColumnWidth.Name(QLatin1String(def.tag)));
        }

    // Written by the connection's writer, found where the table says.
    StoreAcsConnection({QStringLiteral("https"), QStringLiteral("10.9.9.9"), QStringLiteral("9443"), QStringLiteral("3002"),
                        QStringLiteral("op"), QStringLiteral("pw")},
                       security);
    EXPECT_EQ(TAPIRegistry::GetString(Stored::AcsUrl.FolderName(), Stored::AcsUrl.Name()), "https://10.9.9.9:9443/api/");
    EXPECT_EQ(TAPIRegistry::GetString(Stored::AcsTaUrl.FolderName(), Stored::AcsTaUrl.Name()), "https://10.9.9.9:3002/tna/");
}

TEST_F(StoredValuesTest, NoTwoEntriesNameTheSameValue)
{
    // The parts each family is filled with in the program: the visit grid's tags, the pickers'
    // object names, user-group ids. Names compare without letter case, as the store compares them.
    QStringList visitTags;
    for (const VisitGridRules::ColumnDef& def : VisitGridRules::Columns())
        if (*def.tag)
            visitTags << QLatin1String(def.tag);
    const QStringList pickers = {QStringLiteral("FUserSelect_SelectName"), QStringLiteral("FUserSelect_SelectVisitCard"),
                                 QStringLiteral("FVisitantSelect"), QStringLiteral("FInputBoxFields")};
    const QStringList pickerTags = {QStringLiteral("nom"), QStringLiteral("id")};
    const std::map<const StoredValue*, std::vector<QStringList>> samples = {
        {&Stored::UserGroupChecked, {{"1"}, {"27"}}},
        {&Stored::VisitColumnWidth,
         [&] {
             std::vector<QStringList> v;
             for (const QString& t : visitTags)
                 v.push_back({t});
             return v;
         }()},
        {&Stored::PickerColumnWidth,
         [&] {
             std::vector<QStringList> v;
             for (const QString& p : pickers)
                 for (const QString& t : pickerTags)
                     v.push_back({p, t});
             return v;
         }()},
        {&Stored::PickerWidth, {{pickers[0]}, {pickers[2]}}},
        {&Stored::PickerHeight, {{pickers[0]}, {pickers[2]}}},
    };

    std::map<QString, const StoredValue*> seen; // folder + "\\" + lower-case name
    for (const StoredValue* v : Stored::All()) {
        std::vector<QStringList> parts{{}};
        if (v->Parts() > 0) {
            ASSERT_TRUE(samples.count(v)) << v->pattern << ": a family needs its sample parts here";
            parts = samples.at(v);
        }
        for (const QStringList& p : parts) {
            const QString key = v->FolderName() + QLatin1Char('\\') + NameOf(*v, p).toLower();
            const auto [at, fresh] = seen.emplace(key, v);
            EXPECT_TRUE(fresh) << v->pattern << " and " << at->second->pattern << " both name " << key.toStdString();
        }
    }
    // A single value's name is never one a family makes with some other part.
    for (const StoredValue* family : Stored::All()) {
        if (family->Parts() == 0)
            continue;
        QString pattern = QRegularExpression::escape(QLatin1String(family->pattern));
        pattern.replace(QLatin1String("%1"), QLatin1String(".+")).replace(QLatin1String("%2"), QLatin1String(".+"));
        const QRegularExpression re(QLatin1Char('^') + pattern + QLatin1Char('$'),
                                    QRegularExpression::CaseInsensitiveOption);
        for (const StoredValue* single : Stored::All())
            if (single->Parts() == 0 && single->folder == family->folder) {
                EXPECT_FALSE(re.match(single->Name()).hasMatch()) << single->pattern << " is made by " << family->pattern;
            }
    }
}

TEST_F(StoredValuesTest, AFamilysPartsAreTakenAsTheyAre)
{
    // A part holding "%1" or "%2" is text, not a place for the next part.
    EXPECT_EQ(Stored::PickerColumnWidth.Name(QStringLiteral("a%2"), QStringLiteral("b%1")), "a%2.sg.width.b%1");
    EXPECT_EQ(Stored::VisitColumnWidth.Name(QStringLiteral("%1x")), "visita.sg.width.%1x");
    // A name asked with the wrong number of parts is a fault of the caller, not a silent name.
    EXPECT_THROW(Stored::VisitColumnWidth.Name(), AppError);
    EXPECT_THROW(Stored::Language.Name(QStringLiteral("x")), AppError);
    EXPECT_EQ(Stored::UserGroup.MissingInteger(), -1);
    EXPECT_TRUE(Stored::UserGroupChecked.MissingBool());
    EXPECT_EQ(Stored::WindowWidth.missing, nullptr);
}
