#include "core/text/Collation.h"

#include "core/text/Locale.h"

#include <QByteArray>
#include <new>
#include <unicode/ucol.h>
#include <unicode/uloc.h>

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

// Set as QCollator sets its ICU collator for CollationKeys: the same rules, so the same order.
CollationKeyBytes::CollationKeyBytes(const QLocale& locale)
{
    UErrorCode status = U_ZERO_ERROR;
    char id[ULOC_FULLNAME_CAPACITY] = {};
    uloc_forLanguageTag(locale.bcp47Name().toLatin1().constData(), id, sizeof id, nullptr, &status);
    if (U_FAILURE(status))
        id[0] = 0;
    status = U_ZERO_ERROR;
    m_collator = ucol_open(id, &status);
    if (U_FAILURE(status) || !m_collator)
        throw std::bad_alloc();
    ucol_setAttribute(m_collator, UCOL_NORMALIZATION_MODE, UCOL_ON, &status);
    ucol_setAttribute(m_collator, UCOL_STRENGTH, UCOL_DEFAULT_STRENGTH, &status);
    ucol_setAttribute(m_collator, UCOL_NUMERIC_COLLATION, UCOL_OFF, &status);
    ucol_setAttribute(m_collator, UCOL_ALTERNATE_HANDLING, UCOL_NON_IGNORABLE, &status);
}

CollationKeyBytes::~CollationKeyBytes()
{
    ucol_close(m_collator);
}

size_t CollationKeyBytes::append(QStringView text, std::vector<char>& out) const
{
    const size_t at = out.size();
    const auto* units = reinterpret_cast<const UChar*>(text.utf16());
    const auto length = int32_t(text.size());
    // Most keys fit in a guess; a longer one is made again in room of its size.
    size_t room = size_t(text.size()) * 3 + 16;
    for (;;) {
        out.resize(at + room);
        const int32_t got
            = ucol_getSortKey(m_collator, units, length, reinterpret_cast<uint8_t*>(out.data() + at), int32_t(room));
        if (got <= 0)
            throw std::bad_alloc();
        if (size_t(got) <= room) {
            // Without its closing zero: keys compare by their bytes, then a shorter one first.
            out.resize(at + size_t(got) - 1);
            return size_t(got) - 1;
        }
        room = size_t(got);
    }
}
