// Helpers of the archive tests: a scratch folder per test, and whole-file reads and writes.
#pragma once

#include "ZipContainer.h"
#include "ZipPlatform.h"

#include <string>
#include <vector>

class ScratchDir {
public:
    ScratchDir();
    ~ScratchDir();
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;
    const std::string& path() const { return path_; }
    std::string operator/(const std::string& name) const { return path_ + "\\" + name; }

private:
    std::string path_;
};

void RemoveTree(const std::string& path);
void WriteFileBytes(const std::string& path, const std::string& data);
std::string ReadFileBytes(const std::string& path);
bool FileExistsAt(const std::string& path);
// Text-like bytes that deflate well, and bytes that do not compress at all.
std::string TextData(size_t size, unsigned seed = 1);
std::string RandomData(size_t size, unsigned seed = 1);
// The whole of one entry, read through OpenEntry/ReadEntry/CloseFile (CloseFile must give 1).
std::string ReadWholeEntry(CZipContainer& zip, WORD index, DWORD chunk = 4096);
// The code of the CZipException that body throws, or 0 when it throws none.
template <class F>
int ZipErrorOf(F body, std::string* fileName = nullptr) {
    try {
        body();
    } catch (CZipException* e) {
        int code = e->m_iCause;
        if (fileName) *fileName = e->m_szFileName;
        e->Delete();
        return code;
    }
    return 0;
}
