// libFuzzer target: whole database files through the engine (read-only, as
// the project import opens them) and raw compressed items through the expander.
#include "foundation/qdb.h"

#include <QFile>
#include <QTemporaryDir>
#include <cstdint>
#include <cstdlib>
#include <string>

namespace {

QTemporaryDir& Folder()
{
    static QTemporaryDir dir;
    if (!dir.isValid())
        std::abort();
    TQDB::SetTempFolder(dir.path());
    return dir;
}

void ReadEverything(const QString& path)
{
    try {
        TQDB db;
        db.SetReadOnly(true);
        db.OnDemandPassword = [](TQDB&, std::string& pw) { pw = "secret"; };
        db.SetCacheSize(1 << 14);
        db.SetFileName(path);
        for (const char* key : {"Version", "Html", "QDBCaseSensitive"})
            if (db.AdminItemExists(key)) {
                db.GetAdminInteger(key);
                db.GetAdminString(key);
            }
        for (int i = 0; i < db.Count() && i < 64; ++i) {
            try {
                db.MoveToIndex(i);
                std::string item;
                db.GetItem(item);
                db.GetItem(item);
            } catch (const EQDBError&) {
            }
        }
        db.SetUseGrepMatch(true);
        db.SetFilter("^[a-h].*[^0-9]$");
        if (db.Count() > 0) {
            db.First();
            for (int n = 0; !db.IsLast() && n < 64; ++n)
                db.Next();
        }
    } catch (const EQDBError&) {
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    // Compressed items on their own, and round trips of the compressor.
    std::string out;
    qdb::Expand(bytes, out, 1 << 22);
    std::string back;
    if (qdb::Expand(qdb::Compress(bytes), back, size) != qdb::ExpandStatus::Ok || back != bytes)
        std::abort();

    const QString path = Folder().filePath(QStringLiteral("input.mlg"));
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        std::abort();
    f.write(reinterpret_cast<const char*>(data), qint64(size));
    f.close();
    ReadEverything(path);
    return 0;
}
