// bench/win/empty-gui-win.cpp: the peer of the start-up figure: a GUI program with the
// installer's image settings that does nothing at all.
#include <windows.h>

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int)
{
    return 0;
}
