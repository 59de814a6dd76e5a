/*
 * Tests the engine's debug log writer, MyFile, through DebugLogInit and DebugLogTerm and the test
 * hooks that point it at a file and a semaphore name. The fixture sets both hooks in SetUp and
 * undoes them in TearDown, so each test calls DebugLogInit only after SetUp has run. Cases that
 * need a second process start this same executable again with environment variables set. The
 * namespace-scope ChildWriter sees those variables as the program starts, writes its lines and
 * exits. The checks cover the line prefix, appending, the 511-byte cut, giving up on a busy
 * semaphore, falling back to the debugger, the per-line delay, two writer processes interleaving
 * and the over-release message box.
 */
#include "DebugLog.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <stdio.h>
#include <stdlib.h>

#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "ScopedWin.h"
#include "TestSupport.h"

using enginetest::FileExists;
using enginetest::ReadFileBytes;
using enginetest::TempFolder;
using enginetest::WriteFileBytes;

namespace {

// A copy of this test program started with these variables set becomes a log writer and
// never reaches the tests.
const char kChildMode[] = "QM_DEBUGLOG_CHILD";  // "writer" or "one-line"
// These name the variables that carry the log path, the semaphore name, the writer's tag and the
// start and ready object names from the parent to a child writer.
const char kChildPath[] = "QM_DEBUGLOG_PATH";
const char kChildSemaphore[] = "QM_DEBUGLOG_SEMAPHORE";
const char kChildTag[] = "QM_DEBUGLOG_TAG";
const char kChildStartEvent[] = "QM_DEBUGLOG_START";
const char kChildReady[] = "QM_DEBUGLOG_READY";
constexpr int kLinesPerWriter = 40;

// An unset variable gives the empty string, which ChildWriter takes to mean this process is not a
// child.
std::string Env(const char* name) {
    char value[MAX_PATH] = {};
    return ::GetEnvironmentVariableA(name, value, sizeof value) ? value : "";
}

struct ChildWriter {
    // With no mode set this returns at once and the tests run as usual. Otherwise the process logs
    // to the parent's file and semaphore with no delay. It then ends through ExitProcess, so the
    // test runner never starts.
    ChildWriter() {
        const std::string mode = Env(kChildMode);
        if (mode.empty()) return;
        // The hooks are set before DebugLogInit, in the same order the fixture's SetUp and tests
        // use.
        engine::DebugLogSetFilePathForTest(Env(kChildPath).c_str());
        engine::DebugLogSetSemaphoreNameForTest(Env(kChildSemaphore).c_str());
        engine::DebugLogInit(true, 0);
        if (mode == "writer") {
            // SYNCHRONIZE is all the access needed to wait on the parent's start event.
            ScopedHandle start(::OpenEventA(SYNCHRONIZE, FALSE, Env(kChildStartEvent).c_str()));
            // Say we are ready only once the start event is open, so both writers start together
            // however long a loaded machine took to start either of them.
            ScopedHandle ready(::OpenSemaphoreA(SEMAPHORE_MODIFY_STATE, FALSE, Env(kChildReady).c_str()));
            // If either object cannot be opened, the signal or the wait is skipped. The parent
            // then gives up after its own 60-second wait on the ready semaphore.
            if (ready) ::ReleaseSemaphore(ready.get(), 1, nullptr);
            if (start) ::WaitForSingleObject(start.get(), 60000);
            const std::string tag = Env(kChildTag);
            // Tag "A" writes 200 'a's and any other tag writes 'b's. The parent's pattern demands
            // 200 of one letter, so a line torn by the other writer fails to match.
            const std::string filler(200, tag[0] == 'A' ? 'a' : 'b');
            for (int i = 0; i < kLinesPerWriter; ++i) {
                // This forms lines such as "A 007 aaa…", and the three-digit index lets the parent
                // check each writer's order.
                MyFile("%s %03d %s\r\n", tag.c_str(), i, filler.c_str());
                ::Sleep(2);  // give the other writer its turn
            }
        } else if (mode == "one-line") {
            // The debugger test expects exactly this text, after the log's own notice that it
            // cannot write the file.
            MyFile("hello %d\r\n", 42);
        }
        engine::DebugLogTerm();
        ::ExitProcess(0);
    }
} g_childWriter;

// The process id plus an atomically incremented counter keeps names apart between test processes
// and between calls. For example, the first call gives "QmTest log semaphore 1234-1" in process
// 1234. Named kernel objects share one namespace, so fixed names could meet another run's objects.
std::string UniqueName(const char* what) {
    static LONG counter = 0;
    char name[128];
    _snprintf(name, sizeof name, "QmTest %s %lu-%ld", what, ::GetCurrentProcessId(), ::InterlockedIncrement(&counter));
    return name;
}

std::string SelfPath() {
    char path[MAX_PATH] = {};
    ::GetModuleFileNameA(nullptr, path, MAX_PATH);
    return path;
}

// Starts a copy of this program as a child writer with the given variables.
ScopedHandle StartChild(const std::vector<std::pair<const char*, std::string>>& env, DWORD flags = 0) {
    // The child inherits these because CreateProcessA gets a null environment. They are removed
    // again straight after, so a later child sees only its own set.
    for (const auto& [name, value] : env) ::SetEnvironmentVariableA(name, value.c_str());
    // The path is quoted in case it holds spaces. The string is passed as &cmd[0] because
    // CreateProcessA may write into the command-line buffer.
    std::string cmd = "\"" + SelfPath() + "\"";
    STARTUPINFOA si = {sizeof si};
    PROCESS_INFORMATION pi = {};
    const BOOL ok = ::CreateProcessA(nullptr, &cmd[0], nullptr, nullptr, FALSE, flags, nullptr, nullptr, &si, &pi);
    for (const auto& entry : env) ::SetEnvironmentVariableA(entry.first, nullptr);
    // A failed start yields an empty handle, and callers test for it.
    if (!ok) return ScopedHandle();
    ::CloseHandle(pi.hThread);
    return ScopedHandle(pi.hProcess);
}

// Runs a child under this process as its debugger and returns what it sent to the debugger.
std::vector<std::string> RunChildCollectingDebugOutput(const std::vector<std::pair<const char*, std::string>>& env) {
    // DEBUG_ONLY_THIS_PROCESS makes this process the child's debugger, so each OutputDebugString
    // in the child arrives here as an event. The loop ends when the child exits, or after 20
    // seconds with no event.
    std::vector<std::string> output;
    ScopedHandle process = StartChild(env, DEBUG_ONLY_THIS_PROCESS);
    if (!process) return output;
    for (;;) {
        DEBUG_EVENT ev = {};
        if (!::WaitForDebugEvent(&ev, 20000)) break;
        DWORD status = DBG_CONTINUE;
        switch (ev.dwDebugEventCode) {
        case OUTPUT_DEBUG_STRING_EVENT: {
            const OUTPUT_DEBUG_STRING_INFO& info = ev.u.DebugString;
            // The string lives in the child's memory, so it is copied out with ReadProcessMemory.
            // Trailing nulls, such as its terminator, are then dropped.
            std::string text(info.nDebugStringLength, '\0');
            SIZE_T got = 0;
            ::ReadProcessMemory(process.get(), info.lpDebugStringData, &text[0], text.size(), &got);
            text.resize(got);
            while (!text.empty() && text.back() == '\0') text.pop_back();
            output.push_back(text);
            break;
        }
        case CREATE_PROCESS_DEBUG_EVENT:
            // The debugger is handed these file handles and must close them itself.
            if (ev.u.CreateProcessInfo.hFile) ::CloseHandle(ev.u.CreateProcessInfo.hFile);
            break;
        case LOAD_DLL_DEBUG_EVENT:
            if (ev.u.LoadDll.hFile) ::CloseHandle(ev.u.LoadDll.hFile);
            break;
        case EXCEPTION_DEBUG_EVENT:
            // The breakpoint a new debuggee hits at start is continued as handled. Any other
            // exception is passed back to the child unhandled.
            if (ev.u.Exception.ExceptionRecord.ExceptionCode != EXCEPTION_BREAKPOINT) status = DBG_EXCEPTION_NOT_HANDLED;
            break;
        default:
            break;
        }
        ::ContinueDebugEvent(ev.dwProcessId, ev.dwThreadId, status);
        if (ev.dwDebugEventCode == EXIT_PROCESS_DEBUG_EVENT) break;
    }
    return output;
}

// Each line as the writer forms it: "+%5dms " and the caller's text.
const std::regex kLine(R"(\+ *(-?\d+)ms (.*))");

// The text is split at "\r\n", and a remainder with no line end becomes a last line. For example,
// "a\r\nb" gives {"a", "b"}, while "a\r\n" gives only {"a"}.
std::vector<std::string> SplitLines(const std::string& text) {
    std::vector<std::string> lines;
    size_t start = 0;
    for (size_t end; (end = text.find("\r\n", start)) != std::string::npos; start = end + 2)
        lines.push_back(text.substr(start, end - start));
    if (start < text.size()) lines.push_back(text.substr(start));
    return lines;
}

// Finds a window of this process holding the over-release message.
BOOL CALLBACK FindOwnMessageBox(HWND hwnd, LPARAM param) {
    // Windows of other processes are skipped. Otherwise the window's children are searched for the
    // over-release text; on a match the top window goes into *param and FALSE stops EnumWindows.
    DWORD pid = 0;
    ::GetWindowThreadProcessId(hwnd, &pid);
    if (pid != ::GetCurrentProcessId()) return TRUE;
    char text[128] = {};
    HWND child = nullptr;
    while ((child = ::FindWindowExA(hwnd, child, nullptr, nullptr)) != nullptr) {
        ::GetWindowTextA(child, text, sizeof text);
        if (strcmp(text, "Debug file semaphore not properly released.") == 0) {
            *reinterpret_cast<HWND*>(param) = hwnd;
            return FALSE;
        }
    }
    return TRUE;
}

// Each test gets its own log file in a temporary folder and a semaphore name no other run uses.
class DebugLogTest : public ::testing::Test {
protected:
    void SetUp() override {
        semaphoreName_ = UniqueName("log semaphore");
        logPath_ = folder_.file("test.log");
        engine::DebugLogSetFilePathForTest(logPath_.c_str());
        engine::DebugLogSetSemaphoreNameForTest(semaphoreName_.c_str());
    }
    void TearDown() override {
        // DebugLogTerm runs before the hooks are cleared, so the log closes the objects it opened
        // for this test.
        engine::DebugLogTerm();
        engine::DebugLogSetFilePathForTest(nullptr);
        engine::DebugLogSetSemaphoreNameForTest(nullptr);
    }

