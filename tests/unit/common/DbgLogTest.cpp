/*
 * Tests CDbgLog, a debug log that writes stamped lines to a dated UTF-16 file, using an in-memory
 * settings store and a fake clock so that file names and stamps are fixed.
 * DbgLogTest::MakeClientLog sets a log up in the order the tests rely on: switch value in the
 * store, debug-output sink, folder, file name, then InitLog. InitLog writes its own first line,
 * which is why most tests expect one more line than they printed. Parameterised suites cover
 * message forms and folder and file permissions. Other tests cover truncation, the timed re-read
 * of the switch, day roll-over, threads and write failure.
 */
#include "diag/DbgLog.h"
#include "FakeClock.h"
#include "LogReader.h"
#include "MemorySettingsStore.h"
#include "platform/ModulePath.h"
#include "TempDir.h"
#include "text/TextConv.h"

#include <gtest/gtest.h>

#include <QFile>
#include <csignal>
#include <fstream>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <algorithm>
#include <iterator>
#include <regex>
#include <sys/syscall.h>
#include <thread>
#include <unistd.h>

namespace {

std::string ReadBytes(const std::wstring& path)
{
    return ReadFileBytes(WideToUtf8(path));
}

bool FileExists(const std::wstring& path)
{
    return QFile::exists(QString::fromStdWString(path));
}

std::vector<std::wstring> ReadLines(const std::wstring& path)
{
    return ReadLogLines(path);
}

std::wstring Module()
{
    return GetExecutableName();
}

// Builds the prefix each written line starts with: the time in brackets, the executable name, the
// process id padded to four digits, the kernel thread id from gettid padded to five, then a tab.
// Because of the thread id it matches only lines printed on the calling thread.
std::wstring Head(const std::wstring& time)
{
    wchar_t buf[256];
    std::swprintf(buf, 256, L"[%ls][%ls][PID:%04d][TID:%05d]\t", time.c_str(), Module().c_str(),
                  static_cast<int>(getpid()), static_cast<int>(syscall(SYS_gettid)));
    return buf;
}

class DbgLogTest : public ::testing::Test
{
protected:
    // The reload tick is class-wide, so it is cleared to start each test's 30-second re-read
    // window fresh.
    void SetUp() override { CDbgLog::ResetReloadTick(); }

    // A log set up the way the client's start-up does it, with the switch at `regValue`.
    std::unique_ptr<CDbgLog> MakeClientLog(std::optional<uint32_t> regValue,
                                           const std::wstring& name = L"Orvanta.txt")
    {
        // With no value the store is left alone, and the log's start-up creates the switch itself,
        // set to 0.
        if (regValue) {
            store.WriteDword(L"LogOption", name, *regValue);
        }
        auto log = std::make_unique<CDbgLog>(&store, &clock);
        // Set before InitLog, so the sink also sees what the log emits during start-up.
        log->SetDebugOutput([this](const std::wstring& text) { debugOut.push_back(text); });
        log->SetLogDir(dir.Path() + L"Log");
        log->SetLogFileName(name);
        log->InitLog();
        return log;
    }

    // Expected path of a file in the log folder, joined with a forward slash.
    std::wstring LogFile(const std::wstring& name) { return dir.Path() + L"Log/" + name; }

