// The send driver end to end: a report's files through the SMTP sink and the HTTP receiver, packing,
// keeping unsent reports, the program's events, the progress dialog, the mail-client hand-over and the
// sending thread.
#include "Peers.h"

#include "OFiles.h"
#include "OLastError.h"
#include "OMailClient.h"
#include "OOptions.h"
#include "OReportLock.h"
#include "OSendBudget.h"
#include "OSendProgress.h"
#include "OSendReport.h"
#include "OSendThread.h"
#include "OWindows.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <set>
#include <stdexcept>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <thread>
#include <unistd.h>
#include <utility>

using namespace reporter;
using namespace repsend;

namespace {

// The IDs of this process's threads.
std::set<std::string> ThreadIds() {
    std::set<std::string> ids;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/task", error))
        ids.insert(entry.path().filename().string());
    return ids;
}

// Whether a thread that is not among those known waits in the kernel for a lock.
bool NewThreadWaitsForALock(const std::set<std::string>& known) {
    for (const std::string& id : ThreadIds()) {
        long call = -1;
        if (!known.contains(id) && (std::ifstream("/proc/self/task/" + id + "/syscall") >> call) &&
            call == SYS_futex)
            return true;
    }
    return false;
}

struct TRecordingHost : IOstrelSendHost {
    std::vector<int> Actions;
    std::vector<int> Errors;
    std::vector<std::string> Boxes; // "text|caption|style"
    std::vector<std::string> Requested;
    std::vector<std::string> AddedFiles;
    int CancelAction = 0;
    int Retries = 0;
    std::vector<time_t> Times;
    std::vector<int> Terminations;
    int SnapshotsFreed = 0;

    std::function<void(const std::vector<std::string>&)> OnFiles; // runs while the files exist

    void AttachedFilesRequest(std::vector<std::string>& files) override {
        Requested = files;
        if (auto call = std::exchange(OnFiles, nullptr))
            call(files);
        files.insert(files.end(), AddedFiles.begin(), AddedFiles.end());
    }
    void ActionNotify(int action, bool& result) override {
        Actions.push_back(action);
        if (action == CancelAction)
            result = false;
    }
    std::chrono::milliseconds ErrorAnswerTime{0}; // how long the program's user takes to answer
    void ErrorNotify(int channel, bool& retry) override {
        Errors.push_back(channel);
        std::this_thread::sleep_for(ErrorAnswerTime);
        retry = Retries-- > 0;
    }
    void CustomWebFieldsRequest(std::vector<std::string>& names, std::vector<std::string>& values) override {
        names = {"Program"};
        values = {"Demo"};
    }
    std::string XMLFailure; // raised by ReportToXML when set
    std::string ReportToXML(const std::string& text) override {
        if (!XMLFailure.empty())
            throw std::runtime_error(XMLFailure);
        return "<report>" + text.substr(0, 6) + "</report>";
    }
    void ShowMessageBox(const std::string& text, const std::string& caption, uint32_t style) override {
        char hex[16];
        std::snprintf(hex, sizeof hex, "%X", style);
        Boxes.push_back(text + "|" + caption + "|" + hex);
    }
    std::vector<time_t> ReportTimes() override { return Times; }
    void RequestTermination(uint8_t action) override { Terminations.push_back(action); }
    void FreeThreadSnapshot() override { ++SnapshotsFreed; }
};

struct TRecordingProgress : IOstrelSendProgress {
    std::vector<std::string> Texts;
    std::vector<int> Positions;
    std::string Caption;
    int Closed = 0;
    bool Show(const std::string& caption, uint8_t) override {
        Caption = caption;
        return true;
    }
    void SetText(const std::string& text) override { Texts.push_back(text); }
    void SetPosition(int percent) override { Positions.push_back(percent); }
    void Close() override { ++Closed; }
};

struct TClipboard : IOstrelWindows {
    std::string Text;
    TWindowHandle GetProcessMainWindow(int64_t) override { return 0; }
    bool IsOwnProcessWindow(TWindowHandle) override { return false; }
    std::vector<TWindowHandle> ProcessWindows() override { return {}; }
    bool CopyTextToClipboard(const std::string& text) override {
        Text = text;
        return true;
    }
    bool IsSendDialogOpen() override { return false; }
    void ShowErrorBox(const std::string&, const std::string&) override {}
};

// A report of 31 January 2024, 23:59:58 local time, whose log lies in its own folder, with the
// temporary folder redirected to one of the test's.
class SendReportTest : public ::testing::Test {
protected:
    void SetUp() override {
        ::setenv("no_proxy", "127.0.0.1,localhost", 1);
        ::mkdir(folder.File("tmp").c_str(), 0700);
        ::mkdir(folder.File("log").c_str(), 0700);
        const char* previous = std::getenv("TMPDIR");
        savedTemp = previous ? previous : "";
        ::setenv("TMPDIR", folder.File("tmp").c_str(), 1);
        SetOstrelSendHost(&host);
        ClearLastErrorCode();

        tm local{};
        local.tm_year = 124;
        local.tm_mon = 0;
        local.tm_mday = 31;
        local.tm_hour = 23;
        local.tm_min = 59;
        local.tm_sec = 58;
        local.tm_isdst = -1;
        report.ReportTime = ::mktime(&local);
        report.ReportText = "Report text\r\nline two";
        report.LogFileName = folder.File("log") + "/app.olf";
        options.SetSendFlags(0);
        options.SetProcessingFlags(0);
        options.SetMailRecipient("support@example.org");
        options.SetMailSubject("Error report");
        options.SetMailBody("Please look.");
        options.SetSMTPServer("127.0.0.1");
    }
    void TearDown() override {
        SetOstrelSendHost(nullptr);
        if (savedTemp.empty())
            ::unsetenv("TMPDIR");
        else
            ::setenv("TMPDIR", savedTemp.c_str(), 1);
    }
    std::string Temp(const std::string& name) const { return folder.File("tmp") + "/" + name; }
    // What the sender left in the temporary folder (the peers' own folders aside).
    std::vector<std::string> TempFiles() const {
        std::vector<std::string> names = ListFolder(folder.File("tmp"));
        std::erase_if(names, [](const std::string& name) { return name.starts_with("vdtest"); });
        return names;
    }

