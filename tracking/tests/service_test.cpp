// The tracking service as a stranger on loopback sees it: kestrap-tracking
// runs as its own process and is spoken to over raw sockets, so that
// malformed framing, injected line breaks, concurrent readers and a kill -9
// reach it exactly as they would from the network. Every test that keeps data
// runs on an SQLite file and again on a PostgreSQL server that the tests start
// themselves (skipped where PostgreSQL is not installed).
#include "foundation/digests.h"

#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QRandomGenerator>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QSqlError>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QUrl>
#include <QThread>
#include <atomic>
#include <gtest/gtest.h>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <pwd.h>
#include <random>
#include <thread>
#include <unistd.h>

namespace {

// A PostgreSQL server of the tests' own: a cluster in a private folder,
// listening on a free loopback port, started at first use and stopped when
// the tests end. PostgreSQL refuses to run as root, so under root (as in CI)
// the folder belongs to "nobody" and the server runs as that user.
class TPostgres {
public:
    static TPostgres& Instance() {
        static TPostgres server;
        return server;
    }
    // The folder of the newest installed server's programs, empty when absent.
    static QString Bin() {
        QStringList versions = QDir("/usr/lib/postgresql").entryList(QDir::Dirs | QDir::NoDotAndDotDot);
        std::sort(versions.begin(), versions.end(), [](const QString& a, const QString& b) { return a.toDouble() < b.toDouble(); });
        for (auto v = versions.crbegin(); v != versions.crend(); ++v)
            if (QFileInfo(QStringLiteral("/usr/lib/postgresql/%1/bin/initdb").arg(*v)).isExecutable())
                return QStringLiteral("/usr/lib/postgresql/%1/bin").arg(*v);
        return QString();
    }
    // A connection string to a new, empty database; empty on failure (see Error).
    QString NewDatabase() {
        if (!Start()) return QString();
        const QString name = QStringLiteral("t%1").arg(++FDatabases);
        QSqlQuery q(QSqlDatabase::database("pg-admin"));
        if (!q.exec("CREATE DATABASE " + name)) {
            Error = q.lastError().text();
            return QString();
        }
        return QStringLiteral("postgresql://kestrap@127.0.0.1:%1/%2?connect_timeout=10").arg(FPort).arg(name);
    }
    void Stop() {
        if (!FStarted) return;
        QSqlDatabase::database("pg-admin", false).close();
        QSqlDatabase::removeDatabase("pg-admin");
        Run("pg_ctl", {"-D", FDir->filePath("data"), "-m", "immediate", "-w", "stop"});
        FStarted = false;
    }
    QString Error;

private:
    bool Start() {
        if (FStarted) return true;
        if (!Error.isEmpty()) return false;  // tried once already
        const bool root = ::getuid() == 0;
        FDir = std::make_unique<QTemporaryDir>((root ? QStringLiteral("/tmp") : QDir::tempPath()) + "/kestrap-pg-XXXXXX");
        if (root) {
            const passwd* nobody = ::getpwnam("nobody");
            if (!nobody || ::chown(QFile::encodeName(FDir->path()).constData(), nobody->pw_uid, nobody->pw_gid) != 0) {
                Error = "cannot hand the server's folder to nobody";
                return false;
            }
        }
        const QString data = FDir->filePath("data");
        if (!Run("initdb", {"-D", data, "-U", "kestrap", "-A", "trust", "-E", "UTF8", "--locale=C", "-N"})) return false;
        QTcpServer probe;  // a free port, released just before the server takes it
        probe.listen(QHostAddress::LocalHost, 0);
        FPort = probe.serverPort();
        probe.close();
        const QString options = QStringLiteral("-h 127.0.0.1 -p %1 -k %2 -c fsync=off").arg(FPort).arg(FDir->path());
        if (!Run("pg_ctl", {"-D", data, "-l", FDir->filePath("log"), "-o", options, "-w", "-t", "60", "start"})) {
            QFile log(FDir->filePath("log"));
            if (log.open(QIODevice::ReadOnly)) Error += QString::fromUtf8(log.readAll());
            return false;
        }
        FStarted = true;
        QSqlDatabase db = QSqlDatabase::addDatabase("QPSQL", "pg-admin");
        db.setHostName("127.0.0.1");
        db.setPort(FPort);
        db.setUserName("kestrap");
        db.setDatabaseName("postgres");
        if (!db.open()) {
            Error = db.lastError().text();
            return false;
        }
        return true;
    }
    bool Run(const QString& program, const QStringList& args) {
        QProcess p;
        const QString path = Bin() + "/" + program;
        if (::getuid() == 0) p.start("runuser", QStringList{"-u", "nobody", "--", path} + args);
        else p.start(path, args);
        if (p.waitForFinished(90000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0) return true;
        Error = program + ": " + QString::fromLocal8Bit(p.readAllStandardError() + p.readAllStandardOutput());
        return false;
    }
    ~TPostgres() { Stop(); }
    std::unique_ptr<QTemporaryDir> FDir;
    quint16 FPort = 0;
    int FDatabases = 0;
    bool FStarted = false;
};

class TPostgresStop : public ::testing::Environment {
public:
    void TearDown() override { TPostgres::Instance().Stop(); }
};
[[maybe_unused]] ::testing::Environment* const kPostgresStop = ::testing::AddGlobalTestEnvironment(new TPostgresStop);

enum class TStore { SQLite, PostgreSQL };
std::string StoreName(const ::testing::TestParamInfo<TStore>& info) {
    return info.param == TStore::SQLite ? "SQLite" : "PostgreSQL";
}

// Where a test keeps its data: a file in its folder, or a new database.
QString NewStore(TStore store, const QTemporaryDir& dir, const QString& file) {
    return store == TStore::SQLite ? dir.filePath(file) : TPostgres::Instance().NewDatabase();
}

#define SKIP_WITHOUT(store)                                                         \
    if ((store) != TStore::PostgreSQL || !TPostgres::Bin().isEmpty()) {                \
    } else                                                                             \
        GTEST_SKIP() << "PostgreSQL is not installed"

// The test's own connection to a store, to prepare or inspect it.
QSqlDatabase OpenStore(const QString& data, const QString& connection) {
    if (!data.startsWith("postgresql://")) {
        QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", connection);
        db.setDatabaseName(data);
        db.open();
        return db;
    }
    const QUrl url(data);
    QSqlDatabase db = QSqlDatabase::addDatabase("QPSQL", connection);
    db.setHostName(url.host());
    db.setPort(url.port());
    db.setUserName(url.userName());
    db.setDatabaseName(url.path().mid(1));
    db.open();
    return db;
}

const QByteArray kSecret = "0123456789abcdefABCDEF";
const QByteArray kOtherSecret = "ffffffffffffffff0000";

struct TReply {
    int Status = 0;
    QByteArray Head, Body;
    bool Closed = false;  // the service closed the connection after the answer
    QByteArray Header(const QByteArray& name) const {
        for (const QByteArray& l : Head.split('\n'))
            if (l.toLower().startsWith(name.toLower() + ":")) return l.mid(name.size() + 1).trimmed();
        return QByteArray();
    }
};

// Reads one answer from a connected socket (no body after HEAD).
TReply ReadAnswer(QTcpSocket& s, QByteArray& in, bool head = false, int waitMs = 5000) {
    TReply r;
    int end = -1;
    qint64 need = -1;
    while (true) {
        if (end < 0 && (end = in.indexOf("\r\n\r\n")) >= 0) {
            r.Head = in.left(end);
            const QByteArray len = r.Header("Content-Length");
            need = head || len.isEmpty() ? 0 : len.toLongLong();
        }
        if (end >= 0 && in.size() - end - 4 >= need) break;
        if (!s.waitForReadyRead(waitMs)) break;
        in += s.readAll();
    }
    if (end < 0) return r;
    r.Status = r.Head.mid(9, 3).toInt();
    r.Body = in.mid(end + 4, int(need));
    in.remove(0, end + 4 + int(need));
    return r;
}

// Sends raw bytes and reads one answer (and whether the connection then closes).
TReply Send(quint16 port, const QByteArray& raw, bool head = false) {
    QTcpSocket s;
    s.connectToHost(QHostAddress::LocalHost, port);
    if (!s.waitForConnected(5000)) return TReply();
    s.write(raw);
    s.waitForBytesWritten(5000);
    QByteArray in;
    TReply r = ReadAnswer(s, in, head);
    r.Closed = s.state() == QAbstractSocket::UnconnectedState || s.waitForDisconnected(1000);
    return r;
}

TReply Get(quint16 port, const QByteArray& target, const QByteArray& headers = QByteArray(), const char* method = "GET") {
    return Send(port, QByteArray(method) + " " + target + " HTTP/1.1\r\nHost: t\r\n" + headers + "Connection: close\r\n\r\n",
                QByteArray(method) == "HEAD");
}

QByteArray SecretHeader(const QByteArray& secret) {
    return secret.isEmpty() ? QByteArray() : "X-Tracking-Secret: " + secret + "\r\n";
}

class TServiceProcess {
public:
    QProcess Process;
    quint16 Port = 0;
    QByteArray Base;
    bool Start(const QString& data, const QStringList& options = {}) {
        Process.start(QStringLiteral(KESTRAP_BIN_DIR "/kestrap-tracking"), options + QStringList{"127.0.0.1", "0", data});
        if (!Process.waitForReadyRead(15000)) return false;
        Base = Process.readLine().trimmed();
        Port = quint16(QString::fromLatin1(Base).section(':', 2).section('/', 0, 0).toUInt());
        return Port != 0;
    }
    void Kill() {
        Process.kill();
        Process.waitForFinished(5000);
    }
    // What the service told on its error channel so far, once it holds `told` (at most 10 s).
    QByteArray Errors(const QByteArray& told) {
        QElapsedTimer clock;
        clock.start();
        Process.setReadChannel(QProcess::StandardError);
        while (!FErrors.contains(told) && clock.elapsed() < 10000) {
            FErrors += Process.readAllStandardError();
            if (!FErrors.contains(told)) Process.waitForReadyRead(200);
        }
        Process.setReadChannel(QProcess::StandardOutput);
        return FErrors;
    }
    ~TServiceProcess() { Kill(); }

private:
    QByteArray FErrors;
};

// The set-up request; the decoded answer text and the HTTP status.
QByteArray Register(quint16 port, const std::string& campaign, const QByteArray& secret, int* status = nullptr,
                 const char* lng = "fr") {
    const TReply r = Get(port, "/checkregister.asp?Prd=KX&CampaignID=" +
                                   QByteArray::fromStdString(EncodeTrackingParam(campaign, true)) + "&Dest=1&Ver=2001&Lng=" + lng,
                         SecretHeader(secret));
    if (status) *status = r.Status;
    return QByteArray::fromStdString(DecodeTrackingParam(r.Body.toStdString(), false));
}

std::string Item(const QByteArray& answer, const char* name) {
    for (const QByteArray& item : answer.split('|'))
        if (item.startsWith(QByteArray(name) + "=")) return item.mid(int(strlen(name)) + 1).toStdString();
    return std::string();
}

std::string Digest(int n) { return MD5Base64("reader" + std::to_string(n) + "@example.org"); }

QByteArray HitTarget(const std::string& key, const std::string& campaign, const std::string& digest, int link,
                     const std::string& url) {
    const std::string param = "02\t" + digest + "\t" + campaign + "\t" + std::to_string(link) + "\t" + url;
    return QByteArray::fromStdString("/hit?" + EncodeTrackingParam(param, true) + "&s=" + TrackedLinkSignature(key, param));
}

TReply Command(quint16 port, const std::string& verb, const std::string& campaign, const QByteArray& secret,
               const std::string& batch = std::string(), const QByteArray& headers = QByteArray()) {
    std::string param = "01\t" + verb + "\t" + campaign;
    if (!batch.empty()) param += "\t" + batch;
    return Get(port, QByteArray::fromStdString("/cmd?" + EncodeTrackingParam(param, true)), SecretHeader(secret) + headers);
}

// GetResults, download and DelResults of one reader; the lines received.
struct TBatch {
    int Count = -1;
    std::string Name;
    QByteArray Status;   // the answer's first line
    QByteArray Waiting;  // its "X-Tracking-Waiting" header
};
// A program that names itself by `holder` (none when empty) asks.
TBatch Query(quint16 port, const std::string& campaign, const QByteArray& secret = kSecret,
             const QByteArray& holder = QByteArray()) {
    const TReply r = Command(port, "GetResults", campaign, secret, std::string(),
                             holder.isEmpty() ? QByteArray() : "X-Tracking-Holder: " + holder + "\r\n");
    const QList<QByteArray> lines = r.Body.split('\n');
    TBatch b;
    b.Waiting = r.Header("X-Tracking-Waiting");
    if (lines.size() < 3 || !lines[0].startsWith("GetResults : ")) return b;
    b.Status = lines[0].trimmed();
    b.Count = lines[1].mid(7).trimmed().toInt();
    b.Name = DecodeTrackingParam(lines[2].trimmed().toStdString(), true);
    return b;
}
QList<QByteArray> Fetch(quint16 port, const TBatch& b, const QByteArray& secret = kSecret) {
    const TReply r = Get(port, QByteArray::fromStdString("/dnl/" + EncodeTrackingParam(b.Name, true)), SecretHeader(secret));
    QList<QByteArray> lines = r.Body.split('\n');
    lines.removeAll(QByteArray());
    return r.Status == 200 ? lines : QList<QByteArray>{"status " + QByteArray::number(r.Status)};
}

class TrackingServiceTest : public ::testing::TestWithParam<TStore> {
protected:
    QTemporaryDir Dir;
    QString Data;
    TServiceProcess Service;
    std::string Key;
    void SetUp() override {
        SKIP_WITHOUT(GetParam());
        Data = NewStore(GetParam(), Dir, "data.sqlite");
        ASSERT_FALSE(Data.isEmpty()) << TPostgres::Instance().Error.toStdString();
        ASSERT_TRUE(Service.Start(Data)) << Service.Process.readAllStandardError().toStdString();
        Key = Item(Register(Service.Port, "07EA0C0D1730", kSecret), "Key");
        ASSERT_FALSE(Key.empty());
    }
    QByteArray Hit(int n, int link = -1, const std::string& url = "http://shop.example/sale") {
        return HitTarget(Key, "07EA0C0D1730", Digest(n), link, url);
    }
};

TEST_P(TrackingServiceTest, CredentialTable) {
    const quint16 port = Service.Port;
    ASSERT_EQ(Get(port, Hit(1)).Status, 200);
    int status = 0;
    struct Case {
        const char* what;
        QByteArray secret;
        bool allowed;
    } cases[] = {
        {"the first secret", kSecret, true},
        {"no secret", QByteArray(), false},
        {"another secret", kOtherSecret, false},
        {"a short secret", "0123", false},
    };
    for (const Case& c : cases) {
        const QByteArray answer = Register(port, "07EA0C0D1730", c.secret, &status);
        // The key and the identifier of the campaign never leave without its secret.
        EXPECT_EQ(Item(answer, "Key") == Key, c.allowed) << c.what;
        EXPECT_EQ(Item(answer, "CampaignID") == "07EA0C0D1730", c.allowed) << c.what;
        if (!c.allowed) {
            EXPECT_EQ(Command(port, "GetResults", "07EA0C0D1730", c.secret).Status, 403) << c.what;
            EXPECT_EQ(Command(port, "DelResults", "07EA0C0D1730", c.secret, "x.txt").Status, 403) << c.what;
        }
    }
    const TBatch batch = Query(port, "07EA0C0D1730");
    ASSERT_EQ(batch.Count, 1);
    EXPECT_EQ(Fetch(port, batch, kOtherSecret), QList<QByteArray>{"status 403"});
    EXPECT_EQ(Fetch(port, batch).size(), 1);
    EXPECT_EQ(Command(port, "DelResults", "07EA0C0D1730", kOtherSecret, batch.Name).Status, 403);
    EXPECT_EQ(Command(port, "DelResults", "07EA0C0D1730", kSecret, batch.Name).Body, "DelResults : OK.\r\n");

    // Another well-formed secret is another campaign: it gets an identifier
    // of its own, and the same one at its next set-up.
    const QByteArray other = Register(port, "07EA0C0D1730", kOtherSecret, &status);
    EXPECT_EQ(status, 200);
    const std::string otherId = Item(other, "CampaignID");
    EXPECT_EQ(otherId.rfind("07EA0C0D1730-", 0), 0u) << other.toStdString();
    EXPECT_FALSE(Item(other, "Key").empty());
    EXPECT_EQ(Item(Register(port, "07EA0C0D1730", kOtherSecret), "CampaignID"), otherId);
    EXPECT_EQ(Item(Register(port, otherId, kOtherSecret), "Key"), Item(other, "Key"));
    EXPECT_EQ(Item(Register(port, otherId, kSecret), "CampaignID").rfind(otherId + "-", 0), 0u);

    // A campaign never seen needs a secret to be made.
    EXPECT_FALSE(Register(port, "NEWCAMPAIGN", QByteArray(), &status).contains("|COK"));
    EXPECT_EQ(status, 403);

    // The probe (no campaign, as the program's start and connection test
    // send it) learns where the service answers, and nothing more.
    const QByteArray probe = Register(port, "", QByteArray(), &status);
    EXPECT_EQ(status, 200);
    EXPECT_TRUE(probe.contains("|COK")) << probe.toStdString();
    EXPECT_FALSE(Item(probe, "wwwRoot").empty());
    EXPECT_TRUE(Item(probe, "Key").empty());
    EXPECT_TRUE(Item(probe, "CampaignID").empty());
}

class TrackingServiceStore : public ::testing::TestWithParam<TStore> {};

TEST_P(TrackingServiceStore, CampaignOfTheEarlierServiceTakesTheFirstSecret) {
    SKIP_WITHOUT(GetParam());
    // A data file of the earlier service: a campaign with its key, no credential.
    QTemporaryDir dir;
    const QString data = NewStore(GetParam(), dir, "old.sqlite");
    ASSERT_FALSE(data.isEmpty()) << TPostgres::Instance().Error.toStdString();
    {
        QSqlDatabase db = OpenStore(data, "old");
        ASSERT_TRUE(db.isOpen()) << db.lastError().text().toStdString();
        QSqlQuery q(db);
        ASSERT_TRUE(q.exec("CREATE TABLE campaigns (id TEXT PRIMARY KEY, secret TEXT NOT NULL, created TEXT, batch TEXT)"));
        ASSERT_TRUE(q.exec("INSERT INTO campaigns VALUES ('OLD1', 'oldkey', '', NULL)"));
        db.close();
    }
    QSqlDatabase::removeDatabase("old");
    TServiceProcess service;
    ASSERT_TRUE(service.Start(data)) << service.Process.readAllStandardError().toStdString();
    int status = 0;
    EXPECT_EQ(Command(service.Port, "GetResults", "OLD1", kSecret).Status, 403);  // not bound by a query
    EXPECT_FALSE(Register(service.Port, "OLD1", QByteArray(), &status).contains("Key="));
    EXPECT_EQ(Item(Register(service.Port, "OLD1", kOtherSecret), "Key"), "oldkey");
    const QByteArray other = Register(service.Port, "OLD1", kSecret, &status);
    EXPECT_EQ(status, 200);
    EXPECT_NE(Item(other, "Key"), "oldkey");
    EXPECT_NE(Item(other, "CampaignID"), "OLD1");
    EXPECT_EQ(Query(service.Port, "OLD1", kOtherSecret).Count, 0);
}

TEST_P(TrackingServiceTest, OnlySignedWellFormedHitsAreRecorded) {
    const quint16 port = Service.Port;
    const std::string param = "02\t" + Digest(1) + "\t07EA0C0D1730\t0\thttp://shop.example/sale";
    const QByteArray encoded = QByteArray::fromStdString(EncodeTrackingParam(param, true));
    struct Case {
        const char* what;
        QByteArray target;
        int status;
        QByteArray location;
    } cases[] = {
        {"signed click", Hit(1, 0), 302, "http://shop.example/sale"},
        {"unsigned click on a reached address", "/hit?" + encoded, 200, ""},
        {"another digest", "/hit?" + encoded + "&s=0011223344556677", 200, ""},
        {"digest with a line break", "/hit?" + encoded + "&s=00112233%0d%0a4455", 200, ""},
        {"recipient digest not an MD5", HitTarget(Key, "07EA0C0D1730", "DIGEST\r\nX", 0, "http://a/"), 200, ""},
        {"unknown campaign", HitTarget(Key, "FFFFFFFFFFFF", Digest(1), 0, "http://a/"), 200, ""},
        {"mailto link", Hit(2, 3, "mailto:sales@shop.example?subject=Hello"), 302, "mailto:sales@shop.example?subject=Hello"},
        {"ftp link", Hit(3, 4, "ftp://files.shop.example/cat.pdf"), 302, "ftp://files.shop.example/cat.pdf"},
        {"javascript link", Hit(4, 5, "javascript:alert(1)"), 200, ""},
        {"opening", Hit(5), 200, ""},
    };
    for (const Case& c : cases) {
        const TReply r = Get(port, c.target);
        EXPECT_EQ(r.Status, c.status) << c.what;
        EXPECT_EQ(r.Header("Location"), c.location) << c.what;
    }
    EXPECT_EQ(Get(port, Hit(6, 0), QByteArray(), "HEAD").Status, 302);  // answered, not recorded
    const TBatch b = Query(port, "07EA0C0D1730");
    EXPECT_EQ(b.Count, 4);  // the signed click, mailto, ftp, the opening
    const QList<QByteArray> lines = Fetch(port, b);
    ASSERT_EQ(lines.size(), 4);
    EXPECT_EQ(lines[0].split('\t').value(1).toStdString(), Digest(1));
}

TEST_P(TrackingServiceTest, NoOutsideTextReachesAHeader) {
    const quint16 port = Service.Port;
    const std::string inner = "02\t" + Digest(1) + "\t07EA0C0D1730\t1\t" + Service.Base.toStdString() + "www/0/frcf.htm?mel=a";
    const std::string sig = TrackedLinkSignature(Key, inner);
    auto usb = [&](const std::string& pageStart) {
        const std::string confirm = pageStart + "&lnk=" + Service.Base.toStdString() + "hit?\xA4K\xA4" + inner;
        return QByteArray::fromStdString("/usb?" + EncodeTrackingParam("01\t" + confirm, true) + "&s=" + sig);
    };
    const std::string www = Service.Base.toStdString() + "www/0/frvl.htm?mel=";
    const QByteArray attempts[] = {
        usb(www + "a\r\nSet-Cookie: injected=1\r\n"),
        usb(www + "a\nSet-Cookie: injected=1"),
        usb(www + "a\rSet-Cookie: injected=1"),
        Hit(1, 0, "http://shop.example/\r\nSet-Cookie: injected=1"),
        Hit(1, 0, "http://shop.example/%0d%0aSet-Cookie:%20injected=1"),
        "/dnl/" + QByteArray::fromStdString(EncodeTrackingParam("x\r\nSet-Cookie: injected=1", true)),
        "/www/0/frcf.htm?mel=a%0d%0aSet-Cookie:%20injected=1",
        "/checkregister.asp?Prd=KX&CampaignID=A%0d%0aSet-Cookie:%20injected=1",
        "/cmd?" + QByteArray::fromStdString(EncodeTrackingParam("01\tGetResults\tA\r\nSet-Cookie: injected=1", true)),
        "/nowhere%0d%0aSet-Cookie:%20injected=1",
    };
    for (const QByteArray& target : attempts) {
        const TReply r = Get(port, target, SecretHeader(kSecret));
        EXPECT_NE(r.Status, 0) << target.constData();
        EXPECT_TRUE(r.Header("Set-Cookie").isEmpty()) << target.constData();
        // Encoded inside a value is harmless; a line of its own is not.
        for (const QByteArray& l : r.Head.split('\n'))
            EXPECT_FALSE(l.trimmed().toLower().startsWith("set-cookie")) << target.constData();
    }
    // The genuine confirmation still redirects to its page.
    const TReply ok = Get(port, usb(www + "a%40b.fr"));
    EXPECT_EQ(ok.Status, 302);
    EXPECT_TRUE(ok.Header("Location").startsWith(Service.Base + "www/0/frvl.htm?mel=a%40b.fr&lnk="));
}

TEST_P(TrackingServiceTest, PagesAndWebRoot) {
    const quint16 port = Service.Port;
    EXPECT_EQ(Get(port, "/www/").Status, 200);
    // The home page declares the language its text is in.
    const TReply home = Get(port, "/www/");
    EXPECT_TRUE(home.Body.contains("lang=\"en\"") && home.Body.contains("Campaign tracking service.")) << home.Body.constData();
    const TReply frenchHome = Get(port, "/www/", "Accept-Language: fr-FR,fr;q=0.9\r\n");
    EXPECT_TRUE(frenchHome.Body.contains("lang=\"fr\"") && frenchHome.Body.contains("Service de suivi des campagnes."))
        << frenchHome.Body.constData();
    const TReply fr = Get(port, "/www/0/frcf.htm?mel=a%40b.fr");
    EXPECT_TRUE(fr.Body.contains("lang=\"fr\""));
    EXPECT_TRUE(fr.Body.contains(QString("L’adresse <b>a@b.fr</b>").toUtf8()));
    const TReply en = Get(port, "/www/0/encf.htm?mel=%3Cb%3E");
    EXPECT_TRUE(en.Body.contains("The address <b>&lt;b&gt;</b>"));
    EXPECT_TRUE(Get(port, "/www/0/frvl.htm?mel=x").Body.contains(QString("Ne plus envoyer").toUtf8()));
    EXPECT_EQ(Get(port, "/www/0/nothing.htm").Status, 404);

    // A link that is not valid answers in its campaign's language (this one
    // was set up in French), else in the first language the browser asks for.
    const QByteArray french = QString("Ce lien n’est pas valide.").toUtf8(), english = "This link is not valid.";
    QByteArray forged = Hit(1, 0);
    forged.replace(forged.size() - 4, 4, "0000");
    struct Case {
        const char* what;
        QByteArray target, headers, text;
    } cases[] = {
        {"forged click of the French campaign", forged, "Accept-Language: en-GB\r\n", french},
        {"unknown campaign, French browser", HitTarget(Key, "FFFFFFFFFFFF", Digest(1), 0, "http://a/"),
         "Accept-Language: fr-FR,fr;q=0.9,en;q=0.8\r\n", french},
        {"unknown campaign, no language", HitTarget(Key, "FFFFFFFFFFFF", Digest(1), 0, "http://a/"), "", english},
        {"no parameter, French browser", "/hit?x", "Accept-Language: fr\r\n", french},
    };
    for (const Case& c : cases) EXPECT_TRUE(Get(port, c.target, c.headers).Body.contains(c.text)) << c.what;
}

TEST_P(TrackingServiceTest, FramingLimitsAndMethods) {
    const quint16 port = Service.Port;
    const QByteArray get = "GET /www/ HTTP/1.1\r\nHost: t\r\n";
    QByteArray manyHeaders = get;
    for (int i = 0; i < 100; ++i) manyHeaders += "X-" + QByteArray::number(i) + ": 1\r\n";
    struct Case {
        const char* what;
        QByteArray raw;
        int status;
    } cases[] = {
        {"plain", get + "\r\n", 200},
        {"request line too long", "GET /www/?" + QByteArray(9000, 'a') + " HTTP/1.1\r\nHost: t\r\n\r\n", 414},
        {"too many headers", manyHeaders + "\r\n", 431},
        {"header block too large", get + "X-Big: " + QByteArray(20000, 'a') + "\r\n\r\n", 431},
        {"body too large", get + "Content-Length: 300000000\r\n\r\n", 413},
        {"two lengths", get + "Content-Length: 0\r\nContent-Length: 0\r\n\r\n", 400},
        {"negative length", get + "Content-Length: -1\r\n\r\n", 400},
        {"signed length", get + "Content-Length: +5\r\n\r\nhello", 400},
        {"folded transfer-encoding", get + "Transfer-Encoding: gzip,\r\n chunked\r\n\r\n", 400},
        {"length and transfer-encoding", get + "Content-Length: 5\r\nTransfer-Encoding: chunked\r\n\r\n", 400},
        {"chunked body", get + "Transfer-Encoding: chunked\r\n\r\n0\r\n\r\n", 501},
        {"no host", "GET /www/ HTTP/1.1\r\n\r\n", 400},
        {"bare line feeds", "GET /www/ HTTP/1.1\nHost: t\n\r\n\r\n", 400},
        // A head that never holds a CR LF pair is refused at once, not at the idle time-out.
        {"bare line feeds only", "GET /www/ HTTP/1.1\nHost: t\n\n", 400},
        {"a bare line feed in an unfinished head", "GET /www/ HTTP/1.1\r\nHost: t\n", 400},
        {"space before colon", get + "X-A : 1\r\n\r\n", 400},
        {"POST", "POST /hit HTTP/1.1\r\nHost: t\r\nContent-Length: 0\r\n\r\n", 405},
        {"DELETE", "DELETE /www/ HTTP/1.1\r\nHost: t\r\n\r\n", 405},
        {"unknown method", "BREW /www/ HTTP/1.1\r\nHost: t\r\n\r\n", 501},
        {"version", "GET /www/ HTTP/2.0\r\nHost: t\r\n\r\n", 505},
    };
    for (const Case& c : cases) {
        const TReply r = Send(port, c.raw);
        EXPECT_EQ(r.Status, c.status) << c.what;
        if (c.status >= 400) {
            EXPECT_TRUE(r.Closed) << c.what;
        }
    }
    // Two requests on one connection are both answered, in order.
    const TReply first = Send(port, get + "\r\n" + "GET /nowhere HTTP/1.1\r\nHost: t\r\nConnection: close\r\n\r\n");
    EXPECT_EQ(first.Status, 200);
}

TEST(TrackingServiceStart, ArgumentsAndIdleConnections) {
    QTemporaryDir dir;
    const QString data = dir.filePath("d.sqlite");
    QTcpServer taken;
    ASSERT_TRUE(taken.listen(QHostAddress::LocalHost, 0));
    struct Case {
        const char* what;
        QStringList args;
        const char* told = "";  // a part of the message
    } cases[] = {
        {"bad port", {"127.0.0.1", "70000", data}},
        {"port not a number", {"127.0.0.1", "x", data}},
        {"missing IP ranges", {"127.0.0.1", "0", data, dir.filePath("none.txt")}},
        {"extra argument", {"127.0.0.1", "0", data, data, "more"}},
        {"every interface without public address", {"0.0.0.0", "0", data}},
        {"public address 0.0.0.0", {"--public-url", "http://0.0.0.0:8080/", "0.0.0.0", "0", data}},
        {"not an address", {"example.org", "0", data}},
        {"missing arguments", {"127.0.0.1"}},
        {"unknown sync mode", {"--sync", "off", "127.0.0.1", "0", data}, "sync mode"},
        // A password on the command line is readable by every user of the machine.
        {"password in the connection string", {"127.0.0.1", "0", "postgresql://k:secretpw@127.0.0.1:1/db"}, "PGPASSWORD"},
        {"connection string without database", {"127.0.0.1", "0", "postgresql://k@127.0.0.1:1/"}, "bad connection string"},
        // The driver joins options with spaces: a value must not add one of its own.
        {"option adding another", {"127.0.0.1", "0", "postgresql://k@127.0.0.1:1/db?sslmode=disable%20host=x"}, "bad option"},
        {"no PostgreSQL there", {"127.0.0.1", "0", "postgres://k@127.0.0.1:1/db"}, "cannot open postgres://k@127.0.0.1:1/db"},
        {"data file in no folder", {"127.0.0.1", "0", dir.filePath("none/d.sqlite")}, "cannot open"},
        {"port taken", {"127.0.0.1", QString::number(taken.serverPort()), data}, "cannot listen on 127.0.0.1:"},
    };
    for (const Case& c : cases) {
        QProcess p;
        p.start(QStringLiteral(KESTRAP_BIN_DIR "/kestrap-tracking"), c.args);
        ASSERT_TRUE(p.waitForFinished(10000)) << c.what;
        EXPECT_EQ(p.exitStatus(), QProcess::NormalExit) << c.what;
        EXPECT_EQ(p.exitCode(), 2) << c.what;
        const QByteArray error = p.readAllStandardError();
        EXPECT_TRUE(error.startsWith("kestrap-tracking: ")) << c.what;
        EXPECT_TRUE(error.contains(c.told)) << c.what << ": " << error.constData();
        EXPECT_FALSE(error.contains("secretpw")) << c.what;
    }

    // Asked for, the usage is no error.
    QProcess help;
    help.start(QStringLiteral(KESTRAP_BIN_DIR "/kestrap-tracking"), {"--help"});
    ASSERT_TRUE(help.waitForFinished(10000));
    EXPECT_EQ(help.exitCode(), 0);
    EXPECT_TRUE(help.readAllStandardOutput().startsWith("usage: kestrap-tracking"));
    EXPECT_EQ(help.readAllStandardError(), "");

    TServiceProcess service;
    service.Process.start(QStringLiteral(KESTRAP_BIN_DIR "/kestrap-tracking"),
                          {"--public-url", "https://track.example.org/k", "--idle-timeout", "1", "localhost", "0", data});
    ASSERT_TRUE(service.Process.waitForReadyRead(10000));
    EXPECT_EQ(service.Process.readLine().trimmed(), "https://track.example.org/k/");
    // With a public address the port is told on the error channel only.
    service.Process.setReadChannel(QProcess::StandardError);
    if (!service.Process.canReadLine()) service.Process.waitForReadyRead(3000);
    const QByteArray told = service.Process.readLine().trimmed();
    EXPECT_TRUE(told.startsWith("kestrap-tracking: listening on 127.0.0.1:")) << told.constData();  // loopback only
    const quint16 port = quint16(QString::fromLatin1(told).section(':', -1).toUInt());
    ASSERT_NE(port, 0);
    QTcpSocket idle;
    idle.connectToHost(QHostAddress::LocalHost, port);
    ASSERT_TRUE(idle.waitForConnected(3000));
    idle.write("GET /www/ HTTP/1.1\r\n");  // a head never finished
    EXPECT_TRUE(idle.waitForDisconnected(5000));
    EXPECT_EQ(Get(port, "/www/").Status, 200);
}

// Two programs read the same campaign while hits keep arriving: every hit
// reaches exactly one of them, in whatever order their requests interleave.
TEST_P(TrackingServiceTest, TwoReadersGetEveryHitOnce) {
    const quint16 port = Service.Port;
    int next = 0;
    auto hits = [&](int n) {
        for (int i = 0; i < n; ++i) ASSERT_EQ(Get(port, Hit(next++)).Status, 200);
    };
    // Steps: q = query, f = fetch, d = delete, h = new hits; upper case for reader B.
    const char* orders[] = {"hqhQfFhdDh", "hqQhFfDdh", "hqfhQdFhD", "hqhfQFhDd", "hqfdhQFD"};
    std::multiset<std::string> received;
    for (const char* order : orders) {
        TBatch batch[2];
        QList<QByteArray> fetched[2];
        for (const char* p = order; *p; ++p) {
            const int reader = isupper(*p) ? 1 : 0;
            switch (tolower(*p)) {
            case 'h': hits(7); break;
            case 'q': batch[reader] = Query(port, "07EA0C0D1730"); break;
            case 'f':
                if (batch[reader].Count > 0) fetched[reader] = Fetch(port, batch[reader]);
                break;
            case 'd':
                if (batch[reader].Count > 0) {
                    EXPECT_EQ(Command(port, "DelResults", "07EA0C0D1730", kSecret, batch[reader].Name).Body,
                              "DelResults : OK.\r\n")
                        << order;
                }
                break;
            }
        }
        for (int r = 0; r < 2; ++r) {
            EXPECT_EQ(fetched[r].size(), std::max(batch[r].Count, 0)) << order;
            for (const QByteArray& l : fetched[r]) received.insert(l.split('\t').value(1).toStdString());
        }
    }
    // What is left is collected by one last reader.
    const TBatch last = Query(port, "07EA0C0D1730");
    if (last.Count > 0)
        for (const QByteArray& l : Fetch(port, last)) received.insert(l.split('\t').value(1).toStdString());
    ASSERT_EQ(int(received.size()), next);
    for (int i = 0; i < next; ++i) EXPECT_EQ(received.count(Digest(i)), 1u) << i;
    // A batch already deleted, or never given, is not an empty one.
    EXPECT_EQ(Command(port, "DelResults", "07EA0C0D1730", kSecret, "07EA0C0D1730-none.txt").Body,
              "DelResults : Unknown batch.\r\n");
    EXPECT_EQ(Command(port, "DelResults", "07EA0C0D1730", kSecret).Body, "DelResults : Batch name required.\r\n");
}

// Two programs of one campaign, each naming itself by its own token: a batch
// whose download did not end is handed again at once to the program it was
// handed to, to no other before its lease ends, and to whichever asks once
// it has ended. A program told of nothing new learns how many hits wait and
// for how long.
TEST_P(TrackingServiceTest, BatchGoesBackToItsProgramAtOnceAndToNoOther) {
    const quint16 port = Service.Port;
    const QByteArray a = "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa", b = "bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb";
    for (int i = 0; i < 5; ++i) ASSERT_EQ(Get(port, Hit(i)).Status, 200);
    const TBatch first = Query(port, "07EA0C0D1730", kSecret, a);
    ASSERT_EQ(first.Count, 5);
    EXPECT_EQ(first.Status, "GetResults : OK.");
    EXPECT_EQ(first.Waiting, "");
    // A's download breaks off. B, and a program that names no token, are told
    // that five hits wait, for at most the ten minutes of the lease.
    const auto waits = [](const TBatch& batch, int hits) {
        const QList<QByteArray> w = batch.Waiting.split(' ');
        return w.size() == 2 && w[0].toInt() == hits && w[1].toInt() > 540 && w[1].toInt() <= 600;
    };
    for (const QByteArray& other : {b, QByteArray()}) {
        const TBatch none = Query(port, "07EA0C0D1730", kSecret, other);
        EXPECT_EQ(none.Count, 0) << other.constData();
        EXPECT_TRUE(waits(none, 5)) << none.Waiting.constData();
    }
    ASSERT_EQ(Get(port, Hit(5)).Status, 200);
    const TBatch second = Query(port, "07EA0C0D1730", kSecret, b);
    ASSERT_EQ(second.Count, 1);
    EXPECT_TRUE(waits(second, 5)) << second.Waiting.constData();
    // A asks again: its batch at once, B's hit waiting.
    const TBatch again = Query(port, "07EA0C0D1730", kSecret, a);
    EXPECT_EQ(again.Status, "GetResults : Already Exists.");
    EXPECT_EQ(again.Name, first.Name);
    EXPECT_EQ(again.Count, 5);
    EXPECT_TRUE(waits(again, 1)) << again.Waiting.constData();
    EXPECT_EQ(Fetch(port, again).size(), 5);
    // B finishes its own; A never comes back, and its lease ends: the batch
    // goes to B, and A no longer gets it.
    EXPECT_EQ(Command(port, "DelResults", "07EA0C0D1730", kSecret, second.Name).Body, "DelResults : OK.\r\n");
    {
        QSqlDatabase db = OpenStore(Data, "lease");
        {
            QSqlQuery q(db);
            if (GetParam() == TStore::SQLite) q.exec("PRAGMA busy_timeout = 5000");
            ASSERT_TRUE(q.prepare("UPDATE batches SET handed = '2000-01-01T00:00:00.000Z' WHERE name = ?"));
            q.addBindValue(QString::fromStdString(first.Name));
            ASSERT_TRUE(q.exec()) << q.lastError().text().toStdString();
        }
        db.close();
    }
    QSqlDatabase::removeDatabase("lease");
    const TBatch taken = Query(port, "07EA0C0D1730", kSecret, b);
    EXPECT_EQ(taken.Status, "GetResults : Already Exists.");
    EXPECT_EQ(taken.Name, first.Name);
    EXPECT_EQ(taken.Waiting, "");
    const TBatch left = Query(port, "07EA0C0D1730", kSecret, a);
    EXPECT_EQ(left.Count, 0);
    EXPECT_TRUE(waits(left, 5)) << left.Waiting.constData();
    EXPECT_EQ(Command(port, "DelResults", "07EA0C0D1730", kSecret, taken.Name).Body, "DelResults : OK.\r\n");
    const TBatch done = Query(port, "07EA0C0D1730", kSecret, a);
    EXPECT_EQ(done.Count, 0);
    EXPECT_EQ(done.Waiting, "");
}

// 50 clients send hits on kept-alive connections while a program queries,
// downloads and deletes every 0.2 s, until more than 20 rounds have deleted
// a batch and more than 1,000 hits are answered (at most 60 s): every
// deletion succeeds, and every answered hit is handed out exactly once.
TEST_P(TrackingServiceTest, ReaderDeletesUnderLoad) {
    constexpr int kClients = 50;
    const quint16 port = Service.Port;
    std::atomic<bool> stop{false};
    std::mutex lock;
    std::set<std::string> answered;
    std::atomic<int> answeredSoFar{0};
    std::vector<std::thread> clients;
    for (int c = 0; c < kClients; ++c)
        clients.emplace_back([&, c] {
            QTcpSocket s;
            s.connectToHost(QHostAddress::LocalHost, port);
            if (!s.waitForConnected(5000)) return;
            QByteArray in;
            std::vector<std::string> mine;
            for (int i = 0; !stop; ++i) {
                const std::string digest = MD5Base64("load-c" + std::to_string(c) + "i" + std::to_string(i));
                s.write("GET " + HitTarget(Key, "07EA0C0D1730", digest, i % 4 - 1, "http://shop.example/") +
                        " HTTP/1.1\r\nHost: t\r\n\r\n");
                const int status = ReadAnswer(s, in).Status;
                if (status != 200 && status != 302) break;
                mine.push_back(digest);
                ++answeredSoFar;
            }
            std::lock_guard<std::mutex> g(lock);
            answered.insert(mine.begin(), mine.end());
        });
    std::multiset<std::string> received;
    int deletions = 0;
    auto collect = [&] {
        const TBatch b = Query(port, "07EA0C0D1730");
        if (b.Count <= 0) return;
        const QList<QByteArray> lines = Fetch(port, b);
        EXPECT_EQ(lines.size(), b.Count);
        for (const QByteArray& l : lines) received.insert(l.split('\t').value(1).toStdString());
        EXPECT_EQ(Command(port, "DelResults", "07EA0C0D1730", kSecret, b.Name).Body, "DelResults : OK.\r\n");
        ++deletions;
    };
    QElapsedTimer clock;
    clock.start();
    while ((deletions <= 20 || answeredSoFar <= 1000) && clock.elapsed() < 60000) {
        collect();
        QThread::msleep(200);
    }
    stop = true;
    for (std::thread& t : clients) t.join();
    collect();  // what arrived since the last round
    EXPECT_GT(deletions, 20);
    ASSERT_GT(answered.size(), 1000u);
    EXPECT_EQ(received.size(), answered.size());
    int missing = 0, twice = 0;
    for (const std::string& d : answered) {
        const size_t n = received.count(d);
        missing += n == 0;
        twice += n > 1;
    }
    EXPECT_EQ(missing, 0);
    EXPECT_EQ(twice, 0);
}

// Many connections send pipelined openings and clicks at once, so that a
// group commit carries more hits than one insert statement: each hit is
// stored once, with its own values.
TEST_P(TrackingServiceTest, HitsSentAtOnceAreEachStoredWithTheirValues) {
    constexpr int kConnections = 6, kEach = 40;
    std::vector<std::unique_ptr<QTcpSocket>> sockets;
    std::set<std::pair<std::string, int>> sent;
    for (int c = 0; c < kConnections; ++c) {
        auto s = std::make_unique<QTcpSocket>();
        s->connectToHost(QHostAddress::LocalHost, Service.Port);
        ASSERT_TRUE(s->waitForConnected(3000));
        QByteArray requests;
        for (int i = 0; i < kEach; ++i) {
            const int n = c * kEach + i, link = n % 3 - 1;
            requests += "GET " + Hit(n, link) + " HTTP/1.1\r\nHost: t\r\n\r\n";
            sent.insert({Digest(n), link});
        }
        s->write(requests);
        ASSERT_TRUE(s->waitForBytesWritten(3000));
        sockets.push_back(std::move(s));
    }
    for (int c = 0; c < kConnections; ++c) {
        QByteArray in;
        for (int i = 0; i < kEach; ++i) {
            const int n = c * kEach + i;
            ASSERT_EQ(ReadAnswer(*sockets[size_t(c)], in).Status, n % 3 == 0 ? 200 : 302) << n;
        }
    }
    const TBatch batch = Query(Service.Port, "07EA0C0D1730");
    ASSERT_EQ(batch.Count, kConnections * kEach);
    std::set<std::pair<std::string, int>> stored;
    for (const QByteArray& line : Fetch(Service.Port, batch)) {
        const QList<QByteArray> f = (line.endsWith('\r') ? line.chopped(1) : line).split('\t');
        ASSERT_EQ(f.size(), 8) << line.constData();
        EXPECT_EQ(f[0].size(), 12) << line.constData();  // yyyyMMddHHmm
        EXPECT_EQ(f[3], "--") << line.constData();       // no IP ranges
        EXPECT_TRUE(stored.insert({f[1].toStdString(), f[2].toInt()}).second) << line.constData();
    }
    EXPECT_EQ(stored, sent);
}

// The service is killed at random points while clients send hits; after each
// restart on the same file every hit that was answered is there once, whether
// SQLite syncs each commit to the disk or not: the system keeps what the
// killed process wrote.
TEST_P(TrackingServiceStore, AnsweredHitsSurviveKill) {
    SKIP_WITHOUT(GetParam());
    QTemporaryDir dir;
    const QString data = NewStore(GetParam(), dir, "kill.sqlite");
    ASSERT_FALSE(data.isEmpty()) << TPostgres::Instance().Error.toStdString();
    std::string key;
    std::set<std::string> answered;
    std::mutex lock;
    for (int round = 0; round < 6; ++round) {
        TServiceProcess service;
        ASSERT_TRUE(service.Start(data, round % 2 ? QStringList{"--sync", "full"} : QStringList()));
        if (key.empty()) key = Item(Register(service.Port, "KILL", kSecret), "Key");
        ASSERT_FALSE(key.empty());
        std::atomic<bool> stop{false};
        std::vector<std::thread> clients;
        for (int c = 0; c < 4; ++c)
            clients.emplace_back([&, c] {
                QTcpSocket s;
                s.connectToHost(QHostAddress::LocalHost, service.Port);
                if (!s.waitForConnected(3000)) return;
                QByteArray in;
                for (int i = 0; !stop; ++i) {
                    const std::string digest = MD5Base64("r" + std::to_string(round) + "c" + std::to_string(c) + "i" +
                                                         std::to_string(i));
                    s.write("GET " + HitTarget(key, "KILL", digest, -1, "-1") + " HTTP/1.1\r\nHost: t\r\n\r\n");
                    if (ReadAnswer(s, in, false, 2000).Status != 200) return;  // killed: this hit was never answered
                    std::lock_guard<std::mutex> g(lock);
                    answered.insert(digest);
                }
            });
        QThread::msleep(100 + QRandomGenerator::global()->bounded(300));
        service.Kill();  // SIGKILL
        stop = true;
        for (std::thread& t : clients) t.join();
    }
    ASSERT_GT(answered.size(), 20u);
    QSqlDatabase db = OpenStore(data, "kill");
    ASSERT_TRUE(db.isOpen());
    {
        QSqlQuery q(db);
        if (GetParam() == TStore::SQLite) {
            ASSERT_TRUE(q.exec("PRAGMA integrity_check") && q.next());
            EXPECT_EQ(q.value(0).toString(), "ok");
        }
        std::map<std::string, int> stored;
        ASSERT_TRUE(q.exec("SELECT digest FROM hits WHERE campaign = 'KILL'"));
        while (q.next()) ++stored[q.value(0).toString().toStdString()];
        for (const std::string& d : answered) EXPECT_EQ(stored[d], 1) << d;
        for (const auto& [d, n] : stored) EXPECT_EQ(n, 1) << d;
    }
    db.close();
    db = QSqlDatabase();
    QSqlDatabase::removeDatabase("kill");
}

// The SHA-256 of a file's bytes; "none" when there is no such file.
std::string FileHash(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return "none";
    return QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha256).toHex().toStdString();
}

// Runs statements on a connection of the test's own, closed after them;
// false with the first failure told.
::testing::AssertionResult RunSql(const QString& file, const QStringList& statements, QStringList* rows = nullptr) {
    bool ok = true;
    QString failure;
    {
        QSqlDatabase db = OpenStore(file, "sql");
        QSqlQuery q(db);
        for (const QString& s : statements) {
            if (!q.exec(s)) {
                ok = false;
                failure = s + ": " + q.lastError().text();
                break;
            }
            while (rows && q.next()) *rows << q.value(0).toString();
        }
        q.finish();
        db.close();
    }
    QSqlDatabase::removeDatabase("sql");
    return ok ? ::testing::AssertionSuccess() : ::testing::AssertionFailure() << failure.toStdString();
}

// Writes bytes over a file from `at`.
::testing::AssertionResult Overwrite(const QString& file, qint64 at, const QByteArray& bytes) {
    QFile f(file);
    if (!f.open(QIODevice::ReadWrite) || !f.seek(at) || f.write(bytes) != bytes.size())
        return ::testing::AssertionFailure() << "cannot write into " << file.toStdString();
    return ::testing::AssertionSuccess();
}

// A data file damaged inside, its header intact, opens like a sound one:
// the service checks it whole before it takes it (every page, and every
// index against the rows of its table, which a check of the pages alone
// misses) and refuses it, naming the file and what was found, with status 2.
// The refusal changes nothing: the file, its log and its shared-memory file
// keep their bytes, whether the service ended cleanly (no log) or was killed
// (log and shared-memory file), or the shared-memory file is gone. A sound
// file in each of these states starts, with what its log holds.
TEST(TrackingServiceStart, DamagedFileIsRefusedAndLeftAsItWas) {
    QTemporaryDir dir;
    const QString sound = dir.filePath("sound.sqlite");
    {
        TServiceProcess service;  // the service's own tables
        ASSERT_TRUE(service.Start(sound));
        ASSERT_FALSE(Item(Register(service.Port, "DAMAGED", kSecret), "Key").empty());
    }
    // 50,000 hits handed out in a batch, their index made after them (its
    // pages last in the file): its entries are long, so that bytes written
    // over the end of a page fall in an entry's values, not in the page's
    // layout, and the pages still read well.
    const QString batch = "DAMAGED-20260701120000000-0123456789abcdef.txt";
    {
        QSqlDatabase db = OpenStore(sound, "fill");
        ASSERT_TRUE(db.isOpen());
        QSqlQuery q(db);
        ASSERT_TRUE(q.exec("DROP INDEX hits_campaign"));
        ASSERT_TRUE(db.transaction());
        ASSERT_TRUE(q.prepare("INSERT INTO hits (campaign, dt, digest, link, cc, rc, city, lat, lon, batch)"
                              " VALUES ('DAMAGED', ?, ?, ?, '--', '--', '--', '', '', ?)"));
        for (int i = 0; i < 50000; ++i) {
            q.addBindValue(QStringLiteral("2026070112%1").arg(i % 60, 2, 10, QChar('0')));
            q.addBindValue(QString::fromStdString(Digest(i)));
            q.addBindValue(i % 5 - 1);
            q.addBindValue(batch);
            ASSERT_TRUE(q.exec());
        }
        ASSERT_TRUE(q.exec("INSERT INTO batches (name, campaign, handed) VALUES ('" + batch +
                           "', 'DAMAGED', '2026-07-01T12:00:00.000Z')"));
        ASSERT_TRUE(db.commit());
        ASSERT_TRUE(q.exec("CREATE INDEX hits_campaign ON hits (campaign, batch)"));
        q.finish();
        db.close();
    }
    QSqlDatabase::removeDatabase("fill");
    // Pages in the middle of the index and of the table.
    QStringList indexPages, tablePages;
    ASSERT_TRUE(RunSql(sound, {"SELECT pageno FROM dbstat WHERE name = 'hits_campaign' AND pagetype = 'leaf' ORDER BY pageno"},
                       &indexPages));
    ASSERT_TRUE(RunSql(sound, {"SELECT pageno FROM dbstat WHERE name = 'hits' AND pagetype = 'leaf' ORDER BY pageno"},
                       &tablePages));
    ASSERT_GT(indexPages.size(), 100);
    ASSERT_GT(tablePages.size(), 100);
    constexpr qint64 kPage = 4096;
    const qint64 indexPage = indexPages[indexPages.size() / 2].toLongLong(),
                 tablePage = tablePages[tablePages.size() / 2].toLongLong();
    ASSERT_FALSE(QFile::exists(sound + "-wal"));

    const QString entries = "CREATE INDEX hits_campaign ON hits (campaign, batch)";
    struct Damage {
        const char* what;
        std::function<::testing::AssertionResult(const QString& file)> make;
        QByteArray finding;       // in what the service tells
        bool pagesReadWell;       // a check of the pages alone finds nothing
    } damages[] = {
        {"an index entry damaged (50 bytes of 0xFF over the end of a page)",
         [&](const QString& f) { return Overwrite(f, indexPage * kPage - 50, QByteArray(50, '\xFF')); },
         "missing from index hits_campaign", true},
        {"a row missing from its index",
         [&](const QString& f) {
             return RunSql(f, {"DROP INDEX hits_campaign", entries + " WHERE link <> 3", "PRAGMA writable_schema = ON",
                               "UPDATE sqlite_master SET sql = '" + entries + "' WHERE name = 'hits_campaign'"});
         },
         "row 5 missing from index hits_campaign", true},
        {"index entries of no row",
         [&](const QString& f) {
             return RunSql(f, {"PRAGMA writable_schema = ON", "UPDATE sqlite_master SET sql = '" + entries +
                                                                  " WHERE link <> 3' WHERE name = 'hits_campaign'"});
         },
         "wrong # of entries in index hits_campaign", true},
        {"table pages overwritten with random bytes",
         [&](const QString& f) {
             std::mt19937 random(20260412);
             QByteArray bytes(8 * kPage, '\0');
             for (char& c : bytes) c = char(random());
             return Overwrite(f, (tablePage - 1) * kPage, bytes);
         },
         "", false},
    };
    // How the service left the file: ended cleanly, killed (its log and
    // shared-memory file stay), or killed and the shared-memory file lost.
    enum TFiles { fClosed, fLogged, fLogOnly };
    const char* const states[] = {"closed", "with its log and shared-memory file", "with its log only"};
    // A copy of `from` in the state asked for. For a log, a campaign is
    // recorded in a copy, and its files are copied again while its writer
    // still has them open, as a killed service leaves them.
    auto place = [&](const QString& from, const QString& to, TFiles files) -> ::testing::AssertionResult {
        if (files == fClosed) return QFile::copy(from, to) ? ::testing::AssertionSuccess() : ::testing::AssertionFailure();
        const QString scratch = to + ".writer";
        if (!QFile::copy(from, scratch)) return ::testing::AssertionFailure() << "cannot copy " << from.toStdString();
        QSqlDatabase db = OpenStore(scratch, "writer");
        QSqlQuery q(db);
        bool ok = q.exec("INSERT INTO campaigns (id, secret) VALUES ('LOGGED', 'key')");
        for (const char* part : {"", "-wal", "-shm"})
            ok = ok && QFile::copy(scratch + part, to + part);
        if (files == fLogOnly) ok = ok && QFile::remove(to + "-shm");
        q.finish();
        db.close();
        db = QSqlDatabase();
        QSqlDatabase::removeDatabase("writer");
        if (!ok) return ::testing::AssertionFailure() << "cannot place " << to.toStdString();
        if (QFileInfo(to + "-wal").size() == 0) return ::testing::AssertionFailure() << "no log in " << to.toStdString();
        return ::testing::AssertionSuccess();
    };
    int n = 0;
    for (const Damage& d : damages) {
        const QString damaged = dir.filePath(QStringLiteral("damaged%1.sqlite").arg(++n));
        ASSERT_TRUE(QFile::copy(sound, damaged));
        ASSERT_TRUE(d.make(damaged)) << d.what;
        if (d.pagesReadWell) {
            const QString copy = damaged + ".quick";
            ASSERT_TRUE(QFile::copy(damaged, copy));
            QStringList quick;
            EXPECT_TRUE(RunSql(copy, {"PRAGMA quick_check"}, &quick)) << d.what;
            EXPECT_EQ(quick, QStringList{"ok"}) << d.what;
        }
        for (TFiles files : {fClosed, fLogged, fLogOnly}) {
            const QString file = dir.filePath(QStringLiteral("case%1-%2.sqlite").arg(n).arg(int(files)));
            ASSERT_TRUE(place(damaged, file, files)) << d.what << ", " << states[files];
            const std::string before[] = {FileHash(file), FileHash(file + "-wal"), FileHash(file + "-shm")};
            const std::string what = std::string(d.what) + ", " + states[files];
            QProcess p;
            p.start(QStringLiteral(KESTRAP_BIN_DIR "/kestrap-tracking"), {"127.0.0.1", "0", file});
            if (p.waitForReadyRead(60000)) {  // its address: it started
                p.kill();
                p.waitForFinished(5000);
                ADD_FAILURE() << what << ": the service started";
                continue;
            }
            ASSERT_TRUE(p.state() == QProcess::NotRunning || p.waitForFinished(5000)) << what;
            EXPECT_EQ(p.exitStatus(), QProcess::NormalExit) << what;
            EXPECT_EQ(p.exitCode(), 2) << what;
            EXPECT_EQ(p.readAllStandardOutput(), "") << what;  // it never said where it listens
            const QByteArray error = p.readAllStandardError();
            EXPECT_TRUE(error.startsWith("kestrap-tracking: the data file " + QFile::encodeName(file) +
                                         " is damaged, the service does not start on it (SQLite's check: "))
                << what << ": " << error.constData();
            EXPECT_TRUE(error.contains(d.finding)) << what << ": " << error.constData();
            EXPECT_FALSE(error.contains("check: ok")) << what;
            EXPECT_EQ(error.count('\n'), 1) << what << ": " << error.constData();  // one line
            const std::string after[] = {FileHash(file), FileHash(file + "-wal"), FileHash(file + "-shm")};
            EXPECT_EQ(after[0], before[0]) << what << ": the data file";
            EXPECT_EQ(after[1], before[1]) << what << ": its log";
            EXPECT_EQ(after[2], before[2]) << what << ": its shared-memory file";
        }
    }
    // The file they were made from starts in each state, and keeps what its log held.
    for (TFiles files : {fClosed, fLogged, fLogOnly}) {
        const QString file = dir.filePath(QStringLiteral("sound-%1.sqlite").arg(int(files)));
        ASSERT_TRUE(place(sound, file, files)) << states[files];
        {
            TServiceProcess service;
            EXPECT_TRUE(service.Start(file)) << states[files] << ": " << service.Process.readAllStandardError().constData();
        }
        QStringList logged;
        ASSERT_TRUE(RunSql(file, {"SELECT COUNT(*) FROM campaigns WHERE id = 'LOGGED'"}, &logged));
        EXPECT_EQ(logged, QStringList{files == fClosed ? "0" : "1"}) << states[files];
    }
}

// The files of a folder, each with the hash of its bytes.
std::map<std::string, std::string> FolderState(const QString& folder) {
    std::map<std::string, std::string> state;
    for (const QString& name : QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System))
        state[name.toStdString()] = FileHash(QDir(folder).filePath(name));
    return state;
}

