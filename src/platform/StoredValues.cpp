/*
 * Holds the table of the program's stored values and turns each one's pattern and folder into the
 * names under which the settings store keeps it. A pattern has up to two places, %1 and %2, and
 * the Name overload called must supply exactly that many parts, or Pattern raises an error. The
 * texts and integers for a missing value come from the same description.
 */
#include "platform/StoredValues.h"

#include "platform/AppError.h"
#include "platform/AppIdentity.h"

#include <array>

namespace {

// The size is fixed: raising it without adding an entry would leave a null pointer at the end for
// users of All.
const std::array<const StoredValue*, 24> kAll{
    &Stored::AcsProtocol,      &Stored::AcsIp,
    &Stored::AcsPort,          &Stored::AcsUrl,
    &Stored::AcsTaPort,        &Stored::AcsTaUrl,
    &Stored::AcsUserId,        &Stored::AcsPassword,
    &Stored::BiostarVersion,   &Stored::ClientId,
    &Stored::Language,         &Stored::Help,
    &Stored::Version,          &Stored::UserGroup,
    &Stored::UserGroupChecked, &Stored::WindowLeft,
    &Stored::WindowTop,        &Stored::WindowWidth,
    &Stored::WindowHeight,     &Stored::WindowState,
    &Stored::VisitColumnWidth, &Stored::PickerColumnWidth,
    &Stored::PickerWidth,      &Stored::PickerHeight,
};

QString Pattern(const StoredValue& v, int parts)
{
    if (v.Parts() != parts)
        RaiseError(QStringLiteral("The stored value \"") + QLatin1String(v.pattern) + QStringLiteral("\" takes ") +
                   QString::number(v.Parts()) + QStringLiteral(" parts, not ") + QString::number(parts));
    return QLatin1String(v.pattern);
}

} // namespace

QString StoredValue::FolderName() const { return Stored::FolderName(folder); }

int StoredValue::Parts() const
{
    // %2 is looked for first, since a pattern with both places also contains %1 and would
    // otherwise count as 1.
    const QLatin1String p(pattern);
    return p.contains(QLatin1String("%2")) ? 2 : p.contains(QLatin1String("%1")) ? 1 : 0;
}

QString StoredValue::Name() const { return Pattern(*this, 0); }

// arg() with every part at once: a "%" in a part is not read as a place of its own.
QString StoredValue::Name(const QString& part) const { return Pattern(*this, 1).arg(part); }

QString StoredValue::Name(const QString& part1, const QString& part2) const { return Pattern(*this, 2).arg(part1, part2); }

QString StoredValue::MissingText() const { return missing ? QLatin1String(missing) : QString(); }

// Gives 0 both without a default and for one that is not a number.
int StoredValue::MissingInteger() const { return missing ? QLatin1String(missing).toInt() : 0; }

std::span<const StoredValue* const> Stored::All() { return kAll; }

QString Stored::FolderName(StoredFolder folder)
{
    switch (folder) {
    case StoredFolder::App:
        return AppIdentity.RegistryFolder;
    case StoredFolder::Shared:
        return QStringLiteral("Acs_Shared");
    case StoredFolder::PickerSizes:
        return QStringLiteral("ACS_REGEDIT");
    }
    // Reached only by a value outside the cases above.
    return {};
}