    TTempDir folder;
    std::string savedTemp;
    TRecordingHost host;
    TOstrelModuleOptions options{"test", false};
    TSendReportData report;
};

TEST_F(SendReportTest, BothChannelsCarryTheReportFilesAndTheTemporaryOnesGo) {
    TPeer sink("smtp");
    TPeer web("http");
    WriteText(folder.File("extra.txt"), "extra data");
    WriteText(folder.File("added.bin"), "added by the program");
    report.Folder = std::make_shared<TReportFolder>();
    const auto own = [&](const std::string& name) { return report.Folder->File(name); };
    WriteText(own("Screenshot.png"), "\x89PNG picture");
    report.ScreenshotFile = own("Screenshot.png");
    host.AddedFiles = {folder.File("added.bin")};
    options.SetExtraAttachments(" " + folder.File("extra.txt") + " ; ;" + folder.File("missing.txt"));
    options.SetSendFlags(0x0002 | 0x0008 | 0x0010 | 0x0100);
    options.SetMailSendMode(2);
    options.SetSMTPPort(sink.Port());
    options.SetUploadMode(1);
    options.SetUploadURL("http://127.0.0.1/upload.php");
    options.SetUploadPort(web.Port());

    TReportSender sender(options, report);
    sender.SendReport();
    EXPECT_TRUE(sender.Result()) << LastErrorMessage();
    EXPECT_EQ(host.Actions, (std::vector<int>{4, 5, 6, 7}));
    EXPECT_EQ(host.Boxes, std::vector<std::string>{"The message was sent successfully.|Information.|242040"});
    EXPECT_EQ(host.Requested,
              (std::vector<std::string>{folder.File("extra.txt"), folder.File("missing.txt"), own("app.olf"),
                                        own("Screenshot.png"), own("app.xml")}));

    const std::string stamp = "_20240131235958";
    EXPECT_EQ(ReadText(sink.File("message-1/att-extra" + stamp + ".txt")), "extra data");
    EXPECT_EQ(ReadText(sink.File("message-1/att-app" + stamp + ".olf")), report.ReportText + "\r\n\r\n\r\n");
    EXPECT_EQ(ReadText(sink.File("message-1/att-Screenshot" + stamp + ".png")), "\x89PNG picture");
    EXPECT_EQ(ReadText(sink.File("message-1/att-app" + stamp + ".xml")), "<report>Report</report>");
    EXPECT_EQ(ReadText(sink.File("message-1/att-added" + stamp + ".bin")), "added by the program");
    EXPECT_EQ(ReadText(sink.File("message-1/text.txt")), "Please look.\r\n");

    EXPECT_EQ(web.WaitForFile("post-1/fields.txt"),
              "Program\nol_upload_file_0\nol_upload_file_1\nol_upload_file_2\n"
              "ol_upload_file_3\nol_upload_file_4\n");
    EXPECT_EQ(ReadText(web.File("post-1/filename-ol_upload_file_1")), "app" + stamp + ".olf");

    // The report copy and the XML log were temporary; the screenshot belongs to the error-rate check.
    EXPECT_EQ(ListFolder(report.Folder->Path()), std::vector<std::string>{"Screenshot.png"});
    ErrorsRateCheck(options, report);
    EXPECT_TRUE(ListFolder(report.Folder->Path()).empty());
    report.Folder.reset();
    EXPECT_TRUE(TempFiles().empty());
}

TEST_F(SendReportTest, PackedFilesTravelAsOneArchiveUnderItsAttachmentName) {
    TPeer sink("smtp");
    WriteText(folder.File("extra.txt"), "extra data");
    options.SetExtraAttachments(folder.File("extra.txt"));
    options.SetSendFlags(0x0200 | 0x0100);
    options.SetMailSendMode(2);
    options.SetSMTPPort(sink.Port());
    SendReport(options, report);

    const std::vector<std::string> parts = ListFolder(sink.File("message-1"));
    ASSERT_EQ(parts, (std::vector<std::string>{"att-CompressFiles_20240131235958.tgz", "text.txt"}));
    FILE* tar = ::popen(("tar -tzf " + sink.File("message-1/" + parts[0])).c_str(), "r");
    ASSERT_NE(tar, nullptr);
    char line[256];
    std::string listing;
    while (std::fgets(line, sizeof line, tar))
        listing += line;
    EXPECT_EQ(::pclose(tar), 0);
    EXPECT_EQ(listing, "extra_20240131235958.txt\napp_20240131235958.olf\n");
    EXPECT_TRUE(TempFiles().empty());
}

TEST_F(SendReportTest, FailedSendKeepsTheReportBesideTheLogAndTheTenLatest) {
    for (int i = 10; i < 22; ++i)
        WriteText(folder.File("log/CompressFiles_200001010000" + std::to_string(i) + ".tgz"), "old");
    WriteText(folder.File("log/holiday.tgz"), "the user's own");
    TClipboard clipboard;
    SetOstrelWindows(&clipboard);
    options.SetSendFlags(0x0100 | 0x0002);
    options.SetProcessingFlags(0x40 | 0x20);
    options.SetUploadMode(1);
    options.SetUploadURL("http://127.0.0.1/upload.php");
    options.SetUploadPort(ClosedPort());
    SendReport(options, report);
    SetOstrelWindows(nullptr);

    EXPECT_EQ(LastErrorCode(), TOstrelLogErrorCode::eeWebHTTPError);
    EXPECT_EQ(LastErrorMessage(), "HTTP error code: 12029 (The attempt to connect to the server failed.)");
    EXPECT_EQ(host.Errors, std::vector<int>{7});
    EXPECT_EQ(host.Boxes,
              std::vector<std::string>{"Sorry, sending the message didn't work.|Information.|242010"});
    EXPECT_EQ(clipboard.Text, report.ReportText);
    std::vector<std::string> expected = {".CompressFiles.order",
                                         "CompressFiles_20000101000013.tgz",
                                         "CompressFiles_20000101000014.tgz",
                                         "CompressFiles_20000101000015.tgz",
                                         "CompressFiles_20000101000016.tgz",
                                         "CompressFiles_20000101000017.tgz",
                                         "CompressFiles_20000101000018.tgz",
                                         "CompressFiles_20000101000019.tgz",
                                         "CompressFiles_20000101000020.tgz",
                                         "CompressFiles_20000101000021.tgz",
                                         "CompressFiles_20240131235958.tgz",
                                         "holiday.tgz"};
    EXPECT_EQ(ListFolder(folder.File("log")), expected);
    EXPECT_TRUE(TempFiles().empty());
}

TEST_F(SendReportTest, FailedPackedSendMovesTheArchiveBesideTheLog) {
    options.SetSendFlags(0x0200);
    options.SetProcessingFlags(0x40);
    options.SetMailSendMode(2);
    options.SetSMTPPort(ClosedPort());
    SendReport(options, report);
    EXPECT_EQ(ListFolder(folder.File("log")),
              (std::vector<std::string>{".CompressFiles.order", "CompressFiles.tgz"}));
    EXPECT_TRUE(TempFiles().empty());
    FILE* tar = ::popen(("tar -tzf " + folder.File("log/CompressFiles.tgz")).c_str(), "r");
    ASSERT_NE(tar, nullptr);
    char line[256] = {};
    EXPECT_NE(std::fgets(line, sizeof line, tar), nullptr);
    EXPECT_STREQ(line, "app.olf\n");
    EXPECT_EQ(::pclose(tar), 0);
}

// A freed name is taken again by a later report: the order of keeping decides, never the name, and the
// user's own archives stay.
TEST_F(SendReportTest, FourteenFailedPackedSendsKeepTheTenNewestAndTheUsersFiles) {
    WriteText(folder.File("log/CompressFiles-mine.tgz"), "the user's own");
    WriteText(folder.File("log/holiday.tgz"), "the user's own");
    options.SetSendFlags(0x0200);
    options.SetProcessingFlags(0x40);
    options.SetMailSendMode(2);
    options.SetSMTPPort(ClosedPort());
    for (int i = 1; i <= 14; ++i) {
        report.ReportText = "Report " + std::to_string(i);
        SendReport(options, report);
    }
    std::vector<std::string> names = ListFolder(folder.File("log"));
    ASSERT_EQ(names.size(), 13u);
    std::vector<std::string> kept;
    for (const std::string& name : names) {
        if (name == ".CompressFiles.order")
            continue;
        if (name == "CompressFiles-mine.tgz" || name == "holiday.tgz") {
            EXPECT_EQ(ReadText(folder.File("log/" + name)), "the user's own");
            continue;
        }
        FILE* tar = ::popen(("tar -xzOf " + folder.File("log/" + name) + " app.olf").c_str(), "r");
        ASSERT_NE(tar, nullptr);
        char line[64] = {};
        EXPECT_NE(std::fgets(line, sizeof line, tar), nullptr);
        ::pclose(tar);
        kept.push_back(std::string(line).substr(0, std::string(line).find('\r')));
    }
    std::sort(kept.begin(), kept.end(), [](const std::string& a, const std::string& b) {
        return std::stoi(a.substr(7)) < std::stoi(b.substr(7));
    });
    std::vector<std::string> expected;
    for (int i = 5; i <= 14; ++i)
        expected.push_back("Report " + std::to_string(i));
    EXPECT_EQ(kept, expected);
}

// An archive that cannot be kept (every name taken) is an error, not a silent loss.
TEST_F(SendReportTest, AnArchiveThatCannotBeKeptIsTold) {
    options.SetSendFlags(0x0200);
    options.SetProcessingFlags(0x40);
    options.SetMailSendMode(2);
    options.SetSMTPPort(ClosedPort());
    WriteText(folder.File("log/CompressFiles.tgz"), "n");
    for (int i = 1; i <= 999; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "log/CompressFiles_%03d.tgz", i);
        WriteText(folder.File(name), "n");
    }
    SendReport(options, report);
    EXPECT_EQ(LastErrorCode(), TOstrelLogErrorCode::eeLogError);
    EXPECT_EQ(LastErrorMessage(), "Cannot keep the unsent report \"CompressFiles.tgz\" in \"" +
                                      folder.File("log") + "/\": File exists");
    EXPECT_EQ(ListFolder(folder.File("log")).size(), 1000u);
    EXPECT_TRUE(TempFiles().empty());
}

