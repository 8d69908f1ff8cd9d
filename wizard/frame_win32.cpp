// The wizard frame's decoration: an etched label at its left edge on the separator line, which
// opens text 19 when clicked and shows it as a tooltip; and the frame centred in the work area.
#include "wizard/wizard_pages.h"

#include <shellapi.h>

#include "resources/resource_ids.h"
#include "startup/run_state.h"
#include "startup/startup.h"
#include "startup/texts.h"
#include "wizard/window_placement.h"

// The window procedure the frame had before decorateWizardFrame replaced it; wizardFrameProc hands
// every message on to it, so it must be set before the replacement.
WNDPROC previousFrameProc;

namespace {

const char linkLabel[] = "sfxpack setup";
// Passed as the count both when measuring and when drawing, so it must change together with the
// label.
const int linkLabelLength = 13;
static_assert(sizeof linkLabel - 1 == linkLabelLength, "the label has 13 characters");
const char linkButtonText[] = "link";
// The label sits on the frame's first static control, the separator line above the buttons.
const char referenceClass[] = "Static";
// Used twice: as the button's position in the frame and again as the text's offset inside the
// button.
const int labelLeft = 5;

// Measuring and drawing both take their font from here, so the button's size fits the drawn text.
// The caller deletes the font.
HFONT createLabelFont() {
  LOGFONTA font = {};
  font.lfHeight = 13;
  font.lfPitchAndFamily = FF_SWISS | DEFAULT_PITCH;
  return CreateFontIndirectA(&font);
}

// Walks the direct children in Z order and returns the first match, or 0 when there is none. A
// class name too long for the buffer is cut, which cannot make it equal to the short one sought.
HWND findFirstChildOfClass(HWND window) {
  for (HWND child = GetWindow(window, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
    char name[20];
    if (GetClassNameA(child, name, sizeof name) && lstrcmpA(name, referenceClass) == 0) return child;
  }
  return 0;
}

PlacementRect placementRect(const RECT& r) { return {r.left, r.top, r.right, r.bottom}; }

// Centres a child on its parent, in the parent's client coordinates, and any other window on its
// owner, in screen coordinates with the work area as bounds.
void centerWindow(HWND window) {
  bool child = (GetWindowLongA(window, GWL_STYLE) & WS_CHILD) != 0;
  HWND reference = child ? GetParent(window) : GetWindow(window, GW_OWNER);
  RECT own;
  GetWindowRect(window, &own);
  RECT bounds, centre;
  if (!child) {
    // A hidden or minimized owner gives no useful position, so the work area serves as the centre
    // instead.
    if (reference && (!IsWindowVisible(reference) || (GetWindowLongA(reference, GWL_STYLE) & WS_MINIMIZE)))
      reference = 0;
    SystemParametersInfoA(SPI_GETWORKAREA, 0, &bounds, 0);
    if (reference) GetWindowRect(reference, &centre);
    else centre = bounds;
  } else {
    HWND parent = GetParent(window);
    GetClientRect(parent, &bounds);
    GetClientRect(reference, &centre);
    MapWindowPoints(reference, parent, reinterpret_cast<POINT*>(&centre), 2);
  }
  PlacementPoint at = centredPosition(placementRect(centre), own.right - own.left, own.bottom - own.top,
                                      placementRect(bounds));
  // The size of -1 by -1 is ignored because of SWP_NOSIZE.
  SetWindowPos(window, 0, at.x, at.y, -1, -1, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

// The etched look comes from two copies: the highlight at (5, 1), whose opaque mode also fills the
// background, then the shadow at (4, 0), drawn transparent so that the highlight still shows at
// its lower right edges.
void drawLabel(HDC dc) {
  HFONT font = createLabelFont();
  HGDIOBJ previous = SelectObject(dc, font);
  SetBkMode(dc, OPAQUE);
  SetTextColor(dc, GetSysColor(COLOR_BTNHIGHLIGHT));
  TextOutA(dc, labelLeft, 1, linkLabel, linkLabelLength);
  SetBkMode(dc, TRANSPARENT);
  SetTextColor(dc, GetSysColor(COLOR_BTNSHADOW));
  TextOutA(dc, labelLeft - 1, 0, linkLabel, linkLabelLength);
  // A font still selected into a device context cannot be deleted, so the old one goes back first.
  SelectObject(dc, previous);
  DeleteObject(font);
}

void openLinkTarget() {
  tableText(IDS_LINK_TARGET, ScratchText, pathBufferSize);
  HINSTANCE opened = ShellExecuteA(0, 0, ScratchText, "", "", SW_SHOWNORMAL);  // the default verb
  // ShellExecuteA reports success with a value above 32; anything else only beeps.
  if (reinterpret_cast<INT_PTR>(opened) <= 32) MessageBeep(0xFFFFFFFF);
}

LRESULT CALLBACK wizardFrameProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_DRAWITEM) drawLabel(reinterpret_cast<const DRAWITEMSTRUCT*>(lParam)->hDC);
  else if (message == WM_COMMAND && LOWORD(wParam) == IDC_LINK_BUTTON) openLinkTarget();
  else if (message == retitleMessage) setPageTitle(reinterpret_cast<HWND>(lParam), static_cast<int32_t>(wParam));
  return CallWindowProcA(previousFrameProc, window, message, wParam, lParam);
}

void addTooltip(HWND frame, HWND button) {
  HWND tooltip = CreateWindowExA(WS_EX_TOPMOST | WS_EX_TOOLWINDOW, TOOLTIPS_CLASSA, "", WS_POPUP | TTS_ALWAYSTIP,
                                 CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, frame, 0,
                                 programInstance, 0);
  tableText(IDS_LINK_TARGET, ScratchText, pathBufferSize);
  TOOLINFOA tool = {};
  tool.cbSize = sizeof tool;  // 44: the layout of every version with lParam
  // The tool is identified by the button's window handle, and the tooltip subclasses the button to
  // see its mouse messages without any relaying here.
  tool.uFlags = TTF_IDISHWND | TTF_SUBCLASS;
  tool.hwnd = frame;
  tool.uId = reinterpret_cast<UINT_PTR>(button);
  GetClientRect(button, &tool.rect);
  tool.lpszText = ScratchText;
  SendMessageA(tooltip, TTM_ADDTOOLA, 0, reinterpret_cast<LPARAM>(&tool));
  SendMessageA(tooltip, TTM_ACTIVATE, 1, 0);
}

}  // namespace

// Must run only once for a frame: a second call would store wizardFrameProc as its own predecessor
// and recurse without end.
void decorateWizardFrame(HWND page) {
  HWND frame = GetParent(page);
  HDC dc = GetDC(frame);
  HFONT font = createLabelFont();
  HGDIOBJ previous = SelectObject(dc, font);
  SIZE extent = {};
  GetTextExtentPoint32A(dc, linkLabel, linkLabelLength, &extent);
  SelectObject(dc, previous);
  DeleteObject(font);
  ReleaseDC(frame, dc);

  POINT top = {0, 0};
  HWND reference = findFirstChildOfClass(frame);
  if (reference) {
    RECT r;
    GetWindowRect(reference, &r);
    top.x = r.left;
    // Puts the label's middle on the separator: with a height of 13 and the line at 300, the top
    // is 294. Without a separator the label stays at the top of the frame.
    top.y = r.top - extent.cy / 2;
    ScreenToClient(frame, &top);
  }
  previousFrameProc = reinterpret_cast<WNDPROC>(GetWindowLongA(frame, GWL_WNDPROC));
  // Done before the button is created, so that its first WM_DRAWITEM already reaches drawLabel.
  SetWindowLongA(frame, GWL_WNDPROC, reinterpret_cast<LONG>(wizardFrameProc));
  HWND button = CreateWindowExA(0, "Button", linkButtonText, WS_CHILD | WS_VISIBLE | BS_FLAT | BS_OWNERDRAW,
                                labelLeft, top.y, extent.cx + 10, extent.cy, frame,
                                reinterpret_cast<HMENU>(IDC_LINK_BUTTON), programInstance, 0);
  addTooltip(frame, button);
  centerWindow(frame);
}
