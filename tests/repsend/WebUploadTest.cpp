// The web uploads: the URL splitter, the multipart body, HTTP against Python's http.server and FTP against
// pyftpdlib, and the transfer library missing.
#include "Peers.h"

#include "OBase64.h"
#include "OFtpUpload.h"
#include "OHttpUpload.h"
#include "OWebLibrary.h"
#include "OWebUpload.h"

#include <gtest/gtest.h>

using namespace reporter;
using namespace repsend;

namespace {

struct TParsed {
    bool Ok;
    std::string Scheme, User, Password, Host, Path;
    uint32_t Port;
};

TParsed Parse(const std::string& url) {
    TParsed p{};
    p.Ok = ParseURL(url, p.Scheme, p.User, p.Port, p.Path, p.Host, p.Password);
    return p;
}

TEST(ParseURLTest, SplitsTheReportersWay) {
    TParsed p = Parse("http://www.example.com/upload.php");
    EXPECT_TRUE(p.Ok);
    EXPECT_EQ(p.Scheme, "http");
    EXPECT_EQ(p.Host, "www.example.com");
    EXPECT_EQ(p.Path, "upload.php");
    EXPECT_EQ(p.Port, 0u);
    EXPECT_EQ(p.User, "");

    p = Parse("  ftp://user:pass@ftp.example.com/reports/incoming/ ");
    EXPECT_EQ(p.Scheme, "ftp");
    EXPECT_EQ(p.User, "user");
    EXPECT_EQ(p.Password, "pass");
    EXPECT_EQ(p.Host, "ftp.example.com");
    EXPECT_EQ(p.Path, "reports/incoming");

    p = Parse("http://example.com/cgi/upload:8080");
    EXPECT_EQ(p.Port, 8080u);
    EXPECT_EQ(p.Host, "example.com");
    EXPECT_EQ(p.Path, "cgi/upload");

    // Only a port at the very end is one; earlier, the text before ":" reads as a user name.
    p = Parse("http://example.com:8080/upload.php");
    EXPECT_EQ(p.Port, 0u);
    EXPECT_EQ(p.User, "example.com");
    EXPECT_EQ(p.Host, "8080");
    EXPECT_EQ(p.Path, "upload.php");

    // A user name with other characters is not split off.
    p = Parse("ftp://us_er:pw@host/dir");
    EXPECT_EQ(p.User, "");
    EXPECT_EQ(p.Password, "");
    EXPECT_EQ(p.Host, "");
    EXPECT_EQ(p.Path, "us_er:pw@host/dir");

    EXPECT_FALSE(Parse("http://host/x:99999999999").Ok);
    EXPECT_FALSE(Parse("http://host/x:70000").Ok);
    EXPECT_TRUE(Parse("").Ok);
}

TEST(WebErrorTextTest, ServerResponseFirstThenTheTable) {
    EXPECT_EQ(WinInetErrorText(12002), "The request has timed out.");
    EXPECT_EQ(WinInetErrorText(12029), "The attempt to connect to the server failed.");
    EXPECT_EQ(WinInetErrorText(12169), "SSL certificate is invalid.");
    EXPECT_EQ(WinInetErrorText(12001), "");
    EXPECT_EQ(WinInetErrorText(404), "");
    EXPECT_EQ(WinInetErrorText(12002, "550 No such folder."), "550 No such folder.");
    EXPECT_EQ(WebErrorNumber(CURLE_COULDNT_CONNECT), 12029);
    EXPECT_EQ(WebErrorNumber(CURLE_BAD_DOWNLOAD_RESUME), int(CURLE_BAD_DOWNLOAD_RESUME));
}

TEST(MultipartTest, FieldsThenFilesInTheFormLayout) {
    TTempDir files;
    WriteText(files.File("a.txt"), "abc");
    const std::string body = BuildMultipartBody(
        "BOUND", {{files.File("missing"), "m"}, {files.File("a.txt"), "A.txt"}}, {"app", "extra"}, {"demo"});
    EXPECT_EQ(body,
              "--BOUND\r\nContent-Disposition: form-data; name=\"app\";\r\n\r\ndemo\r\n"
              "--BOUND\r\nContent-Disposition: form-data; name=\"ol_upload_file_1\"; filename=\"A.txt\";\r\n"
              "Content-Type: application/octet-stream\r\n\r\nabc\r\n--BOUND--\r\n");
    const std::string boundary = MultipartBoundary();
    EXPECT_EQ(boundary.size(), 39u);
    EXPECT_EQ(boundary.substr(0, 27), std::string(27, '-'));
}

class HttpUploadTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        ::setenv("no_proxy", "127.0.0.1,localhost", 1); // loopback never goes through a proxy
        server = new TPeer("http");
    }
    static void TearDownTestSuite() {
        delete server;
        server = nullptr;
    }
    static TPeer* server;
    static int posts;
    TTempDir files;
};
TPeer* HttpUploadTest::server = nullptr;
int HttpUploadTest::posts = 0;