// One report's sending ends at its bound, counted from its first connection; the next report's sending
// has a bound of its own. A mail server answering each command 0.2 s late takes about 1.4 s.
TEST_F(SendReportTest, EachReportsSendingEndsAtItsOwnBound) {
    TPeer sink("smtp", {"--delay", "0.2"});
    options.SetMailSendMode(2);
    options.SetSMTPPort(sink.Port());
    SetSendTimeLimit(std::chrono::milliseconds(2200));
    SendReport(options, report);
    EXPECT_EQ(LastErrorCode(), TOstrelLogErrorCode::eeNone) << LastErrorMessage();
    SendReport(options, report);
    EXPECT_EQ(LastErrorCode(), TOstrelLogErrorCode::eeNone) << LastErrorMessage();
    EXPECT_TRUE(FileExists(sink.File("message-2.eml")));
    // Past the bound the send fails as a failed send does, and says why.
    SetSendTimeLimit(std::chrono::milliseconds(700));
    SendReport(options, report);
    SetSendTimeLimit(std::chrono::milliseconds(0)); // back to the default
    EXPECT_EQ(LastErrorCode(), TOstrelLogErrorCode::eeEmailSMTPError);
    EXPECT_NE(LastErrorMessage().find(SendTimeLimitText), std::string::npos) << LastErrorMessage();
    EXPECT_FALSE(FileExists(sink.File("message-3.eml")));
    EXPECT_EQ(host.Errors, std::vector<int>{5});
    // A server that answers a byte every 0.1 s: its greeting is cut off at the bound, never taken half.
    TPeer trickle("smtp", {"--trickle", "0.1"});
    options.SetSMTPPort(trickle.Port());
    SetSendTimeLimit(std::chrono::milliseconds(700));
    SendReport(options, report);
    SetSendTimeLimit(std::chrono::milliseconds(0));
    EXPECT_NE(LastErrorMessage().find(SendTimeLimitText), std::string::npos) << LastErrorMessage();
    EXPECT_EQ(LastErrorMessage().find("HELO"), std::string::npos) << LastErrorMessage();
}

