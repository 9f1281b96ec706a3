#pragma once
// Work every first window pays on its GUI thread, started beside it once the application object
// exists: reading the system's font set (fontconfig's configuration and caches, then Qt's font
// database) and opening the session bus that the accessibility bridge asks for at the first
// text (on Unix desktops; elsewhere nothing is started). Both are shared and locked: the GUI thread's first use waits for
// what is under way rather than doing it again, and takes the result as its own.

#include <thread>

class TStartWarmUp {
public:
    // After QApplication: the environment and the locale no longer change then, and Qt's font
    // database exists to be filled.
    TStartWarmUp();
    ~TStartWarmUp(); // waits for both threads
    TStartWarmUp(const TStartWarmUp&) = delete;
    TStartWarmUp& operator=(const TStartWarmUp&) = delete;

private:
    std::thread m_fonts;
    std::thread m_bus;
};
