/*
 * Words an error number for the user: three path errors get a short phrase in Swedish or English,
 * and other numbers get the system's own text, whatever the swedish flag says.
 */
#include "core/os/FileSystem.h"

#include "core/text/Language.h"

#include <cerrno>

QString PathErrorText(int errorNumber, bool swedish)
{
    switch (errorNumber) {
    case ENOENT:
        return PickText(swedish, QStringLiteral("finns inte"), QStringLiteral("does not exist"));
    case ENOTDIR:
        return PickText(swedish, QStringLiteral("en del av sökvägen är ingen katalog"),
            QStringLiteral("a part of it is not a folder"));
    case EACCES:
        return PickText(swedish, QStringLiteral("åtkomst nekad"), QStringLiteral("permission denied"));
    default:
        return SystemErrorText(errorNumber);
    }
}
