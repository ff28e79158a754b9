// Stands in for the product process that a dialog watches: lives for the given milliseconds
// (default two minutes) or until it is ended.
#include <windows.h>
#include <cwchar>

int wmain(int argc, wchar_t** argv)
{
    const unsigned long ms = argc > 1 ? std::wcstoul(argv[1], nullptr, 10) : 120000UL;
    ::Sleep(ms);
    return 0;
}
