#include "platform/PrivateFile.h"

#include "platform/AppError.h"

#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

namespace {

constexpr int kLockWaitMs = 10000;
constexpr int kOwnerlessLockMs = 2000;

// A lock file that names no owner was left by a process that died between making it and
// writing its owner into it (QLockFile's own stale check needs the owner's process id).
bool OwnerlessAndOld(QLockFile& lock, const QString& lockPath)
{
    qint64 pid = 0;
    QString host, app;
    if (lock.getLockInfo(&pid, &host, &app))
        return false;
    const QFileInfo info(lockPath);
    return info.exists() && info.lastModified().msecsTo(QDateTime::currentDateTime()) > kOwnerlessLockMs;
}

} // namespace

namespace PrivateFile {

Lock::Lock(const QString& path) : m_lock(path + QStringLiteral(".lock"))
{
    const QString lockPath = path + QStringLiteral(".lock");
    QElapsedTimer waited;
    waited.start();
    for (;;) {
        if (m_lock.tryLock(200))
            return;
        if (m_lock.error() != QLockFile::LockFailedError)
            RaiseError(QStringLiteral("%1 cannot be locked").arg(path));
        if (OwnerlessAndOld(m_lock, lockPath)) {
            // Removed under the same guard lock that QLockFile uses for its own stale locks.
            QLockFile guard(lockPath + QStringLiteral(".rmlock"));
            if (guard.tryLock(0) && OwnerlessAndOld(m_lock, lockPath))
                m_lock.removeStaleLockFile();
            continue;
        }
        if (waited.elapsed() > kLockWaitMs)
            RaiseError(QStringLiteral("%1 is locked by another process").arg(path));
    }
}

void EnsureFolder(const QString& dir)
{
    if (!QDir().mkpath(dir))
        RaiseError(QStringLiteral("The folder %1 cannot be made").arg(dir));
    QFile::setPermissions(dir, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
}

std::optional<QByteArray> Read(const QString& path)
{
    QFile f(path);
    if (!f.exists())
        return std::nullopt;
    if (!f.open(QIODevice::ReadOnly))
        RaiseError(QStringLiteral("%1 cannot be read: %2").arg(path, f.errorString()));
    return f.readAll();
}

void WriteAtomically(const QString& path, const QByteArray& bytes)
{
    QSaveFile f(path);
    if (!f.open(QIODevice::WriteOnly))
        RaiseError(QStringLiteral("%1 cannot be written: %2").arg(path, f.errorString()));
    // The temporary file becomes the file: make it private before anything is written to it.
    f.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    // flush() first: commit() alone moves a file into place whose buffered end the disk refused.
    if (f.write(bytes) != bytes.size() || !f.flush() || !f.commit())
        RaiseError(QStringLiteral("%1 cannot be written: %2").arg(path, f.errorString()));
}

} // namespace PrivateFile
