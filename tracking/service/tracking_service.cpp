#include "tracking/service/tracking_service.h"

#include "foundation/digests.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTextStream>
#include <QCoreApplication>
#include <QPointer>
#include <QRegularExpression>
#include <QThread>
#include <QUrl>
#include <QUrlQuery>
#include <QUuid>
#include <algorithm>
#include <cstdio>
#include <map>
#include <optional>

namespace {

const QByteArray kGif = QByteArray::fromBase64("R0lGODlhAQABAIAAAAAAAP///yH5BAEAAAAALAAAAAABAAEAAAIBRAA7");

// The hosted pages' texts; the recipient reads them in the campaign's language.
struct TPageTexts {
    const char *Invalid, *UnsubscribedTitle, *Unsubscribed, *ConfirmTitle, *Confirm, *ConfirmButton, *Root, *Unavailable;
};
const TPageTexts kFrench = {
    "Ce lien n’est pas valide.", "Désinscription enregistrée",
    "L’adresse <b>%1</b> ne recevra plus de messages de cet expéditeur.", "Désinscription",
    "Ne plus envoyer de messages à <b>%1</b>&nbsp;?", "Confirmer", "Service de suivi des campagnes.",
    "Ce lien ne peut pas être suivi pour le moment. Veuillez réessayer plus tard.",
};
const TPageTexts kEnglish = {
    "This link is not valid.", "Unsubscribed", "The address <b>%1</b> will receive no more messages of this sender.",
    "Unsubscribe", "Stop sending messages to <b>%1</b>?", "Confirm", "Campaign tracking service.",
    "This link cannot be followed at the moment. Please try again later.",
};
const TPageTexts& Texts(const QString& lang) { return lang.compare("fr", Qt::CaseInsensitive) == 0 ? kFrench : kEnglish; }

THttpAnswer Html(int status, const QString& title, const QString& body, const QString& lang) {
    const QString l = lang.compare("fr", Qt::CaseInsensitive) == 0 ? "fr" : "en";
    return THttpAnswer::Text(status,
                             ("<!DOCTYPE html><html lang=\"" + l + "\"><head><meta charset=\"utf-8\"><title>" +
                              title.toHtmlEscaped() + "</title></head><body><h1>" + title.toHtmlEscaped() + "</h1>" +
                              body + "</body></html>")
                                 .toUtf8(),
                             "text/html; charset=utf-8");
}

QStringList Fields(const std::string& param) { return QString::fromLatin1(param.data(), int(param.size())).split('\t'); }

// The keyed digest of a link: 16 lower-case hexadecimal digits.
bool SignatureForm(const QByteArray& s) {
    if (s.size() != 16) return false;
    for (char c : s)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    return true;
}

// A recipient's digest: the base-64 text of an MD5 (22 characters, "==" allowed).
bool DigestForm(const QString& d) {
    const QString body = d.size() == 24 && d.endsWith("==") ? d.left(22) : d;
    if (body.size() != 22) return false;
    for (QChar c : body)
        if (!(c.isLetterOrNumber() && c.unicode() < 128) && c != '+' && c != '/') return false;
    return true;
}

bool CampaignForm(const QString& id) {
    if (id.isEmpty() || id.size() > 64) return false;
    for (QChar c : id)
        if (!(c.isLetterOrNumber() && c.unicode() < 128) && c != '-' && c != '_') return false;
    return true;
}

// A campaign credential: 16 to 128 letters and digits.
bool SecretForm(const QByteArray& s) {
    if (s.size() < 16 || s.size() > 128) return false;
    for (char c : s)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'))) return false;
    return true;
}

QByteArray Sha256Hex(const QByteArray& s) { return QCryptographicHash::hash(s, QCryptographicHash::Sha256).toHex(); }

bool SameBytes(const QByteArray& a, const QByteArray& b) {
    if (a.size() != b.size()) return false;
    unsigned char diff = 0;
    for (int i = 0; i < a.size(); ++i) diff |= static_cast<unsigned char>(a[i] ^ b[i]);
    return diff == 0;
}

// The raw query of a set-up: name -> raw value.
QHash<QByteArray, QByteArray> QueryItems(const QByteArray& query) {
    QHash<QByteArray, QByteArray> items;
    for (const QByteArray& part : query.split('&')) {
        const int eq = part.indexOf('=');
        if (eq > 0 && !items.contains(part.left(eq))) items.insert(part.left(eq), part.mid(eq + 1));
    }
    return items;
}

std::string Decoded(const QByteArray& raw, bool param) {
    try {
        return param ? DecodeTrackingParam(raw.toStdString(), true) : UrlDecodeText(raw.toStdString());
    } catch (const std::exception&) {
        return std::string();
    }
}

// "fr-FR,fr;q=0.9,en;q=0.8": the first language asked for.
QString AskedLanguage(const THttpRequest& request) {
    const QByteArray asked = request.Header("accept-language").split(',').value(0).split(';').value(0).split('-').value(0);
    return QString::fromLatin1(asked.trimmed().toLower());
}

bool SafeName(const QString& name) {
    return !name.isEmpty() && name.size() < 200 && !name.contains('/') && !name.contains('\\') &&
           !name.contains('\r') && !name.contains('\n') && !name.contains("..");
}

// Begins a transaction that writes. SQLite takes its write lock at once,
// waiting out the other connection's commit: a transaction that reads first
// and writes later is refused outright, with no wait, when the hit writer
// committed in between (its snapshot is no longer the latest).
bool BeginWrite(QSqlDatabase& db, QString* error = nullptr) {
    if (db.driverName() != QLatin1String("QSQLITE")) {
        if (db.transaction()) return true;
        if (error) *error = db.lastError().text();
        return false;
    }
    QSqlQuery begin(db);
    if (begin.exec("BEGIN IMMEDIATE")) return true;
    if (error) *error = begin.lastError().text();
    return false;
}

// Prepares and runs a statement with its values: false when either failed,
// the query's error then telling why (that of the prepare when it failed:
// a statement run unprepared says only that its values do not fit).
bool Run(QSqlQuery& q, const char* sql, std::initializer_list<QVariant> values) {
    if (!q.prepare(QString::fromLatin1(sql))) return false;
    for (const QVariant& v : values) q.addBindValue(v);
    return q.exec();
}

const char* kInsertHit = "INSERT INTO hits (campaign, dt, digest, link, cc, rc, city, lat, lon) VALUES ";
constexpr int kHitColumns = 9;
// Rows per insert statement: a group of hits goes in a few statements, not one per hit.
constexpr int kRowsPerInsert = 32;

QString RowText(const TTrackingService::THitRow& r) {
    const TIpRange* p = r.Place;
    return QStringList{r.Campaign, r.Minute, r.Digest, QString::number(r.Link), p ? p->CC : "--", p ? p->RC : "--",
                       p ? p->City : "--", p ? p->Lat : "", p ? p->Lon : ""}
        .join(' ');
}

}  // namespace

