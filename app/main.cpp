// The main program: everything happens in RunProgram.
#include "app/shell/frame/program.h"
#include "content/editor/html_editor.h"

int main(int argc, char** argv)
{
    // The editor's private scheme must be known before the application object.
    RegisterEditorScheme();
    return RunProgram(argc, argv);
}
