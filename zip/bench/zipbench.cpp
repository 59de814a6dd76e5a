// zipbench: how much the archive layer costs over zlib itself.
//
//   zipbench generate <dir> <megabytes>   a tree of mixed files: text-like and incompressible
//   zipbench run <dir> <work dir> [rounds] in one run: the layer writing one archive at level 6
//                                         against raw deflate of the same bytes, and extracting
//                                         it against raw inflate; figures as ratios
//
// Both sides do the same file work: read every source file, write the compressed bytes to one
// file; read them back and write every file out again. The best of the rounds (5 unless told)
// counts. The layer does what a raw stream has no room for, and it is counted against it: the
// CRC-32 of every entry, headers and directory, the archive flushed to disk on closing, and
// each extracted file's time and attributes.
#include "ZipContainer.h"
#include "ZipCrc32.h"
#include "ZipPlatform.h"

#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

// Seconds from the performance counter as a double. The counter frequency is queried once, on the
// first call, and kept in the static for every later call, so only the difference between two
// calls means anything.
double Now() {
    static LARGE_INTEGER freq = [] {
        LARGE_INTEGER f;
        ::QueryPerformanceFrequency(&f);
        return f;
    }();
    LARGE_INTEGER t;
    ::QueryPerformanceCounter(&t);
    return static_cast<double>(t.QuadPart) / static_cast<double>(freq.QuadPart);
}

// One file to compress. path is where it is read; name is the path relative to the tree's root and
// serves as the entry name and as the target under an output folder; size keeps only the low 32
// bits of the file's size.
struct Source {
    std::string path;
    std::string name;
    DWORD size;
};

// Walks the tree under root depth-first, with rel as the folder reached so far. Every level sorts
// its list by relative name, and the outer call sorts the merged lists again, so the raw side and
// the archive side see the files in the same order on every run. A folder that cannot be listed
// yields an empty list rather than an error.
std::vector<Source> ListTree(const std::string& root, const std::string& rel = std::string()) {
    std::vector<Source> out;
    WIN32_FIND_DATAA fd;
    std::string base = rel.empty() ? root : root + "\\" + rel;
    HANDLE h = ::FindFirstFileA((base + "\\*").c_str(), &fd);
    if (h == INVALID_HANDLE_VALUE) return out;
    do {
        std::string n = fd.cFileName;
        if (n == "." || n == "..") continue;
        std::string r = rel.empty() ? n : rel + "\\" + n;
        if (fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
            auto sub = ListTree(root, r);
            out.insert(out.end(), sub.begin(), sub.end());
        } else {
            out.push_back({root + "\\" + r, r, fd.nFileSizeLow});
        }
    } while (::FindNextFileA(h, &fd));
    ::FindClose(h);
    std::sort(out.begin(), out.end(), [](const Source& a, const Source& b) { return a.name < b.name; });
    return out;
}

