// A program that does nothing: it only carries the resources, so the tests can read
// them back from a real executable as Windows would.
#include <windows.h>

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) { return 0; }
