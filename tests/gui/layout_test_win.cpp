// The window as Windows shows it: every caption fits its control in the
// font actually used, and no two controls of a panel overlap.
#include <windows.h>
#include <commctrl.h>

#include "gui/ZentorControls.h"
#include "gui_test_util.h"

namespace {

RECT RectInParent(const TControl& c) {
  HWND wnd = static_cast<HWND>(c.Handle());
  RECT r{};
  ::GetWindowRect(wnd, &r);
  ::MapWindowPoints(nullptr, ::GetParent(wnd), reinterpret_cast<POINT*>(&r), 2);
  return r;
}

// The last column with ink when the control paints itself aExtra pixels
// wider than it is; -1 when nothing was drawn.
int RightmostInk(HWND aWnd, int aWidth, int aHeight, int aExtra) {
  const int w = aWidth + aExtra;
  ::SetWindowPos(aWnd, nullptr, 0, 0, w, aHeight, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  HDC screen = ::GetDC(aWnd);
  HDC dc = ::CreateCompatibleDC(screen);
  BITMAPINFO bi{};
  bi.bmiHeader.biSize = sizeof(bi.bmiHeader);
  bi.bmiHeader.biWidth = w;
  bi.bmiHeader.biHeight = -aHeight;
  bi.bmiHeader.biPlanes = 1;
  bi.bmiHeader.biBitCount = 32;
  void* bits = nullptr;
  HBITMAP bmp = ::CreateDIBSection(dc, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
  HGDIOBJ old = ::SelectObject(dc, bmp);
  RECT all{0, 0, w, aHeight};
  ::FillRect(dc, &all, static_cast<HBRUSH>(::GetStockObject(WHITE_BRUSH)));
  ::SendMessageW(aWnd, WM_PRINTCLIENT, reinterpret_cast<WPARAM>(dc), PRF_CLIENT);
  ::GdiFlush();
  int right = -1;
  const auto* px = static_cast<const uint32_t*>(bits);
  for (int y = 0; y < aHeight; ++y)
    for (int x = 0; x < w; ++x) {
      uint32_t v = px[y * w + x];
      int lum = ((v >> 16) & 0xFF) + ((v >> 8) & 0xFF) + (v & 0xFF);
      if (lum < 3 * 128 && x > right) right = x;
    }
  ::SelectObject(dc, old);
  ::DeleteObject(bmp);
  ::DeleteDC(dc);
  ::ReleaseDC(aWnd, screen);
  ::SetWindowPos(aWnd, nullptr, 0, 0, aWidth, aHeight, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  return right;
}

int Px(int a96, double aScale) { return static_cast<int>(a96 * aScale + 0.5); }

using GuiLayout = GuiTest;

TEST_F(GuiLayout, CaptionsFitTheirControls) {
  auto f = MakeForm();
  ASSERT_NE(f->Handle(), nullptr);
  const double s = f->ScaleFactor();
  std::vector<TControl*> controls = {f->bCreatePatch.get(),      f->bPatchFile.get(),      f->bCreateHash.get(),
                                     f->bCreatePatchUsingHash.get(), f->bCreateEXEPatch.get(), f->bCreate64EXEPatch.get(),
                                     f->bHelp.get(),             f->bExit.get(),           f->bAbort.get(),
                                     f->cbV3.get()};
  for (TControl* c : controls) {
    SCOPED_TRACE(c->Caption());
    ASSERT_NE(c->Handle(), nullptr);
    RECT r = RectInParent(*c);
    const int w = r.right - r.left, h = r.bottom - r.top;
    auto [tw, th] = c->TextExtent(c->Caption());
    ASSERT_GT(tw, 0);
    ASSERT_GT(th, 0);
    if (c->Kind() == TControlKind::CheckBox) {
      // The system draws the box and its text: drawn into a wider
      // picture, the text must end inside the control's own width.
      int right = RightmostInk(static_cast<HWND>(c->Handle()), w, h, 200);
      EXPECT_GT(right, w / 2);
      EXPECT_LT(right, w);
      EXPECT_LE(th, h);
      EXPECT_LE(th, h);
      continue;
    }
    auto* b = static_cast<TButton*>(c);
    if (b->Placement() == TImagePlacement::Above) {
      int size = b->Images()->Size();
      EXPECT_LE(tw, w - 2 * Px(8, s));
      EXPECT_LE(size + Px(6, s) + th, h);
    } else if (b->Placement() == TImagePlacement::Left) {
      int size = b->Images()->Size();
      EXPECT_LE(Px(6, s) + size + Px(5, s) + tw, w - Px(2, s));
      EXPECT_LE(std::max(size, th), h);
    } else {
      EXPECT_NE(b->Glyph(), TPicture::None);
      EXPECT_LE(Px(16, s) + Px(6, s) + tw, w - 2 * Px(8, s));
      EXPECT_LE(th, h);
    }
  }
  // The longest status texts fit the line too.
  auto [lw, lh] = f->lProgress->TextExtent("Waiting for button press...");
  EXPECT_LE(lw, Px(425, s));
  EXPECT_GT(lh, 0);
}

TEST_F(GuiLayout, NoTwoControlsOfAPanelOverlap) {
  auto f = MakeForm();
  const double s = f->ScaleFactor();
  for (TPanel* panel : {f->pTopPanel.get(), f->pBottom.get()}) {
    RECT pr{};
    ::GetClientRect(static_cast<HWND>(panel->Handle()), &pr);
    const auto& list = panel->Controls();
    for (size_t i = 0; i < list.size(); ++i) {
      RECT a = RectInParent(*list[i]);
      SCOPED_TRACE(list[i]->Id());
      // Inside the panel.
      EXPECT_GE(a.left, 0);
      EXPECT_GE(a.top, 0);
      EXPECT_LE(a.right, pr.right);
      EXPECT_LE(a.bottom, pr.bottom);
      for (size_t j = i + 1; j < list.size(); ++j) {
        // Abort and Exit share one place; only one of them shows at a time.
        bool shared = (list[i]->Id() == ZentorIds::bAbort && list[j]->Id() == ZentorIds::bExit) ||
                      (list[i]->Id() == ZentorIds::bExit && list[j]->Id() == ZentorIds::bAbort);
        if (shared) {
          EXPECT_NE(list[i]->Visible(), list[j]->Visible());
          continue;
        }
        RECT b = RectInParent(*list[j]), x{};
        EXPECT_FALSE(::IntersectRect(&x, &a, &b)) << list[i]->Id() << " and " << list[j]->Id();
      }
    }
  }
  // The two panels do not overlap either, and fill the client area's width.
  RECT top = RectInParent(*f->pTopPanel), bottom = RectInParent(*f->pBottom), x{};
  EXPECT_FALSE(::IntersectRect(&x, &top, &bottom));
  RECT client{};
  ::GetClientRect(static_cast<HWND>(f->Handle()), &client);
  EXPECT_EQ(client.right, Px(444, s));
  EXPECT_EQ(client.bottom, Px(416, s));
  EXPECT_EQ(bottom.bottom, client.bottom);
}

}  // namespace
