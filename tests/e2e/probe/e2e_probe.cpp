// Loaded into the running Zelvane_Photo.exe by the end-to-end driver
// (CreateRemoteThread + LoadLibraryW), for what cannot be seen from another
// process under Wine: menus are process-local there, and icons and the help
// call live in the program's own memory.
//
// Each export is a thread procedure. Its argument is a wide string in the
// program's memory, "<report path>\n<window handle in decimal>"; the probe
// writes its findings as UTF-8 "key=value" lines to the report and returns 1,
// or 0 when it could not run.

#include <windows.h>

#include <cstdio>
#include <cstring>
#include <cwchar>
#include <string>
#include <vector>

#include "../utf8.h"

namespace {

struct Request {
    std::wstring reportPath;
    HWND window = nullptr;
};

Request ParseRequest(LPVOID parameter) {
    Request request;
    const std::wstring text = static_cast<const wchar_t*>(parameter);
    const std::size_t split = text.find(L'\n');
    request.reportPath = text.substr(0, split);
    if (split != std::wstring::npos)
        request.window = reinterpret_cast<HWND>(static_cast<ULONG_PTR>(std::wcstoul(text.c_str() + split + 1, nullptr, 10)));
    return request;
}

using e2e::Utf8;

// Appends lines to the report file; opened per write so the driver may read
// it at any time.
void Report(const std::wstring& path, const std::string& line) {
    FILE* file = _wfopen(path.c_str(), L"ab");
    if (!file)
        return;
    std::fwrite(line.data(), 1, line.size(), file);
    std::fputc('\n', file);
    std::fclose(file);
}

// Draws the icon on white and black at its own size and returns both renders,
// so transparency and colours are compared alike.
std::vector<DWORD> RenderIcon(HICON icon, int size) {
    std::vector<DWORD> pixels;
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = size;
    info.bmiHeader.biHeight = -size;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    void* bits = nullptr;
    HDC dc = CreateCompatibleDC(nullptr);
    HBITMAP bitmap = CreateDIBSection(dc, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    if (!dc || !bitmap) {
        if (bitmap)
            DeleteObject(bitmap);
        if (dc)
            DeleteDC(dc);
        return pixels;
    }
    HGDIOBJ old = SelectObject(dc, bitmap);
    for (COLORREF background : {RGB(255, 255, 255), RGB(0, 0, 0)}) {
        RECT all{0, 0, size, size};
        HBRUSH brush = CreateSolidBrush(background);
        FillRect(dc, &all, brush);
        DeleteObject(brush);
        DrawIconEx(dc, 0, 0, icon, size, size, 0, nullptr, DI_NORMAL);
        GdiFlush();
        const DWORD* p = static_cast<const DWORD*>(bits);
        pixels.insert(pixels.end(), p, p + size * size);
    }
    SelectObject(dc, old);
    DeleteObject(bitmap);
    DeleteDC(dc);
    return pixels;
}

std::string IconSize(HICON icon) {
    ICONINFO info{};
    if (!icon || !GetIconInfo(icon, &info))
        return "none";
    BITMAP bm{};
    GetObjectW(info.hbmMask, sizeof bm, &bm);
    const int height = info.hbmColor ? bm.bmHeight : bm.bmHeight / 2;
    if (info.hbmColor)
        DeleteObject(info.hbmColor);
    DeleteObject(info.hbmMask);
    return std::to_string(bm.bmWidth) + "x" + std::to_string(height);
}

// The recorder that stands in for HtmlHelpW once HookHtmlHelp has run.
std::wstring g_helpReport;

HWND WINAPI RecordHtmlHelp(HWND caller, LPCWSTR file, UINT command, DWORD_PTR data) {
    char line[64];
    std::snprintf(line, sizeof line, "caller=%lu", static_cast<unsigned long>(reinterpret_cast<ULONG_PTR>(caller)));
    std::string record = line;
    record += "\nfile=" + (file ? Utf8(file) : std::string("<null>"));
    std::snprintf(line, sizeof line, "\ncommand=%u\ndata=%lu\nend=", command, static_cast<unsigned long>(data));
    record += line;
    Report(g_helpReport, record);
    return nullptr;
}

// Replaces every import of `original` in `module` with `replacement`;
// returns how many entries it changed.
int PatchImports(HMODULE module, void* original, void* replacement) {
    auto* base = reinterpret_cast<unsigned char*>(module);
    auto* dos = reinterpret_cast<IMAGE_DOS_HEADER*>(base);
    auto* nt = reinterpret_cast<IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
    const IMAGE_DATA_DIRECTORY& imports = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
    if (imports.VirtualAddress == 0)
        return 0;
    int patched = 0;
    for (auto* descriptor = reinterpret_cast<IMAGE_IMPORT_DESCRIPTOR*>(base + imports.VirtualAddress);
         descriptor->Name != 0; ++descriptor) {
        for (auto* thunk = reinterpret_cast<IMAGE_THUNK_DATA*>(base + descriptor->FirstThunk); thunk->u1.Function;
             ++thunk) {
            if (reinterpret_cast<void*>(thunk->u1.Function) != original)
                continue;
            DWORD oldProtection = 0;
            VirtualProtect(&thunk->u1.Function, sizeof thunk->u1.Function, PAGE_READWRITE, &oldProtection);
            thunk->u1.Function = reinterpret_cast<ULONG_PTR>(replacement);
            VirtualProtect(&thunk->u1.Function, sizeof thunk->u1.Function, oldProtection, &oldProtection);
            ++patched;
        }
    }
    return patched;
}

// Icon draws the program makes while ProbeIconicPaint listens. Only the
// program's UI thread adds to it, while the probe thread waits in SendMessage.
struct IconDraw {
    int x, y;
    HICON icon;
};
std::vector<IconDraw> g_iconDraws;
using DrawIconFunction = BOOL(WINAPI*)(HDC, int, int, HICON);
using DrawIconExFunction = BOOL(WINAPI*)(HDC, int, int, HICON, int, int, UINT, HBRUSH, UINT);
DrawIconFunction g_drawIcon;
DrawIconExFunction g_drawIconEx;

BOOL WINAPI RecordDrawIcon(HDC dc, int x, int y, HICON icon) {
    g_iconDraws.push_back({x, y, icon});
    return g_drawIcon(dc, x, y, icon);
}

BOOL WINAPI RecordDrawIconEx(HDC dc, int x, int y, HICON icon, int w, int h, UINT step, HBRUSH brush, UINT flags) {
    g_iconDraws.push_back({x, y, icon});
    return g_drawIconEx(dc, x, y, icon, w, h, step, brush, flags);
}

}  // namespace

extern "C" {

// Lists the window's system menu: "item=<index>\t<id>\t<sep|text>\t<text>".
__declspec(dllexport) DWORD WINAPI ProbeSystemMenu(LPVOID parameter) {
    const Request request = ParseRequest(parameter);
    HMENU menu = GetSystemMenu(request.window, FALSE);
    if (!menu) {
        Report(request.reportPath, "menu=none");
        return 1;
    }
    const int count = GetMenuItemCount(menu);
    Report(request.reportPath, "count=" + std::to_string(count));
    for (int i = 0; i < count; ++i) {
        wchar_t text[256] = {};
        MENUITEMINFOW item{};
        item.cbSize = sizeof item;
        item.fMask = MIIM_FTYPE | MIIM_ID | MIIM_STRING;
        item.dwTypeData = text;
        item.cch = 255;
        GetMenuItemInfoW(menu, static_cast<UINT>(i), TRUE, &item);
        const bool separator = (item.fType & MFT_SEPARATOR) != 0;
        Report(request.reportPath, "item=" + std::to_string(i) + "\t" + std::to_string(item.wID) + "\t" +
                                       (separator ? "sep" : "text") + "\t" + Utf8(text));
    }
    return 1;
}

// Compares the window's icons with the program's icon resource 128.
__declspec(dllexport) DWORD WINAPI ProbeIcons(LPVOID parameter) {
    const Request request = ParseRequest(parameter);
    const int size = GetSystemMetrics(SM_CXICON);
    HICON resource = static_cast<HICON>(LoadImageW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(128), IMAGE_ICON, size,
                                                   size, LR_DEFAULTCOLOR));
    if (!resource) {
        Report(request.reportPath, "resource=none");
        return 1;
    }
    const std::vector<DWORD> expected = RenderIcon(resource, size);
    struct Source {
        const char* name;
        UINT message;
        WPARAM kind;
    };
    for (const Source& source : {Source{"big", WM_GETICON, ICON_BIG}, Source{"small", WM_GETICON, ICON_SMALL},
                                 Source{"drag", WM_QUERYDRAGICON, 0}}) {
        DWORD_PTR answer = 0;
        SendMessageTimeoutW(request.window, source.message, source.kind, 0, SMTO_ABORTIFHUNG, 3000, &answer);
        HICON icon = reinterpret_cast<HICON>(answer);
        std::string verdict = "none";
        if (icon)
            verdict = RenderIcon(icon, size) == expected ? "same" : "differs";
        Report(request.reportPath, std::string(source.name) + "=" + verdict + "\t" + IconSize(icon));
    }
    DestroyIcon(resource);
    return 1;
}

// Asks the (minimized) window to paint while the program's imports of
// DrawIcon and DrawIconEx record their calls: "iconic=", "client=WxH",
// "metrics=WxH", "imports=N", then "draw=x,y,<same|differs>" per icon drawn.
__declspec(dllexport) DWORD WINAPI ProbeIconicPaint(LPVOID parameter) {
    const Request request = ParseRequest(parameter);
    HMODULE user32 = GetModuleHandleW(L"user32.dll");
    g_drawIcon = reinterpret_cast<DrawIconFunction>(reinterpret_cast<void*>(GetProcAddress(user32, "DrawIcon")));
    g_drawIconEx = reinterpret_cast<DrawIconExFunction>(reinterpret_cast<void*>(GetProcAddress(user32, "DrawIconEx")));
    HMODULE program = GetModuleHandleW(nullptr);
    const int imports = PatchImports(program, reinterpret_cast<void*>(g_drawIcon), reinterpret_cast<void*>(&RecordDrawIcon)) +
                        PatchImports(program, reinterpret_cast<void*>(g_drawIconEx), reinterpret_cast<void*>(&RecordDrawIconEx));
    g_iconDraws.clear();
    RECT client{};
    GetClientRect(request.window, &client);
    const bool iconic = IsIconic(request.window) != FALSE;
    DWORD_PTR ignored = 0;
    SendMessageTimeoutW(request.window, WM_PAINT, 0, 0, SMTO_ABORTIFHUNG, 5000, &ignored);
    PatchImports(program, reinterpret_cast<void*>(&RecordDrawIcon), reinterpret_cast<void*>(g_drawIcon));
    PatchImports(program, reinterpret_cast<void*>(&RecordDrawIconEx), reinterpret_cast<void*>(g_drawIconEx));

    const int size = GetSystemMetrics(SM_CXICON);
    HICON resource = static_cast<HICON>(LoadImageW(program, MAKEINTRESOURCEW(128), IMAGE_ICON, size, size, LR_DEFAULTCOLOR));
    const std::vector<DWORD> expected = resource ? RenderIcon(resource, size) : std::vector<DWORD>();
    Report(request.reportPath, std::string("iconic=") + (iconic ? "1" : "0"));
    Report(request.reportPath, "client=" + std::to_string(client.right) + "x" + std::to_string(client.bottom));
    Report(request.reportPath, "metrics=" + std::to_string(size) + "x" + std::to_string(GetSystemMetrics(SM_CYICON)));
    Report(request.reportPath, "imports=" + std::to_string(imports));
    for (const IconDraw& draw : g_iconDraws)
        Report(request.reportPath, "draw=" + std::to_string(draw.x) + "," + std::to_string(draw.y) + "," +
                                       (!expected.empty() && RenderIcon(draw.icon, size) == expected ? "same" : "differs"));
    if (resource)
        DestroyIcon(resource);
    return 1;
}

// Replaces hhctrl.ocx's HtmlHelpW with a recorder (a jump written over its
// first bytes), so the help request is seen with its arguments and no viewer
// opens. The argument's window field is unused.
__declspec(dllexport) DWORD WINAPI HookHtmlHelp(LPVOID parameter) {
    const Request request = ParseRequest(parameter);
    g_helpReport = request.reportPath;
    HMODULE help = LoadLibraryW(L"hhctrl.ocx");
    FARPROC target = help ? GetProcAddress(help, "HtmlHelpW") : nullptr;
    if (!target) {
        Report(request.reportPath, "hook=no HtmlHelpW");
        return 0;
    }
    auto* code = reinterpret_cast<unsigned char*>(target);
    DWORD oldProtection = 0;
    if (!VirtualProtect(code, 5, PAGE_EXECUTE_READWRITE, &oldProtection))
        return 0;
    const auto jump = reinterpret_cast<ULONG_PTR>(&RecordHtmlHelp) - (reinterpret_cast<ULONG_PTR>(code) + 5);
    code[0] = 0xE9;
    std::memcpy(code + 1, &jump, 4);
    VirtualProtect(code, 5, oldProtection, &oldProtection);
    FlushInstructionCache(GetCurrentProcess(), code, 5);
    Report(request.reportPath, "hook=installed");
    return 1;
}

}  // extern "C"

BOOL WINAPI DllMain(HINSTANCE, DWORD, LPVOID) { return TRUE; }