// The mail server answers so late that the mail takes the whole bound: the upload after it has no bound
// of its own, and fails at once as timed out.
TEST_F(SendReportTest, ALaterConnectionOfTheSameReportGetsNoTimeOfItsOwn) {
    TPeer sink("smtp", {"--delay", "0.2"});
    TPeer web("http");
    report.Folder = std::make_shared<TReportFolder>();
    options.SetMailSendMode(2);
    options.SetSMTPPort(sink.Port());
    options.SetUploadMode(1);
    options.SetUploadURL("http://127.0.0.1/upload.php");
    options.SetUploadPort(web.Port());
    SetSendTimeLimit(std::chrono::milliseconds(700));
    SendReport(options, report);
    SetSendTimeLimit(std::chrono::milliseconds(0));
    EXPECT_EQ(host.Errors, (std::vector<int>{5, 7}));
    EXPECT_NE(LastErrorMessage().find("12002"), std::string::npos) << LastErrorMessage(); // timed out
    EXPECT_FALSE(FileExists(web.File("post-1/fields.txt")));
    report.Folder.reset();
}

// The mail fails, and the program's error event asks its user what to do; the user answers after longer
// than the sending's bound. That time is nobody's on the line: the upload after it still goes out. A peer
// that takes as long is still cut off (EachReportsSendingEndsAtItsOwnBound).
TEST_F(SendReportTest, TheTimeTheUserTakesIsNoPartOfTheSendingsBound) {
    TPeer web("http");
    report.Folder = std::make_shared<TReportFolder>();
    options.SetMailSendMode(2);
    options.SetSMTPPort(ClosedPort());
    options.SetUploadMode(1);
    options.SetUploadURL("http://127.0.0.1/upload.php");
    options.SetUploadPort(web.Port());
    host.ErrorAnswerTime = std::chrono::milliseconds(1000);
    SetSendTimeLimit(std::chrono::milliseconds(700));
    SendReport(options, report);
    SetSendTimeLimit(std::chrono::milliseconds(0));
    EXPECT_EQ(host.Errors, std::vector<int>{5});
    EXPECT_EQ(LastErrorMessage().find(SendTimeLimitText), std::string::npos) << LastErrorMessage();
    EXPECT_FALSE(web.WaitForFile("post-1/fields.txt").empty());
    report.Folder.reset();
}

