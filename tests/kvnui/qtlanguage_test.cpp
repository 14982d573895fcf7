// Qt's own dialogs speak the client's language: the file dialog's texts and the calendar's month
// names.
#include "kvnui/qtlanguage.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QLocale>

namespace {

TEST(QtLanguage, QtsTextsAndMonthNamesFollowTheClientsLanguageBackAndForth) {
    const struct {
        std::string language;
        QString lookIn, december;
    } cases[] = {
        {"de", "Suchen in:", "Dezember"}, {"en", "Look in:", "December"}, {"de", "Suchen in:", "Dezember"}};
    for (const auto& c : cases) {
        kvn::UseQtLanguage(c.language);
        EXPECT_EQ(QCoreApplication::translate("QFileDialog", "Look in:"), c.lookIn) << c.language;
        EXPECT_EQ(QLocale().monthName(12), c.december) << c.language;
    }
    kvn::UseQtLanguage("en");  // as the other tests expect Qt
}

}  // namespace