// Fills dir with files of pseudo-random size and kind until megabytes times 2^20 bytes have been
// written. The generator starts from a fixed seed, so the same arguments give the same tree every
// time. Returns 1 if a file cannot be created; files already written stay.
int Generate(const std::string& dir, unsigned megabytes) {
    ::CreateDirectoryA(dir.c_str(), nullptr);
    static const char* words[] = {"<td>", "Response.Write ", "archive ", "entry ", "deflate ", "</td>\r\n",
                                  "If x > 0 Then ", "Set rs = ", "SELECT * FROM ", "package ", "Quillmarsh ",
                                  "End If\r\n", "<p class=\"x\">", "volume "};
    unsigned long long x = 88172645463325252ull;
    // An xorshift step: three shifts and xors of the 64-bit state. The state must not be zero, or
    // it would stay zero.
    auto next = [&] {
        x ^= x << 13;
        x ^= x >> 7;
        x ^= x << 17;
        return x;
    };
    unsigned long long total = static_cast<unsigned long long>(megabytes) << 20, written = 0;
    int n = 0;
    std::vector<char> buf;
    while (written < total) {
        // Sizes from a few bytes to 16 MB; about 60% text, 40% incompressible by volume.
        unsigned shape = static_cast<unsigned>(next() % 100);
        // Half the files take 100 to 20099 bytes, four in ten take 20000 to 1019999, and one in
        // ten takes 4 MiB plus up to 12 MiB. For example, shape 95 with a remainder of 1 MiB from
        // the draw gives a 5 MiB file.
        size_t size = shape < 50 ? 100 + next() % 20000 : shape < 90 ? 20000 + next() % 1000000 : (4u << 20) + next() % (12u << 20);
        // The last file is cut to what is left of the total, so the tree comes out at exactly the
        // size asked for: 3 MiB left against a 10 MiB draw gives a 3 MiB file.
        if (written + size > total) size = static_cast<size_t>(total - written);
        // Each file is text with a chance of six in ten, drawn independently of its size.
        bool text = next() % 10 < 6;
        buf.resize(size);
        if (text) {
            size_t i = 0;
            // Text is whole words from the list, one after another, with the last word cut at the
            // file's end; the repeated words are what make it deflate well.
            while (i < size) {
                const char* w = words[next() % 14];
                while (*w && i < size) buf[i++] = *w++;
            }
        } else {
            // Incompressible bytes take bits 32 to 39 of each step's state.
            for (size_t i = 0; i < size; ++i) buf[i] = static_cast<char>(next() >> 32);
        }
        char name[64];
        // Files are spread over seven subfolders, d0 to d6, by their number, so file 9 goes to d2
        // as f0009.txt or f0009.bin.
        std::snprintf(name, sizeof(name), "\\d%d", n % 7);
        std::string sub = dir + name;
        ::CreateDirectoryA(sub.c_str(), nullptr);
        std::snprintf(name, sizeof(name), "\\f%04d.%s", n++, text ? "txt" : "bin");
        FILE* f = std::fopen((sub + name).c_str(), "wb");
        if (!f) return 1;
        std::fwrite(buf.data(), 1, size, f);
        std::fclose(f);
        written += size;
    }
    std::printf("%d files, %u MB in %s\n", n, megabytes, dir.c_str());
    return 0;
}

