#include "builder_fixture.h"

#include "platform/testing/test_env.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>

QDateTime FixedUtc() { return QDateTime(QDate(2026, 3, 5), QTime(13, 7, 9), Qt::UTC); }
QDateTime FixedLocal() { return QDateTime(QDate(2026, 3, 5), QTime(14, 7, 9), Qt::OffsetFromUTC, 3600); }

void FixBuilder(TMsgBuilder& builder, std::uint32_t seed) {
    builder.NowUtc = [] { return FixedUtc(); };
    builder.NowLocal = [] { return FixedLocal(); };
    builder.HostLookup = [] { return std::string("poste1.exemple.fr"); };
    builder.BoundaryRandom.Seed(seed);
    builder.IdRandom.Seed(seed + 1);
}

std::vector<TRecipientColumn> SampleColumns() {
    return {{"Nom", "Nom", 0}, {"Prenom", "Pr\xE9nom", 0}, {"Mail", "Mail", ckEmail}, {"Ville", "Ville", 0},
            {"Digest", "Digest", ckAddressDigest}};
}

TMsgSourceData SampleCampaign() {
    TMsgSourceData c;
    c.Header = {"Message-ID={$MESSAGE-ID}", "Mime-Version=1.0", "Date=Thu, 5 Mar 2026 14:07:09 +0100",
                "From=Boutique Andr\xE9 <contact@boutique.fr>", "Reply-To= <>", "To={Pr\xE9nom} {Nom} <{Mail}>",
                "Subject=Prix r\xE9" "duit pour {Pr\xE9nom}"};
    c.CharsetName = "iso-8859-1";
    c.Text = {"Bonjour {Pr\xE9nom},", "", "Nos prix baissent \xE0 {Ville} : -20 %."};
    c.Columns = SampleColumns();
    c.TrackingSetup = {"http://t.example/c.asp?p=", "http://t.example/u.asp?p=", "http://t.example/pages/",
                       "CMP42", 0, 3, "fr", ""};
    return c;
}

namespace {
QString B64(const std::string& bytes) {
    return QString::fromLatin1(QByteArray(bytes.data(), qsizetype(bytes.size())).toBase64());
}
QJsonObject B64Map(const std::map<std::string, std::string>& map) {
    QJsonObject o;
    for (const auto& [k, v] : map) o.insert(QString::fromStdString(k), B64(v));
    return o;
}
}  // namespace

std::string ReadBackWithPython(std::string_view message, const TMimeExpect& expect) {
    QTemporaryDir dir;
    const QString eml = dir.filePath("message.eml");
    const QString json = dir.filePath("expect.json");
    test_env::WriteFile(eml, QByteArray(message.data(), qsizetype(message.size())));
    QJsonObject o;
    if (!expect.Types.empty()) {
        QJsonArray types;
        for (const std::string& t : expect.Types) types.append(QString::fromStdString(t));
        o.insert("types", types);
    }
    if (expect.Text) o.insert("text", B64(*expect.Text));
    if (expect.Html) o.insert("html", B64(*expect.Html));
    if (!expect.Files.empty()) o.insert("files", B64Map(expect.Files));
    if (!expect.Cids.empty()) o.insert("cids", B64Map(expect.Cids));
    QJsonObject headers;
    for (const auto& [k, v] : expect.Headers) headers.insert(QString::fromStdString(k), QString::fromUtf8(v.c_str()));
    o.insert("headers", headers);
    test_env::WriteFile(json, QJsonDocument(o).toJson());
    QProcess python;
    python.start(QStringLiteral(BUILDER_TEST_PYTHON), {QStringLiteral(BUILDER_TEST_SCRIPT), eml, json});
    if (!python.waitForFinished(30000)) return "python did not finish";
    return (python.readAllStandardOutput() + python.readAllStandardError()).trimmed().toStdString();
}
