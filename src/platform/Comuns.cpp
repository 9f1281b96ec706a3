#include "platform/Comuns.h"

#include "platform/APIRegistry.h"
#include "platform/StoredValues.h"

namespace {
TDM_Comuns* g_instance = nullptr;
} // namespace

TDM_Comuns::TDM_Comuns()
{
    // The first module wins: a second one built while it lives is not registered, and its
    // destructor leaves the pointer alone.
    if (!g_instance)
        g_instance = this;
}

TDM_Comuns::~TDM_Comuns()
{
    if (g_instance == this)
        g_instance = nullptr;
}

TDM_Comuns* TDM_Comuns::Instance() { return g_instance; }

QString TDM_Comuns::ReadClientId()
{
    return TAPIRegistry::GetString(Stored::ClientId.FolderName(), Stored::ClientId.Name());
}

void TDM_Comuns::WriteClientId(const QString& id)
{
    TAPIRegistry::SetString(Stored::ClientId.FolderName(), Stored::ClientId.Name(), id);
}

void TDM_Comuns::LoadIdLicense() { id_license = ReadClientId(); }

const QStringList& TDM_Comuns::ImageNames()
{
    // The order must match ImageIndex, as positions serve as indexes: "Config" is entry 10,
    // imgConfig.
    static const QStringList names = {
        QStringLiteral("Red-Circle"),    QStringLiteral("Red-Circle-T"),    QStringLiteral("Red-Circle-P"),
        QStringLiteral("Green-Circle"),  QStringLiteral("Green-Circle-T"),  QStringLiteral("Green-Circle-P"),
        QStringLiteral("Yellow-Circle"), QStringLiteral("Yellow-Circle-T"), QStringLiteral("Blue-Circle"),
        QStringLiteral("Purple-Circle"), QStringLiteral("Config"),          QStringLiteral("file"),
        QStringLiteral("refresh"),       QStringLiteral("trash-add"),       QStringLiteral("trash-delete"),
        QStringLiteral("change"),        QStringLiteral("import-file"),     QStringLiteral("time-add"),
        QStringLiteral("time-lose"),     QStringLiteral("practiques"),
    };
    return names;
}

int TDM_Comuns::ImageIndexOf(const QString& name) { return int(ImageNames().indexOf(name)); }

QString TDM_Comuns::ImageNameAt(int index)
{
    return index >= 0 && index < ImageCount() ? ImageNames().at(index) : QString();
}
