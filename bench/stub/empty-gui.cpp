// bench/stub/empty-gui.cpp: the smallest mingw GUI program, the start-up figure's peer and the
// process cost the extraction figure takes off the installer's time.
#include <windows.h>

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int)
{
    return 0;
}
