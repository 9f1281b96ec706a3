#pragma once
// Every value the desk and duroraz-admin keep in the settings store, each named once here: its
// folder, its name, its kind and what a missing value reads as. Stored files and the Windows
// registry hold these names and kinds as they are: change none of them. A family of values (a
// column's width, a picker's size) has a name pattern whose "%1", "%2" its parts fill.

#include <QString>

#include <span>

enum class StoredFolder {
    App,         // "Acs_" + the application's name (AppIdentity.RegistryFolder)
    Shared,      // "Acs_Shared", shared by the maker's applications
    PickerSizes, // "ACS_REGEDIT", the pickers' window sizes
};

enum class StoredKind {
    String,
    Integer,
    Bool, // an integer holding 1 or 0
};

struct StoredValue {
    StoredFolder folder;
    const char* pattern; // the name, or a family's pattern with "%1" (and "%2")
    StoredKind kind;
    // What a missing value reads as, in its stored form ("" for no text, "0", "-1"); null where
    // the reader supplies it (a window's or a column's designed size).
    const char* missing;
    const char* what;

    QString FolderName() const; // the folder's name in the store
    QString Name() const;       // a single value's name
    QString Name(const QString& part) const;
    QString Name(const QString& part1, const QString& part2) const;
    int Parts() const; // how many parts the pattern takes: 0, 1 or 2
    QString MissingText() const;
    int MissingInteger() const;
    bool MissingBool() const { return MissingInteger() != 0; }
};

namespace Stored {

// The stored Biostar2 connection (config/AcsConnection: its one reader and writer).
inline constexpr StoredValue AcsProtocol{StoredFolder::App, "acs-api-protocol", StoredKind::String, "",
                                         "\"http\" selects http, anything else https"};
inline constexpr StoredValue AcsIp{StoredFolder::App, "acs-api-ip", StoredKind::String, "", "the Biostar2 server's address"};
inline constexpr StoredValue AcsPort{StoredFolder::App, "acs-api-port", StoredKind::String, "",
                                     "its port; empty: 80 (http) or 443"};
inline constexpr StoredValue AcsUrl{StoredFolder::App, "acs-api-url", StoredKind::String, "",
                                    "the API's address, written for older readers; read only to migrate"};
inline constexpr StoredValue AcsTaPort{StoredFolder::App, "acs-api-ta-port", StoredKind::String, "",
                                       "the T&A port; empty: 3000 (http) or 3002"};
inline constexpr StoredValue AcsTaUrl{StoredFolder::App, "acs-api-ta-url", StoredKind::String, "",
                                      "the T&A address, written for older readers"};
inline constexpr StoredValue AcsUserId{StoredFolder::App, "acs-userid", StoredKind::String, "", "the Biostar2 login's user"};
inline constexpr StoredValue AcsPassword{StoredFolder::App, "acs-password", StoredKind::String, "",
                                         "its password, encoded under the deployment's security string"};
inline constexpr StoredValue BiostarVersion{StoredFolder::App, "info_biostar_version", StoredKind::String, "",
                                            "the server's version at the last login (shown only)"};

// The client identifier, shared with the maker's other applications.
inline constexpr StoredValue ClientId{StoredFolder::Shared, "id-license", StoredKind::String, "", "the client identifier"};

// The desk's choices.
inline constexpr StoredValue Language{StoredFolder::App, "language", StoredKind::String, "",
                                      "the desk's language (\"ENG\", \"CAT\", \"ESP\"); empty: the system's"};
inline constexpr StoredValue Help{StoredFolder::App, "help", StoredKind::String, "",
                                  "the help list: a JSON array of {\"language\", \"caption\", \"url\"}"};
inline constexpr StoredValue Version{StoredFolder::App, "version", StoredKind::String, "",
                                     "the latest version's label; empty: the program's own"};
inline constexpr StoredValue UserGroup{StoredFolder::App, "userGroup_", StoredKind::Integer, "-1",
                                       "the visit cards' user group (also the remote variable's name)"};
inline constexpr StoredValue UserGroupChecked{StoredFolder::App, "userGroup_%1", StoredKind::Bool, "1",
                                              "a user group checked in the tree of several (%1: its id)"};

// The main window's place and size, and the grids' column widths.
inline constexpr StoredValue WindowLeft{StoredFolder::App, "Left", StoredKind::Integer, "0", "the window's left edge"};
inline constexpr StoredValue WindowTop{StoredFolder::App, "Top", StoredKind::Integer, "0", "the window's top edge"};
inline constexpr StoredValue WindowWidth{StoredFolder::App, "Width", StoredKind::Integer, nullptr,
                                         "the window's width; missing: the form's own"};
inline constexpr StoredValue WindowHeight{StoredFolder::App, "Height", StoredKind::Integer, nullptr,
                                          "the window's height; missing: the form's own"};
inline constexpr StoredValue WindowState{StoredFolder::App, "WindowState", StoredKind::Integer, "0",
                                         "0 normal, 1 minimized, 2 maximized"};
inline constexpr StoredValue VisitColumnWidth{StoredFolder::App, "visita.sg.width.%1", StoredKind::Integer, nullptr,
                                              "a visit grid column's width (%1: its tag); missing: the designed one"};
inline constexpr StoredValue PickerColumnWidth{
    StoredFolder::App, "%1.sg.width.%2", StoredKind::Integer, nullptr,
    "a picker column's width (%1: the picker's object name, %2: the column's tag); missing: the designed one"};
inline constexpr StoredValue PickerWidth{StoredFolder::PickerSizes, "%1.Width", StoredKind::Integer, nullptr,
                                         "a picker's width (%1: its object name); missing: the form's own"};
inline constexpr StoredValue PickerHeight{StoredFolder::PickerSizes, "%1.Height", StoredKind::Integer, nullptr,
                                          "a picker's height (%1: its object name); missing: the form's own"};

// Every entry above, in that order.
std::span<const StoredValue* const> All();

// A folder's name in the store.
QString FolderName(StoredFolder folder);

} // namespace Stored
