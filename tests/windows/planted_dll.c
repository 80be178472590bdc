/* SPDX-License-Identifier: MIT */
/* planted_dll.c - a DLL that says it ran: loaded, its DllMain writes the file PLANTED into
 * the current folder. The Windows tests plant it, named vs_rbs.dll, where rbs.exe must not
 * look for its filter, and hand it over where the user names it. */
#include <windows.h>

BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID reserved) {
    (void)instance;
    (void)reserved;
    if (reason == DLL_PROCESS_ATTACH) {
        HANDLE mark = CreateFileW(L"PLANTED", GENERIC_WRITE, 0, NULL, CREATE_ALWAYS,
                                  FILE_ATTRIBUTE_NORMAL, NULL);
        if (mark != INVALID_HANDLE_VALUE) CloseHandle(mark);
    }
    return TRUE;
}