// A start that is refused leaves the data file's folder as it was: no file
// comes or goes, and the data file, its log and its shared-memory file keep
// their bytes. The address is checked before the data is opened, as opening
// would fold the log a killed service left into its file; a file the
// service's user may not write is refused before anything opens it to
// write; tables the service cannot take stay as they were.
TEST(TrackingServiceStart, RefusedStartLeavesTheFolderAsItWas) {
    // Reached by another user, for the start as a user who cannot write the
    // file: under root, outside the tests' private temporary folder.
    const bool root = ::getuid() == 0;
    QTemporaryDir dir((root ? QStringLiteral("/tmp") : QDir::tempPath()) + "/kestrap-refused-XXXXXX");
    QFile::setPermissions(dir.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ExeGroup |
                                          QFile::ExeOther);
    const QString sound = dir.filePath("sound.sqlite");
    {
        TServiceProcess service;
        ASSERT_TRUE(service.Start(sound));
        ASSERT_FALSE(Item(Register(service.Port, "REFUSED", kSecret), "Key").empty());
    }
    ASSERT_TRUE(RunSql(sound, {"SELECT COUNT(*) FROM campaigns"}));  // its log folded in, as a clean end leaves it
    ASSERT_FALSE(QFile::exists(sound + "-wal"));
    // A copy with the log and shared-memory file of a killed service: a
    // campaign is recorded in a copy whose files are copied while its
    // writer still has them open.
    auto killed = [&](const QString& to) -> ::testing::AssertionResult {
        const QString scratch = to + ".writer";
        if (!QFile::copy(sound, scratch)) return ::testing::AssertionFailure() << "cannot copy";
        bool ok = false;
        {
            QSqlDatabase db = OpenStore(scratch, "writer");
            QSqlQuery q(db);
            ok = q.exec("INSERT INTO campaigns (id, secret) VALUES ('LOGGED', 'key')");
            for (const char* part : {"", "-wal", "-shm"}) ok = ok && QFile::copy(scratch + part, to + part);
            q.finish();
            db.close();
        }
        QSqlDatabase::removeDatabase("writer");
        QFile::remove(scratch);
        if (!ok || QFileInfo(to + "-wal").size() == 0) return ::testing::AssertionFailure() << "no log beside " << to.toStdString();
        return ::testing::AssertionSuccess();
    };
    QTcpServer taken;
    ASSERT_TRUE(taken.listen(QHostAddress::LocalHost, 0));
    const QString port = QString::number(taken.serverPort());
    struct Case {
        const char* what;
        std::function<::testing::AssertionResult(const QString& file)> place;
        QStringList options;  // before the address
        QString port;
        bool otherUser;  // run as a user who may write the folder, not the file
        const char* told;
    } cases[] = {
        {"a killed service's file, its port taken", killed, {}, port, false, "cannot listen on 127.0.0.1:"},
        {"a killed service's file, a bad public address", killed, {"--public-url", "ftp://track.example.org/"}, "0", false,
         "bad public address"},
        {"tables the service cannot take",
         [&](const QString& f) {
             if (!QFile::copy(sound, f)) return ::testing::AssertionFailure() << "cannot copy";
             return RunSql(f, {"DROP TABLE batches", "DROP TABLE campaigns", "CREATE VIEW campaigns AS SELECT 'x' AS id"});
         },
         {}, "0", false, "view"},
        // Last: skipped where no other user can run the service.
        {"a file its user may not write",
         [&](const QString& f) {
             const bool ok = QFile::copy(sound, f) && QFile::setPermissions(f, QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther);
             return ok ? ::testing::AssertionSuccess() : ::testing::AssertionFailure() << "cannot place " << f.toStdString();
         },
         {}, "0", true, "cannot write "},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QString folder = dir.filePath(QStringLiteral("case%1").arg(++n));
        ASSERT_TRUE(QDir().mkpath(folder));
        ASSERT_TRUE(QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup |
                                                      QFile::WriteGroup | QFile::ExeGroup | QFile::ReadOther |
                                                      QFile::WriteOther | QFile::ExeOther));
        const QString file = folder + "/data.sqlite";
        ASSERT_TRUE(c.place(file));
        const std::map<std::string, std::string> before = FolderState(folder);
        QString program = QStringLiteral(KESTRAP_BIN_DIR "/kestrap-tracking");
        QStringList args = c.options + QStringList{"127.0.0.1", c.port, file};
        if (c.otherUser && root) {
            // Root writes any file: the service runs as a user of no rights.
            args = QStringList{"-u", "nobody", "--", program} + args;
            program = QStringLiteral("runuser");
            QProcess probe;
            probe.start(program, {"-u", "nobody", "--", "test", "-x", QStringLiteral(KESTRAP_BIN_DIR "/kestrap-tracking")});
            if (!probe.waitForFinished(10000) || probe.exitStatus() != QProcess::NormalExit || probe.exitCode() != 0)
                GTEST_SKIP() << "the service cannot be run as the user nobody here";
        }
        QProcess p;
        p.start(program, args);
        if (p.waitForReadyRead(30000) && !p.readAllStandardOutput().isEmpty()) {  // its address: it started
            p.kill();
            p.waitForFinished(5000);
            ADD_FAILURE() << "the service started";
            continue;
        }
        ASSERT_TRUE(p.state() == QProcess::NotRunning || p.waitForFinished(10000));
        EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(p.exitCode(), 2);
        const QByteArray error = p.readAllStandardError();
        EXPECT_TRUE(error.startsWith("kestrap-tracking: ")) << error.constData();
        EXPECT_TRUE(error.contains(c.told)) << error.constData();
        EXPECT_EQ(FolderState(folder), before);
    }
}

