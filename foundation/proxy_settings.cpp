#include "foundation/proxy_settings.h"

#include "foundation/data_folder.h"
#include "foundation/password_cipher.h"
#include "platform/cp1252.h"
#include "platform/profile_ini.h"
#include "platform/registry_store.h"

#include <QAuthenticator>
#include <QNetworkProxy>
#include <QNetworkProxyFactory>
#include <QRegularExpression>
#include <QUrl>

#include <charconv>

namespace {
constexpr const char* kSection = "ProxyAuthenticate";

QString Q(std::string_view s)
{
    return QString::fromUtf8(s.data(), qsizetype(s.size()));
}

// "http://user:pw@host:port/" or "host:port" -> "host:port".
std::string HostPortOfUrl(const QString& value)
{
    if (value.isEmpty())
        return {};
    QUrl url = QUrl::fromUserInput(value);
    if (!url.isValid() || url.host().isEmpty())
        return {};
    return url.host().toStdString() + ":" + std::to_string(url.port(8080));
}

// One proxy for the hosts that the bypass list does not name.
class BypassProxyFactory : public QNetworkProxyFactory {
public:
    BypassProxyFactory(QNetworkProxy proxy, QStringList bypass) : FProxy(std::move(proxy)), FBypass(std::move(bypass)) {}

    QList<QNetworkProxy> queryProxy(const QNetworkProxyQuery& query) override
    {
        const QString host = query.peerHostName();
        for (const QString& pattern : FBypass) {
            if (pattern.compare(QLatin1String("<local>"), Qt::CaseInsensitive) == 0) {
                if (!host.contains(QLatin1Char('.')))
                    return {QNetworkProxy::NoProxy};
                continue;
            }
            QString p = pattern.trimmed();
            if (p.startsWith(QLatin1Char('.')))
                p.prepend(QLatin1Char('*'));
            const QRegularExpression re(QRegularExpression::wildcardToRegularExpression(p),
                                        QRegularExpression::CaseInsensitiveOption);
            if (re.match(host).hasMatch())
                return {QNetworkProxy::NoProxy};
        }
        return {FProxy};
    }

private:
    QNetworkProxy FProxy;
    QStringList FBypass;
};
}  // namespace

TProxyAuthenticate& ProxyAuthenticate()
{
    static TProxyAuthenticate record;
    return record;
}

const char* SystemProxyKey()
{
    return "\\Software\\Internet Settings";
}

std::string GetProxyEntry(std::string_view list, std::string_view protocol)
{
    const std::string find = std::string(protocol) + "=";
    const size_t at = list.find(find);
    if (at == std::string_view::npos)
        return {};
    const size_t from = at + find.size();
    const size_t end = list.find_first_of("; ", from);
    return std::string(list.substr(from, end == std::string_view::npos ? std::string_view::npos : end - from));
}

int SplitHostPort(std::string_view text, std::string& host, std::string& portText)
{
    const size_t colon = text.find(':');
    if (colon == std::string_view::npos) {
        host.clear();
        portText.clear();
        return 0;
    }
    host = std::string(text.substr(0, colon));
    portText = std::string(text.substr(colon + 1));
    int port = 0;
    const char* first = portText.data();
    const char* last = first + portText.size();
    auto [ptr, ec] = std::from_chars(first, last, port);
    if (portText.empty() || ec != std::errc() || ptr != last)
        throw EKestrapError("'" + portText + "' is not a valid integer value");
    return port;
}

std::string JoinProxyEntries(std::string_view list, std::string_view separator, std::string_view entry)
{
    if (list.empty())
        return std::string(entry);
    return std::string(list) + std::string(separator) + std::string(entry);
}

void GetSystemProxy(std::string& host, std::string& proxyList, std::string& bypassList, int& port)
{
    host.clear();
    proxyList.clear();
    bypassList.clear();
    port = 0;
    RegistryStore reg(RegRoot::CurrentUser);
    bool enabled = false;
    if (reg.OpenKeyReadOnly(SystemProxyKey())) {
        try {
            enabled = reg.ValueExists("ProxyEnable") && reg.ReadInteger("ProxyEnable") != 0;
            if (enabled) {
                proxyList = reg.ReadString("ProxyServer");
                bypassList = reg.ReadString("ProxyOverride");
            }
        } catch (const ERegistryException&) {
            enabled = false;
        }
    }
    if (!enabled || proxyList.empty()) {
        const QString http = qEnvironmentVariable("http_proxy", qEnvironmentVariable("HTTP_PROXY"));
        const QString https = qEnvironmentVariable("https_proxy", qEnvironmentVariable("HTTPS_PROXY"));
        std::string h = HostPortOfUrl(http), s = HostPortOfUrl(https);
        proxyList.clear();
        if (!h.empty())
            proxyList = "http=" + h;
        if (!s.empty())
            proxyList = JoinProxyEntries(proxyList, ";", "https=" + s);
        QString noProxy = qEnvironmentVariable("no_proxy", qEnvironmentVariable("NO_PROXY"));
        noProxy.replace(QLatin1Char(','), QLatin1Char(';'));
        bypassList = noProxy.toStdString();
    }
    if (proxyList.empty())
        return;
    std::string text = proxyList.find("http=") != std::string::npos ? GetProxyEntry(proxyList, "http") : proxyList;
    std::string portText;
    port = SplitHostPort(text, host, portText);
}

