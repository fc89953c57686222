#pragma once
// The Internet proxy: the proxy texts of the system setting ("http=h:p;https=h:p"
// lists or a single "h:p"), their application to Qt's network layer, and the
// proxy credentials kept in section "ProxyAuthenticate" of "Options.Ini".
//
// The system setting cannot be written here, so the proxy list lives in the
// registry stand-in (key SystemProxyKey(): "ProxyEnable", "ProxyServer",
// "ProxyOverride"); when it is not enabled, the "http_proxy"/"https_proxy"
// and "no_proxy" environment variables stand for it.
//
// Credentials are handed only to the configured proxy host, and only when
// "Active" is set; a stored password that cannot be deciphered means no
// credentials.
#include <QString>
#include <string>
#include <string_view>

class QAuthenticator;
class QNetworkProxy;

struct TProxyAuthenticate {
    bool Active = false;
    std::string Login;
    std::string Password;  // plain in memory only
    std::string Proxy;     // host of the system's HTTP proxy
    int Port = 0;
};
// The process-wide record, filled by LoadProxyAuthentication.
TProxyAuthenticate& ProxyAuthenticate();

const char* SystemProxyKey();

// The text after protocol + "=" up to the first ";" or blank; empty when the
// protocol does not occur.
std::string GetProxyEntry(std::string_view list, std::string_view protocol);
// "host:port": host before the first ":", port text after it, the port as the
// result (EKestrapError for a port text that is no number). Without ":", host
// and port text are empty and the result 0.
int SplitHostPort(std::string_view text, std::string& host, std::string& portText);
std::string JoinProxyEntries(std::string_view list, std::string_view separator, std::string_view entry);

// The proxy setting; `host` and `port` come from the "http=" entry when there
// is one, else from the whole list. Port 0 and empty host without a list.
void GetSystemProxy(std::string& host, std::string& proxyList, std::string& bypassList, int& port);
// Writes the proxy for the bits of `protocols` (1 http, 2 https, 4 ftp,
// 8 gopher, 16 socks); 0 and 31 write one "host:port" for every protocol;
// an empty host switches the proxy off. Then applies it (ApplySystemProxy).
void SetSystemProxy(std::string_view host, int port, int protocols);
void SetSystemProxyList(std::string_view list);
// Installs the current setting as the application's proxy (with its bypass
// list) for every network request of the program.
void ApplySystemProxy();

// Fills the record from the system setting and "Options.Ini"; true when a
// proxy is set and authentication is active.
bool LoadProxyAuthentication();
// Writes "Active", "Login" and the enciphered "Password" to "Options.Ini".
void SaveProxyAuthentication();

// Answers a proxy's request for credentials: filled only for the configured
// proxy host when LoadProxyAuthentication is true. True when it answered.
bool AnswerProxyAuthentication(const QString& proxyHost, QAuthenticator* authenticator);
