#pragma once

#include <QString>

// The relay's base URL: TINDRAVEL_BASE_URL when it is set and not empty,
// otherwise the build's default. Trailing slashes are dropped, since request
// paths, which begin with "/", are appended directly.
[[nodiscard]] QString baseUrlSetting();

// Why `url` cannot serve as a base URL, in a few words ("it has a query");
// empty when it can. A base URL is http or https, a host, an optional port and
// an optional path prefix without a trailing slash, and nothing else: a user
// name or password, a query or a fragment make it unusable, and so no request
// is made with it.
[[nodiscard]] QString baseUrlProblem(const QString &url);

// The one line to show at start when the setting cannot be used, naming where
// it came from and what is wrong with it; empty when it can be used.
[[nodiscard]] QString baseUrlSettingProblem();