void SetSystemProxy(std::string_view host, int port, int protocols)
{
    static constexpr const char* kNames[] = {"http", "https", "ftp", "gopher", "socks"};
    std::string text;
    const std::string hostPort = std::string(host) + ":" + std::to_string(port);
    if (protocols != 0 && protocols != 31) {
        for (int bit = 0; bit < 5; ++bit)
            if (protocols & (1 << bit))
                text = JoinProxyEntries(text, ";", std::string(kNames[bit]) + "=" + hostPort);
    } else if (!host.empty()) {
        text = hostPort;
    }
    RegistryStore reg(RegRoot::CurrentUser);
    if (reg.OpenKey(SystemProxyKey(), true)) {
        reg.WriteString("ProxyServer", text);
        reg.WriteInteger("ProxyEnable", text.empty() ? 0 : 1);
    }
    ApplySystemProxy();
}

void SetSystemProxyList(std::string_view list)
{
    RegistryStore reg(RegRoot::CurrentUser);
    if (reg.OpenKey(SystemProxyKey(), true)) {
        reg.WriteString("ProxyServer", list);
        reg.WriteInteger("ProxyEnable", 1);
    }
    ApplySystemProxy();
}

void ApplySystemProxy()
{
    std::string host, list, bypass;
    int port = 0;
    try {
        GetSystemProxy(host, list, bypass, port);
    } catch (const EKestrapError&) {
        host.clear();
    }
    if (host.empty() || port <= 0 || port > 65535) {
        QNetworkProxyFactory::setApplicationProxyFactory(nullptr);
        QNetworkProxy::setApplicationProxy(QNetworkProxy(QNetworkProxy::NoProxy));
        return;
    }
    const QNetworkProxy proxy(QNetworkProxy::HttpProxy, Q(host), quint16(port));
    const QStringList patterns = Q(bypass).split(QLatin1Char(';'), Qt::SkipEmptyParts);
    QNetworkProxyFactory::setApplicationProxyFactory(new BypassProxyFactory(proxy, patterns));
}

bool LoadProxyAuthentication()
{
    TProxyAuthenticate& rec = ProxyAuthenticate();
    std::string list, bypass;
    try {
        GetSystemProxy(rec.Proxy, list, bypass, rec.Port);
    } catch (const EKestrapError&) {
        rec.Proxy.clear();
        rec.Port = 0;
    }
    const ProfileIni ini(OptionsIniPath());
    rec.Active = ini.ReadBool(kSection, "Active", false);
    rec.Login = ini.ReadString(kSection, "Login", "");
    rec.Password.clear();
    const std::string stored = ini.ReadString(kSection, "Password", "");
    try {
        rec.Password = DecipherPassword(stored);
    } catch (const ECipherError&) {
        // A damaged password: no credentials rather than a failure on every request.
        return false;
    }
    return !rec.Proxy.empty() && rec.Active;
}

void SaveProxyAuthentication()
{
    const TProxyAuthenticate& rec = ProxyAuthenticate();
    ProfileIni ini(OptionsIniPath());
    ini.SetAutoSave(false);
    ini.WriteBool(kSection, "Active", rec.Active);
    ini.WriteString(kSection, "Login", rec.Login);
    ini.WriteString(kSection, "Password", EncipherPassword(rec.Password));
    ini.UpdateFile();
}

bool AnswerProxyAuthentication(const QString& proxyHost, QAuthenticator* authenticator)
{
    if (!authenticator || !LoadProxyAuthentication())
        return false;
    const TProxyAuthenticate& rec = ProxyAuthenticate();
    if (proxyHost.compare(Q(rec.Proxy), Qt::CaseInsensitive) != 0)
        return false;
    authenticator->setUser(cp1252::ToQString(rec.Login));
    authenticator->setPassword(cp1252::ToQString(rec.Password));
    return true;
}
