/*
 * Picks the ordering locale and sets case, digit and punctuation handling explicitly, so that sort
 * keys do not hang on collator defaults.
 */
#include "core/Collation.h"

#include "core/Locale.h"

QLocale UserCollateLocale()
{
    return LocaleFor(LocaleCategory::Collate);
}

bool OrdersByCodeUnits(const QLocale& locale)
{
    return locale.language() == QLocale::C;
}

CollationKeys::CollationKeys(const QLocale& locale)
    : m_collator(locale)
{
    m_collator.setCaseSensitivity(Qt::CaseSensitive);
    m_collator.setNumericMode(false);
    m_collator.setIgnorePunctuation(false);
}
