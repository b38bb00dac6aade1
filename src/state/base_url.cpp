/*
 * Resolves the relay's base URL afresh on each call, environment first, then build default.
 */
#include "base_url.h"

#include <QtGlobal>

QString baseUrlSetting()
{
    QString url = qEnvironmentVariable("TINDRAVEL_BASE_URL");
    if (url.isEmpty())
        url = QStringLiteral(TINDRAVEL_DEFAULT_BASE_URL);
    while (url.endsWith(u'/'))
        url.chop(1);
    return url;
}
