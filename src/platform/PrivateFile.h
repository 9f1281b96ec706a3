#pragma once
// Files that only their owner may read, changed safely by several processes: a lock file beside
// the file serialises each read-modify-write, and the new content replaces the old atomically,
// so a crash mid-write leaves the previous file.

#include <QByteArray>
#include <QLockFile>
#include <QString>

#include <optional>

namespace PrivateFile {

// Holds path + ".lock" for as long as it lives. Raises AppError naming the file when another
// process keeps it longer than a few seconds. A lock left by a dead process is taken over.
class Lock {
public:
    explicit Lock(const QString& path);
    Lock(const Lock&) = delete;
    Lock& operator=(const Lock&) = delete;

private:
    QLockFile m_lock;
};

// Makes the folder (and those above it) when missing; the last one becomes owner-only.
void EnsureFolder(const QString& dir);

// The whole file, or nothing when it does not exist. Raises AppError when it cannot be read.
std::optional<QByteArray> Read(const QString& path);

// Replaces the file with bytes atomically; the new file is readable and writable by its owner only.
void WriteAtomically(const QString& path, const QByteArray& bytes);

} // namespace PrivateFile
