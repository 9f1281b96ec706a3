#pragma once
// Opening a document or link with the operating system's default application (the shell's
// "OPEN" verb). Core code calls ShellOpen; the desk routes it through its dialog seam so widget
// tests see every link that would open.

#include <QString>
#include <functional>

using ShellOpenHandler = std::function<bool(const QString& link)>;

// Opens the link; false when the system could not. An empty link opens nothing.
bool ShellOpen(const QString& link);

// Replaces the way links are opened; an empty handler restores the platform default.
void SetShellOpenHandler(ShellOpenHandler handler);
