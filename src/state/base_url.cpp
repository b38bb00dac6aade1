#include "base_url.h"

#include <QStringList>
#include <QUrl>
#include <QtGlobal>

namespace {

constexpr auto kVariable = "TINDRAVEL_BASE_URL";

} // namespace

QString baseUrlSetting()
{
    QString url = qEnvironmentVariable(kVariable);
    if (url.isEmpty())
        url = QStringLiteral(TINDRAVEL_DEFAULT_BASE_URL);
    while (url.endsWith(u'/'))
        url.chop(1);
    return url;
}

QString baseUrlProblem(const QString &url)
{
    if (url.isEmpty())
        return QStringLiteral("it is empty");
    for (const QChar c : url) {
        if (c.unicode() <= 0x20 || c.unicode() == 0x7f)
            return QStringLiteral("it holds a space or a control character");
    }
    const qsizetype schemeEnd = url.indexOf(u"://");
    const QString scheme = url.left(qMax<qsizetype>(schemeEnd, 0)).toLower();
    if (scheme != u"http" && scheme != u"https")
        return QStringLiteral("it does not begin with http:// or https://");
    // A query or fragment would end up in front of every request's path.
    if (url.contains(u'?'))
        return QStringLiteral("it has a query (\"?\")");
    if (url.contains(u'#'))
        return QStringLiteral("it has a fragment (\"#\")");

    const qsizetype authorityStart = schemeEnd + 3;
    const qsizetype pathStart = url.indexOf(u'/', authorityStart);
    const QString authority =
        url.mid(authorityStart, pathStart < 0 ? -1 : pathStart - authorityStart);
    const QString path = pathStart < 0 ? QString() : url.mid(pathStart);
    // Credentials would be sent to the relay with every request, in clear over
    // http, by whichever transport carries them; they belong nowhere in it.
    if (authority.contains(u'@'))
        return QStringLiteral("it holds a user name or password (\"@\")");
    if (authority.isEmpty())
        return QStringLiteral("it has no host");
    if (authority.endsWith(u':'))
        return QStringLiteral("its port is empty");
    if (path.endsWith(u'/'))
        return QStringLiteral("its path ends with \"/\"");
    // Empty, "." and ".." segments are rewritten or collapsed on the way, so the
    // relay would see another path than the one written.
    const QStringList segments = path.split(u'/').mid(1);
    for (const QString &segment : segments) {
        if (segment.isEmpty() || segment == u"." || segment == u"..")
            return QStringLiteral("its path has an empty, \".\" or \"..\" segment");
    }

    const QUrl parsed(url, QUrl::StrictMode);
    if (!parsed.isValid())
        return QStringLiteral("it is not a well-formed URL");
    if (parsed.host().isEmpty())
        return QStringLiteral("it has no host");
    if (parsed.port() == 0)
        return QStringLiteral("its port is 0");
    return {};
}

QString baseUrlSettingProblem()
{
    const QString problem = baseUrlProblem(baseUrlSetting());
    if (problem.isEmpty())
        return {};
    const QString source = qEnvironmentVariableIsEmpty(kVariable)
                               ? QStringLiteral("the built-in default base URL")
                               : QString::fromLatin1(kVariable);
    // The value itself is left out: it may hold a password.
    return QStringLiteral("%1 is not a usable base URL: %2; nothing will be sent to the relay")
        .arg(source, problem);
}
