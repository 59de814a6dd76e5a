// ziptool: a small command-line front end of the archive layer, used by the tests that check
// our archives with other zip programs and theirs with ours.
//
//   ziptool create <zip> [-l level] [-s smartness] [-p password] [-v volume size] [-h head file]
//                  <path>[=<name in zip>]...
//   ziptool list <zip>                 name, sizes, CRC, DOS date and time, attributes, method
//   ziptool extract <zip> <dir> [-p password]
//   ziptool test <zip> [-p password]   reads every entry with its CRC checked
//   ziptool self <dir>                 extracts the archive appended to this program's own file
#include "StdoutText.h"
#include "ZipContainer.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Exit code 1 marks a usage error.
int Usage() {
    std::fprintf(stderr, "usage: ziptool create|list|extract|test|self ...\n");
    return 1;
}

// Takes the value after name and removes both from args, so that only positional arguments remain;
// a name in the last place has no value and stays where it is.
std::string Option(std::vector<std::string>& args, const char* name, const char* fallback = "") {
    for (size_t i = 0; i + 1 < args.size(); ++i) {
        if (args[i] == name) {
            std::string value = args[i + 1];
            args.erase(args.begin() + i, args.begin() + i + 2);
            return value;
        }
    }
    return fallback;
}

// Gives the name in its archive form for system 3, not in the host form GetFileInfo fills in.
std::string ZipName(const CZipEntryHeader& h) { return CZipEntryHeader::HostToZip(h.m_szFileName, 3); }

int Create(std::vector<std::string> args) {
    // Level -1 and smartness 7 are the defaults; a volume size of 0 makes an ordinary archive
    // instead of volumes.
    int level = std::atoi(Option(args, "-l", "-1").c_str());
    int smart = std::atoi(Option(args, "-s", "7").c_str());
    std::string password = Option(args, "-p");
    DWORD volume = static_cast<DWORD>(std::strtoul(Option(args, "-v", "0").c_str(), nullptr, 10));
    std::string head = Option(args, "-h");
    if (args.empty()) return Usage();
    CZipContainer zip;
    try {
        zip.Open(args[0], volume ? CZipContainer::zipCreateSpan : CZipContainer::zipCreate, volume);
        // The head file is written straight into the storage before any entry, so its bytes lie in
        // front of the archive.
        if (!head.empty()) {
            CZipFile image(head.c_str(), CFile::modeRead | CFile::shareDenyWrite);
            std::vector<BYTE> buf(65536);
            UINT n;
            while ((n = image.Read(buf.data(), static_cast<UINT>(buf.size()))) > 0) zip.GetStorage().Write(buf.data(), n, false);
        }
        if (!password.empty()) zip.SetPassword(password);
        for (size_t i = 1; i < args.size(); ++i) {
            std::string path = args[i], name;
            size_t eq = path.find('=');
            // "path=name" stores the file under name; without "=" the name passed on is empty.
            if (eq != std::string::npos) {
                name = path.substr(eq + 1);
                path.erase(eq);
            }
            if (!zip.AddEntry(path, name, level, smart)) {
                std::fprintf(stderr, "cannot add %s\n", path.c_str());
                // Closes in the after-exception mode and returns 3 when an entry cannot be added.
                zip.Close(CZipContainer::closeAfterException);
                return 3;
            }
        }
        zip.Close();
    } catch (CException* e) {
        std::fprintf(stderr, "error: %s\n", e->GetErrorText().c_str());
        e->Delete();
        // Exceptions from any step are reported, the archive is closed in the after-exception
        // mode, and 2 is returned.
        zip.Close(CZipContainer::closeAfterException);
        return 2;
    }
    return 0;
}

