// Creation, ticks, low memory and destruction of the saver window; everything else goes on.
#include "saver/saver_proc.h"

#include "framework/default_proc.h"
#include "framework/saver_main.h"
#include "platform/gdi/gdi.h"
#include "platform/kernel/module.h"
#include "platform/kernel/strings.h"
#include "platform/user/message_queue.h"
#include "platform/user/window.h"
#include "resources/strings.h"
#include "saver/settings.h"
#include "terrain/random.h"
#include "terrain/terrain.h"

namespace saver {

using namespace win16;

// Drives the terrain from the saver window's messages. WM_CREATE loads the settings, creates the
// terrain and starts a timer; each WM_TIMER advances and draws the terrain, and WM_DESTROY stops
// the timer and frees it. Once TerrainFailed is set, ticks draw a wandering out-of-memory message
// instead. Every message except WM_ERASEBKGND also goes on to SaverDefaultProc.
SaverProcState SaverProc;

namespace {

void OnCreate(HWND window) {
    LoadSaverTexts();
    LoadSaverSettings();
    const SaverSettingsRecord& s = Settings.SaverSettings;
    // Converts minutes to milliseconds: 5 becomes 300000, and 0 means no reset period. Even 65535
    // minutes give 3932100000, which still fits an unsigned DWORD.
    terrain::Terrain.TerrainResetPeriod =
        s.ResetScreen ? DWORD(60000) * DWORD(s.ResetInterval) : DWORD(0);
    if (!terrain::TerrainCreate()) {
        // Window creation goes on after a failure, and the first tick shows the message.
        SaverProc.TerrainFailed = true;
    }
    SaverProc.SaverTimerRunning =
        SetTimer(window, SaverTimerId, SaverProc.TickInterval, nullptr) != 0;
}

void OnTimer(HWND window) {
    HDC dc = GetDC(window);
    if (!SaverProc.TerrainFailed && !terrain::TerrainTick(window, dc, ImpactsPerTick)) {
        SaverProc.TerrainFailed = true;
    }
    // Tested after the tick, so a failure in this very tick is reported at once.
    if (SaverProc.TerrainFailed) {
        DrawFailureMessage(window, dc);
    }
    ReleaseDC(window, dc);
}

void OnDestroy(HWND window) {
    if (SaverProc.SaverTimerRunning) {
        KillTimer(window, SaverTimerId);
    }
    terrain::TerrainDestroy();
}

} // namespace

void DrawFailureMessage(HWND window, HDC dc) {
    // True only on the first failing tick: it slows the timer and frees the terrain, and raising
    // TickInterval keeps later ticks out. OnDestroy calls TerrainDestroy again, so that function
    // must bear a second call.
    if (SaverProc.TickInterval < FailureTickInterval) {
        if (SaverProc.SaverTimerRunning) {
            KillTimer(window, SaverTimerId);
        }
        SaverProc.TickInterval = FailureTickInterval;
        SaverProc.SaverTimerRunning =
            SetTimer(window, SaverTimerId, FailureTickInterval, nullptr) != 0;
        terrain::TerrainDestroy();
    }
    RECT client;
    GetClientRect(window, &client);
    // Clears the whole client area, which wipes the message from its previous place.
    FillRect(dc, &client, HBRUSH(GetStockObject(BLACK_BRUSH)));
    char message[132];
    LoadString(framework::Framework.SaverInstance, resources::StrOutOfMemory, message,
               INT(sizeof message));
    INT length = lstrlen(message);
    DWORD extent = GetTextExtent(dc, message, length);
    WORD w = LOWORD(extent), h = HIWORD(extent);
    SetBkMode(dc, TRANSPARENT);
    // The spare room is an unsigned 16-bit number, as it was; a message wider than the screen
    // would wrap it, so it starts at the edge instead.
    WORD roomX = client.right >= w ? WORD(client.right - w) : 0;
    WORD roomY = client.bottom >= h ? WORD(client.bottom - h) : 0;
    DWORD r1 = DWORD(terrain::RandomNext() & 0x7FFF);
    // Scales 0..32767 to 0..roomX. With a client width of 640 and a text width of 240 the room is
    // 400: 16384 gives 200, and 32767 gives 400, where the text ends exactly at the edge. The
    // product stays below 2^32 even for a room of 65535.
    INT x = INT(r1 * roomX / 32767);
    DWORD r2 = DWORD(terrain::RandomNext() & 0x7FFF);
    INT y = INT(r2 * roomY / 32767);
    SetTextColor(dc, RGB(255, 255, 255));
    SetTextAlign(dc, TA_LEFT | TA_TOP | TA_NOUPDATECP);
    TextOut(dc, x, y, message, length);
}

LRESULT SCREENSAVERPROC(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_CREATE:
        OnCreate(window);
        break;
    case WM_DESTROY:
        OnDestroy(window);
        break;
    case WM_ERASEBKGND:
        // Reports the background as erased without passing the message on, so default erasing does
        // not wipe the picture.
        return 1;
    case WM_COMPACTING:
        terrain::TerrainFlushTemplates();
        break;
    case WM_TIMER:
        OnTimer(window);
        break;
    default:
        break;
    }
    return framework::SaverDefaultProc(window, message, wParam, lParam);
}

} // namespace saver