TEST(UnsentReportNames, OnlyTheNamesTheReporterGivesArePruned) {
    const std::vector<std::pair<const char*, bool>> cases = {
        {"CompressFiles.tgz", true},
        {"CompressFiles_001.tgz", true},
        {"CompressFiles_999.tgz", true},
        {"CompressFiles_20240131235958.tgz", true},
        {"CompressFiles_20240131235958_007.tgz", true},
        {"CompressFiles-mine.tgz", false},
        {"CompressFiles_01.tgz", false},
        {"CompressFiles_0001.tgz", false},
        {"CompressFiles_2024013123595.tgz", false},
        {"CompressFiles_001_20240131235958.tgz", false},
        {"CompressFiles_.tgz", false},
        {"CompressFiles.tgz.tgz", false},
        {"CompressFiles.tar", false},
        {"holiday.tgz", false},
    };
    for (const auto& [name, ours] : cases)
        EXPECT_EQ(IsUnsentReportName(name), ours) << name;
}

TEST_F(SendReportTest, AnXMLLogThatCannotBeMadeIsToldAndTheReportStillGoes) {
    TPeer sink("smtp");
    host.XMLFailure = "no table";
    options.SetSendFlags(0x0008);
    options.SetMailSendMode(2);
    options.SetSMTPPort(sink.Port());
    TReportSender sender(options, report);
    sender.SendReport();
    EXPECT_TRUE(sender.Result());
    EXPECT_EQ(LastErrorCode(), TOstrelLogErrorCode::eeLogError);
    EXPECT_TRUE(LastErrorMessage().starts_with("Cannot write the XML log \""));
    EXPECT_TRUE(LastErrorMessage().ends_with("app.xml\": no table")) << LastErrorMessage();
    EXPECT_EQ(ListFolder(sink.File("message-1")), (std::vector<std::string>{"att-app.olf", "text.txt"}));
}

TEST_F(SendReportTest, ClearedActionFlagSkipsThatChannelWhichCountsAsFailed) {
    TPeer web("http");
    host.CancelAction = 4;
    options.SetSendFlags(0x0002);
    options.SetMailSendMode(2);
    options.SetSMTPPort(ClosedPort());
    options.SetUploadMode(1);
    options.SetUploadURL("http://127.0.0.1/upload.php");
    options.SetUploadPort(web.Port());
    TReportSender sender(options, report);
    sender.SendReport();
    EXPECT_FALSE(sender.Result());
    EXPECT_EQ(host.Actions, (std::vector<int>{4, 6, 7}));
    EXPECT_TRUE(host.Errors.empty());
    EXPECT_FALSE(web.WaitForFile("post-1/fields.txt").empty());
    EXPECT_EQ(LastErrorCode(), TOstrelLogErrorCode::eeNone);
}

TEST_F(SendReportTest, ErrorEventMayAskForRetries) {
    host.Retries = 2;
    options.SetMailSendMode(2);
    options.SetSMTPPort(ClosedPort());
    SendReport(options, report);
    EXPECT_EQ(host.Errors, (std::vector<int>{5, 5, 5}));
    EXPECT_EQ(host.Actions, (std::vector<int>{4, 5}));
    EXPECT_EQ(LastErrorCode(), TOstrelLogErrorCode::eeEmailSMTPError);
}