// The writer thread's end of the data: its connection and the hit inserts,
// prepared once for each number of rows they carry.
class THitWriter {
public:
    explicit THitWriter(const QString& connection) : FConnection(connection) {}
    // One transaction for a group of hits, tried three times.
    bool Write(const std::vector<TTrackingService::THitRow>& rows, QString& error);
    // The statements go before their connection closes.
    void Clear() { FInserts.clear(); }

private:
    QSqlQuery* Insert(const QSqlDatabase& db, int rows, QString& error);
    QString FConnection;
    std::map<int, QSqlQuery> FInserts;
};

QSqlQuery* THitWriter::Insert(const QSqlDatabase& db, int rows, QString& error) {
    auto it = FInserts.find(rows);
    if (it != FInserts.end()) return &it->second;
    QString sql = kInsertHit;
    for (int i = 0; i < rows; ++i) sql += i ? ", (?, ?, ?, ?, ?, ?, ?, ?, ?)" : "(?, ?, ?, ?, ?, ?, ?, ?, ?)";
    QSqlQuery q(db);
    if (!q.prepare(sql)) {
        error = q.lastError().text();
        return nullptr;
    }
    return &FInserts.emplace(rows, std::move(q)).first->second;
}

bool THitWriter::Write(const std::vector<TTrackingService::THitRow>& rows, QString& error) {
    static const QString none = QStringLiteral("--");
    QSqlDatabase db = QSqlDatabase::database(FConnection);
    for (int attempt = 0; attempt < 3; ++attempt) {
        if (attempt) {
            QThread::msleep(50 * attempt);
            FInserts.clear();  // prepared again: the failure may have been the connection's
        }
        if (!BeginWrite(db, &error)) continue;
        bool ok = true;
        for (size_t at = 0; ok && at < rows.size(); at += kRowsPerInsert) {
            const int n = int(std::min(rows.size() - at, size_t(kRowsPerInsert)));
            QSqlQuery* q = Insert(db, n, error);
            if (!q) {
                ok = false;
                break;
            }
            for (int i = 0; i < n; ++i) {
                const TTrackingService::THitRow& r = rows[at + size_t(i)];
                const int v = i * kHitColumns;
                q->bindValue(v, r.Campaign);
                q->bindValue(v + 1, r.Minute);
                q->bindValue(v + 2, r.Digest);
                q->bindValue(v + 3, r.Link);
                q->bindValue(v + 4, r.Place ? r.Place->CC : none);
                q->bindValue(v + 5, r.Place ? r.Place->RC : none);
                q->bindValue(v + 6, r.Place ? r.Place->City : none);
                q->bindValue(v + 7, r.Place ? r.Place->Lat : QString(""));
                q->bindValue(v + 8, r.Place ? r.Place->Lon : QString(""));
            }
            if (!q->exec()) {
                ok = false;
                error = q->lastError().text();
            }
            q->finish();
        }
        if (ok && db.commit()) return true;
        if (ok) error = db.lastError().text();
        db.rollback();
    }
    return false;
}

namespace {

bool IsPostgres(const QString& data) {
    return data.startsWith("postgresql://", Qt::CaseInsensitive) || data.startsWith("postgres://", Qt::CaseInsensitive);
}

// Opens the data: an SQLite file, or a PostgreSQL database named by
// "postgresql://user@host[:port]/database[?option=value&...]" (options are
// libpq's, such as sslmode). The password never goes on the command line,
// where every user of the machine reads it: libpq takes it from PGPASSWORD or
// ~/.pgpass.
bool OpenDatabase(const QString& connection, const QString& data, bool syncEachCommit, QString& error) {
    if (!IsPostgres(data)) {
        QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", connection);
        db.setDatabaseName(data);
        QSqlQuery q(db);
        if (db.open() && q.exec("PRAGMA busy_timeout = 5000") &&
            q.exec(syncEachCommit ? "PRAGMA synchronous = FULL" : "PRAGMA synchronous = NORMAL"))
            return true;
        error = QStringLiteral("cannot open %1: %2").arg(data, db.isOpen() ? q.lastError().text() : db.lastError().text());
        return false;
    }
    const QUrl url(data, QUrl::StrictMode);
    const QString name = url.path().mid(1);
    if (!url.isValid() || url.host().isEmpty() || name.isEmpty() || name.contains('/') || url.hasFragment()) {
        error = QStringLiteral("bad connection string %1 (postgresql://user@host:port/database)").arg(data);
        return false;
    }
    if (!url.password().isEmpty()) {
        error = QStringLiteral("no password in the connection string: give it in PGPASSWORD or ~/.pgpass");
        return false;
    }
    if (!QSqlDatabase::isDriverAvailable("QPSQL")) {
        error = QStringLiteral("the PostgreSQL driver of Qt Sql is not installed");
        return false;
    }
    QStringList options;
    for (const auto& [key, value] : QUrlQuery(url).queryItems(QUrl::FullyDecoded)) {
        // The driver joins the options into one libpq line: a value with a
        // separator or a quote would add options of its own.
        if (key.isEmpty() || value.contains(QRegularExpression("[;\\s'\\\\]")) ||
            !std::all_of(key.begin(), key.end(), [](QChar c) { return (c >= 'a' && c <= 'z') || c == '_'; })) {
            error = QStringLiteral("bad option %1 in the connection string").arg(key);
            return false;
        }
        options << key + "=" + value;
    }
    QSqlDatabase db = QSqlDatabase::addDatabase("QPSQL", connection);
    db.setHostName(url.host());
    if (url.port() > 0) db.setPort(url.port());
    db.setUserName(url.userName());
    db.setDatabaseName(name);
    db.setConnectOptions(options.join(';'));
    if (db.open()) return true;
    error = QStringLiteral("cannot open %1: %2").arg(url.toString(QUrl::RemoveQuery), db.lastError().text());
    return false;
}

}  // namespace

