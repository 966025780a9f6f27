#pragma once
// What the HTTP, HTTPS and FTP uploads share: the URL splitter, the progress routine, the proxy settings
// and the texts of the upload error numbers.
#include <cstdint>
#include <functional>
#include <string>

namespace reporter {

// state 0 before connecting, 1 when connected, 2 after each written chunk.
using TUploadProgress = std::function<void(int state, uint64_t total, uint64_t done)>;

// The upload error for a transfer library that cannot be loaded.
inline constexpr int WebLibraryMissing = -1;
// The server's status line held no number.
inline constexpr int WebStatusNotNumber = 0x7FFFFFFF;

struct TProxySettings {
    std::string Server; // empty: the system's own proxy configuration (the environment)
    std::string User;
    std::string Password;
};
// The reporter never sets them; a host program may.
TProxySettings ProxySettings();
void SetProxySettings(const TProxySettings& settings);

// Splits "scheme://user:password@host:port/path" (every part but the host may be missing; a port may
// also follow the path, as in "http://host/upload:8080"); the path has no "/" at either end. False for a
// port that is no number from 1 to 65535, a user name or password of other characters than letters,
// digits, "-" and ".", or a host that is no name; an empty URL splits into nothing.
bool ParseURL(const std::string& url, std::string& scheme, std::string& user, uint32_t& port,
              std::string& path, std::string& host, std::string& password);

// The server's last response when there is one, else the text of the error number, else empty.
std::string WinInetErrorText(int code, const std::string& lastResponse = std::string());

} // namespace reporter