int List(const std::string& path) {
    CZipContainer zip;
    zip.Open(path, CZipContainer::zipOpenReadOnly);
    CStdoutText out;
    for (WORD i = 0; i < zip.GetCount(); ++i) {
        CZipEntryHeader h;
        zip.GetFileInfo(h, i);
        WORD d = h.m_uModDate, t = h.m_uModTime;
        char rest[256];
        // Splits the DOS date and time into fields: date 11953 gives 2003-05-17 and time 28093
        // gives 13:45:58, seconds doubled from their two-second units.
        std::snprintf(rest, sizeof rest, "\t%lu\t%lu\t%08lx\t%04d-%02d-%02d %02d:%02d:%02d\t%08lx\t%u\t%lx\n",
                    static_cast<unsigned long>(h.m_uUncomprSize), static_cast<unsigned long>(h.m_uComprSize),
                    static_cast<unsigned long>(h.m_uCrc32), 1980 + (d >> 9), (d >> 5) & 0xF, d & 0x1F, t >> 11,
                    (t >> 5) & 0x3F, 2 * (t & 0x1F), static_cast<unsigned long>(h.m_uExternalAttr), h.m_uMethod,
                    static_cast<unsigned long>(h.GetSystemAttr()));
        out.Add(ZipName(h) + rest);
        out.FlushWhenDue(100);
    }
    zip.Close();
    return 0;
}

int Extract(const std::string& path, const std::string& dir, const std::string& password) {
    CZipContainer zip;
    zip.Open(path, CZipContainer::zipOpenReadOnly);
    if (!password.empty()) zip.SetPassword(password);
    int failed = 0;
    for (WORD i = 0; i < zip.GetCount(); ++i) {
        // A failed entry is reported and counted, and the remaining entries are still extracted.
        if (!zip.ExtractEntry(i, dir, true)) {
            CZipEntryHeader h;
            zip.GetFileInfo(h, i);
            std::fprintf(stderr, "not extracted: %s\n", h.m_szFileName.c_str());
            ++failed;
        }
    }
    zip.Close();
    // Exit code 3 when any entry failed.
    return failed ? 3 : 0;
}

int Test(const std::string& path, const std::string& password) {
    CZipContainer zip;
    zip.Open(path, CZipContainer::zipOpenReadOnly);
    if (!password.empty()) zip.SetPassword(password);
    std::vector<BYTE> buf(65536);
    for (WORD i = 0; i < zip.GetCount(); ++i) {
        // Stops at the first entry that cannot be opened, or whose CloseFile does not report it
        // complete, with exit code 3.
        if (!zip.OpenEntry(i)) return 3;
        while (zip.ReadEntry(buf.data(), static_cast<DWORD>(buf.size())) > 0) {
        }
        if (zip.CloseFile() != 1) return 3;
    }
    std::printf("%u entries OK\n", zip.GetCount());
    zip.Close();
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) return Usage();
    std::string command = argv[1];
    std::vector<std::string> args(argv + 2, argv + argc);
    // Exit codes: 0 success, 1 usage, 2 archive exception, 3 failed entries, 4 other exceptions.
    try {
        if (command == "create") return Create(args);
        if (command == "list" && args.size() == 1) return List(args[0]);
        if (command == "extract" && args.size() >= 2) {
            std::string password = Option(args, "-p");
            return Extract(args[0], args[1], password);
        }
        if (command == "test" && !args.empty()) {
            std::string password = Option(args, "-p");
            return Test(args[0], password);
        }
        // Extracts from the program's own file, so the archive is read with the program's bytes in
        // front of it.
        if (command == "self" && args.size() == 1) {
            char self[MAX_PATH];
            ::GetModuleFileNameA(nullptr, self, MAX_PATH);
            return Extract(self, args[0], std::string());
        }
    } catch (CZipException* e) {
        // Reports the cause code, its description and the file named in the exception.
        std::fprintf(stderr, "CZipException %d: %s (%s)\n", e->m_iCause, e->GetErrorDescription().c_str(),
                     e->m_szFileName.c_str());
        e->Delete();
        return 2;
    } catch (CException* e) {
        std::fprintf(stderr, "error: %s\n", e->GetErrorText().c_str());
        e->Delete();
        return 4;
    }
    // A known command with the wrong number of arguments ends here as a usage error.
    return Usage();
}
