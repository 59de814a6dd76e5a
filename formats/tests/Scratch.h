// A scratch folder of its own for each test, removed with everything in it afterwards.
#pragma once

#include <string>
#include <vector>

class Scratch {
public:
    Scratch();
    ~Scratch();
    Scratch(const Scratch&) = delete;
    Scratch& operator=(const Scratch&) = delete;
    std::string operator/(const std::string& name) const { return path_ + "\\" + name; }
    const std::string& path() const { return path_; }
    // Names of the files in the folder, sorted.
    std::vector<std::string> Files() const;

private:
    std::string path_;
};

void PutFile(const std::string& path, const std::string& bytes);
std::string GetFile(const std::string& path);
