#pragma once

// Why a listing could not be read, in words: the reader gives a code and its data, this says it.

#include "core/listing/ListingError.h"

#include <QString>

QString ListingErrorText(const ListingError& error, bool swedish);
