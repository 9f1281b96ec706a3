#pragma once
// Shared by the fuzz targets: input as text, and a scratch folder of the process's own.

#include <QByteArray>
#include <QDir>
#include <QString>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

namespace FuzzSupport {

inline QByteArray Bytes(const uint8_t* data, size_t size)
{
    return QByteArray(reinterpret_cast<const char*>(data), qsizetype(size));
}

// A fresh folder below the system's temporary folder, made once per process.
inline const QString& ScratchFolder()
{
    static const QString folder = [] {
        std::string templ = QDir::tempPath().toStdString() + "/duroraz-fuzz-XXXXXX";
        if (!mkdtemp(templ.data()))
            std::abort();
        return QString::fromStdString(templ);
    }();
    return folder;
}

} // namespace FuzzSupport
