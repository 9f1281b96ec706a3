/*
 * Maps the stored combo codes and the system's language tags to "ca", "es" or "en", and loads the
 * matching translations. Install drives the start: it reads the stored code if the choice is
 * offered, lets Choose decide, then adds translators unless the result is English. NextStartNotice
 * works apart from that, looking up one text in a catalogue of its own.
 */
#include "config/DeskLanguage.h"

#include "platform/APIRegistry.h"
#include "platform/AppIdentity.h"
#include "platform/StoredValues.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

namespace DeskLanguage {

namespace {

const QString kEnglish = QStringLiteral("en");

// The combo's items; any other stored value (a missing one included) selects "ENG".
QString FromStored(const QString& stored)
{
    if (stored == QLatin1String("CAT"))
        return QStringLiteral("ca");
    if (stored == QLatin1String("ESP"))
        return QStringLiteral("es");
    return kEnglish;
}

// Tries the folders in order and stops at the first that holds the catalogue. If none does,
// nothing is installed and no error is raised, so those texts stay untranslated.
void InstallTranslator(QCoreApplication& app, const QString& name, const QStringList& folders)
{
    for (const QString& folder : folders) {
        // Owned by the application, since installTranslator takes no ownership and the object must
        // outlive this call.
        auto* translator = new QTranslator(&app);
        if (translator->load(name, folder)) {
            QCoreApplication::installTranslator(translator);
            return;
        }
        delete translator;
    }
}

const char* const kNoticeContext = "DeskLanguage";
// The macro only marks the text for extraction; its context must equal kNoticeContext or the
// lookup finds nothing.
const char* const kNotice = QT_TRANSLATE_NOOP("DeskLanguage", "The desk will show the language chosen from its next start.");

} // namespace

QString NextStartNotice(const QString& combo)
{
    const QString language = FromStored(combo);
    // Never installed, so the running desk keeps its present language.
    QTranslator translator;
    if (language != kEnglish && translator.load(QStringLiteral("duroraz_") + language, QStringLiteral(":/i18n"))) {
        const QString text = translator.translate(kNoticeContext, kNotice);
        if (!text.isEmpty())
            return text;
    }
    return QString::fromUtf8(kNotice);
}

QString Choose(TFHelp help, const QString& stored, const QStringList& uiLanguages)
{
    if (help == TFHelp::helpMultiLanguage)
        return FromStored(stored);
    // The first of the system's languages that the desk speaks; English is one of them.
    for (const QString& tag : uiLanguages) {
        // Keeps the primary subtag: "ca-ES" and "ca_ES" both give "ca". With "fr-FR", "es-MX",
        // "en-US" the result is "es".
        const QString language = tag.section(QLatin1Char('-'), 0, 0).section(QLatin1Char('_'), 0, 0).toLower();
        if (language == QLatin1String("ca") || language == QLatin1String("es") || language == kEnglish)
            return language;
    }
    return kEnglish;
}

QString Install(QCoreApplication& app, TFHelp help)
{
    QString stored;
    if (help == TFHelp::helpMultiLanguage) {
        EnsureDeskIdentity();
        try {
            stored = TAPIRegistry::GetString(Stored::Language.FolderName(), Stored::Language.Name());
        } catch (...) {
            // an unreadable store selects "ENG", as the combo does
        }
    }
    const QString language = Choose(help, stored, QLocale::system().uiLanguages());
    if (language == kEnglish)
        return language; // the source texts, and Qt's own English
    InstallTranslator(app, QStringLiteral("qtbase_") + language,
                      {QLibraryInfo::path(QLibraryInfo::TranslationsPath),
                       QCoreApplication::applicationDirPath() + QStringLiteral("/translations")});
    // Qt searches the last installed translator first, so the desk's texts take precedence over
    // Qt's.
    InstallTranslator(app, QStringLiteral("duroraz_") + language, {QStringLiteral(":/i18n")});
    return language;
}

} // namespace DeskLanguage