bool CheckDataFile(const QString& file, QString& error) {
    const QFileInfo info(file);
    if (!info.exists()) return true;  // a new file: the service makes it
    const QString path = info.absoluteFilePath();
    const auto holdsBytes = [](const QString& f) { return QFileInfo(f).size() > 0; };
    // Which connection reads the file as the service will, and writes nothing.
    QString road;
    bool dropShm = false;
    if (!holdsBytes(path + "-wal")) {
        // No log: the file is the whole data, read without a lock or a log;
        // unless a write in rollback mode was left unfinished (its journal),
        // which any reader first plays back, on a connection that writes.
        if (!holdsBytes(path + "-journal")) road = "mode=ro&immutable=1";
    } else if (QFileInfo::exists(path + "-shm")) {
        // The log is read through its shared-memory file opened read-only;
        // with no other reader, SQLite indexes the log in its own memory.
        road = "mode=ro&readonly_shm=1";
    } else {
        // A log without its shared-memory file: SQLite makes one to read the
        // log; it is removed again, as it was not there.
        road = "mode=ro";
        dropShm = true;
    }
    const QString connection = "kestrap-tracking-check-" + QUuid::createUuid().toString();
    QStringList problems;
    bool opened = false;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", connection);
        if (road.isEmpty()) {
            db.setDatabaseName(path);
        } else {
            db.setConnectOptions("QSQLITE_OPEN_READONLY;QSQLITE_OPEN_URI");
            db.setDatabaseName(QUrl::fromLocalFile(path).toString(QUrl::FullyEncoded) + "?" + road);
        }
        opened = db.open();
        if (!opened) error = QStringLiteral("cannot open %1: %2").arg(file, db.lastError().text());
        QSqlQuery q(db);
        if (opened && q.exec("PRAGMA integrity_check(5)"))
            while (q.next())
                for (const QString& line : q.value(0).toString().split('\n', Qt::SkipEmptyParts))
                    if (!line.startsWith("*** ")) problems << line.trimmed();  // "*** in database main ***"
        if (opened && q.lastError().isValid()) problems << q.lastError().text().trimmed();
        q.finish();
        db.close();
    }
    QSqlDatabase::removeDatabase(connection);
    if (dropShm) QFile::remove(path + "-shm");
    if (!opened) return false;
    if (problems == QStringList{"ok"}) return true;
    error = QStringLiteral("the data file %1 is damaged, the service does not start on it (SQLite's check: %2)")
                .arg(file, problems.join("; "));
    return false;
}

namespace {

// The files beside an SQLite data file that a connection which writes uses:
// its write-ahead log, its shared-memory index and a rollback journal.
const char* const kDataFileParts[] = {"", "-wal", "-shm", "-journal"};

// A data file the service's user cannot write is refused before anything
// opens it to write: SQLite would make its log and shared-memory file beside
// it, and only then find that it may not write the file. So are a log or a
// shared-memory file it cannot write, and a folder where it cannot make them.
bool CheckDataFileWritable(const QString& file, QString& error) {
    const QFileInfo info(file);
    if (!info.exists()) return true;  // made by the start, where the folder allows
    const QString path = info.absoluteFilePath();
    for (const char* part : {"", "-wal", "-shm"}) {
        const QFileInfo f(path + part);
        if (f.exists() && !f.isWritable()) {
            error = QStringLiteral("cannot write %1: the service does not start on a data file it may not write")
                        .arg(file + part);
            return false;
        }
    }
    if ((!QFileInfo::exists(path + "-wal") || !QFileInfo::exists(path + "-shm")) &&
        !QFileInfo(info.absolutePath()).isWritable()) {
        error = QStringLiteral("cannot write in the folder of %1, where the data file's log is kept").arg(file);
        return false;
    }
    return true;
}

// Which files of an SQLite data file exist before a start: a start refused
// once the file is open removes those it made (a new data file, its log, its
// shared-memory file, a journal), so the folder is left as it was.
class TDataFileTrace {
public:
    explicit TDataFileTrace(const QString& file) : FPath(QFileInfo(file).absoluteFilePath()) {
        for (const char* part : kDataFileParts) FExisted.push_back(QFileInfo::exists(FPath + part));
    }
    // Every connection to the file must be closed.
    void RemoveMade() const {
        for (size_t i = 0; i < std::size(kDataFileParts); ++i)
            if (!FExisted[i]) QFile::remove(FPath + kDataFileParts[i]);
    }

private:
    QString FPath;
    std::vector<bool> FExisted;
};

}  // namespace

std::vector<TIpRange> LoadIpRanges(const QString& file) {
    std::vector<TIpRange> ranges;
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly)) return ranges;
    QTextStream in(&f);
    while (!in.atEnd()) {
        const QStringList p = in.readLine().split('\t');
        if (p.size() < 5) continue;
        QHostAddress a(p[0]), b(p[1]);
        bool ok1 = false, ok2 = false;
        a.toIPv4Address(&ok1);
        b.toIPv4Address(&ok2);
        if (!ok1 || !ok2) continue;
        TIpRange r;
        r.First = a.toIPv4Address();
        r.Last = b.toIPv4Address();
        r.CC = p[2];
        r.RC = p[3];
        r.City = p[4];
        r.Lat = p.value(5);
        r.Lon = p.value(6);
        ranges.push_back(r);
    }
    std::sort(ranges.begin(), ranges.end(), [](const TIpRange& x, const TIpRange& y) { return x.First < y.First; });
    return ranges;
}

TTrackingService::TTrackingService(QObject* parent)
    : QObject(parent), FConnection("kestrap-tracking-" + QUuid::createUuid().toString()) {
    FHttp.OnRequest = [this](const THttpRequest& r, quint64 ticket) { Request(r, ticket); };
    FCommitTimer.setSingleShot(true);
    connect(&FCommitTimer, &QTimer::timeout, this, [this] { Dispatch(); });
}

TTrackingService::TTrackingService(const QString& dataFile, const QString& geoFile, QObject* parent)
    : TTrackingService(parent) {
    Open(dataFile, geoFile);
}

bool TTrackingService::Open(const QString& dataFile, const QString& geoFile) {
    if (FOpened) {
        FError = QStringLiteral("the service has its data already");
        return false;
    }
    FOpened = true;
    FDataFile = dataFile;
    if (!geoFile.isEmpty()) {
        if (!QFile(geoFile).open(QIODevice::ReadOnly)) {
            FError = QStringLiteral("cannot read the IP ranges file %1").arg(geoFile);
            return false;
        }
        FRanges = LoadIpRanges(geoFile);
    }
    const bool postgres = IsPostgres(dataFile);
    // The file is checked before any connection that writes opens it: a
    // refused file stays as it was, with its log, for its owner to repair.
    if (!postgres && (!CheckDataFile(dataFile, FError) || !CheckDataFileWritable(dataFile, FError))) return false;
    // What the start makes goes again when it is refused after all.
    std::optional<TDataFileTrace> trace;
    if (!postgres) trace.emplace(dataFile);
    FReady = OpenData(dataFile);
    if (!FReady) {
        CloseData();
        if (trace) trace->RemoveMade();
    }
    return FReady;
}

