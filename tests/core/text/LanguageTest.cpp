/*
 * Checks how command-line switches and a locale name decide for or against Swedish, and how a
 * locale setting is taken from the environment. The second test changes the environment of the
 * whole test process.
 */
#include "core/text/Language.h"

#include "core/text/Locale.h"

#include <gtest/gtest.h>

TEST(IsSwedish, FirstSwitchDecidesElseTheLocale)
{
    struct Case
    {
        QStringList arguments;
        QString locale;
        bool swedish;
    };
    // A switch must be the whole word after a slash, in any letter case. Without one, language and
    // country must both fit, so sv_FI does not count.
    const Case cases[] = {
        { {}, u"sv_SE.UTF-8"_qs, true },
        { {}, u"sv_SE"_qs, true },
        { {}, u"sv_SE@euro"_qs, true },
        { {}, u"sv_FI.UTF-8"_qs, false },
        { {}, u"sv"_qs, false },
        { {}, u"en_US.UTF-8"_qs, false },
        { {}, u""_qs, false },
        { { u"/swedish"_qs }, u"en_US.UTF-8"_qs, true },
        { { u"/English"_qs }, u"sv_SE.UTF-8"_qs, false },
        { { u"/ENGLISH"_qs, u"/SWEDISH"_qs }, u""_qs, false },
        { { u"/SWEDISH"_qs, u"/ENGLISH"_qs }, u""_qs, true },
        { { u"file.txt"_qs, u"/sWeDiSh"_qs }, u""_qs, true },
        { { u"-SWEDISH"_qs, u"/SWEDISH2"_qs, u"SWEDISH"_qs, u"/SWED"_qs }, u""_qs, false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(QString(c.arguments.join(u" "_qs) + u" | " + c.locale).toStdString());
        EXPECT_EQ(IsSwedish(c.arguments, c.locale), c.swedish);
    }
}

TEST(Locale, SettingsFollowThePosixPrecedence)
{
    // An empty LC_ALL counts as unset, so the category's own variable is asked next and then LANG.
    qputenv("LC_ALL", QByteArray(""));
    qputenv("LC_MESSAGES", QByteArray("sv_SE.UTF-8"));
    qputenv("LANG", QByteArray("de_DE.UTF-8"));
    EXPECT_EQ(LocaleSetting(LocaleCategory::Messages), u"sv_SE.UTF-8"_qs);
    EXPECT_EQ(LocaleSetting(LocaleCategory::Numeric), u"de_DE.UTF-8"_qs);
    qputenv("LC_ALL", QByteArray("C"));
    EXPECT_EQ(LocaleSetting(LocaleCategory::Messages), u"C"_qs);
    EXPECT_EQ(LocaleBaseName(u"POSIX"_qs), u"C"_qs);
    EXPECT_EQ(LocaleBaseName(u"C.UTF-8"_qs), u"C"_qs);
    qunsetenv("LC_MESSAGES");
    qunsetenv("LANG");
    // LC_ALL keeps this value after the test ends.
    qputenv("LC_ALL", QByteArray("en_US.UTF-8"));
}
