/*
 * Sets the default locale and exchanges the translator for Qt's own texts. A function-local static
 * owns the translator, so it stays alive while the application uses it.
 */
#include "kvnui/qtlanguage.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>
#include <memory>

namespace kvn {

namespace {

std::unique_ptr<QTranslator>& InstalledTranslator() {
    static std::unique_ptr<QTranslator> translator;
    return translator;
}

}  // namespace

void UseQtLanguage(const std::string& language) {
    // Any value other than "en" selects German.
    const QLocale locale = language == "en" ? QLocale(QLocale::English, QLocale::UnitedKingdom)
                                            : QLocale(QLocale::German, QLocale::Germany);
    QLocale::setDefault(locale);
    std::unique_ptr<QTranslator>& installed = InstalledTranslator();
    if (installed) {
        // Removed before it is deleted, since the application holds only a pointer to it.
        QCoreApplication::removeTranslator(installed.get());
        installed.reset();
    }
    // Qt's texts are English already; without the translation file they stay English.
    if (language == "en") return;
    auto translator = std::make_unique<QTranslator>();
    // When loading fails, the new translator is dropped and none stays installed; the locale set
    // above remains.
    if (!translator->load(locale, QStringLiteral("qtbase"), QStringLiteral("_"),
                          QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        return;
    QCoreApplication::installTranslator(translator.get());
    installed = std::move(translator);
}

}  // namespace kvn
