#include "admin/ReportFile.h"

#include "platform/AppError.h"
#include "report/StagedFile.h"
#include "report/VisitReport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>

#ifndef Q_OS_WIN
#include <fcntl.h>
#include <unistd.h>
#endif

namespace fs = std::filesystem;

namespace {

QString Native(const QString& path) { return QDir::toNativeSeparators(path); }

fs::path FsPath(const QString& path) { return fs::path(path.toStdU16String()); }

QString FromFs(const fs::path& p) { return QString::fromStdU16String(p.u16string()); }

#ifdef __linux__
QString SystemText(int error) { return QString::fromLocal8Bit(std::strerror(error)); }
#endif

// Moves staging to path unless something is there already, a dangling link included.
void MoveKeepingAnyFile(const QString& staging, const QString& path)
{
#ifdef __linux__
    const QByteArray from = QFile::encodeName(staging);
    const QByteArray to = QFile::encodeName(path);
    if (::renameat2(AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), RENAME_NOREPLACE) == 0)
        return;
    int error = errno;
    if (error == EINVAL || error == ENOSYS) { // a file system without it: a hard link does not replace either
        if (::link(from.constData(), to.constData()) == 0) {
            ::unlink(from.constData());
            return;
        }
        error = errno;
    }
    if (error == EEXIST)
        RaiseError(WorkbookExistsMessage(path));
    RaiseError(QStringLiteral("Cannot write \"%1\": %2").arg(Native(path), SystemText(error)));
#else
    QFile moved(staging);
    if (!moved.rename(path)) {
        if (QFileInfo::exists(path) || QFileInfo(path).isSymLink())
            RaiseError(WorkbookExistsMessage(path));
        RaiseError(QStringLiteral("Cannot write \"%1\": %2").arg(Native(path), moved.errorString()));
    }
#endif
}

} // namespace

namespace ReportFile {

QString Refusal(const QString& path)
{
    std::error_code ec;
    const fs::path p = FsPath(path);
    const fs::file_status st = fs::symlink_status(p, ec);
    QString what;
    switch (st.type()) {
    case fs::file_type::not_found:
    case fs::file_type::regular:
        return QString();
    case fs::file_type::symlink: {
        const fs::path target = fs::read_symlink(p, ec);
        what =
            ec ? QStringLiteral("a symbolic link") : QStringLiteral("a symbolic link to \"%1\"").arg(Native(FromFs(target)));
        break;
    }
    case fs::file_type::directory:
        what = QStringLiteral("a folder");
        break;
    case fs::file_type::block:
    case fs::file_type::character:
        what = QStringLiteral("a device");
        break;
    case fs::file_type::fifo:
        what = QStringLiteral("a FIFO (named pipe)");
        break;
    case fs::file_type::socket:
        what = QStringLiteral("a socket");
        break;
    case fs::file_type::none:
        return QStringLiteral("Cannot examine \"%1\": %2").arg(Native(path), QString::fromStdString(ec.message()));
    default:
        what = QStringLiteral("not a regular file");
        break;
    }
    return QStringLiteral("\"%1\" is %2: the report is written only to a regular file or a new one.")
        .arg(Native(path), what);
}

void Write(const QString& path, bool replace, const std::function<void(const QString& staging)>& write)
{
    const QFileInfo target(path);
    TStagedFile staging(path, QStringLiteral(".part"));
    try {
        write(staging.path());
    } catch (...) {
        RaiseError(CurrentErrorText().replace(Native(staging.path()), Native(path)));
    }
    staging.GiveUsualPermissions();
    // Whatever came to path while the report was written is judged again.
    if (const QString refusal = Refusal(path); !refusal.isEmpty())
        RaiseError(refusal);
    if (replace) {
        std::error_code ec;
        fs::rename(FsPath(staging.path()), FsPath(path), ec); // replaces a link itself, never its target
        if (ec)
            RaiseError(QStringLiteral("Cannot replace \"%1\": %2").arg(Native(path), QString::fromStdString(ec.message())));
    } else {
        MoveKeepingAnyFile(staging.path(), path);
    }
    staging.Placed();
}

} // namespace ReportFile