bool TTrackingService::OpenData(const QString& dataFile) {
    const bool postgres = IsPostgres(dataFile);
    if (!OpenDatabase(FConnection, dataFile, SyncEachCommit, FError)) return false;
    QSqlDatabase db = QSqlDatabase::database(FConnection);
    if (postgres) FDataFile = QUrl(dataFile).toString(QUrl::RemoveQuery);
    QSqlQuery q(db);
    // The same tables on both: text, integers and a row number that keeps
    // the order of arrival (SQLite's rowid, an identity on PostgreSQL). They
    // are made or brought up to date in one transaction, before the file
    // goes over to its write-ahead log: a file the service cannot take is
    // left as it was.
    const QStringList schema = {
        "CREATE TABLE IF NOT EXISTS campaigns (id TEXT PRIMARY KEY, secret TEXT NOT NULL, created TEXT, batch TEXT)",
        QStringLiteral("CREATE TABLE IF NOT EXISTS hits (id %1 PRIMARY KEY, campaign TEXT NOT NULL, dt TEXT NOT NULL,"
                       " digest TEXT NOT NULL, link INTEGER NOT NULL, cc TEXT, rc TEXT, city TEXT, lat TEXT, lon TEXT,"
                       " batch TEXT)")
            .arg(postgres ? "BIGINT GENERATED ALWAYS AS IDENTITY" : "INTEGER"),
        "CREATE INDEX IF NOT EXISTS hits_campaign ON hits (campaign, batch)",
        "CREATE TABLE IF NOT EXISTS batches (name TEXT PRIMARY KEY, campaign TEXT NOT NULL, handed TEXT NOT NULL,"
        " deleted INTEGER NOT NULL DEFAULT 0, holder TEXT)"};
    QString error;
    auto refused = [&](const QString& why) {
        FError = QStringLiteral("%1: %2").arg(FDataFile, why);
        q.finish();
        db.rollback();
        return false;
    };
    if (!BeginWrite(db, &error)) return refused(error);
    for (const QString& s : schema)
        if (!q.exec(s)) return refused(q.lastError().text());
    // Files of the earlier service: the credential and language columns, the
    // holder of a batch, and hits handed out under its single batch go back
    // to the next query.
    const QSqlRecord columns = db.record("campaigns");
    QStringList upgrade;
    if (!columns.contains("credential")) upgrade << "ALTER TABLE campaigns ADD COLUMN credential TEXT";
    if (!columns.contains("lng")) upgrade << "ALTER TABLE campaigns ADD COLUMN lng TEXT";
    if (!db.record("batches").contains("holder")) upgrade << "ALTER TABLE batches ADD COLUMN holder TEXT";
    upgrade << "UPDATE hits SET batch = NULL WHERE batch IS NOT NULL AND batch NOT IN (SELECT name FROM batches)";
    for (const QString& s : upgrade)
        if (!q.exec(s)) return refused(q.lastError().text());
    q.finish();
    if (!db.commit()) return refused(db.lastError().text());
    if (!postgres && !q.exec("PRAGMA journal_mode = WAL")) return refused(q.lastError().text());
    q.finish();
    FWriterConnection = FConnection + "-writer";
    FWriter = new QObject;
    FWriter->moveToThread(&FWriterThread);
    const QString writer = FWriterConnection;
    FHitWriter = std::make_shared<THitWriter>(writer);
    connect(&FWriterThread, &QThread::finished, FWriter, [writer, hitWriter = FHitWriter] {
        hitWriter->Clear();
        QSqlDatabase::database(writer, false).close();
        QSqlDatabase::removeDatabase(writer);
    }, Qt::DirectConnection);
    connect(&FWriterThread, &QThread::finished, FWriter, &QObject::deleteLater);
    FWriterThread.start();
    bool opened = false;
    const bool sync = SyncEachCommit;
    QMetaObject::invokeMethod(FWriter, [&] { opened = OpenDatabase(writer, dataFile, sync, FError); },
                              Qt::BlockingQueuedConnection);
    return opened;
}

void TTrackingService::CloseData() {
    if (FWriterThread.isRunning()) {
        // The commit under way ends; the hits still waiting go in one more.
        std::vector<THitRow> rows;
        for (const TPendingHit& h : FPending) rows.push_back(h.Row);
        FPending.clear();
        QMetaObject::invokeMethod(FWriter, [hitWriter = FHitWriter, rows] {
            QString error;
            if (!rows.empty()) hitWriter->Write(rows, error);
        }, Qt::BlockingQueuedConnection);
        FWriterThread.quit();
        FWriterThread.wait();
    }
    QSqlDatabase::database(FConnection, false).close();
    QSqlDatabase::removeDatabase(FConnection);
}

TTrackingService::~TTrackingService() {
    FHttp.close();
    FCommitTimer.stop();
    CloseData();
}

bool TTrackingService::SetPublicUrl(const QString& url) {
    QUrl u(url, QUrl::StrictMode);
    const QHostAddress host(u.host());
    if (!u.isValid() || (u.scheme() != "http" && u.scheme() != "https") || u.host().isEmpty() || u.hasQuery() ||
        u.hasFragment() || !u.userInfo().isEmpty() || (!host.isNull() && (host == QHostAddress::AnyIPv4 || host == QHostAddress::AnyIPv6)))
        return false;
    QString base = u.toString(QUrl::FullyEncoded);
    if (!base.endsWith('/')) base += '/';
    if (!SafeHeaderValue(base.toLatin1())) return false;
    FBase = base;
    FBaseFixed = true;
    return true;
}

quint16 TTrackingService::Start(const QString& address, quint16 port) {
    const bool local = address.compare("localhost", Qt::CaseInsensitive) == 0;
    const QHostAddress host = local ? QHostAddress(QHostAddress::LocalHost) : QHostAddress(address);
    if (host.isNull()) {
        FError = QStringLiteral("%1 is not an IP address").arg(address);
        return 0;
    }
    const bool any = host == QHostAddress::AnyIPv4 || host == QHostAddress::AnyIPv6 || host == QHostAddress::Any;
    if (any && !FBaseFixed) {
        FError = QStringLiteral("an address for every interface needs --public-url");
        return 0;
    }
    if (!FHttp.listen(host, port)) {
        FError = FHttp.errorString();
        return 0;
    }
    const quint16 used = FHttp.serverPort();
    if (!FBaseFixed) {
        const QString h = host.protocol() == QAbstractSocket::IPv6Protocol ? "[" + host.toString() + "]" : host.toString();
        FBase = QStringLiteral("http://%1:%2/").arg(local ? "localhost" : h).arg(used);
    }
    return used;
}

int TTrackingService::HitCount(const QString& campaign) const {
    QSqlQuery q(QSqlDatabase::database(FConnection));
    return Run(q, "SELECT COUNT(*) FROM hits WHERE campaign = ?", {campaign}) && q.next() ? q.value(0).toInt() : 0;
}