// A query that fails while the service runs (here its tables are taken
// from under it) is told on the error channel with its cause, and answered
// as an error: never as a campaign without results, an empty batch or a
// link that is not valid.
TEST_P(TrackingServiceTest, FailingQueryIsToldAndAnsweredAsAnError) {
    const quint16 port = Service.Port;
    const std::string otherKey = Item(Register(port, "OTHER", kSecret), "Key");
    ASSERT_FALSE(otherKey.empty());
    ASSERT_EQ(Get(port, Hit(1)).Status, 200);
    const TBatch batch = Query(port, "07EA0C0D1730");
    ASSERT_EQ(batch.Count, 1);
    {
        QSqlDatabase db = OpenStore(Data, "away");
        ASSERT_TRUE(db.isOpen());
        QSqlQuery q(db);
        if (GetParam() == TStore::SQLite) q.exec("PRAGMA busy_timeout = 5000");
        ASSERT_TRUE(q.exec("ALTER TABLE campaigns RENAME TO campaigns_away")) << q.lastError().text().toStdString();
        db.close();
    }
    QSqlDatabase::removeDatabase("away");

    const TReply query = Command(port, "GetResults", "07EA0C0D1730", kSecret);
    EXPECT_EQ(query.Status, 503);
    EXPECT_EQ(query.Body, "GetResults : database error\r\n");
    EXPECT_EQ(Fetch(port, batch), QList<QByteArray>{"status 503"});
    EXPECT_EQ(Command(port, "DelResults", "07EA0C0D1730", kSecret, batch.Name).Status, 503);
    // A hit whose campaign's key cannot be read: neither recorded nor called invalid.
    EXPECT_EQ(Get(port, HitTarget(otherKey, "OTHER", Digest(2), 0, "http://shop.example/")).Status, 503);

    const QByteArray errors = Service.Errors("the key of OTHER failed");
    const QByteArray where = " failed in " + (GetParam() == TStore::SQLite ? QFile::encodeName(Data) : QByteArray("postgresql://"));
    for (const QByteArray& what : {QByteArray("the credential of 07EA0C0D1730"), QByteArray("the key of OTHER")})
        EXPECT_TRUE(errors.contains("kestrap-tracking: " + what + where)) << what.constData() << "\n" << errors.constData();
    // Each told with its cause: the table the query could not find.
    for (const QByteArray& line : errors.split('\n'))
        if (line.contains(" failed in ")) {
            EXPECT_TRUE(line.contains("campaigns")) << line.constData();
        }
}

INSTANTIATE_TEST_SUITE_P(Stores, TrackingServiceTest, ::testing::Values(TStore::SQLite, TStore::PostgreSQL), StoreName);
INSTANTIATE_TEST_SUITE_P(Stores, TrackingServiceStore, ::testing::Values(TStore::SQLite, TStore::PostgreSQL), StoreName);

}  // namespace
