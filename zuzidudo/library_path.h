// Where the spam-scoring library itself lies, so that it finds the files
// shipped beside it ("Quozan.kwo") and knows when a compiled image is older
// than the code that reads it.
#pragma once

#include <string>

// The file that holds this code (the shared library, or the program it is
// linked into), found once with dladdr; empty when the system cannot say.
const std::string& LibraryFileName();
// Its folder with a trailing "/", or empty.
std::string LibraryFolder();