void TTrackingService::Request(const THttpRequest& request, quint64 ticket) {
    if (!FReady) return FHttp.Answer(ticket, THttpAnswer::Text(503, "Not ready\r\n"));
    const QByteArray path = request.Path();
    if (path.compare("/checkregister.asp", Qt::CaseInsensitive) == 0) FHttp.Answer(ticket, Register(request));
    else if (path == "/hit") Hit(request, ticket);
    else if (path == "/usb") FHttp.Answer(ticket, Unsubscribe(request));
    else if (path == "/cmd") FHttp.Answer(ticket, Command(request));
    else if (path.startsWith("/dnl/")) FHttp.Answer(ticket, Download(request));
    else if (path == "/www" || path.startsWith("/www/")) FHttp.Answer(ticket, Page(request));
    else FHttp.Answer(ticket, Html(404, "Not found", QString(), QString()));
}

const QString& TTrackingService::Minute() {
    const qint64 minute = QDateTime::currentSecsSinceEpoch() / 60;
    if (minute != FMinute) {
        FMinute = minute;
        FMinuteText = QDateTime::fromSecsSinceEpoch(minute * 60, Qt::UTC).toString("yyyyMMddHHmm");
    }
    return FMinuteText;
}

std::string TTrackingService::CampaignKey(const QString& campaign, bool& failed) {
    failed = false;
    auto it = FKeys.constFind(campaign);
    if (it != FKeys.constEnd()) return *it;
    QSqlQuery q(QSqlDatabase::database(FConnection));
    const bool found = Run(q, "SELECT secret FROM campaigns WHERE id = ?", {campaign}) && q.next();
    if (!found && q.lastError().isValid()) {
        QueryFailed("the key of " + campaign, q.lastError().text());
        failed = true;
    }
    if (!found) return std::string();
    const std::string key = q.value(0).toString().toStdString();
    FKeys.insert(campaign, key);
    return key;
}

int TTrackingService::CheckCredential(const QString& campaign, const QByteArray& secret) {
    QSqlQuery q(QSqlDatabase::database(FConnection));
    const bool found = Run(q, "SELECT credential FROM campaigns WHERE id = ?", {campaign}) && q.next();
    if (!found && q.lastError().isValid()) {
        QueryFailed("the credential of " + campaign, q.lastError().text());
        return 3;
    }
    if (!found) return 1;
    const QByteArray bound = q.value(0).toByteArray();
    // A campaign with no credential yet is bound at its next set-up, not here.
    return !bound.isEmpty() && SecretForm(secret) && SameBytes(bound, Sha256Hex(secret)) ? 0 : 2;
}

THttpAnswer TTrackingService::Register(const THttpRequest& request) {
    const QHash<QByteArray, QByteArray> items = QueryItems(request.Query());
    const QString campaign = QString::fromLatin1(Decoded(items.value("CampaignID"), true).c_str());
    QString lng = QString::fromLatin1(Decoded(items.value("Lng"), false).c_str()).toLower();
    if (lng.size() > 5 || !std::all_of(lng.begin(), lng.end(), [](QChar c) { return c >= 'a' && c <= 'z'; })) lng.clear();
    const QByteArray secret = request.Header(kSecretHeader);
    auto answer = [](int status, const QString& text) {
        return THttpAnswer::Text(status, QByteArray::fromStdString(EncodeTrackingParam(text.toStdString(), false)));
    };
    if (Decoded(items.value("Prd"), false) != "KX") return answer(200, "|CERR|Message=Bad request");
    // A set-up without a campaign is the program's probe (its start and its
    // connection test): the service says where it answers, and binds, records
    // and hands out nothing.
    if (campaign.isEmpty())
        return answer(200, QStringLiteral("|COK|HitURL=%1hit?|GetURL=%1cmd?|DnlURL=%1dnl/|UsbURL=%1usb?|wwwRoot=%1www/").arg(FBase));
    if (!CampaignForm(campaign)) return answer(200, "|CERR|Message=Bad request");
    if (!SecretForm(secret)) return answer(403, "|CERR|Message=Credential required");
    const QString credential = QString::fromLatin1(Sha256Hex(secret));
    QSqlDatabase db = QSqlDatabase::database(FConnection);
    QString why;
    if (!BeginWrite(db, &why)) {
        QueryFailed("the set-up of " + campaign, why);
        return answer(503, "|CERR|Message=Database error");
    }
    auto failed = [&](const QSqlError& error) {
        QueryFailed("the set-up of " + campaign, error.text());
        db.rollback();
        return answer(503, "|CERR|Message=Database error");
    };
    QString id = campaign;
    std::string key;
    QSqlQuery q(db);
    if (!Run(q, "SELECT secret, credential FROM campaigns WHERE id = ?", {campaign})) return failed(q.lastError());
    const bool known = q.next();
    const QByteArray bound = known ? q.value(1).toByteArray() : QByteArray();
    if (known) key = q.value(0).toString().toStdString();
    q.finish();
    if (known && bound.isEmpty()) {
        // A campaign of the earlier service takes the first credential presented.
        QSqlQuery b(db);
        if (!Run(b, "UPDATE campaigns SET credential = ? WHERE id = ? AND credential IS NULL", {credential, campaign}) ||
            b.numRowsAffected() != 1)
            return failed(b.lastError());
    } else if (!known || !SameBytes(bound, credential.toLatin1())) {
        if (known) {
            // The identifier belongs to another credential (a stranger who
            // claimed it first, or another program whose campaign was made in
            // the same minute): this credential's campaign gets an identifier
            // of its own, the same one at every set-up.
            id.clear();
            key.clear();
            QSqlQuery own(db);
            if (!Run(own, "SELECT id, secret FROM campaigns WHERE credential = ?", {credential}))
                return failed(own.lastError());
            while (own.next())
                if (own.value(0).toString().startsWith(campaign + "-")) {
                    id = own.value(0).toString();
                    key = own.value(1).toString().toStdString();
                    break;
                }
        }
        if (id.isEmpty()) {
            for (int attempt = 0; attempt < 8 && id.isEmpty(); ++attempt) {
                const QString candidate = campaign.left(55) + "-" + QString::fromStdString(NewTrackingKey()).left(8).toUpper();
                QSqlQuery taken(db);
                if (!Run(taken, "SELECT 1 FROM campaigns WHERE id = ?", {candidate})) return failed(taken.lastError());
                if (!taken.next() && CampaignForm(candidate)) id = candidate;
            }
            if (id.isEmpty()) return failed(QSqlError());
        }
        if (key.empty()) {
            key = NewTrackingKey();
            QSqlQuery ins(db);
            if (!Run(ins, "INSERT INTO campaigns (id, secret, created, credential, lng) VALUES (?, ?, ?, ?, ?)",
                     {id, QString::fromStdString(key), QDateTime::currentDateTimeUtc().toString(Qt::ISODate), credential, lng}))
                return failed(ins.lastError());
        }
    }
    if (!lng.isEmpty()) {
        QSqlQuery l(db);
        if (!Run(l, "UPDATE campaigns SET lng = ? WHERE id = ?", {lng, id})) return failed(l.lastError());
        FLanguages.insert(id, lng);
    }
    if (!db.commit()) return failed(db.lastError());
    return answer(200, QStringLiteral("|COK|CampaignID=%1|HitURL=%2hit?|GetURL=%2cmd?|DnlURL=%2dnl/|UsbURL=%2usb?|wwwRoot=%2www/|Key=%3")
                           .arg(id, FBase, QString::fromStdString(key)));
}

