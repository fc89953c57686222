#pragma once
// Whether a file the program holds open is still the file a path names. A
// file kept open for appending goes on taking writes after it was removed,
// after its folder was moved or renamed, or after the disk it lives on was
// unmounted (lazily): the writes then reach a file nobody will read. A file
// is known by its device and node; an open file whose last name was
// removed has none left.
#include <QString>

#include <cstdint>

namespace file_identity {

struct TFileIdentity {
    uint64_t Device = 0;
    uint64_t Node = 0;
    bool Known = false;
    friend bool operator==(const TFileIdentity&, const TFileIdentity&) = default;
};

// The file open as `handle` (a descriptor); not known once it has no name
// left, or when the system cannot tell.
TFileIdentity OfOpenFile(int handle);
// The file `path` names; not known when it names none.
TFileIdentity OfPath(const QString& path);
// The file open as `handle` is the one `path` names: two calls to the
// system, cheap enough to be asked after every line written.
bool StillAt(int handle, const QString& path);

}  // namespace file_identity
