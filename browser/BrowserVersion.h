// The browser's own version texts: what pages see as PRODUCT_VERSION and BUILD_VERSION, and
// what the about box shows. The numbers are the build's one version definition.
#pragma once

#include "QmVersion.h"

namespace browser {

constexpr char kProductVersionText[] = QM_PRODUCT_VERSION_TEXT;
constexpr char kBuildVersionText[] = QM_VERSION_TEXT;
constexpr char kBuildDateText[] = "2005.08.25";

}  // namespace browser
