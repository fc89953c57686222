#pragma once
// The bytes of a file in the page cache as a list's storage, without a copy.
//
// Reading a large list into fresh memory costs far more in page set-up than
// the read itself, while the file's pages are already in memory. A view maps
// them read-only, and takes a read lease on the file so that the bytes stay
// the program's own: before another program may open the file for writing
// or truncate it, the system tells us, and the view copies the bytes into
// memory of its own at the same address, then gives the lease up. Rows that
// point into the view never see a change of the file.
//
// Where no lease can be taken (a file of another user, a network file
// system, a file already open for writing elsewhere), Open gives nothing
// and the caller reads the file as usual.
#include <cstddef>
#include <memory>
#include <string>

class TFileView {
public:
    // A view of the whole file `fileName` (UTF-8 path), or nil.
    static std::unique_ptr<TFileView> Open(const std::string& fileName);
    ~TFileView();
    TFileView(const TFileView&) = delete;
    TFileView& operator=(const TFileView&) = delete;

    const char* Data() const { return FData; }
    size_t Size() const { return FSize; }
    // Whether the bytes are still the file's pages (false once copied).
    bool Mapped() const;

private:
    TFileView() = default;
    int FFile = -1;
    const char* FData = nullptr;
    size_t FSize = 0;
};
