#pragma once
// Replacing a file so that a failed write never empties it. The new content
// goes to a temporary file beside the target and takes the target's name
// only once every byte reached it. QSaveFile::commit() alone does not make
// sure of that: it answers true when its last flush fails (a full disk), and
// the target is then replaced by a short or empty file. Every writer of the
// program commits through Commit below.
#include <QSaveFile>
#include <QString>
#include <string_view>

namespace safe_file {

// Flushes `file`, checks that no write to it failed and commits it. On any
// failure the temporary file is dropped, the target keeps its old content,
// the result is false and `error` (when given) receives the system's reason.
bool Commit(QSaveFile& file, QString* error = nullptr);

// Writes `bytes` to `path` through a save file, creating its folders first.
bool WriteAll(const QString& path, std::string_view bytes, QString* error = nullptr);

// Keeps the damaged file `path` beside itself, under its name followed by
// ".damaged" (then ".damaged2", ".damaged3"...): an earlier copy is never
// replaced, and one that already holds the same bytes serves again. `move`
// renames it (a file standing where a folder belongs) instead of copying.
// The name it is kept under; empty when it could not be kept.
QString KeepAside(const QString& path, bool move);

}  // namespace safe_file