const TIpRange* TTrackingService::Locate(const QHostAddress& address) const {
    bool ok = false;
    const quint32 ip = address.toIPv4Address(&ok);
    if (!ok || FRanges.empty()) return nullptr;
    auto it = std::upper_bound(FRanges.begin(), FRanges.end(), ip, [](quint32 v, const TIpRange& r) { return v < r.First; });
    if (it == FRanges.begin()) return nullptr;
    --it;
    return ip <= it->Last ? &*it : nullptr;
}

QString TTrackingService::PageLanguage(const THttpRequest& request, const QString& campaign) {
    if (CampaignForm(campaign)) {
        auto it = FLanguages.constFind(campaign);
        if (it != FLanguages.constEnd()) return *it;
        QSqlQuery q(QSqlDatabase::database(FConnection));
        if (Run(q, "SELECT lng FROM campaigns WHERE id = ?", {campaign}) && q.next() && !q.value(0).toString().isEmpty()) {
            const QString lng = q.value(0).toString();
            FLanguages.insert(campaign, lng);
            return lng;
        }
        if (q.lastError().isValid()) QueryFailed("the language of " + campaign, q.lastError().text());
    }
    return AskedLanguage(request);
}

THttpAnswer TTrackingService::Invalid(const QString& lang) {
    return Html(200, "Kestrap", QStringLiteral("<p>%1</p>").arg(QString::fromUtf8(Texts(lang).Invalid)), lang);
}

THttpAnswer TTrackingService::Unavailable(const THttpRequest& request, const QString& campaign) {
    // The campaign's language as the service last read it, else the
    // browser's: the data that holds it just failed.
    QString lang = FLanguages.value(campaign);
    if (lang.isEmpty()) lang = AskedLanguage(request);
    return Html(503, "Kestrap", QStringLiteral("<p>%1</p>").arg(QString::fromUtf8(Texts(lang).Unavailable)), lang);
}

void TTrackingService::QueryFailed(const QString& what, const QString& cause) const {
    std::fprintf(stderr, "kestrap-tracking: %s failed in %s: %s\n", qPrintable(what), qPrintable(FDataFile),
                 qPrintable(cause.trimmed().isEmpty() ? QStringLiteral("no answer") : cause.trimmed()));
    std::fflush(stderr);
}

bool TTrackingService::VerifiedParam(const QByteArray& query, QStringList& f, bool& failed) {
    failed = false;
    const int at = query.lastIndexOf("&s=");
    if (at < 0 || !SignatureForm(query.mid(at + 3))) return false;
    const std::string param = Decoded(query.left(at), true);
    f = Fields(param);
    if (f.size() < 5 || f[0] != "02" || !CampaignForm(f[2])) return false;
    const std::string key = CampaignKey(f[2], failed);
    return !key.empty() && SameBytes(query.mid(at + 3), QByteArray::fromStdString(TrackedLinkSignature(key, param)));
}

void TTrackingService::Hit(const THttpRequest& request, quint64 ticket) {
    QStringList f;
    // The page of a link that is not valid reads in its campaign's language.
    const auto invalid = [&] { return Invalid(PageLanguage(request, f.value(2))); };
    bool failed = false;
    if (!VerifiedParam(request.Query(), f, failed))
        return FHttp.Answer(ticket, failed ? Unavailable(request, f.value(2)) : invalid());
    bool okLink = false;
    const int link = f[3].toInt(&okLink);
    if (!okLink || link < -1 || !DigestForm(f[1])) return FHttp.Answer(ticket, invalid());
    TPendingHit hit;
    if (link == -1) {
        static const THttpAnswer picture = [] {
            THttpAnswer a = THttpAnswer::Text(200, kGif, "image/gif");
            a.Add("Cache-Control", "no-cache");
            return a;
        }();
        hit.Stored = picture;
        hit.Failed = picture;
        hit.Failed.Status = 503;  // the picture still shows
    } else {
        const QUrl url(f.mid(4).join('\t'));
        static const QStringList schemes = {"http", "https", "mailto", "ftp"};
        const QByteArray location = url.toEncoded();
        if (!url.isValid() || !schemes.contains(url.scheme().toLower()) || !SafeHeaderValue(location))
            return FHttp.Answer(ticket, invalid());
        hit.Stored.Status = 302;
        hit.Stored.Add("Location", location);
        hit.Stored.Add("Cache-Control", "no-cache");
        hit.Failed = hit.Stored;  // a click still reaches its page
    }
    // A HEAD (link checkers, previews) is answered but records nothing.
    if (request.IsHead()) return FHttp.Answer(ticket, hit.Stored);
    hit.Row = THitRow{f[2], Minute(), f[1], link, Locate(request.Peer)};
    hit.Ticket = ticket;
    FPending.push_back(std::move(hit));
    // During a commit the group gathers until it ends.
    if (FCommitting) return;
    if (FHttp.AllWaiting()) Dispatch();
    else if (!FCommitTimer.isActive()) FCommitTimer.start(CommitDelayMs);
}

void TTrackingService::Dispatch() {
    FCommitTimer.stop();
    if (FCommitting || FPending.empty()) return;
    FInFlight.swap(FPending);
    FCommitting = true;
    std::vector<THitRow> rows;
    rows.reserve(FInFlight.size());
    for (const TPendingHit& h : FInFlight) rows.push_back(h.Row);
    QPointer<TTrackingService> self(this);
    QMetaObject::invokeMethod(FWriter, [hitWriter = FHitWriter, rows = std::move(rows), self] {
        QString error;
        const bool stored = hitWriter->Write(rows, error);
        QMetaObject::invokeMethod(qApp, [self, stored, error] {
            if (self) self->Committed(stored, error);
        }, Qt::QueuedConnection);
    }, Qt::QueuedConnection);
}

void TTrackingService::Committed(bool stored, const QString& error) {
    for (const TPendingHit& h : FInFlight) {
        if (!stored)
            std::fprintf(stderr, "kestrap-tracking: hit not stored in %s: %s (%s)\n", qPrintable(FDataFile),
                         qPrintable(RowText(h.Row)), qPrintable(error));
        FHttp.Answer(h.Ticket, stored ? h.Stored : h.Failed);
    }
    FInFlight.clear();
    FCommitting = false;
    // What arrived during the commit goes at once: it has waited long enough.
    Dispatch();
}

