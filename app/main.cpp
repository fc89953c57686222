// The main program: everything happens in RunProgram.
#include "app/shell/program.h"

int main(int argc, char** argv)
{
    return RunProgram(argc, argv);
}
