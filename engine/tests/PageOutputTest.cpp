// The page's output on its own: the byte counts behind the last data report, and what Clear
// and a move do to the file, where a page run shows only the bytes that arrive.
#include "PageOutput.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "ScopedWin.h"
#include "StackObjects.h"
#include "TestSupport.h"

using enginetest::FileExists;
using enginetest::ReadFileBytes;
using enginetest::TempFolder;
using enginetest::WriteFileBytes;

namespace {

// Records the data reports; the output makes no other call.
class DataSink : public engine::StackObject<IInternetProtocolSink> {
public:
    struct Report {
        DWORD flags;
        ULONG progress, max;
    };
    std::vector<Report> reports;

    STDMETHODIMP Switch(PROTOCOLDATA*) override { return E_NOTIMPL; }
    STDMETHODIMP ReportProgress(ULONG, LPCWSTR) override { return E_NOTIMPL; }
    STDMETHODIMP ReportData(DWORD flags, ULONG progress, ULONG max) override {
        reports.push_back({flags, progress, max});
        return S_OK;
    }
    STDMETHODIMP ReportResult(HRESULT, DWORD, LPCWSTR) override { return E_NOTIMPL; }
};

const char kFailed[] = "0x%X: write failed\r\n";

void Write(engine::CPageOutput& output, const std::string& text) {
    ASSERT_EQ(S_OK, output.Write(text.data(), text.size(), 1, kFailed));
}

TEST(PageOutput, ReportsEveryWrittenByteOnceAsTheLastData) {
    TempFolder folder;
    engine::CPageOutput output;
    output.SetPath(folder.file("page.htm").c_str());
    WriteFileBytes(output.Path(), "left by an earlier page");
    Write(output, "abc");
    Write(output, "");
    Write(output, "de");
    EXPECT_EQ(5u, output.WrittenBytes());
    EXPECT_EQ(0u, output.ReportedBytes());
    output.Complete();
    EXPECT_TRUE(output.Completed());
    EXPECT_EQ("abcde", ReadFileBytes(output.Path()));

    DataSink sink;
    output.ReportLastData(1, &sink);
    output.ReportLastData(1, &sink);
    ASSERT_EQ(1u, sink.reports.size());
    EXPECT_EQ(static_cast<DWORD>(BSCF_LASTDATANOTIFICATION), sink.reports[0].flags);
    EXPECT_EQ(5u, sink.reports[0].progress);
    EXPECT_EQ(5u, sink.reports[0].max);
    EXPECT_EQ(5u, output.ReportedBytes());
    // A complete output is what its client (and the cache) has: a late write or Clear, by an
    // object kept beyond its page, changes neither the file nor what is reported.
    Write(output, "late");
    EXPECT_EQ(S_OK, output.Clear());
    EXPECT_EQ("abcde", ReadFileBytes(output.Path()));
    output.ReportLastData(1, &sink);
    EXPECT_EQ(1u, sink.reports.size());
    EXPECT_EQ(5u, output.WrittenBytes());

    // Without a sink the bytes count as reported all the same.
    engine::CPageOutput unsunk;
    unsunk.SetPath(folder.file("unsunk.htm").c_str());
    Write(unsunk, "xy");
    unsunk.Close();
    unsunk.ReportLastData(1, nullptr);
    EXPECT_EQ(2u, unsunk.ReportedBytes());
}

TEST(PageOutput, ClearTakesBackWhatWasWrittenSinceTheFlushBufferedAndNothingUnbuffered) {
    const struct {
        const char* name;
        bool buffered, flushed, reported;  // after the write of "a"
        HRESULT result;
        const char* file;   // after the write of "b", Clear and the write of "z"
        DWORD lastReport;   // the byte count the last data report gives then
    } cases[] = {
        {"buffered", true, false, false, S_OK, "z", 1},
        {"buffered, flushed", true, true, false, S_OK, "az", 2},
        {"buffered, reported", true, false, true, S_OK, "az", 2},
        {"unbuffered", false, false, false, S_OK, "abz", 3},
        {"unbuffered, flushed", false, true, false, S_OK, "abz", 3},
        {"unbuffered, reported", false, false, true, E_FAIL, "abz", 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempFolder folder;
        engine::CPageOutput output;
        output.SetPath(folder.file("page.htm").c_str());
        output.SetBuffered(c.buffered);
        Write(output, "a");
        if (c.reported) {
            // What the sink was told once stays told: a later report gives only the rest.
            DataSink early;
            output.ReportLastData(1, &early);
            ASSERT_EQ(1u, early.reports.size());
        }
        if (c.flushed) output.Flush();
        Write(output, "b");
        EXPECT_EQ(c.result, output.Clear());
        Write(output, "z");
        output.Complete();
        EXPECT_EQ(c.file, ReadFileBytes(output.Path()));
        DataSink sink;
        output.ReportLastData(1, &sink);
        ASSERT_EQ(1u, sink.reports.size());
        EXPECT_EQ(c.lastReport, sink.reports[0].progress);
        EXPECT_EQ(c.lastReport, sink.reports[0].max);
    }
}

TEST(PageOutput, AMoveCopiesAFileAReaderHoldsAndWritesGoOnInTheNewOne) {
    TempFolder folder;
    engine::CPageOutput output;
    const std::string old = folder.file("page.htm");
    output.SetPath(old.c_str());
    Write(output, "ab");
    {
        // The protocol reads the output while the page writes it.
        ScopedHandle reader(::CreateFileA(old.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                          OPEN_EXISTING, 0, nullptr));
        ASSERT_TRUE(reader);
        bool wasOpen = false;
        ASSERT_EQ(S_OK, output.MoveTo(folder.file("report.csv"), &wasOpen));
        EXPECT_TRUE(wasOpen);
        EXPECT_EQ(folder.file("report.csv"), output.Path());
        ASSERT_EQ(S_OK, output.Append());
        Write(output, "cd");
        output.Complete();
    }
    EXPECT_EQ("abcd", ReadFileBytes(folder.file("report.csv")));
    EXPECT_EQ("ab", ReadFileBytes(old));  // left for the module to delete
    EXPECT_EQ(4u, output.WrittenBytes());

    // Nowhere to go: the output stays where it was, open, and writes go on into it.
    engine::CPageOutput stays;
    stays.SetPath(old.c_str());
    Write(stays, "xy");
    bool wasOpen = false;
    EXPECT_EQ(E_FAIL, stays.MoveTo(folder.file("missing\\report.csv"), &wasOpen));
    EXPECT_EQ(old, stays.Path());
    Write(stays, "z");
    stays.Close();
    EXPECT_EQ("xyz", ReadFileBytes(old));
    EXPECT_FALSE(FileExists(folder.file("missing\\report.csv")));

}

// The protocol takes the output's name on its own thread while the page may move the file
// (Content-Disposition): a reader that finds the file gone always finds the name changed, and
// no name it takes is half of an old and half of a new one. The mover here moves without a
// pause, so a reader may have to follow several moves.
TEST(PageOutput, AReaderFindsTheFileWhileThePageMovesIt) {
    TempFolder folder;
    engine::CPageOutput output;
    output.SetPath(folder.file("page0.htm").c_str());
    Write(output, "ab");
    output.Close();
    volatile LONG moving = 1;
    std::thread mover([&] {
        for (int i = 1; i <= 1000; ++i) {
            // Short and long names by turns: a torn copy would name neither.
            const std::string name = i % 2 ? "p" + std::to_string(i) + ".htm"
                                           : "a-much-longer-name-of-the-same-page-" + std::to_string(i) + ".htm";
            bool wasOpen = false;
            if (FAILED(output.MoveTo(folder.file(name), &wasOpen))) break;
        }
        ::InterlockedExchange(&moving, 0);
    });
    auto open = [](const char* path) {
        return ScopedHandle(::CreateFileA(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                          OPEN_EXISTING, 0, nullptr));
    };
    int reads = 0, misses = 0;
    while (moving) {
        char path[MAX_PATH];
        output.CopyPath(path);
        ScopedHandle file = open(path);
        while (!file) {
            char again[MAX_PATH];
            output.CopyPath(again);
            if (lstrcmpiA(again, path) == 0) break;  // gone, and no new name: lost
            lstrcpynA(path, again, MAX_PATH);
            file = open(path);
        }
        if (!file) ++misses;
        ++reads;
    }
    mover.join();
    EXPECT_EQ(0, misses) << "of " << reads << " reads";
    EXPECT_EQ(folder.file("a-much-longer-name-of-the-same-page-1000.htm"), output.Path());
}

}  // namespace
