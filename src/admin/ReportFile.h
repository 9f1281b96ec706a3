#pragma once
// Where duroraz-admin report writes: a regular file or a new one, nothing else. A scheduled export
// often runs as root into a shared folder, so the path's last component is never followed when it
// is a link, and a device, a FIFO, a socket or a folder there is refused instead of replaced.

#include <QString>

#include <functional>

namespace ReportFile {

// Why the report must not be written at path (a link, a folder, a device, ...), or empty when path
// names a regular file or nothing yet.
QString Refusal(const QString& path);

// Has write(staging) write the whole file under a private name in path's folder, then moves it to
// path without following a link there. With replace false an existing file is kept and the move
// fails with WorkbookExistsMessage(path). The file gets the permissions of the file it replaces,
// or those of a new file of the user. Failures name path, not the private name.
void Write(const QString& path, bool replace, const std::function<void(const QString& staging)>& write);

} // namespace ReportFile
