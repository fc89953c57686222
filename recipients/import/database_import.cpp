/*
 * Runs an import in up to two passes over one table: an optional analysis that finds which fields
 * hold data, then the writing of the chosen fields. RunImport connects, settles the table and the
 * fields, and fills a temporary file whose path a guard holds. Both passes report through Step,
 * which turns the window's flags into go on, stop or abort. ImportDatabaseFile wraps this, so a
 * database error and a cancelled import both come back as 0.
 */
#include "recipients/import/database_import.h"

#include "foundation/util2.h"
#include "recipients/import/import_text.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cstdio>

QString OneFileTableName(const QStringList& tables, const QString& file)
{
    const QFileInfo info(file);
    const QString base = info.completeBaseName();
    // The match ignores case but the file's own spelling is returned; TDbfFolder accepts it
    // because it also looks files up without regard to case.
    if (tables.contains(base, Qt::CaseInsensitive))
        return base;
    return base + QLatin1Char('#') + info.suffix();
}

namespace {

// Removes the temporary file on every way out that did not rename it.
struct TTempGuard {
    QString Path;
    ~TTempGuard()
    {
        if (!Path.isEmpty())
            QFile::remove(Path);
    }
};

// A pass over the table: the window's flags cleared, its caption and length.
void StartPass(TDatabaseImportHooks& hooks, const char* key, int count)
{
    // Cleared for each pass: a Stop that ended the analysis would otherwise end the writing right
    // after the header row.
    hooks.Stop = hooks.Abort = false;
    if (hooks.PassStart)
        hooks.PassStart(key, count);
}

enum class TStep { Go, Stop, Abort };

// Reports a row's position and reads the window's answer.
TStep Step(TDatabaseImportHooks& hooks, int position)
{
    // Progress comes first because the window may set the flags while it runs. Abort wins when
    // both are set.
    if (hooks.Progress)
        hooks.Progress(position);
    return hooks.Abort ? TStep::Abort : hooks.Stop ? TStep::Stop : TStep::Go;
}

int RunImport(const TDatabaseType& type, const QString& file, const QString& destination, bool analyse,
              QString tableName, TDatabaseImportHooks& hooks)
{
    const QString path = type.OneTablePerFile ? QFileInfo(file).absolutePath() : file;
    auto db = TImportDatabase::Connect(type, path);
    const QStringList tables = db->Tables();
    if (tables.isEmpty())
        return 0;
    int index;
    if (type.OneTablePerFile) {
        tableName = OneFileTableName(tables, file);
        index = 0;
    } else if (!tableName.isEmpty()) {
        index = int(tables.indexOf(tableName));
        // The search that ignores case runs only when no exact match exists. An unknown name
        // leaves index at -1, which ends the import with 0.
        if (index < 0)
            for (int i = 0; i < tables.size(); ++i)
                if (tables[i].compare(tableName, Qt::CaseInsensitive) == 0)
                    index = i;
    } else {
        index = tables.size() > 1 && hooks.ChooseTable ? hooks.ChooseTable(tables) : 0;
    }
    if (index < 0)
        return 0;
    if (!type.OneTablePerFile)
        tableName = tables[index];
    auto table = db->OpenTable(tableName);
    const std::vector<std::string> names = table->FieldNames();
    const int count = table->RecordCount();
    std::vector<bool> chosen(names.size(), false);
    if (analyse) {
        StartPass(hooks, "qsImportAnalyse", count);
        size_t found = 0;
        // Ends as soon as every field has shown a value: with three fields first filled in records
        // 1, 1 and 4, record 5 is not read.
        for (int r = 1; r <= count && found < names.size(); ++r) {
            for (size_t f = 0; f < names.size(); ++f)
                if (!chosen[f] && !table->Value(r, int(f)).empty()) {
                    chosen[f] = true;
                    ++found;
                }
            const TStep step = Step(hooks, r);
            if (step == TStep::Abort)
                return 0;
            if (step == TStep::Stop)
                break;
        }
    } else if (hooks.ChooseFields) {
        chosen = hooks.ChooseFields(names);
        // A shorter answer is padded with false and a longer one cut, so the indexes collected
        // below are valid fields.
        chosen.resize(names.size(), false);
    }
    std::vector<int> fields;
    for (size_t f = 0; f < chosen.size(); ++f)
        if (chosen[f])
            fields.push_back(int(f));
    if (fields.empty())
        return 0;

    const QString folder = QFileInfo(destination).absolutePath();
    QDir().mkpath(folder);
    // Made in the destination's folder so that the rename stays within one file system. It is
    // declared before `out`, so on an early return the file is closed before the guard removes it.
    TTempGuard temp{TempFileName(folder)};
    if (temp.Path.isEmpty())
        throw EDatabaseImportError("No temporary file can be made in " + folder.toStdString());
    QFile out(temp.Path);
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate))
        throw EDatabaseImportError("The file cannot be written: " + temp.Path.toStdString());
    StartPass(hooks, "qsImportLabel", count);
    int written = 0;
    // Row 0 is the header made of the field names; records count from 1.
    for (int r = 0; r <= count; ++r) {
        std::vector<std::string> values;
        bool any = false;
        for (int f : fields) {
            values.push_back(r == 0 ? names[size_t(f)] : table->Value(r, f));
            any = any || !values.back().empty();
        }
        // A record whose chosen fields are all empty gets no line and is not counted.
        if (any) {
            const std::string line = ImportRecordLine(values) + "\r\n";
            if (out.write(line.data(), qint64(line.size())) != qint64(line.size()))
                throw EDatabaseImportError("The file cannot be written: " + temp.Path.toStdString());
            if (r > 0)
                ++written;
        }
        const TStep step = Step(hooks, r);
        if (step == TStep::Abort)
            return 0;
        if (step == TStep::Stop)
            break;
    }
    // Writes are buffered, so a full disk may show only here; it must be noticed before the
    // destination is replaced.
    if (!out.flush())
        throw EDatabaseImportError("The file cannot be written: " + temp.Path.toStdString());
    out.close();
    if (written == 0)
        return 0;
    // rename() replaces the destination in one step.
    if (std::rename(QFile::encodeName(temp.Path).constData(), QFile::encodeName(destination).constData()) != 0)
        throw EDatabaseImportError("The file cannot be replaced: " + destination.toStdString());
    // The temporary name no longer exists, so the guard is disarmed.
    temp.Path.clear();
    return written;
}

}  // namespace

int ImportDatabaseFile(const TDatabaseType& type, const QString& file, const QString& destination, bool analyse,
                       const QString& tableName, TDatabaseImportHooks& hooks)
{
    try {
        return RunImport(type, file, destination, analyse, tableName, hooks);
    } catch (const EKestrapError&) {
        return 0;
    }
}
