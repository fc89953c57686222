#pragma once
// The program's version as the version resource of the program file gives it:
// two 32-bit words (major << 16 | minor, release << 16 | build), and the texts
// built from them: "2.0.0", "(Build 0)", "P2.0.0".
#include <string>

// False when the program carries no version (both words are then 0).
bool GetExeVersion(unsigned& high, unsigned& low);
std::string GetProgramVersionText();
std::string GetProgramBuildText();
std::string GetVersionTag();