THttpAnswer TTrackingService::Unsubscribe(const THttpRequest& request) {
    // "01" TAB the confirmation page of our own; the page's inner link is the
    // hit that records the unsubscription, and the digest is that link's.
    const QByteArray query = request.Query();
    QStringList innerFields;
    const auto invalid = [&] { return Invalid(PageLanguage(request, innerFields.value(2))); };
    const int at = query.lastIndexOf("&s=");
    if (at < 0) return invalid();
    const QByteArray sig = query.mid(at + 3);
    const QStringList f = Fields(Decoded(query.left(at), true));
    if (f.size() < 2 || f[0] != "01" || !SignatureForm(sig)) return invalid();
    const QString page = f.mid(1).join('\t');
    const int lnk = page.indexOf("&lnk=");
    const QString marker = QChar(0xA4) + QString("K") + QChar(0xA4);
    const int k = page.indexOf(marker);
    if (lnk < 0 || k < lnk || !page.startsWith(FBase + "www/")) return invalid();
    const std::string inner = page.mid(k + 3).toLatin1().toStdString();
    innerFields = Fields(inner);
    if (innerFields.size() < 5 || innerFields[0] != "02" || page.mid(lnk + 5, k - lnk - 5) != FBase + "hit?")
        return invalid();
    bool failed = false;
    const std::string key = CampaignKey(innerFields[2], failed);
    if (failed) return Unavailable(request, innerFields[2]);
    if (key.empty() || !SameBytes(sig, QByteArray::fromStdString(TrackedLinkSignature(key, inner)))) return invalid();
    const QByteArray prefix = page.left(lnk).toLatin1();
    if (!SafeHeaderValue(prefix) || prefix.contains('#')) return invalid();
    THttpAnswer a;
    a.Status = 302;
    a.Add("Location", prefix + "&lnk=" + QUrl::toPercentEncoding(page.mid(lnk + 5).toUtf8()) + "&s=" + sig);
    a.Add("Cache-Control", "no-cache");
    return a;
}

THttpAnswer TTrackingService::Command(const THttpRequest& request) {
    const QStringList f = Fields(Decoded(request.Query(), true));
    if (f.size() < 3 || f[0] != "01") return THttpAnswer::Text(200, "Error : bad request\r\n");
    const QString verb = f[1], campaign = f[2];
    if (verb != "GetResults" && verb != "DelResults") return THttpAnswer::Text(200, "Error : unknown command\r\n");
    const int held = CampaignForm(campaign) ? CheckCredential(campaign, request.Header(kSecretHeader)) : 1;
    const QByteArray dbError = verb.toLatin1() + " : database error\r\n";
    if (held == 3) return THttpAnswer::Text(503, dbError);
    if (held == 1) return THttpAnswer::Text(200, (verb + " : $FADE-F2 unknown campaign\r\n").toUtf8());
    if (held == 2) return THttpAnswer::Text(403, (verb + " : Refused.\r\n").toUtf8());
    QSqlDatabase db = QSqlDatabase::database(FConnection);
    const QString now = QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs);
    // Each command reads and writes in one transaction that holds the write
    // lock from its start, so hits committed meanwhile never make it fail.
    QString why;
    if (!BeginWrite(db, &why)) {
        QueryFailed(verb + " of " + campaign, why);
        return THttpAnswer::Text(503, dbError);
    }
    auto failed = [&](const QSqlError& error) {
        QueryFailed(verb + " of " + campaign, error.text());
        db.rollback();
        return THttpAnswer::Text(503, dbError);
    };
    if (verb == "GetResults") {
        const QString leaseEnd = QDateTime::currentDateTimeUtc().addSecs(-BatchLeaseSeconds).toString(Qt::ISODateWithMs);
        // The asking program's own token (random, of the same form as a
        // credential), kept with each batch handed to it: the programs of
        // one campaign share its credential, never their tokens.
        const QByteArray token = request.Header(kHolderHeader);
        const QVariant holder = SecretForm(token) ? QVariant(QString::fromLatin1(token)) : QVariant(QMetaType::fromType<QString>());
        QString batch;
        auto first = [&](QSqlQuery& q, const char* sql, std::initializer_list<QVariant> values) {
            if (!Run(q, sql, values)) return false;
            batch = q.next() ? q.value(0).toString() : QString();
            const bool ok = !q.lastError().isValid();
            q.finish();
            return ok;
        };
        // A batch handed to this very program within its lease, whose download
        // did not end (cancelled, cut): handed to it again at once.
        QSqlQuery own(db);
        if (!holder.isNull() &&
            !first(own, "SELECT name FROM batches WHERE campaign = ? AND deleted = 0 AND holder = ? AND handed >= ?"
                        " ORDER BY handed LIMIT 1", {campaign, holder, leaseEnd}))
            return failed(own.lastError());
        // A batch handed out long ago and never deleted (a reader that died
        // between download and deletion) is announced again before new hits,
        // to whichever program asks. Within its lease no other program gets it.
        QSqlQuery old(db);
        if (batch.isEmpty() &&
            !first(old, "SELECT name FROM batches WHERE campaign = ? AND deleted = 0 AND handed < ? ORDER BY handed LIMIT 1",
                   {campaign, leaseEnd}))
            return failed(old.lastError());
        QByteArray status = "GetResults : OK.";
        int count = 0;
        if (!batch.isEmpty()) {
            QSqlQuery u(db);
            QSqlQuery n(db);
            if (!Run(u, "UPDATE batches SET handed = ?, holder = ? WHERE name = ?", {now, holder, batch}))
                return failed(u.lastError());
            if (!Run(n, "SELECT COUNT(*) FROM hits WHERE batch = ?", {batch}) || !n.next()) return failed(n.lastError());
            count = n.value(0).toInt();
            n.finish();
            status = "GetResults : Already Exists.";
        } else {
            // Only hits in no batch join the new one: another reader's batch stays its own.
            batch = campaign + "-" + QDateTime::currentDateTimeUtc().toString("yyyyMMddHHmmsszzz") + "-" +
                    QString::fromStdString(NewTrackingKey()).left(16) + ".txt";
            QSqlQuery u(db);
            if (!Run(u, "UPDATE hits SET batch = ? WHERE campaign = ? AND batch IS NULL", {batch, campaign}))
                return failed(u.lastError());
            count = u.numRowsAffected();
            if (count > 0) {  // an empty answer leaves no batch behind
                QSqlQuery b(db);
                if (!Run(b, "INSERT INTO batches (name, campaign, handed, holder) VALUES (?, ?, ?, ?)",
                         {batch, campaign, now, holder}))
                    return failed(b.lastError());
            }
        }
        // The hits of the batches that other downloads hold: they wait until
        // the last of those leases ends. The answer says how many and for how
        // long, so that a program is not told there is nothing new.
        QSqlQuery held(db);
        if (!Run(held, "SELECT MAX(handed) FROM batches WHERE campaign = ? AND deleted = 0 AND handed >= ? AND name <> ?",
                 {campaign, leaseEnd, batch}) ||
            !held.next())
            return failed(held.lastError());
        const QString lastHanded = held.value(0).toString();
        held.finish();
        int waiting = 0;
        if (!lastHanded.isEmpty()) {
            QSqlQuery n(db);
            if (!Run(n, "SELECT COUNT(*) FROM hits WHERE campaign = ? AND batch IN (SELECT name FROM batches"
                        " WHERE campaign = ? AND deleted = 0 AND handed >= ? AND name <> ?)",
                     {campaign, campaign, leaseEnd, batch}) ||
                !n.next())
                return failed(n.lastError());
            waiting = n.value(0).toInt();
            n.finish();
        }
        if (!db.commit()) return failed(db.lastError());
        THttpAnswer answer = THttpAnswer::Text(200, status + "\r\nCount: " + QByteArray::number(count) + "\r\n" +
                                                        QByteArray::fromStdString(EncodeTrackingParam(batch.toStdString(), true)) +
                                                        "\r\n");
        if (waiting > 0) {
            const qint64 ms = QDateTime::currentDateTimeUtc().msecsTo(
                QDateTime::fromString(lastHanded, Qt::ISODateWithMs).addSecs(BatchLeaseSeconds));
            answer.Add(kWaitingHeader, QByteArray::number(waiting) + " " + QByteArray::number(std::max<qint64>(0, (ms + 999) / 1000)));
        }
        return answer;
    }
    // DelResults names the batch it received; nothing else is deleted.
    const QString batch = f.mid(3).join('\t');
    if (batch.isEmpty()) {
        db.rollback();
        return THttpAnswer::Text(200, "DelResults : Batch name required.\r\n");
    }
    QSqlQuery b(db);
    if (!Run(b, "SELECT deleted FROM batches WHERE name = ? AND campaign = ?", {batch, campaign}))
        return failed(b.lastError());
    const bool kept = b.next() && b.value(0).toInt() == 0;
    if (b.lastError().isValid()) return failed(b.lastError());
    b.finish();
    if (!kept) {
        db.rollback();
        return THttpAnswer::Text(200, "DelResults : Unknown batch.\r\n");
    }
    QSqlQuery d(db);
    QSqlQuery m(db);
    if (!Run(d, "DELETE FROM hits WHERE batch = ?", {batch})) return failed(d.lastError());
    if (!Run(m, "UPDATE batches SET deleted = 1 WHERE name = ?", {batch})) return failed(m.lastError());
    if (!db.commit()) return failed(db.lastError());
    return THttpAnswer::Text(200, "DelResults : OK.\r\n");
}