TEST_F(HttpUploadTest, TenFilesWithTheThirdMissingKeepTheirNumbers) {
    TSendFiles list;
    for (int i = 0; i < 10; ++i) {
        const std::string name = "file" + std::to_string(i) + ".bin";
        if (i != 2)
            WriteText(files.File(name), RandomText(size_t(700 * i + 1), uint32_t(i)));
        list.push_back({files.File(name), "stored" + std::to_string(i) + ".bin"});
    }
    std::vector<std::tuple<int, uint64_t, uint64_t>> progress;
    std::string resultText;
    const int n = ++posts;
    const int code = WebUploadFiles(
        "127.0.0.1", "upload/receive.php", "user", "pass", server->Port(), false, list,
        {"Application", "Version"}, {"Demo", "1.2"},
        [&](int s, uint64_t t, uint64_t d) { progress.emplace_back(s, t, d); }, resultText);
    ASSERT_EQ(code, 0) << resultText;

    const std::string folder = "post-" + std::to_string(n) + "/";
    EXPECT_EQ(server->WaitForFile(folder + "fields.txt"),
              "Application\nVersion\nol_upload_file_0\nol_upload_file_1\nol_upload_file_3\nol_upload_file_4\n"
              "ol_upload_file_5\nol_upload_file_6\nol_upload_file_7\nol_upload_file_8\nol_upload_file_9\n");
    EXPECT_EQ(ReadText(server->File(folder + "field-Application")), "Demo");
    for (int i : {0, 1, 3, 9}) {
        const std::string field = "ol_upload_file_" + std::to_string(i);
        EXPECT_EQ(ReadText(server->File(folder + "field-" + field)),
                  RandomText(size_t(700 * i + 1), uint32_t(i)));
        EXPECT_EQ(ReadText(server->File(folder + "filename-" + field)),
                  "stored" + std::to_string(i) + ".bin");
    }
    const std::string headers = ReadText(server->File(folder + "headers.txt"));
    EXPECT_NE(headers.find("path: /upload/receive.php\n"), std::string::npos) << headers;
    EXPECT_NE(headers.find("Authorization: Basic " + Base64Encode(std::string("user:pass"))),
              std::string::npos);
    EXPECT_NE(headers.find("User-Agent: OstrelLog"), std::string::npos);
    EXPECT_NE(headers.find("Content-Type: multipart/form-data; boundary=---------------------------"),
              std::string::npos);

    // Connecting, connected, then every 1024-byte chunk up to the whole body.
    ASSERT_GE(progress.size(), 3u);
    EXPECT_EQ(std::get<0>(progress[0]), 0);
    EXPECT_EQ(std::get<0>(progress[1]), 1);
    const uint64_t total = std::get<1>(progress.back());
    EXPECT_EQ(std::get<2>(progress.back()), total);
    EXPECT_EQ(progress.size(), 2 + (total + 1023) / 1024);
    EXPECT_EQ(total, ReadText(server->File(folder + "body.bin")).size());
}

TEST_F(HttpUploadTest, StatusOtherThan200IsTheError) {
    WriteText(files.File("a.txt"), "abc");
    std::string resultText;
    ++posts;
    EXPECT_EQ(WebUploadFiles("127.0.0.1", "status201", "", "", server->Port(), false,
                             {{files.File("a.txt"), "a.txt"}}, {}, {}, nullptr, resultText),
              201);
    EXPECT_EQ(resultText, "Created");
}

TEST_F(HttpUploadTest, HttpsSpeaksTlsAndRefusesAPlainServer) {
    WriteText(files.File("a.txt"), "abc");
    std::string resultText;
    const int code = WebUploadFiles("127.0.0.1", "x", "", "", server->Port(), true,
                                    {{files.File("a.txt"), "a.txt"}}, {}, {}, nullptr, resultText);
    EXPECT_NE(code, 0);
    EXPECT_NE(code, WebStatusNotNumber);
    EXPECT_FALSE(resultText.empty());
}