// Raw deflate of every file into one output file (a 4-byte length before each stream).
double RawDeflate(const std::vector<Source>& files, const std::string& out) {
    // The timer starts before the output file is created, so opening, writing and closing it are
    // all part of the measured time, as they are on the archive side.
    double t0 = Now();
    CFile dst(out.c_str(), CFile::modeCreate | CFile::modeWrite);
    std::vector<BYTE> in(65536), outBuf(65536);
    for (const Source& s : files) {
        CFile src(s.path.c_str(), CFile::modeRead | CFile::shareDenyWrite);
        z_stream z = {};
        // Negative window bits give a raw deflate stream with no zlib header or trailer, the form
        // a zip entry holds. Level 6 is the same level LayerWrite passes.
        deflateInit2(&z, 6, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
        // A zero length is written first and its position kept, since the compressed length is
        // only known once the stream ends. It is patched in afterwards, and the file pointer is
        // returned to the end.
        DWORD lengthAt = dst.GetPosition();
        DWORD zero = 0, produced = 0;
        dst.Write(&zero, 4);
        UINT n;
        int flush = Z_NO_FLUSH;
        do {
            n = src.Read(in.data(), static_cast<UINT>(in.size()));
            // A read shorter than the buffer means the file is done, so that chunk goes in with
            // Z_FINISH. A 150000-byte file reads 65536, 65536 and 18928 bytes, and the last read
            // finishes. A file whose size is a multiple of 65536 ends with a zero-byte read that
            // finishes an empty input.
            flush = n < in.size() ? Z_FINISH : Z_NO_FLUSH;
            z.next_in = in.data();
            z.avail_in = n;
            // deflate is called again while it fills the whole output buffer, because a full
            // buffer may mean more output is pending. With Z_FINISH, this loop ends only once the
            // stream's last bytes are out.
            do {
                z.next_out = outBuf.data();
                z.avail_out = static_cast<uInt>(outBuf.size());
                deflate(&z, flush);
                UINT have = static_cast<UINT>(outBuf.size() - z.avail_out);
                dst.Write(outBuf.data(), have);
                produced += have;
            } while (z.avail_out == 0);
        } while (flush != Z_FINISH);
        deflateEnd(&z);
        DWORD end = dst.GetPosition();
        dst.Seek(static_cast<LONG>(lengthAt), CFile::begin);
        // Writes the length over the zero, then returns to the end so the next file's prefix
        // follows this stream.
        dst.Write(&produced, 4);
        dst.Seek(static_cast<LONG>(end), CFile::begin);
    }
    dst.Close();
    return Now() - t0;
}

// Reads the streams back in the order of files, which must be the order RawDeflate wrote them.
// Each is written to its relative name under outDir, with folders created as needed.
double RawInflate(const std::vector<Source>& files, const std::string& packed, const std::string& outDir) {
    double t0 = Now();
    CFile src(packed.c_str(), CFile::modeRead | CFile::shareDenyWrite);
    std::vector<BYTE> in(65536), outBuf(65536);
    for (const Source& s : files) {
        std::string target = outDir + "\\" + s.name;
        ZipPlatform::ForceDirectory(CZipPathParts(target).GetFilePath());
        CFile dst(target.c_str(), CFile::modeCreate | CFile::modeWrite | CFile::shareDenyWrite);
        DWORD left = 0;
        // The 4-byte prefix gives how many compressed bytes belong to this file.
        src.Read(&left, 4);
        z_stream z = {};
        inflateInit2(&z, -MAX_WBITS);
        int err = Z_OK;
        while (err != Z_STREAM_END) {
            if (z.avail_in == 0) {
                // Refills never read past left, so one stream's input never takes in the next
                // file's length prefix or data.
                UINT n = src.Read(in.data(), std::min<DWORD>(left, static_cast<DWORD>(in.size())));
                left -= n;
                z.next_in = in.data();
                z.avail_in = n;
            }
            z.next_out = outBuf.data();
            z.avail_out = static_cast<uInt>(outBuf.size());
            // Each pass gets a fresh output buffer, and everything it produced is written before
            // the next pass.
            err = inflate(&z, Z_SYNC_FLUSH);
            // Corrupt or short data ends the whole process with exit code 1.
            if (err != Z_OK && err != Z_STREAM_END) {
                std::fprintf(stderr, "inflate failed\n");
                std::exit(1);
            }
            dst.Write(outBuf.data(), static_cast<UINT>(outBuf.size() - z.avail_out));
        }
        inflateEnd(&z);
        dst.Close();
    }
    return Now() - t0;
}

// Writes one archive of every file at level 6. Close is inside the timing, so the directory and
// the flush to disk count against the layer.
double LayerWrite(const std::vector<Source>& files, const std::string& out) {
    double t0 = Now();
    CZipContainer zip;
    zip.Open(out, CZipContainer::zipCreate);
    for (const Source& s : files) zip.AddEntry(s.path, s.name, 6, CZipContainer::zipsmSafeSmart);
    zip.Close();
    return Now() - t0;
}

// Extracts every entry by index into outDir; Close is inside the timing as well.
double LayerExtract(const std::string& archive, const std::string& outDir) {
    double t0 = Now();
    CZipContainer zip;
    zip.Open(archive, CZipContainer::zipOpenReadOnly);
    for (WORD i = 0; i < zip.GetCount(); ++i) zip.ExtractEntry(i, outDir, true);
    zip.Close();
    return Now() - t0;
}

// Files are deleted before their folder because RemoveDirectoryA removes only an empty folder. A
// path that does not exist leaves nothing to do.
void RemoveTree(const std::string& path) {
    WIN32_FIND_DATAA fd;
    HANDLE h = ::FindFirstFileA((path + "\\*").c_str(), &fd);
    if (h != INVALID_HANDLE_VALUE) {
        do {
            std::string n = fd.cFileName;
            if (n == "." || n == "..") continue;
            std::string full = path + "\\" + n;
            if (fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
                RemoveTree(full);
            else
                ::DeleteFileA(full.c_str());
        } while (::FindNextFileA(h, &fd));
        ::FindClose(h);
    }
    ::RemoveDirectoryA(path.c_str());
}

// Best time of each side and the spread of the ratio between the two over the rounds (the
// machine's noise: both sides of a round run back to back, in alternating order, so that
// neither always inherits the other's dirty pages).
struct Pair {
    // Add fills raw and layer in step, so the same index is the same round on both sides.
    std::vector<double> raw, layer;
    void Add(double r, double l) {
        raw.push_back(r);
        layer.push_back(l);
    }
    // BestRaw, BestLayer and Print need at least one round recorded, which Run gets from main's
    // minimum of one round.
    double BestRaw() const { return *std::min_element(raw.begin(), raw.end()); }
    double BestLayer() const { return *std::min_element(layer.begin(), layer.end()); }
    // The headline ratio divides the two best times, which may come from different rounds, while
    // lo and hi are ratios within single rounds. Raw times of 1.00 and 1.10 s against layer times
    // of 1.08 and 1.12 s give 1.080 overall and single rounds of 1.018-1.080. Both rates divide
    // the same source megabytes.
    void Print(const char* rawName, const char* layerName, double mb) const {
        double lo = 1e30, hi = 0;
        for (size_t i = 0; i < raw.size(); ++i) {
            lo = std::min(lo, layer[i] / raw[i]);
            hi = std::max(hi, layer[i] / raw[i]);
        }
        std::printf("%s  %.3f s (%.1f MB/s)\n", rawName, BestRaw(), mb / BestRaw());
        std::printf("%s  %.3f s (%.1f MB/s)   ratio %.3f (target <= 1.1; single rounds %.3f-%.3f)\n", layerName,
                    BestLayer(), mb / BestLayer(), BestLayer() / BestRaw(), lo, hi);
    }
};

// Lists the tree once, then in each round writes both packed forms and reads both back, recording
// each pair of times. The packed files are overwritten every round, and the sizes reported are
// those of the last round.
int Run(const std::string& dir, const std::string& work, int rounds) {
    std::vector<Source> files = ListTree(dir);
    unsigned long long bytes = 0;
    for (const Source& s : files) bytes += s.size;
    ::CreateDirectoryA(work.c_str(), nullptr);
    std::string raw = work + "\\raw.bin", archive = work + "\\layer.zip";
    std::string rawOut = work + "\\raw-out", zipOut = work + "\\zip-out";
    Pair write, read;
    for (int round = 0; round < rounds; ++round) {
        // Even rounds run the raw side first, odd rounds the layer first.
        bool rawFirst = round % 2 == 0;
        double r, l;
        if (rawFirst) {
            r = RawDeflate(files, raw);
            l = LayerWrite(files, archive);
        } else {
            l = LayerWrite(files, archive);
            r = RawDeflate(files, raw);
        }
        write.Add(r, l);
        // Output folders are removed outside the timing, so each extraction writes into new
        // folders rather than over the last round's files.
        RemoveTree(rawOut);
        RemoveTree(zipOut);
        if (rawFirst) {
            r = RawInflate(files, raw, rawOut);
            l = LayerExtract(archive, zipOut);
        } else {
            l = LayerExtract(archive, zipOut);
            r = RawInflate(files, raw, rawOut);
        }
        read.Add(r, l);
    }
    DWORD rawSize = 0, zipSize = 0;
    ZipPlatform::GetFileSize(raw, rawSize);
    ZipPlatform::GetFileSize(archive, zipSize);
    // Megabytes here are 2^20 bytes, the same unit Generate uses.
    double mb = static_cast<double>(bytes) / (1 << 20);
    std::printf("%zu files, %.1f MB (raw streams %.1f MB, archive %.1f MB), best of %d rounds\n", files.size(), mb,
                rawSize / 1048576.0, zipSize / 1048576.0, rounds);
    std::printf("CRC-32 by carry-less multiply: %s\n", ZipCrc32HasFolding() ? "yes" : "no");
    write.Print("raw deflate", "layer write", mb);
    read.Print("raw inflate", "layer read ", mb);
    // Only the extracted folders are removed; raw.bin and layer.zip stay in the work folder.
    RemoveTree(rawOut);
    RemoveTree(zipOut);
    return 0;
}

}  // namespace

// Returns what Generate or Run returns, 2 when the archive code throws a CException, and 1 with
// the usage line for any other command line. Rounds default to 5 and are raised to at least 1.
int main(int argc, char** argv) {
    try {
        if (argc == 4 && std::string(argv[1]) == "generate") return Generate(argv[2], std::atoi(argv[3]));
        if ((argc == 4 || argc == 5) && std::string(argv[1]) == "run")
            return Run(argv[2], argv[3], argc == 5 ? std::max(1, std::atoi(argv[4])) : 5);
    } catch (CException* e) {
        std::fprintf(stderr, "error: %s\n", e->GetErrorText().c_str());
        // The caught exception pointer is released with its own Delete after its text is printed.
        e->Delete();
        return 2;
    }
    std::fprintf(stderr, "usage: zipbench generate <dir> <MB> | run <dir> <work dir> [rounds]\n");
    return 1;
}