TEST_F(SendReportTest, ReportInTheBodyAndNoFilesStillMailsButUploadsNothingAndIsNotSent) {
    TPeer sink("smtp");
    options.SetAppendReportToMessage(true);
    options.SetMailSendMode(2);
    options.SetSMTPPort(sink.Port());
    options.SetUploadMode(3);
    options.SetUploadURL("ftp://127.0.0.1/incoming/");
    options.SetUploadPort(ClosedPort()); // never asked: there is nothing to upload
    TReportSender sender(options, report);
    sender.SendReport();
    EXPECT_FALSE(sender.Result());
    EXPECT_EQ(host.Errors, std::vector<int>{7});
    EXPECT_EQ(LastErrorCode(), TOstrelLogErrorCode::eeWebFTPError);
    EXPECT_EQ(LastErrorMessage(), "FTP: there is no file to send.");
    EXPECT_EQ(ListFolder(sink.File("message-1")), std::vector<std::string>{"text.txt"});
    EXPECT_EQ(ReadText(sink.File("message-1/text.txt")), "Please look.\r\n\r\n\r\n" + report.ReportText);
}

TEST_F(SendReportTest, PortAndAccountOfTheURLServeWhereTheOptionsHaveNone) {
    TPeer web("http");
    TPeer ftp("ftp");
    options.SetUploadMode(1);
    const std::string port = std::to_string(web.Port());
    options.SetUploadURL("http://127.0.0.1:" + port + "/upload.php");
    SendReport(options, report);
    EXPECT_EQ(LastErrorCode(), TOstrelLogErrorCode::eeNone) << LastErrorMessage();
    EXPECT_NE(web.WaitForFile("post-1/headers.txt").find("path: /upload.php\n"), std::string::npos);
    // The options' own port comes first.
    options.SetUploadPort(ClosedPort());
    SendReport(options, report);
    EXPECT_EQ(LastErrorCode(), TOstrelLogErrorCode::eeWebHTTPError);
    // Text before "@" that is no account refuses the URL: nothing goes to the host after it.
    options.SetUploadPort(0);
    options.SetUploadURL("http://evil\\@127.0.0.1:" + port + "/upload.php");
    SendReport(options, report);
    EXPECT_EQ(LastErrorMessage(), "HTTP error code: 12005 (The URL is invalid.)");

    options.SetUploadMode(3);
    options.SetUploadPort(0);
    const std::string account = "ftp://reporter:secret@127.0.0.1:" + std::to_string(ftp.Port());
    for (const std::string& url : {account + "/incoming/", account + "/incoming", account, account + "/"}) {
        options.SetUploadURL(url);
        SendReport(options, report);
        EXPECT_EQ(LastErrorCode(), TOstrelLogErrorCode::eeNone) << url << LastErrorMessage();
    }
    EXPECT_EQ(ReadText(ftp.File("ftp/incoming/app.olf")), report.ReportText + "\r\n\r\n\r\n");
    EXPECT_EQ(ReadText(ftp.File("ftp/app.olf")), report.ReportText + "\r\n\r\n\r\n");
    // An account in the options replaces the URL's.
    options.SetUploadUser("reporter");
    options.SetUploadPassword("wrong");
    options.SetUploadURL(account + "/incoming/");
    SendReport(options, report);
    EXPECT_EQ(LastErrorCode(), TOstrelLogErrorCode::eeWebFTPError);
}

TEST_F(SendReportTest, ProgressDialogFollowsEachRecipient) {
    TPeer sink("smtp");
    TRecordingProgress progress;
    SetOstrelSendProgress(&progress);
    options.SetSendFlags(0x0001);
    options.SetMailSendMode(2);
    options.SetSMTPPort(sink.Port());
    options.SetMailRecipient("a@example.org;b@example.org");
    SendReport(options, report);
    SetOstrelSendProgress(nullptr);

    EXPECT_EQ(progress.Caption, "Send.");
    EXPECT_EQ(progress.Texts,
              (std::vector<std::string>{
                  "Message 1/2: Connecting with server...", "Message 1/2: Connected with server.",
                  "Message 1/2: Sending message...", "Message 2/2: Connecting with server...",
                  "Message 2/2: Connected with server.", "Message 2/2: Sending message..."}));
    ASSERT_FALSE(progress.Positions.empty());
    EXPECT_EQ(progress.Positions.back(), 100);
    EXPECT_EQ(progress.Closed, 1);
}

TEST_F(SendReportTest, SendThreadWaitsForTheReportLockAndChecksTheErrorRate) {
    TPeer sink("smtp");
    WriteText(Temp("Screenshot.png"), "picture");
    report.ScreenshotFile = Temp("Screenshot.png");
    options.SetSendFlags(0x0080);
    options.SetMailSendMode(2);
    options.SetSMTPPort(sink.Port());
    options.SetProcessingFlags(0x01);
    options.SetErrorRateCount(3);
    options.SetErrorRateMinutes(1);
    options.SetErrorRateAction(2);
    host.Times = {report.ReportTime - 50, report.ReportTime - 20, report.ReportTime};
    {
        std::lock_guard held(ReportLock()); // a report is being processed
        const std::set<std::string> before = ThreadIds();
        StartSend(options, report);
        // The send thread has had its chance once it waits for the lock (or, were it not to, once sent).
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!NewThreadWaitsForALock(before) && !FileExists(sink.File("message-1.eml")) &&
               std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        EXPECT_FALSE(FileExists(sink.File("message-1.eml")));
        EXPECT_TRUE(NewThreadWaitsForALock(before));
    }
    WaitForSendThreads();
    EXPECT_TRUE(FileExists(sink.File("message-1.eml")));
    EXPECT_EQ(host.Terminations, std::vector<int>{2});
    EXPECT_EQ(host.SnapshotsFreed, 1);
    EXPECT_FALSE(FileExists(Temp("Screenshot.png")));
}

