// A module that loads but exports neither "quelomain" nor "getProductInfo": copied under
// either real name it stands for a damaged or foreign module.
#include <windows.h>

extern "C" __declspec(dllexport) int __cdecl standinNothing()
{
    return 0;
}

BOOL WINAPI DllMain(HINSTANCE, DWORD, LPVOID)
{
    return TRUE;
}
