// The progress dialog's animation as the platform's animation control draws it: the still frame
// the dialog shows first, and frames reached by playing the clip in order, which is how the
// dialog plays it (all but the first and last frame hold only what changed).
#include <windows.h>
#include <commctrl.h>
#include <math.h>

#include <gtest/gtest.h>

#include <string>

namespace {

const char clip[] = "Z:" SFX_SOURCE_DIR "/resources/progress.avi";
const int side = 32, frameCount = 40, framesPerSecond = 20;

// The picture of frame n, stated apart from the clip's generator: a dot circling a ring.
COLORREF expectedPixel(int n, int x, int y) {
  const double pi = 3.14159265358979323846;
  double angle = 2 * pi * n / frameCount;
  double r = hypot(x - 15.5, y - 15.5);
  double d = hypot(x - (15.5 + 11 * cos(angle)), y - (15.5 + 11 * sin(angle)));
  if (d < 3.5) return RGB(0x20, 0x60, 0xC0);
  if (d < 5.0) return RGB(0x80, 0xA0, 0xE0);
  if (r > 9.5 && r < 12.5) return RGB(0xC0, 0xC0, 0xC0);
  return RGB(0xF0, 0xF0, 0xF0);
}

void pumpFor(DWORD milliseconds) {
  for (DWORD start = GetTickCount(); GetTickCount() - start < milliseconds;) {
    MSG message;
    while (PeekMessageA(&message, 0, 0, 0, PM_REMOVE)) DispatchMessageA(&message);
    Sleep(10);
  }
}

int wrongPixels(HWND animation, int n) {
  HDC dc = GetDC(animation);
  int wrong = 0;
  for (int y = 0; y < side; ++y)
    for (int x = 0; x < side; ++x) wrong += GetPixel(dc, x, y) != expectedPixel(n, x, y);
  ReleaseDC(animation, dc);
  return wrong;
}

TEST(ProgressAnimation, DrawsEveryFrameItIsPlayedTo) {
  InitCommonControls();
  HWND owner = CreateWindowExA(0, "STATIC", "", WS_POPUP | WS_VISIBLE, 0, 0, 64, 64, 0, 0, 0, 0);
  HWND animation = CreateWindowExA(0, ANIMATE_CLASSA, "", WS_CHILD | WS_VISIBLE, 0, 0, side, side, owner,
                                   0, 0, 0);
  ASSERT_TRUE(SendMessageA(animation, ACM_OPENA, 0, (LPARAM)clip)) << clip;
  // The still frame, shown without the ones before it; then the first frame.
  for (int n : {frameCount - 1, 0}) {
    SendMessageA(animation, ACM_PLAY, 1, MAKELPARAM(n, n));
    pumpFor(200);
    EXPECT_EQ(wrongPixels(animation, n), 0) << "frame " << n;
  }
  // Frames reached by playing from the first one on.
  for (int n : {1, 20, frameCount - 2}) {
    SendMessageA(animation, ACM_PLAY, 1, MAKELPARAM(0, n));
    pumpFor(1000 * (n + 1) / framesPerSecond + 300);
    EXPECT_EQ(wrongPixels(animation, n), 0) << "frame " << n;
  }
  DestroyWindow(owner);
}

}  // namespace