TEST_F(SendReportTest, ErrorRateNeedsTheFullCountWithinTheMinutes) {
    options.SetErrorRateCount(3);
    options.SetErrorRateMinutes(1);
    EXPECT_TRUE(ErrorRateExceeded(options, {100, 130, 160}));
    EXPECT_FALSE(ErrorRateExceeded(options, {100, 130, 161}));
    EXPECT_FALSE(ErrorRateExceeded(options, {100, 130}));
    options.SetErrorRateCount(0);
    EXPECT_FALSE(ErrorRateExceeded(options, {}));
}

TEST_F(SendReportTest, TimeStampedNamesKeepTheExtensionLast) {
    EXPECT_EQ(TimeStampedFileName("/a/b/Screenshot.png", true, report.ReportTime),
              "Screenshot_20240131235958.png");
    EXPECT_EQ(TimeStampedFileName("/a.d/README", true, report.ReportTime), "README_20240131235958");
    EXPECT_EQ(TimeStampedFileName("x.tar.gz", true, report.ReportTime), "x.tar_20240131235958.gz");
    EXPECT_EQ(TimeStampedFileName("/a/b/Screenshot.png", false, report.ReportTime), "Screenshot.png");
}

// The mail client's tools replaced by scripts that record what they were given.
class MailClientTest : public SendReportTest {
protected:
    void SetUp() override {
        SendReportTest::SetUp();
        ::mkdir(folder.File("bin").c_str(), 0700);
        savedPath = std::getenv("PATH") ? std::getenv("PATH") : "";
        ::setenv("PATH", (folder.File("bin") + ":/usr/bin:/bin").c_str(), 1);
        options.SetMailSendMode(1);
    }
    void TearDown() override {
        ::setenv("PATH", savedPath.c_str(), 1);
        SendReportTest::TearDown();
    }
    void Tool(const std::string& name, int exitCode) {
        const std::string path = folder.File("bin/" + name);
        WriteText(path, "#!/bin/sh\nprintf '%s\\n' \"$@\" > '" + folder.File(name + ".args") + "'\nexit " +
                            std::to_string(exitCode) + "\n");
        ::chmod(path.c_str(), 0700);
    }
    std::string savedPath;
};

TEST_F(MailClientTest, MessageWithAttachmentCopiesGoesToTheMailClient) {
    Tool("xdg-email", 0);
    Tool("xdg-open", 0);
    options.SetSendFlags(0x0100);
    options.SetMailRecipient("a@example.org; -x@example.org, b@example.org");
    options.SetMailSubject("Error\treport");
    TReportSender sender(options, report);
    sender.SendReport();
    EXPECT_TRUE(sender.Result()) << LastErrorMessage();
    std::vector<std::string> args;
    const std::string text = ReadText(folder.File("xdg-email.args"));
    ASSERT_FALSE(text.empty());
    const std::string attachment =
        text.substr(text.find("--attach\n") + 9, text.find(".olf\n") + 4 - text.find("--attach\n") - 9);
    EXPECT_EQ(text, "--utf8\n--subject\nError report\n--body\nPlease look.\n--attach\n" + attachment +
                        "\na@example.org\nb@example.org\n");
    // The copy outlives the send (the client reads it later) and carries the attachment name.
    EXPECT_EQ(attachment.substr(attachment.rfind('/')), "/app_20240131235958.olf");
    EXPECT_EQ(ReadText(attachment), report.ReportText + "\r\n\r\n\r\n");
    EXPECT_FALSE(FileExists(folder.File("xdg-open.args")));
}

TEST_F(MailClientTest, RefusalFallsBackToTheMailtoLink) {
    Tool("xdg-email", 3);
    Tool("xdg-open", 0);
    options.SetMailSubject("Fehler & mehr");
    SendReport(options, report);
    EXPECT_EQ(ReadText(folder.File("xdg-open.args")),
              "mailto:support@example.org?Subject=Fehler%20%26%20mehr&Body=Please%20look%2E%0D%0A%0D%0A%0D%0A"
              "Report%20text%0D%0Aline%20two\n");
    EXPECT_TRUE(host.Errors.empty());
}

TEST_F(MailClientTest, NoMailClientFailsWithTheReason) {
    SendReport(options, report);
    EXPECT_EQ(host.Errors, std::vector<int>{5});
    EXPECT_EQ(LastErrorCode(), TOstrelLogErrorCode::eeEmailShellError);
    EXPECT_EQ(LastErrorMessage(), "Cannot start \"xdg-open\": No such file or directory.");
    EXPECT_EQ(MailtoEncode("a-Z 9\xC3\xA4"), "a-Z%209\xC3\xA4");
}