THttpAnswer TTrackingService::Download(const THttpRequest& request) {
    const QString batch = QString::fromLatin1(Decoded(request.Path().mid(5), true).c_str());
    if (!SafeName(batch)) return THttpAnswer::Text(404, "Not found\r\n");
    QSqlDatabase db = QSqlDatabase::database(FConnection);
    // A batch read in part is no batch: the program would merge the part and
    // have the service delete the whole.
    auto failed = [&](const QSqlError& error) {
        QueryFailed("the download of " + batch, error.text());
        return THttpAnswer::Text(503, "Database error\r\n");
    };
    QSqlQuery b(db);
    if (!Run(b, "SELECT campaign FROM batches WHERE name = ? AND deleted = 0", {batch})) return failed(b.lastError());
    if (!b.next()) return b.lastError().isValid() ? failed(b.lastError()) : THttpAnswer::Text(404, "Not found\r\n");
    const int held = CheckCredential(b.value(0).toString(), request.Header(kSecretHeader));
    if (held == 3) return THttpAnswer::Text(503, "Database error\r\n");
    if (held != 0) return THttpAnswer::Text(403, "Refused\r\n");
    QSqlQuery q(db);
    if (!Run(q, "SELECT dt, digest, link, cc, rc, city, lat, lon FROM hits WHERE batch = ? ORDER BY id", {batch}))
        return failed(q.lastError());
    QByteArray body;
    while (q.next()) {
        QStringList line;
        for (int i = 0; i < 8; ++i) line << q.value(i).toString();
        body += line.join('\t').toUtf8() + "\r\n";
    }
    if (q.lastError().isValid()) return failed(q.lastError());
    return THttpAnswer::Text(200, body);
}

THttpAnswer TTrackingService::Page(const THttpRequest& request) {
    const QString path = QString::fromLatin1(request.Path());
    const QHash<QByteArray, QByteArray> items = QueryItems(request.Query());
    const QString file = path.section('/', -1);
    const QString lang = file.size() > 6 ? file.left(file.size() - 6) : QString();
    const TPageTexts& t = Texts(lang);
    // The home page reads in the first language the browser asks for, and
    // declares the language it is written in.
    if (path == "/www" || path == "/www/") {
        const QString asked = PageLanguage(request, QString());
        return Html(200, "Kestrap", QStringLiteral("<p>%1</p>").arg(QString::fromUtf8(Texts(asked).Root)), asked);
    }
    const QString mel = QString::fromLatin1(Decoded(items.value("mel"), false).c_str());
    if (file.endsWith("cf.htm"))
        return Html(200, QString::fromUtf8(t.UnsubscribedTitle),
                    "<p>" + QString::fromUtf8(t.Unsubscribed).arg(mel.toHtmlEscaped()) + "</p>", lang);
    if (file.endsWith("vl.htm")) {
        // The link to confirm: the hit address with its parameter encoded.
        // UTF-8 in the address: browsers rewrite other bytes.
        const QString lnk = QString::fromUtf8(Decoded(items.value("lnk"), false).c_str());
        const QByteArray sig = items.value("s");
        const int k = lnk.indexOf(QChar(0xA4) + QString("K") + QChar(0xA4));
        QString href;
        if (k >= 0 && SignatureForm(sig))
            href = lnk.left(k) + QString::fromStdString(EncodeTrackingParam(lnk.mid(k + 3).toLatin1().toStdString(), true)) +
                   "&s=" + QString::fromLatin1(sig);
        if (!href.startsWith(FBase + "hit?")) href.clear();
        return Html(200, QString::fromUtf8(t.ConfirmTitle),
                    "<p>" + QString::fromUtf8(t.Confirm).arg(mel.toHtmlEscaped()) + "</p>" +
                        (href.isEmpty() ? QString()
                                        : "<p><a id=\"confirm\" href=\"" + href.toHtmlEscaped() + "\">" +
                                              QString::fromUtf8(t.ConfirmButton) + "</a></p>"),
                    lang);
    }
    return Html(404, "Not found", QString(), lang);
}