    // Takes the writers' semaphore as another writer would, through a handle of its own.
    ScopedHandle HoldSemaphore() {
        // With an initial and maximum count of 1, this opens the writer's semaphore if it already
        // exists. The zero-time wait then takes its only count.
        ScopedHandle h(::CreateSemaphoreA(nullptr, 1, 1, semaphoreName_.c_str()));
        EXPECT_EQ(WAIT_OBJECT_0, ::WaitForSingleObject(h.get(), 0));
        return h;
    }

    TempFolder folder_;
    std::string semaphoreName_;
    std::string logPath_;
};

TEST_F(DebugLogTest, LineIsPrefixedWithPaddedMillisecondsSinceThePreviousLine) {
    engine::DebugLogInit(true, 0);
    ::Sleep(60);
    MyFile("0x%X: Script thread created.\r\n", 0xABCu);
    MyFile("0x%X: Reporting result %X.\r\n", 0xABCu, 0x800C0011u);

    const std::vector<std::string> lines = SplitLines(ReadFileBytes(logPath_));
    ASSERT_EQ(2u, lines.size());
    std::smatch m;
    ASSERT_TRUE(std::regex_match(lines[0], m, kLine)) << lines[0];
    const int first = atoi(m[1].str().c_str());
    EXPECT_GE(first, 50) << "the first line counts from the module's start";
    EXPECT_LT(first, 5000);
    char prefix[32];
    // Rebuilding the prefix with the writer's format checks the padding exactly: 63 gives "+
    // 63ms ".
    _snprintf(prefix, sizeof prefix, "+%5dms ", first);
    EXPECT_EQ(std::string(prefix) + "0xABC: Script thread created.", lines[0]);

    ASSERT_TRUE(std::regex_match(lines[1], m, kLine)) << lines[1];
    const int second = atoi(m[1].str().c_str());
    EXPECT_LT(second, 500) << "back to back lines are (nearly) 0 apart";
    _snprintf(prefix, sizeof prefix, "+%5dms ", second);
    EXPECT_EQ(std::string(prefix) + "0xABC: Reporting result 800C0011.", lines[1]);
}

TEST_F(DebugLogTest, LinesAreAppendedToAnExistingFile) {
    WriteFileBytes(logPath_, "earlier run\r\n");
    engine::DebugLogInit(true, 0);
    MyFile("one\r\n");
    MyFile("two\r\n");
    const std::vector<std::string> lines = SplitLines(ReadFileBytes(logPath_));
    ASSERT_EQ(3u, lines.size());
    EXPECT_EQ("earlier run", lines[0]);
    EXPECT_THAT(lines[1], ::testing::EndsWith("ms one"));
    EXPECT_THAT(lines[2], ::testing::EndsWith("ms two"));
}

TEST_F(DebugLogTest, TextLongerThan511BytesIsCut) {
    engine::DebugLogInit(true, 0);
    // The 600 'x's plus "!\r\n" are cut to 511 bytes. The 511 'y's with no line end fit exactly,
    // so that line is not cut.
    const std::string text(600, 'x');
    MyFile("%s!\r\n", text.c_str());
    MyFile("%s", std::string(511, 'y').c_str());  // exactly fits

    const std::string content = ReadFileBytes(logPath_);
    const size_t second = content.find("ms y");
    ASSERT_NE(std::string::npos, second);
    // The first line has no line end, so it runs up to the '+' that starts the second line's
    // prefix.
    const std::string firstLine = content.substr(0, content.rfind('+', second));
    std::smatch m;
    ASSERT_TRUE(std::regex_match(firstLine, m, kLine));
    EXPECT_EQ(std::string(511, 'x'), m[2].str());  // no "!", no line end
    // The +3 skips "ms " before the 'y's.
    EXPECT_EQ(std::string(511, 'y'), content.substr(second + 3));
}

TEST_F(DebugLogTest, LoggingOffWritesNothingAndNeverWaits) {
    engine::DebugLogInit(false, 0);
    ScopedHandle held = HoldSemaphore();
    // A writer that waited for the held semaphore would spend at least 300 ms a line: twenty
    // lines would take six seconds, far beyond what a loaded machine adds to twenty returns.
    const DWORD start = ::GetTickCount();
    for (int i = 0; i < 20; ++i) MyFile("not written %d\r\n", i);
    // The limit is 3000 ms rather than the writer's 300 ms, which leaves room for a loaded
    // machine.
    EXPECT_LT(::GetTickCount() - start, 3000u);
    EXPECT_FALSE(FileExists(logPath_));
}

TEST_F(DebugLogTest, BusySemaphoreGivesUpAfter300msAndLeavesTheFileAlone) {
    engine::DebugLogInit(true, 0);
    MyFile("before\r\n");
    const std::string before = ReadFileBytes(logPath_);

    ScopedHandle held;
    // The semaphore is taken on another thread, as a second writer in this process would take it.
    std::thread other([&] { held = HoldSemaphore(); });
    other.join();
    const DWORD start = ::GetTickCount();
    MyFile("dropped\r\n");
    const DWORD elapsed = ::GetTickCount() - start;
    // The lower bound is 280 rather than 300 because of the tick count's coarse resolution.
    EXPECT_GE(elapsed, 280u);
    EXPECT_LT(elapsed, 2000u);
    EXPECT_EQ(before, ReadFileBytes(logPath_));

    // Once free again, the writer goes on as before.
    ::ReleaseSemaphore(held.get(), 1, nullptr);
    MyFile("after\r\n");
    EXPECT_THAT(ReadFileBytes(logPath_), ::testing::EndsWith("ms after\r\n"));
}

TEST_F(DebugLogTest, BusySemaphoreHeldByAnotherProcessSendsTheLineToTheDebugger) {
    // The child is another process, so while this test holds the semaphore the child cannot write
    // the file.
    ScopedHandle held = HoldSemaphore();
    const std::vector<std::string> output = RunChildCollectingDebugOutput(
        {{kChildMode, "one-line"}, {kChildPath, logPath_}, {kChildSemaphore, semaphoreName_}});
    EXPECT_THAT(output, ::testing::ElementsAre("Cannot debug to file!!!!\n", "hello 42\r\n"));
    EXPECT_FALSE(FileExists(logPath_));
}

TEST_F(DebugLogTest, DelayIsSpentOnEveryLine) {
    engine::DebugLogInit(true, 150);
    for (int i = 0; i < 2; ++i) {
        const DWORD start = ::GetTickCount();
        MyFile("slow %d\r\n", i);
        // The bound is 140 for the 150 ms delay, again allowing for tick resolution.
        EXPECT_GE(::GetTickCount() - start, 140u);
    }
    EXPECT_EQ(2u, SplitLines(ReadFileBytes(logPath_)).size());
}

TEST_F(DebugLogTest, TwoProcessesWriteWholeInterleavedLines) {
    const std::string startName = UniqueName("log start");
    const std::string readyName = UniqueName("log ready");
    ScopedHandle start(::CreateEventA(nullptr, TRUE, FALSE, startName.c_str()));
    // The semaphore starts at 0 and allows 2, one release from each child once its start event is
    // open.
    ScopedHandle ready(::CreateSemaphoreA(nullptr, 0, 2, readyName.c_str()));
    std::vector<ScopedHandle> children;
    for (const char* tag : {"A", "B"}) {
        children.push_back(StartChild({{kChildMode, "writer"}, {kChildPath, logPath_},
                                       {kChildSemaphore, semaphoreName_}, {kChildTag, tag},
                                       {kChildStartEvent, startName}, {kChildReady, readyName}}));
        ASSERT_TRUE(children.back());
    }
    for (int i = 0; i < 2; ++i) ASSERT_EQ(WAIT_OBJECT_0, ::WaitForSingleObject(ready.get(), 60000));
    ::SetEvent(start.get());
    for (ScopedHandle& child : children) ASSERT_EQ(WAIT_OBJECT_0, ::WaitForSingleObject(child.get(), 60000));

    const std::regex writerLine(R"(\+ *\d+ms ([AB]) (\d{3}) ([ab]{200}))");
    const std::vector<std::string> lines = SplitLines(ReadFileBytes(logPath_));
    // Two writers of 40 lines each make 80 lines in all.
    ASSERT_EQ(2u * kLinesPerWriter, lines.size());
    int next[2] = {0, 0};
    int switches = 0;
    char previous = 0;
    for (const std::string& line : lines) {
        std::smatch m;
        ASSERT_TRUE(std::regex_match(line, m, writerLine)) << "torn line: " << line;
        const char tag = m[1].str()[0];
        EXPECT_EQ(std::string(200, tag == 'A' ? 'a' : 'b'), m[3].str());
        // tag - 'A' picks each writer's own counter, so both writers must count 000, 001, and so
        // on in order.
        EXPECT_EQ(next[tag - 'A']++, atoi(m[2].str().c_str())) << "each writer's lines in order";
        // Counting changes of tag gives 1 for a block of A followed by a block of B. Two or more
        // means at least one turn back.
        if (previous && tag != previous) ++switches;
        previous = tag;
    }
    EXPECT_GE(switches, 2) << "the writers took turns";
}

TEST_F(DebugLogTest, OverReleasedSemaphoreIsShownInAMessageBox) {
    // The writer holds the semaphore for the whole delay; a long one leaves room for a
    // loaded machine between seeing it held and releasing it.
    engine::DebugLogInit(true, 3000);
    // Opening the semaphore works only because DebugLogInit has already made it.
    ScopedHandle other(::OpenSemaphoreA(SEMAPHORE_MODIFY_STATE | SYNCHRONIZE, FALSE, semaphoreName_.c_str()));
    ASSERT_TRUE(other);
    std::thread writer([] { MyFile("held long\r\n"); });
    // Wait until the writer really holds it: a probe that gets it gives it straight back.
    bool held = false;
    // A probe that gets the count means the writer has not taken it yet, so the count is returned
    // and the probe retried. A failed probe means the writer holds it. The search stops after 30
    // seconds.
    for (DWORD start = ::GetTickCount(); !held && ::GetTickCount() - start < 30000;) {
        if (::WaitForSingleObject(other.get(), 0) == WAIT_OBJECT_0) {
            ::ReleaseSemaphore(other.get(), 1, nullptr);
            ::Sleep(10);
        } else {
            held = true;
        }
    }
    ASSERT_TRUE(held);
    // Someone releases the semaphore while the writer holds it.
    ASSERT_TRUE(::ReleaseSemaphore(other.get(), 1, nullptr));

    struct {
        HWND box = nullptr;
    } found;
    // The window is looked for every 50 ms, 600 times, for about 30 seconds in all.
    for (int i = 0; i < 600 && !found.box; ++i) {
        ::Sleep(50);
        ::EnumWindows(FindOwnMessageBox, reinterpret_cast<LPARAM>(&found.box));
    }
    ASSERT_NE(nullptr, found.box);
    ::PostMessageA(found.box, WM_COMMAND, IDOK, 0);
    writer.join();
    EXPECT_THAT(ReadFileBytes(logPath_), ::testing::EndsWith("ms held long\r\n"));
}

TEST(DebugLogNames, RealFileAndSharedSemaphore) {
    EXPECT_STREQ("C:\\Quillmarsh.log", engine::kLogFilePath);
    engine::DebugLogInit(false, 0);
    // The real semaphore name is opened to show that DebugLogInit(false, 0) made it too.
    ScopedHandle shared(::OpenSemaphoreA(SYNCHRONIZE, FALSE, "Quillmarsh log file write semaphore"));
    EXPECT_TRUE(shared) << "made at start-up even with logging off";
    // DebugLogSemaphore is non-null exactly when the named semaphore could be opened.
    EXPECT_EQ(shared.valid(), engine::DebugLogSemaphore() != nullptr);
    engine::DebugLogTerm();
}

}  // namespace