TEST_F(HttpUploadTest, UnreachableServerGivesTheConnectError) {
    WriteText(files.File("a.txt"), "abc");
    std::string resultText;
    EXPECT_EQ(WebUploadFiles("127.0.0.1", "x", "", "", ClosedPort(), false, {{files.File("a.txt"), "a.txt"}},
                             {}, {}, nullptr, resultText),
              12029);
    EXPECT_EQ(resultText, "The attempt to connect to the server failed.");
}

TEST(WebLibraryTest, MissingLibraryGivesMinusOne) {
    TTempDir files;
    WriteText(files.File("a.txt"), "abc");
    SetWebLibraryName("libcurl-not-installed.so.4");
    std::string resultText = "stale";
    EXPECT_EQ(WebUploadFiles("127.0.0.1", "x", "", "", 1, false, {{files.File("a.txt"), "a.txt"}}, {}, {},
                             nullptr, resultText),
              WebLibraryMissing);
    EXPECT_EQ(resultText, "");
    EXPECT_EQ(
        FTPUploadFiles("127.0.0.1", "x", "", "", 1, {{files.File("a.txt"), "a.txt"}}, nullptr, resultText),
        WebLibraryMissing);
    // No files: nothing to do, whether the library is there or not.
    EXPECT_EQ(FTPUploadFiles("127.0.0.1", "x", "", "", 1, {}, nullptr, resultText), 0);
    SetWebLibraryName("libcurl.so.4");
    EXPECT_TRUE(TWebLibrary().Loaded());
}

class FtpUploadTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        ::setenv("no_proxy", "127.0.0.1,localhost", 1);
        server = new TPeer("ftp");
    }
    static void TearDownTestSuite() {
        delete server;
        server = nullptr;
    }
    static TPeer* server;
    TTempDir files;
};
TPeer* FtpUploadTest::server = nullptr;

TEST_F(FtpUploadTest, FilesArriveUnderTheirStoredNames) {
    WriteText(files.File("one.bin"), RandomText(3000, 1));
    WriteText(files.File("two.txt"), "two\r\n");
    std::vector<std::pair<uint64_t, uint64_t>> written;
    std::string resultText;
    const int code = FTPUploadFiles(
        "127.0.0.1", "incoming", "reporter", "secret", server->Port(),
        {{files.File("one.bin"), "sub/One 1.bin"},
         {files.File("gone.bin"), "gone.bin"},
         {files.File("two.txt"), "two.txt"}},
        [&](int state, uint64_t total, uint64_t done) {
            if (state == 2)
                written.emplace_back(total, done);
        },
        resultText);
    ASSERT_EQ(code, 0) << resultText;
    EXPECT_EQ(ReadText(server->File("ftp/incoming/One 1.bin")), RandomText(3000, 1));
    EXPECT_EQ(ReadText(server->File("ftp/incoming/two.txt")), "two\r\n");
    EXPECT_FALSE(FileExists(server->File("ftp/incoming/gone.bin")));
    // The bar counts both files against their sum and never runs backwards.
    ASSERT_FALSE(written.empty());
    for (size_t i = 1; i < written.size(); ++i)
        EXPECT_GE(written[i].second, written[i - 1].second);
    EXPECT_EQ(written.back(), std::make_pair(uint64_t(3005), uint64_t(3005)));
}

TEST_F(FtpUploadTest, RefusalsCarryTheServersReply) {
    WriteText(files.File("a.txt"), "abc");
    std::string resultText;
    EXPECT_EQ(FTPUploadFiles("127.0.0.1", "readonly", "reporter", "secret", server->Port(),
                             {{files.File("a.txt"), "a.txt"}}, nullptr, resultText),
              12003);
    EXPECT_EQ(resultText.substr(0, 4), "550 ") << resultText;

    EXPECT_EQ(FTPUploadFiles("127.0.0.1", "incoming", "reporter", "wrong", server->Port(),
                             {{files.File("a.txt"), "a.txt"}}, nullptr, resultText),
              12015);
    EXPECT_EQ(resultText.substr(0, 4), "530 ") << resultText;
}

} // namespace
