/*
 * Reads a tab-separated list of file paths and checksums and registers each entry with the
 * protocol handler. ReadCrcList turns each line into a path and a 32-bit checksum, replacing the
 * folder placeholders with the home, system and Windows folders. RegisterCrcList passes every
 * entry to AddCrcFile and logs each refusal without stopping.
 */
#include "CrcFiles.h"

#include "DebugLog.h"
#include "ScopedWin.h"
#include "TextConvert.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace browser {

namespace {

std::string ReplaceAll(std::string text, const std::string& from, const std::string& to) {
    // Each search resumes after the inserted text, so a replacement that contains the pattern is
    // not replaced again.
    for (size_t at = 0; (at = text.find(from, at)) != std::string::npos; at += to.size())
        text.replace(at, from.size(), to);
    return text;
}

}  // namespace

std::vector<CrcFile> ReadCrcList(const std::string& path, const std::string& homeFolder) {
    std::vector<CrcFile> files;
    FILE* file = std::fopen(path.c_str(), "rt");
    if (!file) return files;
    char systemDir[MAX_PATH + 1] = {}, windowsDir[MAX_PATH + 1] = {};
    ::GetSystemDirectoryA(systemDir, sizeof systemDir);
    ::GetWindowsDirectoryA(windowsDir, sizeof windowsDir);
    // A home folder gets a trailing backslash when it lacks one, because the placeholder removes
    // its own backslash.
    const std::string home = homeFolder.empty() || homeFolder.back() == '\\' ? homeFolder : homeFolder + "\\";
    char line[1025];
    int number = 0;
    // fgets reads a line longer than 1024 characters in pieces, and each piece counts as a line.
    while (std::fgets(line, sizeof line, file)) {
        ++number;
        line[std::strcspn(line, "\r\n")] = '\0';
        char* tab = std::strchr(line, '\t');
        // Lines without a tab are skipped but still counted, so the logged line numbers match the
        // file.
        if (!tab) continue;
        *tab = '\0';
        char* crcText = tab + 1;
        // Any fields after the checksum are cut off.
        if (char* next = std::strchr(crcText, '\t')) *next = '\0';
        CrcFile entry;
        entry.path = ReplaceAll(line, "<PROGRAM DIR>\\", home);
        entry.path = ReplaceAll(entry.path, "<SYSTEM DIR>", systemDir);
        entry.path = ReplaceAll(entry.path, "<WINDOWS DIR>", windowsDir);
        // Written signed; the engine takes the same 32 bits unsigned.
        entry.crc = static_cast<unsigned long>(static_cast<long>(std::strtoll(crcText, nullptr, 10)));
        entry.line = number;
        files.push_back(entry);
    }
    std::fclose(file);
    return files;
}

HRESULT RegisterCrcList(IQuillmarshProtocolHandler* handler, const std::string& path,
                        const std::string& homeFolder, int* refused) {
    // A list that cannot be opened gives S_OK with nothing registered. Any refused entry makes the
    // result E_FAIL, while later entries are still passed on.
    if (refused) *refused = 0;
    HRESULT result = S_OK;
    for (const CrcFile& file : ReadCrcList(path, homeFolder)) {
        ScopedBstr bstr(Wide(file.path).c_str());
        HRESULT lineResult = handler->AddCrcFile(bstr.get(), file.crc);
        if (FAILED(lineResult)) {
            MyFile("AddCrcFile failed (0x%lx) for line %d: %s\r\n", static_cast<unsigned long>(lineResult), file.line,
                   file.path.c_str());
            if (refused) ++*refused;
            result = E_FAIL;
        }
    }
    return result;
}

}  // namespace browser
