#pragma once
// An export written under a temporary name beside its target and moved into place only when whole,
// so a failure or a cancel leaves the earlier file (or none), never a file cut short.

#include <QString>

class TStagedFile {
public:
    // Reserves a new empty file beside `target`: ".~" + the first 64 characters of its name +
    // ".XXXXXX" + `suffix`. Raises "Cannot write \"target\": why" when the folder refuses it.
    TStagedFile(const QString& target, const QString& suffix);
    // Removes the staging file unless it was put in place.
    ~TStagedFile();
    TStagedFile(const TStagedFile&) = delete;
    TStagedFile& operator=(const TStagedFile&) = delete;

    const QString& path() const { return m_path; }

    // The permissions of the file the staging file replaces (a link is replaced, never followed),
    // or those a new file of the user gets; the staging file itself is private until then. Windows:
    // nothing to do.
    void GiveUsualPermissions() const;

    // The staging file has been moved into place: it is no longer removed.
    void Placed() { m_placed = true; }

private:
    QString m_target;
    QString m_path;
    bool m_placed = false;
};
