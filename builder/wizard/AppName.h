// Whether an application name can name the packaged application: the one rule that the
// Application page and both builds apply, and a probe that the file system takes the name as
// a folder name in the temporary folder.
#pragma once

#include <string>

bool IsUsableApplicationName(const std::string& name);
