#pragma once

#include <QString>

// The relay's base URL: TINDRAVEL_BASE_URL when it is set and not empty,
// otherwise the build's default. Trailing slashes are dropped, since request
// paths, which begin with "/", are appended directly.
[[nodiscard]] QString baseUrlSetting();
