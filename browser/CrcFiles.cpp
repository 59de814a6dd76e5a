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
    for (size_t at = 0; (at = text.find(from, at)) != std::string::npos; at += to.size())
        text.replace(at, from.size(), to);
    return text;
}

}  // namespace

HRESULT RegisterCrcList(IQuillmarshProtocolHandler* handler, const std::string& path,
                        const std::string& homeFolder, int* refused) {
    if (refused) *refused = 0;
    FILE* file = std::fopen(path.c_str(), "rt");
    if (!file) return S_OK;
    char systemDir[MAX_PATH + 1] = {}, windowsDir[MAX_PATH + 1] = {};
    ::GetSystemDirectoryA(systemDir, sizeof systemDir);
    ::GetWindowsDirectoryA(windowsDir, sizeof windowsDir);
    const std::string home = homeFolder.empty() || homeFolder.back() == '\\' ? homeFolder : homeFolder + "\\";
    HRESULT result = S_OK;
    char line[1025];
    int number = 0;
    while (std::fgets(line, sizeof line, file)) {
        ++number;
        line[std::strcspn(line, "\r\n")] = '\0';
        char* tab = std::strchr(line, '\t');
        if (!tab) continue;
        *tab = '\0';
        char* crcText = tab + 1;
        if (char* next = std::strchr(crcText, '\t')) *next = '\0';
        std::string name = ReplaceAll(line, "<PROGRAM DIR>\\", home);
        name = ReplaceAll(name, "<SYSTEM DIR>", systemDir);
        name = ReplaceAll(name, "<WINDOWS DIR>", windowsDir);
        // Written signed; the engine takes the same 32 bits unsigned.
        unsigned long crc = static_cast<unsigned long>(static_cast<long>(std::strtoll(crcText, nullptr, 10)));
        ScopedBstr bstr(Wide(name).c_str());
        HRESULT lineResult = handler->AddCrcFile(bstr.get(), crc);
        if (FAILED(lineResult)) {
            MyFile("AddCrcFile failed (0x%lx) for line %d: %s\r\n", static_cast<unsigned long>(lineResult), number,
                   name.c_str());
            if (refused) ++*refused;
            result = E_FAIL;
        }
    }
    std::fclose(file);
    return result;
}

}  // namespace browser
