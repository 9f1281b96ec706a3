/*
 * Reserves a uniquely named file beside the export's target and removes it on destruction unless
 * Placed was called. The writer fills path(), may set the usual permissions, moves the file itself
 * and then calls Placed.
 */
#include "report/StagedFile.h"

#include "platform/AppError.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryFile>

#ifndef Q_OS_WIN
#include <sys/stat.h>
#endif

TStagedFile::TStagedFile(const QString& target, const QString& suffix) : m_target(target)
{
    const QFileInfo info(target);
    QTemporaryFile reserve(
        QDir(info.absolutePath())
            .filePath(QStringLiteral(".~") + info.fileName().left(64) + QStringLiteral(".XXXXXX") + suffix));
    // The file must outlast this local object, so that its name stays taken until the writer uses
    // it.
    reserve.setAutoRemove(false);
    if (!reserve.open())
        RaiseError(QStringLiteral("Cannot write \"%1\": %2").arg(QDir::toNativeSeparators(target), reserve.errorString()));
    m_path = reserve.fileName();
}

TStagedFile::~TStagedFile()
{
    if (!m_placed && !m_path.isEmpty())
        QFile::remove(m_path);
}

void TStagedFile::GiveUsualPermissions() const
{
#ifndef Q_OS_WIN
    struct stat st {};
    mode_t mode = 0;
    // lstat looks at a link itself, so a link counts as no regular file and gets the new file's
    // mode.
    if (::lstat(QFile::encodeName(m_target).constData(), &st) == 0 && S_ISREG(st.st_mode)) {
        mode = st.st_mode & 07777;
    } else {
        // The mask can only be read by setting it, so it is put back at once. A mask of 022 gives
        // 0644.
        const mode_t mask = ::umask(0);
        ::umask(mask);
        mode = 0666 & ~mask;
    }
    ::chmod(QFile::encodeName(m_path).constData(), mode);
#endif
}