    TempDir dir;
    MemorySettingsStore store;
    // Every stamp and dated name below comes from this moment: a name X.txt becomes
    // X_2024-05-17.txt, and stamps read 2024-05-17 09:15:02.
    FakeClock clock{2024, 5, 17, 9, 15, 2};
    std::vector<std::wstring> debugOut;
};

TEST_F(DbgLogTest, WritesUtf16LinesWithMarksLocationAndTag)
{
    auto log = MakeClientLog(1);
    // The location is a line number, a function label and a source path. Only the path's last
    // component goes into the trailing [@line/function/file] mark, as the expected text shows.
    log->GD_DebugPrintW(114, L"COrvantaApp::InitInstance", L"C:\\src\\Orvanta",
                        L"strCmdLine=%ls", L"[LogEnable=Y] 한글");

    const std::wstring path = LogFile(L"Orvanta_2024-05-17.txt");
    const std::string bytes = ReadBytes(path);
    const std::wstring expected2 = Head(L"2024-05-17 09:15:02") +
                                   L"strCmdLine=[LogEnable=Y] 한글[@114/COrvantaApp::InitInstance/Orvanta]\r\n";
    // The tail puts the two marker bytes directly before this line, so they are expected before
    // the line as well as at the very start of the file.
    const std::string tail = std::string("\xFF\xFE", 2) + WideToUtf16Le(expected2);
    ASSERT_GE(bytes.size(), tail.size());
    EXPECT_EQ(bytes.substr(bytes.size() - tail.size()), tail);
    ASSERT_EQ(bytes.substr(0, 2), std::string("\xFF\xFE", 2));

    const auto lines = ReadLines(path);
    ASSERT_EQ(lines.size(), 2u);
    const std::wstring tagged = Head(L"2024-05-17 09:15:02") + L"[" + Module() +
                                L"-Orvanta_2024-05-17.txt]Orvanta_2024-05-17.txt=1, regval=1[@";
    EXPECT_EQ(lines[0].substr(0, tagged.size()), tagged);
    EXPECT_TRUE(std::regex_match(WideToUtf8(lines[0].substr(tagged.size())),
                                 std::regex(R"(\d+/CDbgLog::InitLog/DbgLog\])")));
}

// One print form and its expected message; hasLocation says whether the [@7/...] mark must follow
// it.
struct MessageCase
{
    const char* name;
    std::function<void(CDbgLog&)> print;
    std::wstring expectedMessage;  // between the tab and the location
    bool hasLocation;
};

// Lets gtest print the case name, not the struct's bytes, when a case fails.
void PrintTo(const MessageCase& c, std::ostream* os)
{
    *os << c.name;
}

class DbgLogMessageTest : public DbgLogTest, public ::testing::WithParamInterface<MessageCase>
{
};

TEST_P(DbgLogMessageTest, WritesMessageAsFormatted)
{
    auto log = MakeClientLog(1);
    GetParam().print(*log);
    const auto lines = ReadLines(LogFile(L"Orvanta_2024-05-17.txt"));
    ASSERT_EQ(lines.size(), 2u);
    std::wstring expected = Head(L"2024-05-17 09:15:02") + GetParam().expectedMessage;
    if (GetParam().hasLocation) {
        expected += L"[@7/CCidDlg::FE_CID_Open/CidDlg]";
    }
    EXPECT_EQ(lines[1], expected);
}

// The narrow (A) forms put the executable name in brackets before the message.
std::wstring Prefix8()
{
    return L"[" + Module() + L"]";
}

INSTANTIATE_TEST_SUITE_P(
    Forms, DbgLogMessageTest,
    ::testing::Values(
        MessageCase{"PercentSignsStayLiteral",
                    [](CDbgLog& l) { l.GD_DebugPrintW(7, L"CCidDlg::FE_CID_Open", L"CidDlg", L"%ls", L"100%s %d %%"); },
                    L"100%s %d %%", true},
        MessageCase{"NarrowKoreanConverted",
                    [](CDbgLog& l) { l.GD_DebugPrintA(7, L"CCidDlg::FE_CID_Open", L"CidDlg", "json=%s n=%d", "{\"이름\":\"홍길동\"}", 3); },
                    Prefix8() + L"json={\"이름\":\"홍길동\"} n=3", true},
        MessageCase{"NarrowWithoutLocation",
                    [](CDbgLog& l) { l.GD_DebugPrintNoLocA("no location %d", 5); },
                    Prefix8() + L"no location 5", false},
        // One bounded try: the line keeps what was formatted before the bad argument.
        MessageCase{"UnconvertibleArgumentKeepsWhatCameBefore",
                    [](CDbgLog& l) { l.GD_DebugPrintW(7, L"CCidDlg::FE_CID_Open", L"CidDlg", L"n=%d s=%s", 4, "\xff\xfe"); },
                    L"n=4 s=", true},
        MessageCase{"TaggedWide",
                    [](CDbgLog& l) { l.GD_DebugPrintTagW(7, L"CCidDlg::FE_CID_Open", L"CidDlg", L"v=%d", 9); },
                    L"[" + Module() + L"-Orvanta_2024-05-17.txt]v=9", true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(DbgLogTest, CutsLongMessagesAt40959Characters)
{
    auto log = MakeClientLog(1);
    const std::wstring wide(50000, L'가');
    log->GD_DebugPrintW(1, L"A::B", L"C", L"%ls", wide.c_str());
    const std::string narrow(50000, 'x');
    log->GD_DebugPrintNoLocA("%s", narrow.c_str());

    const auto lines = ReadLines(LogFile(L"Orvanta_2024-05-17.txt"));
    ASSERT_EQ(lines.size(), 3u);
    const size_t head = Head(L"2024-05-17 09:15:02").size();
    // The wide message alone is cut to 40959 characters; the location mark is appended after the
    // cut.
    EXPECT_EQ(lines[1].size() - head - std::wstring(L"[@1/A::B/C]").size(), 40959u);
    EXPECT_EQ(lines[1].substr(head, 40959), wide.substr(0, 40959));
    EXPECT_EQ(lines[2].size() - head, 40959u);  // prefix included in the cut
}

// The narrow form formats into a 1 KB buffer first and again into one of the line's length; the
// wide form into an unzeroed buffer first. Lines just past the first buffer, and the longest that
// fit, must come out whole.
TEST_F(DbgLogTest, LinesAroundTheFirstBufferComeOutWhole)
{
    // 1022 to 1025 straddle the 1 KB first buffer. 40958 is the longest wide message that stays
    // whole, while the narrow line at that length, with its prefix, goes past the cut.
    const size_t lengths[] = {1, 1022, 1023, 1024, 1025, 8192, 40958};
    auto log = MakeClientLog(1);
    for (const size_t length : lengths) {
        log->GD_DebugPrintW(1, L"A::B", L"C", L"%ls", std::wstring(length, L'가').c_str());
        log->GD_DebugPrintNoLocA("%s", std::string(length, 'x').c_str());
    }
    const auto lines = ReadLines(LogFile(L"Orvanta_2024-05-17.txt"));
    ASSERT_EQ(lines.size(), 1 + 2 * std::size(lengths));
    const size_t head = Head(L"2024-05-17 09:15:02").size();
    const std::wstring location = L"[@1/A::B/C]";
    for (size_t i = 0; i < std::size(lengths); ++i) {
        SCOPED_TRACE(lengths[i]);
        const std::wstring wide = lines[1 + 2 * i].substr(head);
        EXPECT_EQ(wide.size(), lengths[i] + location.size());
        EXPECT_EQ(wide.find_first_not_of(L'가'), lengths[i]);
        EXPECT_EQ(wide.substr(lengths[i]), location);
        const std::wstring narrow = lines[2 + 2 * i].substr(head);
        // For example, the prefix plus 1025 x's stays whole, but the prefix plus 40958 goes past
        // 40959 and is cut to exactly 40959.
        const size_t expected = std::min(Prefix8().size() + lengths[i], size_t{40959});
        EXPECT_EQ(narrow.size(), expected);
        EXPECT_EQ(narrow.substr(0, Prefix8().size()), Prefix8());
        EXPECT_EQ(narrow.find_first_not_of(L'x', Prefix8().size()), std::wstring::npos);
    }
}

// Without InitLog the mode stays 0: prints do nothing, and even after 60-second jumps they read no
// settings and create no file.
TEST_F(DbgLogTest, ModeZeroDoesNothingAndReadsNoSettings)
{
    CDbgLog log(&store, &clock);
    log.SetLogDir(dir.Path() + L"Log");
    log.SetLogFileName(L"Orvanta.txt");
    // Counting store reads shows that the timed re-read never runs in mode 0.
    const int readsBefore = store.reads;
    clock.AdvanceTick(60000);
    log.GD_DebugPrintW(1, L"A::B", L"C", L"hello");
    clock.AdvanceTick(60000);
    log.GD_DebugPrintW(1, L"A::B", L"C", L"hello");
    EXPECT_EQ(log.Mode(), 0);
    EXPECT_EQ(store.reads, readsBefore);
    EXPECT_FALSE(FileExists(LogFile(L"Orvanta_2024-05-17.txt")));
}

TEST_F(DbgLogTest, SwitchTurnedOnIsReadAtTheFirstPrintThirtySecondsLater)
{
    auto log = MakeClientLog(0);
    // A stored switch of 0 leaves the log in mode 2 but disabled.
    EXPECT_EQ(log->Mode(), 2);
    EXPECT_FALSE(log->Enabled());
    log->GD_DebugPrintW(1, L"A::B", L"C", L"first");  // takes the reload tick

    store.WriteDword(L"LogOption", L"Orvanta.txt", 1);
    // 29 999 ms after the first print is one short of the 30 000 ms re-read period, so the new
    // switch value is not seen yet.
    clock.AdvanceTick(29999);
    log->GD_DebugPrintW(1, L"A::B", L"C", L"too early");
    EXPECT_FALSE(FileExists(LogFile(L"Orvanta_2024-05-17.txt")));

    // At exactly 30 000 ms this print triggers the re-read.
    clock.AdvanceTick(1);
    log->GD_DebugPrintW(1, L"A::B", L"C", L"written");
    const auto lines = ReadLines(LogFile(L"Orvanta_2024-05-17.txt"));
    ASSERT_EQ(lines.size(), 2u);  // the re-read's own line, then the print that caused it
    EXPECT_NE(lines[0].find(L"Orvanta_2024-05-17.txt=1, regval=1"), std::wstring::npos);
    EXPECT_NE(lines[1].find(L"\twritten[@1/A::B/C]"), std::wstring::npos);
}

TEST_F(DbgLogTest, ForceEnableIgnoresSwitchSetToZero)
{
    auto log = MakeClientLog(0);
    // Forced writing survives a re-read at 31 s and a second InitLog. Three lines mean that
    // neither of them adds a line of its own here.
    log->ForceEnable();
    log->GD_DebugPrintW(1, L"A::B", L"C", L"one");
    clock.AdvanceTick(31000);
    log->GD_DebugPrintW(1, L"A::B", L"C", L"two");
    log->InitLog();
    log->GD_DebugPrintW(1, L"A::B", L"C", L"three");
    const auto lines = ReadLines(LogFile(L"Orvanta_2024-05-17.txt"));
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_NE(lines[2].find(L"\tthree["), std::wstring::npos);
}

TEST_F(DbgLogTest, NewDayStartsNewFile)
{
    auto log = MakeClientLog(1);
    // The date is taken at each print, so crossing midnight moves output to a new dated file. That
    // file gets only the print, with no InitLog line.
    clock.Set(2024, 5, 17, 23, 59, 59);
    log->GD_DebugPrintW(1, L"A::B", L"C", L"late");
    clock.Set(2024, 5, 18, 0, 0, 0);
    log->GD_DebugPrintW(1, L"A::B", L"C", L"early");

    const auto first = ReadLines(LogFile(L"Orvanta_2024-05-17.txt"));
    const auto second = ReadLines(LogFile(L"Orvanta_2024-05-18.txt"));
    ASSERT_EQ(first.size(), 2u);
    ASSERT_EQ(second.size(), 1u);
    // 21 characters cover exactly the bracketed timestamp.
    EXPECT_EQ(second[0].substr(0, 21), L"[2024-05-18 00:00:00]");
    EXPECT_NE(second[0].find(L"\tearly["), std::wstring::npos);
}

TEST_F(DbgLogTest, NameWithoutTxtGetsNoDate)
{
    // Only a .txt name gets the date inserted before its extension; this name is used unchanged.
    auto log = MakeClientLog(1, L"trace.log");
    log->GD_DebugPrintW(1, L"A::B", L"C", L"x");
    EXPECT_EQ(log->FileName(), L"trace.log");
    EXPECT_EQ(ReadLines(LogFile(L"trace.log")).size(), 2u);
}

TEST_F(DbgLogTest, DebuggerModeSendsOnlyTheMessage)
{
    // A switch of 2 sends each bare message, without head or location, to the sink and writes no
    // file.
    auto log = MakeClientLog(2);
    debugOut.clear();
    log->GD_DebugPrintW(1, L"A::B", L"C", L"wide %d", 1);
    log->GD_DebugPrintNoLocA("narrow %d", 2);
    EXPECT_EQ(debugOut, (std::vector<std::wstring>{L"wide 1", Prefix8() + L"narrow 2"}));
    EXPECT_FALSE(FileExists(LogFile(L"Orvanta_2024-05-17.txt")));
}

TEST_F(DbgLogTest, SetRegPathCreatesMissingSwitchButKeepsExistingOne)
{
    // With no switch stored, set-up creates it as 0. A second set-up finds 2 and keeps it.
    MakeClientLog(std::nullopt);
    EXPECT_EQ(store.ReadDword(L"LogOption", L"Orvanta.txt"), 0u);
    store.WriteDword(L"LogOption", L"Orvanta.txt", 2);
    MakeClientLog(std::nullopt);
    EXPECT_EQ(store.ReadDword(L"LogOption", L"Orvanta.txt"), 2u);
}

TEST_F(DbgLogTest, UnopenableStoreKeepsCurrentSettings)
{
    // When the store cannot be written, set-up leaves the log in mode 0.
    store.writable = false;
    auto log = MakeClientLog(std::nullopt);
    EXPECT_EQ(log->Mode(), 0);
}

TEST_F(DbgLogTest, UnopenableFileReportsAndDropsTheLine)
{
    auto log = MakeClientLog(1);
    // Pointing the folder at a path that does not exist makes the open fail. The sink gets a fixed
    // message, then the full path, and the line is dropped.
    log->SetLogDir(dir.Path() + L"missing/deeper");
    debugOut.clear();
    log->GD_DebugPrintW(1, L"A::B", L"C", L"lost");
    ASSERT_EQ(debugOut.size(), 2u);
    EXPECT_EQ(debugOut[0], L"[CDbgLog]  Open Fail");
    EXPECT_EQ(debugOut[1], dir.Path() + L"missing/deeper/Orvanta_2024-05-17.txt");
}

TEST_F(DbgLogTest, LauncherWritesShortLinesAndDatesItsFileOnce)
{
    store.WriteDword(L"LogOption", L"OrvantaStart.txt", 1);
    CDbgLog log(&store, &clock);
    // In launcher form the file's date is fixed at InitLog, so a print after midnight still goes
    // to the 05-17 file. Its lines carry the tag and no location mark.
    log.SetLauncherForm(true);
    log.SetLogDir(dir.Path() + L"Log");
    log.SetLogFileName(L"OrvantaStart.txt");
    log.InitLog();
    clock.Set(2024, 5, 18, 0, 0, 1);
    log.GD_DebugPrintTagW(L"COrvantaStartApp::SetInitialInfo strCmdLine=%ls", L"[AutoRun=Y]");

    const auto lines = ReadLines(LogFile(L"OrvantaStart_2024-05-17.txt"));
    ASSERT_EQ(lines.size(), 2u);
    const std::wstring tag = L"[" + Module() + L"-OrvantaStart_2024-05-17.txt]";
    EXPECT_EQ(lines[0], Head(L"2024-05-17 09:15:02") + tag + L"OrvantaStart_2024-05-17.txt=1, regval=1");
    EXPECT_EQ(lines[1], Head(L"2024-05-18 00:00:01") + tag +
                            L"COrvantaStartApp::SetInitialInfo strCmdLine=[AutoRun=Y]");
}

// A store whose key creation throws, used to check how SetRegPath copes in launcher form.
class ThrowingStore : public MemorySettingsStore
{
public:
    bool CreateKey(const std::wstring&) override { throw std::runtime_error("store broken"); }
};

TEST_F(DbgLogTest, LauncherSurvivesFailingStoreInSetRegPath)
{
    ThrowingStore broken;
    CDbgLog log(&broken, &clock);
    log.SetLauncherForm(true);
    log.SetDebugOutput([this](const std::wstring& text) { debugOut.push_back(text); });
    log.SetRegPath();
    // The sink must show start, exception and end, so SetRegPath runs to its end instead of
    // letting the throw escape.
    EXPECT_EQ(debugOut, (std::vector<std::wstring>{L"SetRegPath() start", L"SetRegPath() exception",
                                                   L"SetRegPath() End"}));
}

TEST_F(DbgLogTest, LinesFromManyThreadsStayWhole)
{
    auto log = MakeClientLog(1);
    std::vector<std::thread> threads;
    // Four threads print 200 long lines each: 801 lines is 4 × 200 plus InitLog's line. Each line
    // must match the full shape, which shows lines were not interleaved.
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&log, t] {
            for (int i = 0; i < 200; ++i) {
                log->GD_DebugPrintW(1, L"A::B", L"C", L"thread %d line %d %ls", t, i,
                                    std::wstring(300, L'x').c_str());
            }
        });
    }
    for (auto& thread : threads) {
        thread.join();
    }
    const auto lines = ReadLines(LogFile(L"Orvanta_2024-05-17.txt"));
    ASSERT_EQ(lines.size(), 801u);
    const std::wregex shape(LR"(\[.*\]\[PID:\d{4,}\]\[TID:\d{5,}\]\tthread \d line \d+ x{300}\[@1/A::B/C\])");
    for (size_t i = 1; i < lines.size(); ++i) {
        ASSERT_TRUE(std::regex_search(lines[i], shape)) << i;
    }
}

// The lines carry session keys, phone numbers and names: only the user may read them.
struct PrivacyCase
{
    const char* name;
    // Prepares the folder `Log` (path without slash) before the log is set up; `victim` is a
    // file of ours a planted link may point at.
    std::function<void(const std::string& folder, const std::string& file, const std::string& victim)> before;
    bool written;  // the line reaches the file
};

void PrintTo(const PrivacyCase& c, std::ostream* os)
{
    *os << c.name;
}

class DbgLogPrivacyTest : public DbgLogTest, public ::testing::WithParamInterface<PrivacyCase>
{
};

TEST_P(DbgLogPrivacyTest, FolderAndFilesAreTheUsersAlone)
{
    // Paths are built as UTF-8 for the POSIX calls below.
    const std::string folder = WideToUtf8(dir.Path() + L"Log");
    const std::string file = folder + "/Orvanta_2024-05-17.txt";
    const std::string victim = WideToUtf8(dir.Path() + L"victim");
    {
        // The victim gets known text and mode 0644, so any write or chmod that goes through a
        // planted link shows up in the checks at the end.
        std::ofstream(victim) << "untouched";
        ASSERT_EQ(::chmod(victim.c_str(), 0644), 0);
    }
    GetParam().before(folder, file, victim);

    auto log = MakeClientLog(1);
    log->GD_DebugPrintW(1, L"A::B", L"C", L"session %ls", L"secret");

    struct stat st {};
    // lstat, not stat, so a link at either name is seen as the link itself, not its target.
    ASSERT_EQ(::lstat(folder.c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    // The folder must end up owner-only (0700), even when it already existed with 0755.
    EXPECT_EQ(st.st_mode & 07777, 0700u);
    ASSERT_EQ(::lstat(file.c_str(), &st), 0);
    if (GetParam().written) {
        EXPECT_TRUE(S_ISREG(st.st_mode));
        EXPECT_EQ(st.st_mode & 07777, 0600u);
        EXPECT_NE(ReadBytes(Utf8ToWide(file)).find(WideToUtf16Le(L"session secret")), std::string::npos);
    } else {
        // The log must neither follow the link nor replace it; it reports an open failure instead.
        EXPECT_TRUE(S_ISLNK(st.st_mode)) << "the planted link was replaced";
        EXPECT_NE(std::find(debugOut.begin(), debugOut.end(), L"[CDbgLog]  Open Fail"), debugOut.end());
    }
    std::ifstream in(victim);
    std::string content;
    std::getline(in, content);
    EXPECT_EQ(content, "untouched");
    ASSERT_EQ(::stat(victim.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0644u);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DbgLogPrivacyTest,
    ::testing::Values(
        PrivacyCase{"Fresh", [](const std::string&, const std::string&, const std::string&) {}, true},
        // Left by an earlier version: closed on the next start.
        PrivacyCase{"OpenFolderAndFileLeftBehind",
                    [](const std::string& folder, const std::string& file, const std::string&) {
                        // chmod after creating, because mkdir and ofstream modes are reduced by
                        // the umask.
                        ASSERT_EQ(::mkdir(folder.c_str(), 0755), 0);
                        ASSERT_EQ(::chmod(folder.c_str(), 0755), 0);
                        std::ofstream(file) << "";
                        ASSERT_EQ(::chmod(file.c_str(), 0644), 0);
                    },
                    true},
        PrivacyCase{"LinkAtTheFileName",
                    [](const std::string& folder, const std::string& file, const std::string& victim) {
                        ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0);
                        // The link makes the log's target name point at the victim file.
                        ASSERT_EQ(::symlink(victim.c_str(), file.c_str()), 0);
                    },
                    false}),
    [](const auto& info) { return std::string(info.param.name); });

// A full disk (here: a file size limit, which fails writes the same way) is said once on
// standard error, not for every line and not never.
TEST_F(DbgLogTest, WriteFailureIsReportedOnceOnStandardError)
{
    // The failing writes run in a forked child, so the size limit and the ignored signal never
    // touch the test process.
    int errPipe[2];
    ASSERT_EQ(::pipe(errPipe), 0);
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(errPipe[1], STDERR_FILENO);
        ::close(errPipe[0]);
        ::signal(SIGXFSZ, SIG_IGN);
        auto log = std::make_unique<CDbgLog>(&store, &clock);
        log->SetLogDir(dir.Path() + L"Log");
        log->SetLogFileName(L"Orvanta.txt");
        log->ForceEnable();
        // Writes past 4096 bytes fail, so the file must end at exactly that size.
        const rlimit limit{4096, 4096};
        ::setrlimit(RLIMIT_FSIZE, &limit);
        for (int i = 0; i < 50; ++i) {
            log->GD_DebugPrintW(1, L"A::B", L"C", L"line %d %ls", i, std::wstring(200, L'x').c_str());
        }
        ::_exit(0);
    }
    ::close(errPipe[1]);
    std::string err;
    char buf[4096];
    // End of file comes only once every write end is closed, which is why the parent closed its
    // own copy before reading.
    for (ssize_t n; (n = ::read(errPipe[0], buf, sizeof buf)) > 0;) {
        err.append(buf, static_cast<size_t>(n));
    }
    ::close(errPipe[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));

    size_t reports = 0;
    // Counts each occurrence by resuming the search one character past every hit.
    for (size_t at = err.find("Write Fail"); at != std::string::npos; at = err.find("Write Fail", at + 1)) {
        ++reports;
    }
    EXPECT_EQ(reports, 1u) << err;
    EXPECT_NE(err.find("Orvanta_2024-05-17.txt"), std::string::npos) << err;
    EXPECT_EQ(err.find("Open Fail"), std::string::npos) << err;
    // Lines did go out up to the limit: the report is about the disk, not the file.
    EXPECT_EQ(ReadBytes(LogFile(L"Orvanta_2024-05-17.txt")).size(), 4096u);
}

// Function labels keep Class::Method from a compiler function string and drop the return type,
// parameters and lambda suffix. File labels keep the base name without extension, for both slash
// styles.
TEST(DbgLogLabels, FunctionAndFileLabelsFromCompilerNames)
{
    EXPECT_EQ(DbgFunctionLabel("void COrvantaApp::InitInstance()"), L"COrvantaApp::InitInstance");
    EXPECT_EQ(DbgFunctionLabel("std::map<int, int> CCidManagerDlg::Find(int, std::map<int, int>)"),
              L"CCidManagerDlg::Find");
    EXPECT_EQ(DbgFunctionLabel("CDbgLog::CDbgLog()"), L"CDbgLog::CDbgLog");
    EXPECT_EQ(DbgFunctionLabel("COrvantaMainDlg::OnInitDialog()::<lambda()>"), L"COrvantaMainDlg::OnInitDialog");
    EXPECT_EQ(DbgFileLabel("/work/main/client/CidDlg.cpp"), L"CidDlg");
    EXPECT_EQ(DbgFileLabel("C:\\src\\Orvanta.cpp"), L"Orvanta");
}

}  // namespace
