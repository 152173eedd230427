// The program: its main window over the processing graph.
#include "app/Program.h"
#include "app/frmMain.h"

int main(int argc, char** argv)
{
    return RunProgram(argc, argv, [] { return TfmMain::Create(nullptr); });
}
