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

std::string Row(const TParsed& p) {
    return (p.Ok ? "ok|" : "refused|") + p.Scheme + "|" + p.User + "|" + p.Password + "|" + p.Host + "|" +
           std::to_string(p.Port) + "|" + p.Path;
}

TEST(ParseURLTest, EveryPartWhereverThePortStands) {
    const std::vector<std::pair<std::string, std::string>> table = {
        {"http://www.example.com/upload.php", "ok|http|||www.example.com|0|upload.php"},
        {"http://host:8080/upload.php", "ok|http|||host|8080|upload.php"},
        {"http://host:8080", "ok|http|||host|8080|"},
        {"http://host:8080/", "ok|http|||host|8080|"},
        {"http://host", "ok|http|||host|0|"},
        {"  ftp://user:pass@ftp.example.com/reports/incoming/ ",
         "ok|ftp|user|pass|ftp.example.com|0|reports/incoming"},
        {"ftp://user:pass@host:2121/dir", "ok|ftp|user|pass|host|2121|dir"},
        {"ftp://user:pass@host:2121/dir/", "ok|ftp|user|pass|host|2121|dir"},
        {"ftp://user@host:2121", "ok|ftp|user||host|2121|"},
        {"http://[::1]:8080/x", "ok|http|||[::1]|8080|x"},
        {"http://[::1]/x", "ok|http|||[::1]|0|x"},
        {"host:21/a/b", "ok||||host|21|a/b"},
        // A port after the path, as stored URLs may carry it.
        {"http://example.com/cgi/upload:8080", "ok|http|||example.com|8080|cgi/upload"},
        {"http://example.com:81/cgi/upload:8080", "ok|http|||example.com|81|cgi/upload:8080"},
        {"http://example.com/cgi/:8080", "ok|http|||example.com|8080|cgi"},
        // Ports from 1 to 65535; anything else, and a host that is no name, is refused.
        {"http://host:1/", "ok|http|||host|1|"},
        {"http://host:65535/", "ok|http|||host|65535|"},
        {"http://host:0/", "refused|||||0|"},
        {"http://host:65536/", "refused|||||0|"},
        {"http://host:80a/", "refused|||||0|"},
        {"http://host:/", "refused|||||0|"},
        {"http://host:99999999999/", "refused|||||0|"},
        {"http://ho st/x", "refused|||||0|"},
        {"http:///x", "refused|||||0|"},
        {"", "ok|||||0|"},
        // The host part ends at the path, the query or the fragment, whatever follows them.
        {"http://127.0.0.1#@evil.example/", "ok|http|||127.0.0.1|0|"},
        {"http://127.0.0.1?@evil.example/", "ok|http|||127.0.0.1|0|?@evil.example"},
        {"http://127.0.0.1/#@evil.example/", "ok|http|||127.0.0.1|0|"},
        {"http://127.0.0.1:81?a=b:8080", "ok|http|||127.0.0.1|81|?a=b:8080"},
        {"http://127.0.0.1?a=1:8080", "ok|http|||127.0.0.1|0|?a=1:8080"},
        {"http://host/up.php?user=a@b#part", "ok|http|||host|0|up.php?user=a@b"},
        {"http://u:p@host#x", "ok|http|u|p|host|0|"},
        {"http://#host", "refused|||||0|"},
        {"http://?host", "refused|||||0|"},
    };
    for (const auto& [url, expected] : table) {
        TParsed p = Parse(url);
        if (!p.Ok)
            p = TParsed{}; // what a refused URL splits into is not used
        EXPECT_EQ(Row(p), expected) << url;
    }
}

// Whatever stands before the "@" must be an account of name characters, or the text after it would be
// taken for the host.
TEST(ParseURLTest, AnAccountOfOtherCharactersIsRefused) {
    const std::vector<std::pair<std::string, std::string>> table = {
        {"http://127.0.0.1\\@evil.example/", "refused"},
        {"http://127.0.0.1 @evil.example/", "refused"},
        {"http://127.0.0.1\t@evil.example/", "refused"},
        {"http://us_er@host/", "refused"},
        {"http://user:pa ss@host/", "refused"},
        {"http://user:p@ss@host/", "refused"},
        {"http://user:pa%40ss@host/", "refused"},
        {"ftp://a:b:c@host/", "refused"},
        {"http://h\xc3\xa9@host/", "refused"},
        {"ftp://User-1.x:Pass-2.Y@host/dir", "ok|ftp|User-1.x|Pass-2.Y|host|0|dir"},
        {"ftp://user@host:2121", "ok|ftp|user||host|2121|"},
        {"http://:pw@host/", "ok|http||pw|host|0|"},
        {"http://@host/", "ok|http|||host|0|"},
    };
    for (const auto& [url, expected] : table) {
        const TParsed p = Parse(url);
        EXPECT_EQ(p.Ok ? Row(p) : "refused", expected) << url;
    }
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

TEST_F(HttpUploadTest, EveryTwoHundredStatusIsSuccessAndOthersTheError) {
    WriteText(files.File("a.txt"), "abc");
    const std::vector<std::tuple<int, int, std::string>> table = {
        {200, 0, ""},
        {201, 0, ""},
        {204, 0, ""},
        {299, 0, ""},
        {300, 300, "Multiple Choices"},
        {404, 404, "Not Found"},
        {500, 500, "Internal Server Error"},
    };
    for (const auto& [status, code, text] : table) {
        std::string resultText = "stale";
        ++posts;
        EXPECT_EQ(WebUploadFiles("127.0.0.1", "status" + std::to_string(status), "", "", server->Port(),
                                 false, {{files.File("a.txt"), "a.txt"}}, {}, {}, nullptr, resultText),
                  code)
            << status;
        EXPECT_EQ(resultText, text) << status;
    }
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