mode_t ModeOf(const std::string& path) {
    struct stat info;
    return ::lstat(path.c_str(), &info) == 0 ? info.st_mode : 0;
}

// Another user's links under every name a report writes, in the temporary folder and beside the log,
// and a second report running while the first one's files exist.
TEST_F(SendReportTest, ReportFilesArePrivateAndNeverFollowPlantedLinks) {
    const std::string victim = folder.File("victim.txt");
    WriteText(victim, "precious");
    const std::vector<std::string> names = {"CompressFiles.tgz", "LastHTMLPage.html", "OstrelLog-000000",
                                            "Screenshot.png",    "app.olf",           "app.xml"};
    for (const std::string& name : names)
        ASSERT_EQ(::symlink(victim.c_str(), Temp(name).c_str()), 0);
    ASSERT_EQ(::symlink(victim.c_str(), folder.File("log/CompressFiles.tgz").c_str()), 0);

    options.SetSendFlags(0x0008 | 0x0040 | 0x0200);
    options.SetProcessingFlags(0x40);
    options.SetUploadMode(1);
    options.SetUploadURL("http://127.0.0.1/upload.php");
    options.SetUploadPort(ClosedPort());
    report.HTMLPageCaptured = true;
    report.HTMLPage = "<html>first</html>";
    TSendReportData second = report;
    second.ReportText = "Second report";
    second.HTMLPage = "<html>second</html>";

    std::vector<std::string> seen;
    host.OnFiles = [&](const std::vector<std::string>& files) {
        seen = files;
        ASSERT_EQ(files.size(), 3u); // copy, page, XML log
        const std::string own = ExtractFilePath(files[0]);
        EXPECT_TRUE(own.starts_with(Temp("OstrelLog-"))) << own;
        EXPECT_EQ(ModeOf(own.substr(0, own.size() - 1)), S_IFDIR | 0700);
        for (const std::string& file : files) {
            EXPECT_EQ(ExtractFilePath(file), own);
            EXPECT_EQ(ModeOf(file), S_IFREG | 0600) << file;
        }
        SendReport(options, second); // a second report at the same time
        EXPECT_EQ(ReadText(files[0]), report.ReportText + "\r\n\r\n\r\n");
        EXPECT_EQ(ReadText(files[1]), "<html>first</html>");
    };
    SendReport(options, report);
    ASSERT_EQ(seen.size(), 3u);

    EXPECT_EQ(ReadText(victim), "precious");
    EXPECT_EQ(TempFiles(), names); // only the planted links are left
    for (const std::string& name : names)
        EXPECT_TRUE(S_ISLNK(ModeOf(Temp(name))));
    // Neither kept report replaced the link or the other one; each holds its own report.
    const std::vector<std::string> kept = {".CompressFiles.order", "CompressFiles.tgz",
                                           "CompressFiles_001.tgz", "CompressFiles_002.tgz"};
    ASSERT_EQ(ListFolder(folder.File("log")), kept);
    EXPECT_TRUE(S_ISLNK(ModeOf(folder.File("log/CompressFiles.tgz"))));
    for (const char* name : {"log/CompressFiles_001.tgz", "log/CompressFiles_002.tgz"})
        EXPECT_EQ(ModeOf(folder.File(name)), S_IFREG | 0600);
    const auto unpacked = [&](const std::string& name) {
        FILE* tar = ::popen(("tar -xzOf " + folder.File("log/" + name) + " app.olf").c_str(), "r");
        std::string text;
        char chunk[256];
        while (tar != nullptr && std::fgets(chunk, sizeof chunk, tar))
            text += chunk;
        if (tar != nullptr)
            ::pclose(tar);
        return text;
    };
    EXPECT_EQ(unpacked("CompressFiles_001.tgz"), "Second report\r\n\r\n\r\n");
    EXPECT_EQ(unpacked("CompressFiles_002.tgz"), report.ReportText + "\r\n\r\n\r\n");
}

TEST_F(SendReportTest, UnsentReportNamesNeverReplaceAnEarlierOne) {
    const std::string log = folder.File("log");
    EXPECT_EQ(UnusedFileName(log, "CompressFiles.tgz"), log + "/CompressFiles.tgz");
    WriteText(log + "/CompressFiles.tgz", "1");
    EXPECT_EQ(UnusedFileName(log, "CompressFiles.tgz"), log + "/CompressFiles_001.tgz");
    for (int i = 1; i < 999; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "/CompressFiles_%03d.tgz", i);
        WriteText(log + name, "n");
    }
    EXPECT_EQ(UnusedFileName(log, "CompressFiles.tgz"), log + "/CompressFiles_999.tgz");
    WriteText(log + "/CompressFiles_999.tgz", "n");
    EXPECT_EQ(UnusedFileName(log, "CompressFiles.tgz"), "");
    EXPECT_EQ(UnusedFileName(log, "README"), log + "/README");
}

} // namespace
