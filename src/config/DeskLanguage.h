#pragma once
// The desk's language: the stored "language" when the bottom panel offers the choice, otherwise
// the system's; English when neither names Catalan or Spanish. It is decided once, before any
// window exists, so a change in the bottom panel's combo shows from the next start.

#include "config/AppBottomPanel.h"

#include <QString>
#include <QStringList>

class QCoreApplication;

namespace DeskLanguage {

// "ca", "es" or "en". `stored` is the settings store's "language" (read only when the choice is
// offered); `uiLanguages` the system's, most preferred first (QLocale::system().uiLanguages()).
QString Choose(TFHelp help, const QString& stored, const QStringList& uiLanguages);

// Chooses the language from the settings store and the system, and installs on `app` the desk's
// translation and Qt's own one (qtbase, from Qt's translations folder, or a "translations"
// folder beside the program). Returns the language chosen.
QString Install(QCoreApplication& app, TFHelp help);

// What the bottom panel says when its combo changes: that the desk takes the new language from its
// next start, in that language ("CAT", "ENG" or "ESP", as the combo shows it).
QString NextStartNotice(const QString& combo);

} // namespace DeskLanguage
