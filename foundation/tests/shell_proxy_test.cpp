// Proxy texts, the stored setting and the credentials handed to a proxy.
#include "foundation/data_folder.h"
#include "foundation/password_cipher.h"
#include "foundation/proxy_settings.h"
#include "platform/profile_ini.h"
#include "platform/registry_store.h"

#include <QAuthenticator>
#include <QNetworkProxy>
#include <QNetworkProxyFactory>
#include <gtest/gtest.h>

namespace {
class ProxyTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        for (const char* v : {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY", "no_proxy", "NO_PROXY"})
            qunsetenv(v);
    }
    void TearDown() override { QNetworkProxyFactory::setApplicationProxyFactory(nullptr); }

    static void StoreList(const char* list)
    {
        RegistryStore reg;
        ASSERT_TRUE(reg.OpenKey(SystemProxyKey(), true));
        reg.WriteString("ProxyServer", list);
        reg.WriteInteger("ProxyEnable", 1);
    }
    static void StoreCredentials(bool active, const char* login, const std::string& storedPassword)
    {
        ProfileIni ini(OptionsIniPath());
        ini.WriteBool("ProxyAuthenticate", "Active", active);
        ini.WriteString("ProxyAuthenticate", "Login", login);
        ini.WriteString("ProxyAuthenticate", "Password", storedPassword);
    }
};
}  // namespace

TEST_F(ProxyTest, SystemProxyTexts)
{
    struct Row {
        const char* list;
        const char* host;
        int port;
    } rows[] = {
        {"http=p1:8080;https=p2:8443", "p1", 8080},
        {"https=p2:8443;http=p1:8080 ftp=p9:21", "p1", 8080},
        {"p3:3128", "p3", 3128},
        {"p4", "", 0},  // no port: no host either
    };
    for (const Row& row : rows) {
        StoreList(row.list);
        std::string host, list, bypass;
        int port = -1;
        GetSystemProxy(host, list, bypass, port);
        EXPECT_EQ(list, row.list);
        EXPECT_EQ(host, row.host) << row.list;
        EXPECT_EQ(port, row.port) << row.list;
    }
    std::string host, portText;
    EXPECT_THROW(SplitHostPort("h:80a", host, portText), EKestrapError);
    EXPECT_EQ(GetProxyEntry("http=a:1;ftp=b:2", "ftp"), "b:2");
    EXPECT_EQ(GetProxyEntry("http=a:1", "socks"), "");
    EXPECT_EQ(JoinProxyEntries("", ";", "x"), "x");
    EXPECT_EQ(JoinProxyEntries("a", ";", "x"), "a;x");
}

TEST_F(ProxyTest, SetSystemProxyWritesTheListAndAppliesIt)
{
    const struct {
        int protocols;
        const char* expected;
    } rows[] = {
        {31, "px:3128"},  // every protocol: one proxy, not five entries
        {0, "px:3128"},
        {1 | 2, "http=px:3128;https=px:3128"},
        {16, "socks=px:3128"},
    };
    for (const auto& row : rows) {
        SetSystemProxy("px", 3128, row.protocols);
        EXPECT_EQ(RegReadString(RegRoot::CurrentUser, SystemProxyKey(), "ProxyServer"), row.expected);
    }
    SetSystemProxy("px", 3128, 31);
    QNetworkProxyQuery query(QUrl(QStringLiteral("http://example.org/")));
    QList<QNetworkProxy> used = QNetworkProxyFactory::proxyForQuery(query);
    ASSERT_FALSE(used.isEmpty());
    EXPECT_EQ(used[0].type(), QNetworkProxy::HttpProxy);
    EXPECT_EQ(used[0].hostName(), QStringLiteral("px"));
    EXPECT_EQ(used[0].port(), 3128);
    // An empty host switches it off.
    SetSystemProxy("", 0, 31);
    EXPECT_EQ(RegReadString(RegRoot::CurrentUser, SystemProxyKey(), "ProxyServer"), "");
    used = QNetworkProxyFactory::proxyForQuery(query);
    EXPECT_TRUE(used.isEmpty() || used[0].type() == QNetworkProxy::NoProxy);
}

TEST_F(ProxyTest, EnvironmentStandsInAndBypassListHolds)
{
    qputenv("http_proxy", "http://user:pw@envproxy:3129/");
    qputenv("no_proxy", "localhost,.internal");
    std::string host, list, bypass;
    int port = 0;
    GetSystemProxy(host, list, bypass, port);
    EXPECT_EQ(host, "envproxy");
    EXPECT_EQ(port, 3129);
    ApplySystemProxy();
    auto proxyFor = [](const char* url) {
        QList<QNetworkProxy> l = QNetworkProxyFactory::proxyForQuery(QNetworkProxyQuery(QUrl(QString::fromLatin1(url))));
        return l.isEmpty() ? QNetworkProxy::NoProxy : l[0].type();
    };
    EXPECT_EQ(proxyFor("http://example.org/"), QNetworkProxy::HttpProxy);
    EXPECT_EQ(proxyFor("http://localhost/"), QNetworkProxy::NoProxy);
    EXPECT_EQ(proxyFor("http://db.internal/"), QNetworkProxy::NoProxy);
}

TEST_F(ProxyTest, CredentialsOnlyForTheConfiguredProxy)
{
    StoreList("http=corp:8080");
    StoreCredentials(true, "jean", EncipherPassword("s3cret"));
    ASSERT_TRUE(LoadProxyAuthentication());
    EXPECT_EQ(ProxyAuthenticate().Password, "s3cret");

    QAuthenticator auth;
    EXPECT_FALSE(AnswerProxyAuthentication(QStringLiteral("elsewhere"), &auth));
    EXPECT_TRUE(auth.user().isEmpty());
    EXPECT_TRUE(AnswerProxyAuthentication(QStringLiteral("CORP"), &auth));
    EXPECT_EQ(auth.user(), QStringLiteral("jean"));
    EXPECT_EQ(auth.password(), QStringLiteral("s3cret"));

    // Inactive, or a password that cannot be deciphered: no credentials, no error.
    StoreCredentials(false, "jean", EncipherPassword("s3cret"));
    EXPECT_FALSE(LoadProxyAuthentication());
    StoreCredentials(true, "jean", "%%damaged%%");
    EXPECT_NO_THROW(EXPECT_FALSE(LoadProxyAuthentication()));
    QAuthenticator none;
    EXPECT_FALSE(AnswerProxyAuthentication(QStringLiteral("corp"), &none));

    // Save writes the password enciphered.
    ProxyAuthenticate() = {true, "marie", "pw", "corp", 8080};
    SaveProxyAuthentication();
    const ProfileIni ini(OptionsIniPath());
    EXPECT_NE(ini.ReadString("ProxyAuthenticate", "Password", ""), "pw");
    ASSERT_TRUE(LoadProxyAuthentication());
    EXPECT_EQ(ProxyAuthenticate().Login, "marie");
    EXPECT_EQ(ProxyAuthenticate().Password, "pw");
}
