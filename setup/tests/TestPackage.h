// Setup packages for the tests: a head (any bytes, or a program's image) followed by an
// archive of the given entries, the setup script last as ".index".
#pragma once

#include <string>
#include <vector>

struct PackageItem {
    std::string name;
    std::string data;
};

// False when the archive layer refused an entry.
bool BuildPackage(const std::string& path, const std::string& head, const std::vector<PackageItem>& items,
                  const std::string& script, int level = -1);

std::string ReadWhole(const std::string& path);
void WriteWhole(const std::string& path, const std::string& data);
