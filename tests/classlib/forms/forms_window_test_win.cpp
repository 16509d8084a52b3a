// The Win32 side of the window layer, seen from outside as the programs'
// test driver sees it: real windows with fixed IDs, messages posted to them,
// and the boxes found and answered while they are open.
#include <windows.h>
#include <commctrl.h>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "classlib/forms/Forms.h"
#include "classlib/forms/Forms_win.h"

namespace {

constexpr int kPanel = 10, kButton = 11, kCheck = 12, kLabel = 13, kBar = 14, kGlyph = 15;

// Asks the window itself by message, which also reads the text of a control in a box. The count of
// 512 includes the closing null, so longer text is cut at 511 characters.
std::wstring TextOf(HWND aWnd) {
  wchar_t buf[512] = {};
  LRESULT n = ::SendMessageW(aWnd, WM_GETTEXT, 512, reinterpret_cast<LPARAM>(buf));
  return std::wstring(buf, static_cast<size_t>(n));
}

std::wstring ClassOf(HWND aWnd) {
  wchar_t buf[64] = {};
  int n = ::GetClassNameW(aWnd, buf, 64);
  return std::wstring(buf, static_cast<size_t>(n));
}

HWND H(const TControl& aControl) { return static_cast<HWND>(aControl.Handle()); }

// A window's rectangle comes in screen coordinates; seen as two points, its corners are moved into
// the parent's client area, where SetBounds counts from.
RECT RectInParent(HWND aWnd) {
  RECT r{};
  ::GetWindowRect(aWnd, &r);
  ::MapWindowPoints(nullptr, ::GetParent(aWnd), reinterpret_cast<POINT*>(&r), 2);
  return r;
}

// Runs the queue until the condition holds or the time is up.
bool PumpUntil(const std::function<bool()>& aDone, int aMs = 3000) {
  auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(aMs);
  // Tested before the first pump, so a condition that already holds returns without handling a
  // message. At the deadline the answer is false, not an exception.
  while (!aDone()) {
    if (std::chrono::steady_clock::now() > end) return false;
    Application().ProcessMessages();
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

// Builds one shown form for the tests. Parents are declared before their children, because a
// control takes its parent's address and must be destroyed before it.
class FormsWindow : public ::testing::Test {
 protected:
  FormsWindow() {
    Form.SetCaption("Layer test");
    Form.SetClientSize(320, 200);
    Panel.SetBounds(0, 0, 320, 150);
    Button.SetBounds(8, 8, 150, 33);
    Button.SetCaption("Clic&k me");
    Button.SetHint("Runs the test");
    Check.SetBounds(8, 50, 200, 24);
    Check.SetCaption("&Option");
    // Zero size: the label fits itself to its caption, here Progress, in the font in use.
    Label.SetBounds(8, 160, 0, 0);
    Label.SetCaption("Progress");
    Bar.SetBounds(8, 176, 300, 20);
    Glyph.SetBounds(200, 100, 113, 41);
    Glyph.SetCaption("E&xit");
    Glyph.SetGlyph(TPicture::GlyphExit);
    Button.OnClick = [this] { ++Clicks; };
    Glyph.OnClick = [this] { ++GlyphClicks; };
    Check.OnClick = [this] { ++CheckClicks; };
    Form.Show();
    // Handles the messages of the first showing, so they are out of the queue before a test posts
    // its own.
    Application().ProcessMessages();
  }

  TForm Form{"TZenTestForm"};
  TPanel Panel{&Form, kPanel};
  TButton Button{&Panel, kButton};
  TCheckBox Check{&Panel, kCheck};
  TLabel Label{&Form, kLabel};
  TProgressBar Bar{&Form, kBar};
  TButton Glyph{&Panel, kGlyph};
  int Clicks = 0, GlyphClicks = 0, CheckClicks = 0;
};

TEST_F(FormsWindow, ControlsAreChildWindowsWithTheirIdsAndCaptions) {
  HWND form = H(Form);
  ASSERT_NE(form, nullptr);
  // Found by class and title among the top-level windows: the form's constructor argument is its
  // window class.
  EXPECT_EQ(::FindWindowW(L"TZenTestForm", L"Layer test"), form);
  EXPECT_EQ(TextOf(form), L"Layer test");
  HWND panel = ::GetDlgItem(form, kPanel);
  EXPECT_EQ(panel, H(Panel));
  // GetDlgItem looks at direct children, so controls on the panel are asked of the panel, not of
  // the form.
  EXPECT_EQ(::GetDlgItem(panel, kButton), H(Button));
  EXPECT_EQ(::GetDlgItem(panel, kCheck), H(Check));
  EXPECT_EQ(::GetDlgItem(form, kLabel), H(Label));
  EXPECT_EQ(::GetDlgItem(form, kBar), H(Bar));
  EXPECT_EQ(ClassOf(H(Button)), L"Button");
  EXPECT_EQ(ClassOf(H(Check)), L"Button");
  EXPECT_EQ(ClassOf(H(Label)), L"Static");
  EXPECT_EQ(TextOf(H(Button)), L"Clic&k me");
  EXPECT_EQ(TextOf(H(Check)), L"&Option");
  EXPECT_EQ(TextOf(H(Label)), L"Progress");
  Form.SetCaption("Renamed");
  EXPECT_EQ(TextOf(form), L"Renamed");
  // Fixed single border, system menu and minimise box only.
  LONG_PTR style = ::GetWindowLongPtrW(form, GWL_STYLE);
  EXPECT_TRUE(style & WS_SYSMENU);
  EXPECT_TRUE(style & WS_MINIMIZEBOX);
  EXPECT_FALSE(style & WS_MAXIMIZEBOX);
  EXPECT_FALSE(style & WS_THICKFRAME);
  RECT client{};
  ::GetClientRect(form, &client);
  // Sizes are set in units of 96 dpi and scaled: at a factor of 1.5 that is 320 * 144 / 96 = 480
  // pixels.
  EXPECT_EQ(client.right, ::MulDiv(320, static_cast<int>(Form.ScaleFactor() * 96), 96));
}

TEST_F(FormsWindow, VisibilityAndEnabledStateFollowTheControls) {
  EXPECT_TRUE(::IsWindowVisible(H(Button)));
  EXPECT_TRUE(::IsWindowEnabled(H(Button)));
  Button.SetEnabled(false);
  EXPECT_FALSE(::IsWindowEnabled(H(Button)));
  Button.SetEnabled(true);
  Glyph.SetVisible(false);
  EXPECT_FALSE(::IsWindowVisible(H(Glyph)));
  Panel.SetVisible(false);
  // IsWindowVisible counts the parents in, so hiding the panel hides the button without changing
  // the button's own flag.
  EXPECT_FALSE(::IsWindowVisible(H(Button)));
  Panel.SetVisible(true);
  EXPECT_TRUE(::IsWindowVisible(H(Button)));
}

TEST_F(FormsWindow, PostedClickReachesOnClickOnlyWhenShowingAndEnabled) {
  ::PostMessageW(H(Button), BM_CLICK, 0, 0);
  EXPECT_TRUE(PumpUntil([&] { return Clicks == 1; }));

  // A click that still reaches a hidden or disabled control does nothing.
  const std::function<void()> offs[] = {
      [&] { Button.SetVisible(false); },
      [&] { Button.SetEnabled(false); },
      [&] { Panel.SetVisible(false); },
      [&] { Panel.SetEnabled(false); },
  };
  // Takes away one condition per round. The click is tried twice, as BM_CLICK and as the
  // notification that a button sends its parent, so the second way arrives even if the control
  // drops the first.
  for (const auto& off : offs) {
    off();
    ::PostMessageW(H(Button), BM_CLICK, 0, 0);
    ::PostMessageW(H(Panel), WM_COMMAND, MAKEWPARAM(kButton, BN_CLICKED), reinterpret_cast<LPARAM>(H(Button)));
    // That nothing happens cannot be waited for, so a few rounds of the queue stand for it.
    for (int i = 0; i < 5; ++i) Application().ProcessMessages();
    EXPECT_EQ(Clicks, 1);
    Button.SetVisible(true);
    Button.SetEnabled(true);
    Panel.SetVisible(true);
    Panel.SetEnabled(true);
  }
  ::PostMessageW(H(Glyph), BM_CLICK, 0, 0);
  EXPECT_TRUE(PumpUntil([&] { return GlyphClicks == 1; }));
}

TEST_F(FormsWindow, AcceleratorClicksTheButton) {
  ::SetForegroundWindow(H(Form));
  ::SetFocus(H(Check));
  ::PostMessageW(H(Form), WM_SYSCHAR, L'x', 1 << 29);
  // The x comes from the caption E&xit, and bit 29 of lParam says that Alt is held. The focus was
  // put on the check box, so the click does not come from a focused button.
  EXPECT_TRUE(PumpUntil([&] { return GlyphClicks == 1; }));
  Glyph.SetEnabled(false);
  ::PostMessageW(H(Form), WM_SYSCHAR, L'x', 1 << 29);
  for (int i = 0; i < 5; ++i) Application().ProcessMessages();
  EXPECT_EQ(GlyphClicks, 1);
}

TEST_F(FormsWindow, EnterClicksTheFocusedButton) {
  ::SetForegroundWindow(H(Form));
  ::SetFocus(H(Button));
  ASSERT_EQ(::GetFocus(), H(Button));
  ::PostMessageW(H(Button), WM_KEYDOWN, VK_RETURN, 0);
  EXPECT_TRUE(PumpUntil([&] { return Clicks == 1; }));
  EXPECT_EQ(GlyphClicks, 0);
}

TEST_F(FormsWindow, MessageLoopEndsWhenTheFormCloses) {
  TTimer timer(&Form);
  int ticks = 0;
  timer.SetInterval(30);
  timer.OnTimer = [&] {
    // Closes the form from inside a handler that the loop itself runs. The wait has no time limit
    // here, so it returns only if closing ends the loop.
    if (++ticks == 2) Form.Close();
  };
  timer.SetEnabled(true);
  FormsPlatform::RunMessageLoop(Form);
  EXPECT_TRUE(Form.Closed());
  EXPECT_EQ(ticks, 2);
}

TEST_F(FormsWindow, ProcessMessagesLeavesTheQuitMessage) {
  ::PostQuitMessage(3);
  Application().ProcessMessages();
  MSG msg{};
  // ProcessMessages may run in the middle of a job; were it to swallow the quit message, an outer
  // loop would never end. Removing it here, with its code 3, also keeps it from the tests that
  // follow on this thread.
  ASSERT_TRUE(::PeekMessageW(&msg, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE));
  EXPECT_EQ(msg.wParam, 3u);
}

TEST_F(FormsWindow, ProgressBarAnswersItsPositionAndRange) {
  Bar.SetMax(50);
  Bar.SetPosition(20);
  PBRANGE range{-1, -1};
  EXPECT_EQ(::SendMessageW(H(Bar), PBM_GETPOS, 0, 0), 20);
  // FALSE asks for the upper limit and TRUE for the lower as the return value; the structure gets
  // both.
  EXPECT_EQ(::SendMessageW(H(Bar), PBM_GETRANGE, FALSE, reinterpret_cast<LPARAM>(&range)), 50);
  EXPECT_EQ(range.iLow, 0);
  EXPECT_EQ(range.iHigh, 50);
  EXPECT_EQ(::SendMessageW(H(Bar), PBM_GETRANGE, TRUE, 0), 0);
  Bar.SetMax(0);
  // The range is empty now, and painting must cope with it without dividing by its length.
  Bar.Repaint();
  EXPECT_EQ(::SendMessageW(H(Bar), PBM_GETPOS, 0, 0), 0);
  EXPECT_EQ(::SendMessageW(H(Bar), PBM_GETRANGE, FALSE, 0), 0);
}

TEST_F(FormsWindow, CheckBoxFollowsStateAndUserToggles) {
  Check.SetChecked(true);
  EXPECT_EQ(::SendMessageW(H(Check), BM_GETCHECK, 0, 0), BST_CHECKED);
  ::PostMessageW(H(Check), BM_CLICK, 0, 0);
  EXPECT_TRUE(PumpUntil([&] { return CheckClicks == 1; }));
  EXPECT_FALSE(Check.Checked());
  EXPECT_EQ(::SendMessageW(H(Check), BM_GETCHECK, 0, 0), BST_UNCHECKED);
  // A toggle that reaches a hidden box is undone.
  Panel.SetVisible(false);
  ::SendMessageW(H(Check), BM_SETCHECK, BST_CHECKED, 0);
  ::SendMessageW(H(Panel), WM_COMMAND, MAKEWPARAM(kCheck, BN_CLICKED), reinterpret_cast<LPARAM>(H(Check)));
  // BM_SETCHECK changed the window alone, without asking the control. The notification is refused
  // because the panel is hidden, so the window's mark goes back to the control's own state and no
  // click is counted.
  EXPECT_FALSE(Check.Checked());
  EXPECT_EQ(::SendMessageW(H(Check), BM_GETCHECK, 0, 0), BST_UNCHECKED);
  EXPECT_EQ(CheckClicks, 1);
}

TEST_F(FormsWindow, SystemMenuItemReachesOnSysCommand) {
  Form.AddSystemMenuSeparator();
  Form.AddSystemMenuItem(1025, "Help");
  // FALSE gives the menu as it stands; TRUE would put back the system's default and drop the added
  // item.
  HMENU menu = ::GetSystemMenu(H(Form), FALSE);
  wchar_t text[32] = {};
  EXPECT_GT(::GetMenuStringW(menu, 1025, text, 32, MF_BYCOMMAND), 0);
  EXPECT_STREQ(text, L"Help");
  std::vector<unsigned> seen;
  bool handle = true;
  Form.OnSysCommand = [&](unsigned c) {
    seen.push_back(c);
    return handle;
  };
  ::PostMessageW(H(Form), WM_SYSCOMMAND, 1025, 0);
  EXPECT_TRUE(PumpUntil([&] { return seen.size() == 1; }));
  // The system's commands arrive without their low bits; handled, the
  // default action does not follow.
  ::SendMessageW(H(Form), WM_SYSCOMMAND, SC_CLOSE | 2, 0);
  ASSERT_EQ(seen.size(), 2u);
  // 1025 is 0x401 and arrives whole, while 0xF062 arrives as 0xF060: the low bits are cut from the
  // system's commands, not from the program's own.
  EXPECT_EQ(seen[0], 1025u);
  EXPECT_EQ(seen[1], unsigned{SC_CLOSE});
  EXPECT_FALSE(Form.Closed());
  handle = false;
  ::SendMessageW(H(Form), WM_SYSCOMMAND, SC_CLOSE, 0);
  EXPECT_TRUE(Form.Closed());
}

TEST_F(FormsWindow, CloseMessagesGoThroughOnCloseQuery) {
  bool allow = false;
  int queries = 0;
  Form.OnCloseQuery = [&](bool& can) {
    ++queries;
    can = allow;
  };
  HWND form = H(Form);
  ::SendMessageW(form, WM_CLOSE, 0, 0);
  // The system's wish to end the session goes through the same question; FALSE refuses it.
  EXPECT_EQ(::SendMessageW(form, WM_QUERYENDSESSION, 0, 0), FALSE);
  EXPECT_EQ(queries, 2);
  EXPECT_TRUE(::IsWindow(form));
  EXPECT_FALSE(Form.Closed());
  allow = true;
  ::PostMessageW(form, WM_CLOSE, 0, 0);
  EXPECT_TRUE(PumpUntil([&] { return Form.Closed(); }));
  EXPECT_FALSE(::IsWindow(form));
  EXPECT_FALSE(::IsWindow(H(Form)));
}

TEST_F(FormsWindow, TimerFiresWhileEnabled) {
  TTimer timer(&Form);
  int ticks = 0;
  timer.OnTimer = [&] { ++ticks; };
  timer.SetInterval(20);
  timer.SetEnabled(true);
  EXPECT_TRUE(PumpUntil([&] { return ticks >= 2; }));
  timer.SetEnabled(false);
  int stopped = ticks;
  // A condition that never holds makes PumpUntil a plain wait: 150 ms would be time for seven
  // ticks of 20 ms.
  PumpUntil([] { return false; }, 150);
  EXPECT_EQ(ticks, stopped);
}

TEST_F(FormsWindow, DpiChangeLaysTheFormOutAgain) {
  double seen = 0;
  Form.OnScaleChange = [&](double f) { seen = f; };
  RECT win{};
  ::GetWindowRect(H(Form), &win);
  int dpi = static_cast<int>(Form.ScaleFactor() * 96 + 0.5);
  int newDpi = dpi * 3 / 2;
  ::SendMessageW(H(Form), WM_DPICHANGED, MAKEWPARAM(newDpi, newDpi), reinterpret_cast<LPARAM>(&win));
  // WM_DPICHANGED carries the new dpi in wParam and a proposed window rectangle in lParam. The
  // rectangle sent is the old one, so the sizes checked below come from the layout, not from the
  // proposal.
  EXPECT_DOUBLE_EQ(seen, newDpi / 96.0);
  RECT r = RectInParent(H(Button));
  EXPECT_EQ(r.left, ::MulDiv(8, newDpi, 96));
  EXPECT_EQ(r.top, ::MulDiv(8, newDpi, 96));
  EXPECT_EQ(r.right - r.left, ::MulDiv(150, newDpi, 96));
  // MulDiv rounds to the nearest: from 96 to 144 dpi the height 33 gives 49.5 and so 50.
  EXPECT_EQ(r.bottom - r.top, ::MulDiv(33, newDpi, 96));
  RECT client{};
  ::GetClientRect(H(Form), &client);
  EXPECT_EQ(client.right, ::MulDiv(320, newDpi, 96));
  EXPECT_EQ(client.bottom, ::MulDiv(200, newDpi, 96));
  // The font grows with it.
  LOGFONTW lf{};
  ::GetObjectW(reinterpret_cast<HFONT>(::SendMessageW(H(Button), WM_GETFONT, 0, 0)), sizeof(lf), &lf);
  EXPECT_EQ(lf.lfHeight, ::MulDiv(-12, newDpi, 96));
}

TEST_F(FormsWindow, TextIsMeasuredWithTheFontInUseAndLabelsFitTheirText) {
  HFONT font = reinterpret_cast<HFONT>(::SendMessageW(H(Button), WM_GETFONT, 0, 0));
  ASSERT_NE(font, nullptr);
  LOGFONTW lf{};
  ASSERT_GT(::GetObjectW(font, sizeof(lf), &lf), 0);
  // A negative height is the height of the characters, without the line's inner leading; 12 at 96
  // dpi becomes 18 at 144.
  EXPECT_EQ(lf.lfHeight, ::MulDiv(-12, static_cast<int>(Form.ScaleFactor() * 96 + 0.5), 96));
  EXPECT_NE(lf.lfFaceName[0], L'\0');
  auto [w, h] = Button.TextExtent("Create a patch file");
  EXPECT_GT(w, 0);
  EXPECT_GT(h, 0);
  // A single & marks the accelerator and takes no width; a doubled one is drawn as one &, so that
  // text is wider.
  EXPECT_LT(Button.TextExtent("Create a p&atch file").first, Button.TextExtent("Create a p&&atch file").first);

  RECT r = RectInParent(H(Label));
  EXPECT_EQ(r.right - r.left, Label.TextExtent("Progress").first);
  Label.SetCaption("Waiting for button press...");
  Label.Repaint();
  r = RectInParent(H(Label));
  EXPECT_EQ(r.right - r.left, Label.TextExtent("Waiting for button press...").first);
  EXPECT_GT(r.right - r.left, Label.TextExtent("Progress").first);
  // A caption of the same extent keeps the label where it is and shows; a
  // shorter one after it still shrinks the label.
  Label.SetCaption("12.34 MB written");
  Label.Repaint();
  RECT before = RectInParent(H(Label));
  Label.SetCaption("43.21 MB written");
  Label.Repaint();
  r = RectInParent(H(Label));
  EXPECT_TRUE(::EqualRect(&r, &before));
  EXPECT_EQ(r.right - r.left, Label.TextExtent("43.21 MB written").first);
  wchar_t shown[64] = {};
  ::GetWindowTextW(H(Label), shown, 64);
  EXPECT_STREQ(shown, L"43.21 MB written");
  Label.SetCaption("Done");
  Label.Repaint();
  r = RectInParent(H(Label));
  EXPECT_EQ(r.right - r.left, Label.TextExtent("Done").first);
}

// The label's pixels as they are on the screen now.
std::vector<COLORREF> LabelPixels(HWND aLabel) {
  // Reads the client area pixel by pixel, row after row. Two pictures are equal only at the same
  // size, and what counts is the screen, so the window has to be showing.
  RECT r{};
  ::GetClientRect(aLabel, &r);
  std::vector<COLORREF> pixels;
  HDC dc = ::GetDC(aLabel);
  for (int y = 0; y < r.bottom; ++y)
    for (int x = 0; x < r.right; ++x) pixels.push_back(::GetPixel(dc, x, y));
  ::ReleaseDC(aLabel, dc);
  return pixels;
}

// Paints of a label seen by its parent: each asks it for the label's colours.
HWND gCountedLabel = nullptr;
// A window procedure gets no pointer from the test, so what it needs lies in globals: the
// procedure it replaced, the label and the count.
WNDPROC gParentProc = nullptr;
int gLabelPaints = 0;
LRESULT CALLBACK CountLabelPaints(HWND aWnd, UINT aMsg, WPARAM wParam, LPARAM lParam) {
  if (aMsg == WM_CTLCOLORSTATIC && reinterpret_cast<HWND>(lParam) == gCountedLabel) ++gLabelPaints;
  // Everything is passed on, since the answer to the colour message is the brush the label paints
  // with.
  return ::CallWindowProcW(gParentProc, aWnd, aMsg, wParam, lParam);
}

// A status line changes at every step of a job: each new caption is on the
// screen when Repaint returns, painted once when its extent stays the same.
TEST_F(FormsWindow, ALabelShowsEachNewCaptionOnceRepaintReturns) {
  HWND label = H(Label), parent = H(Form);
  gCountedLabel = label;
  // Puts the counter in front of the form's own procedure; the label is a child of the form, so
  // its colour messages arrive there. The old procedure goes back at the end of the test.
  gParentProc = reinterpret_cast<WNDPROC>(
      ::SetWindowLongPtrW(parent, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&CountLabelPaints)));
  struct TCase {
    const char* Caption;
    bool SameExtent;
  };
  // SameExtent compares a row with the one before it, so the rows must stay in order; the first
  // follows the fixture's caption, Progress. The row with 6 seconds relies on digits of equal
  // width.
  const TCase cases[] = {
      {"12.34 MB written", false},
      {"43.21 MB written", true},
      {"43.21 MB written, 5 seconds to go...", false},
      {"43.21 MB written, 6 seconds to go...", true},
      {"Done", false},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Caption);
    gLabelPaints = 0;
    Label.SetCaption(c.Caption);
    Label.Repaint();
    // A new extent also moves or resizes the label, which may paint it more than once; then only
    // the lower bound can be told.
    if (c.SameExtent)
      EXPECT_EQ(gLabelPaints, 1);
    else
      EXPECT_GE(gLabelPaints, 1);
    std::vector<COLORREF> shown = LabelPixels(label);
    EXPECT_GT(std::set<COLORREF>(shown.begin(), shown.end()).size(), 1u) << "no text on the screen";
    ::RedrawWindow(label, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW);
    // Compares what Repaint left with a full paint by the system; remains of the old caption would
    // differ.
    EXPECT_EQ(shown, LabelPixels(label));
  }
  ::SetWindowLongPtrW(parent, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(gParentProc));
}

// A label that could not paint its new caption as it took it (it was held
// from drawing, as a system whose static control only marks itself leaves
// it) is painted by Repaint.
TEST_F(FormsWindow, RepaintPaintsACaptionTheLabelDidNotPaint) {
  HWND label = H(Label);
  Label.SetCaption("12.34 MB written");
  Label.Repaint();
  const std::vector<COLORREF> before = LabelPixels(label);
  ::SendMessageW(label, WM_SETREDRAW, FALSE, 0);
  Label.SetCaption("98.76 MB written");
  ::SendMessageW(label, WM_SETREDRAW, TRUE, 0);
  ::InvalidateRect(label, nullptr, TRUE);
  // Switching drawing on again paints nothing by itself; the label is only marked as invalid, and
  // Repaint has to turn the mark into pixels.
  Label.Repaint();
  std::vector<COLORREF> shown = LabelPixels(label);
  EXPECT_NE(shown, before) << "the old caption is still on the screen";
  ::RedrawWindow(label, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW);
  EXPECT_EQ(shown, LabelPixels(label));
}

// A bar paints a change of its state at once, with no paint message; one
// held from drawing then is painted by Repaint once it is marked again. Either
// way its pixels are those of a paint through the system.
TEST_F(FormsWindow, BarPaintsItsNewStateAtOnce) {
  HWND bar = H(Bar);
  Bar.SetMax(100);
  Bar.SetPosition(10);
  Bar.Repaint();
  const std::vector<COLORREF> low = LabelPixels(bar);
  Bar.SetPosition(90);
  // Read with no Repaint and no pumping in between, so the pixels can come from nothing but
  // SetPosition.
  const std::vector<COLORREF> high = LabelPixels(bar);
  EXPECT_NE(high, low) << "the new position is not on the screen";
  ::RedrawWindow(bar, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW);
  EXPECT_EQ(high, LabelPixels(bar));
  ::SendMessageW(bar, WM_SETREDRAW, FALSE, 0);
  Bar.SetPosition(10);
  ::SendMessageW(bar, WM_SETREDRAW, TRUE, 0);
  EXPECT_EQ(high, LabelPixels(bar)) << "a bar held from drawing painted";
  ::InvalidateRect(bar, nullptr, TRUE);
  Bar.Repaint();
  EXPECT_EQ(low, LabelPixels(bar));
}

TEST_F(FormsWindow, ClientSizeAndFontChangesReachTheWindows) {
  const int dpi = static_cast<int>(Form.ScaleFactor() * 96 + 0.5);
  Form.SetClientSize(400, 250);
  RECT client{};
  ::GetClientRect(H(Form), &client);
  EXPECT_EQ(client.right, ::MulDiv(400, dpi, 96));
  EXPECT_EQ(client.bottom, ::MulDiv(250, dpi, 96));
  // A face that is not installed falls back to the system's message font.
  Form.SetFont("No Such Face Zen", -15);
  LOGFONTW lf{};
  // Read from the check box, although the font was set on the form: the change has to reach the
  // children. At 120 dpi -15 gives -18.75 and so -19.
  ASSERT_GT(::GetObjectW(reinterpret_cast<HFONT>(::SendMessageW(H(Check), WM_GETFONT, 0, 0)), sizeof(lf), &lf), 0);
  EXPECT_EQ(lf.lfHeight, ::MulDiv(-15, dpi, 96));
  NONCLIENTMETRICSW ncm{};
  ncm.cbSize = sizeof(ncm);
  ASSERT_TRUE(::SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, ncm.cbSize, &ncm, 0));
  EXPECT_STREQ(lf.lfFaceName, ncm.lfMessageFont.lfFaceName);
  RECT r = RectInParent(H(Label));
  EXPECT_EQ(r.right - r.left, Label.TextExtent("Progress").first);
}

TEST_F(FormsWindow, HourglassIsTheProgramsOwnCursor) {
  HWND button = H(Button);
  Screen().SetCursor(TCursor::crHourGlass);
  ::SendMessageW(button, WM_SETCURSOR, reinterpret_cast<WPARAM>(button), MAKELPARAM(HTCLIENT, WM_MOUSEMOVE));
  // The message is sent by hand, so the real mouse may be anywhere. LoadCursorW gives the system's
  // shared cursor, the same handle at every call, which makes comparing handles enough.
  EXPECT_EQ(::GetCursor(), ::LoadCursorW(nullptr, IDC_WAIT));
  Screen().SetCursor(TCursor::crDefault);
  ::SendMessageW(button, WM_SETCURSOR, reinterpret_cast<WPARAM>(button), MAKELPARAM(HTCLIENT, WM_MOUSEMOVE));
  EXPECT_EQ(::GetCursor(), ::LoadCursorW(nullptr, IDC_ARROW));
}

BOOL CALLBACK CollectTips(HWND aWnd, LPARAM aList) {
  // aList carries the caller's vector. TRUE keeps the search going, as a second tooltip has to be
  // noticed.
  if (ClassOf(aWnd) == TOOLTIPS_CLASSW) reinterpret_cast<std::vector<HWND>*>(aList)->push_back(aWnd);
  return TRUE;
}

TEST_F(FormsWindow, HintsAreToolsOfOneTooltip) {
  Glyph.SetHint("Leave");
  Check.SetHint("Tick");
  Check.SetHint("");
  std::vector<HWND> tips;
  ::EnumThreadWindows(::GetCurrentThreadId(), &CollectTips, reinterpret_cast<LPARAM>(&tips));
  ASSERT_EQ(tips.size(), 1u);
  // Button has its hint from the fixture and Glyph gets one here; Check's is taken back by the
  // empty string. That leaves two tools.
  EXPECT_EQ(::SendMessageW(tips[0], TTM_GETTOOLCOUNT, 0, 0), 2);
}

// ---- exceptions and help under real window messages

// Error boxes of the application's exception report, by their text.
class FormsRaising : public FormsWindow {
 protected:
  // Runs after the base has shown the form. Anything but an error box with a lone OK is answered
  // but not recorded, so it would leave the expected count unreached.
  FormsRaising() {
    SetMessageDlgHook([this](const TMessageDlgInfo& aInfo) {
      if (aInfo.Type == TMsgDlgType::mtError && aInfo.Buttons == mbOK) Reported.push_back(aInfo.Text);
      return mrOk;
    });
  }
  // The hook captures this, so it must go while Reported still exists.
  ~FormsRaising() override {
    SetMessageDlgHook(nullptr);
    Application().OnHelp = nullptr;
  }
  std::vector<std::string> Reported;
};

TEST_F(FormsRaising, HandlersThatRaiseUnderWindowMessagesAreReportedAndTheProgramGoesOn) {
  Button.OnClick = [] { throw std::runtime_error("the click went wrong"); };
  ::PostMessageW(H(Button), BM_CLICK, 0, 0);
  EXPECT_TRUE(PumpUntil([&] { return Reported.size() == 1; }));
  TTimer timer(&Form);
  timer.SetInterval(20);
  timer.OnTimer = [&timer] {
    // Switched off before raising: a timer still running would report again every 20 ms and could
    // jump past the count waited for.
    timer.SetEnabled(false);
    throw std::runtime_error("the timer went wrong");
  };
  timer.SetEnabled(true);
  EXPECT_TRUE(PumpUntil([&] { return Reported.size() == 2; }));
  Form.OnSysCommand = [](unsigned) -> bool { throw std::runtime_error("the menu went wrong"); };
  ::PostMessageW(H(Form), WM_SYSCOMMAND, 1025, 0);
  EXPECT_TRUE(PumpUntil([&] { return Reported.size() == 3; }));
  EXPECT_EQ(Reported,
            (std::vector<std::string>{"the click went wrong", "the timer went wrong", "the menu went wrong"}));
  // The windows still work.
  Button.OnClick = [this] { ++Clicks; };
  ::PostMessageW(H(Button), BM_CLICK, 0, 0);
  EXPECT_TRUE(PumpUntil([&] { return Clicks == 1; }));
}

LRESULT RaisingBody(HWND aWnd, UINT aMsg, WPARAM wParam, LPARAM lParam) {
  if (aMsg == WM_USER) throw std::runtime_error("raised in the window procedure");
  return ::DefWindowProcW(aWnd, aMsg, wParam, lParam);
}

// The procedure itself, called by the system, lets nothing through.
TEST_F(FormsRaising, WindowProcedureLetsNoExceptionThrough) {
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof(wc);
  // Guarded wraps the body in a procedure that the system can call; an exception must not pass
  // through the system's own frames.
  wc.lpfnWndProc = &FormsWin::Guarded<LRESULT, RaisingBody>;
  wc.hInstance = ::GetModuleHandleW(nullptr);
  wc.lpszClassName = L"ZenRaisingWindow";
  ::RegisterClassExW(&wc);
  HWND wnd = ::CreateWindowExW(0, wc.lpszClassName, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, wc.hInstance, nullptr);
  ASSERT_NE(wnd, nullptr);
  // The caller gets 0 in place of the result the body never gave. This sent message makes the
  // first report and the posted one the second.
  EXPECT_EQ(::SendMessageW(wnd, WM_USER, 0, 0), 0);
  ::PostMessageW(wnd, WM_USER, 0, 0);
  EXPECT_TRUE(PumpUntil([&] { return Reported.size() == 2; }));
  EXPECT_EQ(Reported, (std::vector<std::string>(2, "raised in the window procedure")));
  ::DestroyWindow(wnd);
}

TEST_F(FormsRaising, F1AsksForTheFormsHelpContext) {
  std::vector<std::pair<uint16_t, intptr_t>> seen;
  Application().OnHelp = [&](uint16_t aCommand, intptr_t aData, bool& aCallHelp) {
    seen.emplace_back(aCommand, aData);
    aCallHelp = false;
    return true;
  };
  Form.HelpContext = 1000;
  ::SetForegroundWindow(H(Form));
  ::SetFocus(H(Button));
  // Unlike a posted message, SendInput goes to whichever window has the keyboard, hence the
  // foreground and focus calls above.
  INPUT keys[2] = {};
  keys[0].type = keys[1].type = INPUT_KEYBOARD;
  keys[0].ki.wVk = keys[1].ki.wVk = VK_F1;
  keys[1].ki.dwFlags = KEYEVENTF_KEYUP;
  ASSERT_EQ(::SendInput(2, keys, sizeof(INPUT)), 2u);
  EXPECT_TRUE(PumpUntil([&] { return !seen.empty(); }));
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].first, HELP_CONTEXT_CMD);
  EXPECT_EQ(seen[0].second, 1000);
}

// ---- boxes, answered while open by a timer of this thread

struct TBoxSeen {
  // Copies of what the box showed, because it is gone by the time a test looks. Found false means
  // that no box came up, and DefaultId 0 that no button was seen as the default.
  bool Found = false;
  std::wstring Caption, Text;
  std::vector<std::pair<int, std::wstring>> Buttons;
  int DefaultId = 0;
};

struct TBoxAction {
  enum { Press, Close, Escape } Kind;
  int Id;
};

// A timer procedure takes no pointer of the caller's, so the order and the findings pass through
// globals.
TBoxSeen gSeen;
TBoxAction gAction;

BOOL CALLBACK FirstBox(HWND aWnd, LPARAM aFound) {
  if (ClassOf(aWnd) != L"#32770" || !::IsWindowVisible(aWnd)) return TRUE;
  *reinterpret_cast<HWND*>(aFound) = aWnd;
  return FALSE;
}

HWND FindBox() {
  HWND found = nullptr;
  ::EnumThreadWindows(::GetCurrentThreadId(), &FirstBox, reinterpret_cast<LPARAM>(&found));
  return found;
}

// Answers the box on every tick until it has gone: other programs on the
// same screen may hold the focus, so the answer must not depend on it.
void CALLBACK AnswerBox(HWND, UINT, UINT_PTR, DWORD) {
  HWND box = FindBox();
  if (box == nullptr) return;
  // Starts over at each tick, or the buttons would be listed twice when a box needs a second
  // answer.
  gSeen = TBoxSeen{};
  gSeen.Found = true;
  gSeen.Caption = TextOf(box);
  gSeen.Text = TextOf(::GetDlgItem(box, 0xFFFF));
  for (int id : {IDOK, IDCANCEL, IDABORT, IDYES, IDNO})
    if (HWND b = ::GetDlgItem(box, id)) gSeen.Buttons.emplace_back(id, TextOf(b));
  // The low four bits of a button's style are its type, and the default push button is one of the
  // types, so they are compared as a whole.
  for (const auto& [id, text] : gSeen.Buttons)
    if ((::GetWindowLongPtrW(::GetDlgItem(box, id), GWL_STYLE) & 0x0F) == BS_DEFPUSHBUTTON) gSeen.DefaultId = id;
  // Answers are posted, not sent, so the callback is over before the box begins to close.
  switch (gAction.Kind) {
    case TBoxAction::Press: {
      HWND button = ::GetDlgItem(box, gAction.Id);
      ::PostMessageW(box, WM_COMMAND, MAKEWPARAM(gAction.Id, BN_CLICKED), reinterpret_cast<LPARAM>(button));
      break;
    }
    case TBoxAction::Close:
      ::PostMessageW(box, WM_CLOSE, 0, 0);
      break;
    case TBoxAction::Escape:
      // The key as the box's own loop sees it, on one of its buttons.
      if (!gSeen.Buttons.empty())
        ::PostMessageW(::GetDlgItem(box, gSeen.Buttons.front().first), WM_KEYDOWN, VK_ESCAPE, 0);
      break;
  }
}

int ShowAnswered(const std::function<int()>& aShow, TBoxAction aAction) {
  gSeen = TBoxSeen{};
  gAction = aAction;
  UINT_PTR timer = ::SetTimer(nullptr, 0, 30, &AnswerBox);
  // Blocks until the box is gone. The box's own message loop dispatches the timer, which belongs
  // to the thread and to no window.
  int r = aShow();
  ::KillTimer(nullptr, timer);
  return r;
}

class FormsBoxes : public ::testing::Test {
 protected:
  void SetUp() override { Application().Title = "Box test"; }
  void TearDown() override { Application().Title.clear(); }
};

struct TOwnBoxCase {
  const char* Name;
  unsigned Buttons;
  TMsgDlgBtn Default;
  TBoxAction Action;
  int Result;
};

TEST_F(FormsBoxes, OwnBoxForAbortChoices) {
  // Closing the box and pressing Escape give mrAbort, even where Yes is the default.
  const TOwnBoxCase cases[] = {
      {"press Abort", mbYes | mbNo | mbAbort, mbNo, {TBoxAction::Press, IDABORT}, mrAbort},
      {"press Yes", mbYes | mbNo | mbAbort, mbYes, {TBoxAction::Press, IDYES}, mrYes},
      {"closed", mbYes | mbNo | mbAbort, mbNo, {TBoxAction::Close, 0}, mrAbort},
      {"escaped", mbYes | mbNo | mbAbort, mbYes, {TBoxAction::Escape, 0}, mrAbort},
      {"Abort alone, closed", mbAbort, mbAbort, {TBoxAction::Close, 0}, mrAbort},
  };
  for (const auto& c : cases) {
    int r = ShowAnswered(
        [&] { return MessageDlg("Line one\r\nLine two", TMsgDlgType::mtWarning, c.Buttons, c.Default); }, c.Action);
    EXPECT_EQ(r, c.Result) << c.Name;
    ASSERT_TRUE(gSeen.Found) << c.Name;
    EXPECT_EQ(gSeen.Caption, L"Box test") << c.Name;
    EXPECT_EQ(gSeen.Text, L"Line one\r\nLine two") << c.Name;
    EXPECT_EQ(gSeen.DefaultId, static_cast<int>(c.Default == mbNo ? IDNO : c.Default == mbYes ? IDYES : IDABORT))
        << c.Name;
    if (c.Buttons == mbAbort) {
      EXPECT_EQ(gSeen.Buttons, (std::vector<std::pair<int, std::wstring>>{{IDABORT, L"&Abort"}})) << c.Name;
    } else {
      EXPECT_EQ(gSeen.Buttons,
                (std::vector<std::pair<int, std::wstring>>{{IDABORT, L"&Abort"}, {IDYES, L"&Yes"}, {IDNO, L"&No"}}))
          << c.Name;
    }
  }
}

TEST_F(FormsBoxes, SystemBoxShowsTheText) {
  int r = ShowAnswered([] { return MessageDlg("All done", TMsgDlgType::mtInformation, mbOK, mbOK); },
                       {TBoxAction::Press, IDOK});
  EXPECT_EQ(r, mrOk);
  ASSERT_TRUE(gSeen.Found);
  EXPECT_EQ(gSeen.Caption, L"Box test");
  EXPECT_EQ(gSeen.Text, L"All done");
  r = ShowAnswered([] { return MessageDlg("Go on?", TMsgDlgType::mtConfirmation, mbYes | mbNo, mbNo); },
                   {TBoxAction::Press, IDNO});
  EXPECT_EQ(r, mrNo);
  EXPECT_EQ(gSeen.DefaultId, IDNO);
}

TEST_F(FormsBoxes, UnknownStyleFailsWithItsMessage) {
  bool ok = true;
  ShowAnswered(
      [&] {
        ok = TrySetStyle("Carbon", true);
        return 0;
      },
      {TBoxAction::Press, IDOK});
  EXPECT_FALSE(ok);
  EXPECT_FALSE(StyleApplied());
  ASSERT_TRUE(gSeen.Found);
  EXPECT_EQ(gSeen.Text, L"Style not found: Carbon");
  // With false no box may open: no timer runs here to answer it, and the test would hang.
  EXPECT_FALSE(TrySetStyle("Carbon", false));
  EXPECT_TRUE(TrySetStyle("Windows11 Modern Light", true));
  EXPECT_TRUE(StyleApplied());
}

}  // namespace

namespace {

// ---- file dialogs, answered like a person would: type a name, press OK

struct TFileAnswer {
  bool Found = false;
  std::wstring Caption, Proposed;
  std::wstring Type;  // empty: cancel
};
TFileAnswer gFile;

HWND FileNameControl(HWND aDialog) {
  for (int id : {0x47C, 0x480})  // the name box of the explorer dialog, then the older edit
    if (HWND w = ::GetDlgItem(aDialog, id)) return w;
  return nullptr;
}

void CALLBACK AnswerFileDialog(HWND, UINT, UINT_PTR aId, DWORD) {
  HWND box = FindBox();
  HWND name = box ? FileNameControl(box) : nullptr;
  // The dialog may not be open or not yet have its name box; the timer then tries again at the
  // next tick.
  if (name == nullptr) return;
  ::KillTimer(nullptr, aId);
  // The timer has just been stopped, unlike that of the plain boxes, so the dialog is answered
  // once: typing again could upset an answer under way.
  gFile.Found = true;
  gFile.Caption = TextOf(box);
  gFile.Proposed = TextOf(name);
  if (gFile.Type.empty()) {
    ::PostMessageW(box, WM_COMMAND, IDCANCEL, 0);
    return;
  }
  ::SetWindowTextW(name, gFile.Type.c_str());
  ::PostMessageW(::GetDlgItem(box, IDOK), BM_CLICK, 0, 0);
}

bool RunFileDialog(TFileDialog& aDialog, const std::wstring& aType) {
  // Order matters: the reset empties Type, so the new answer is set after it and before the timer
  // starts.
  gFile = TFileAnswer{};
  gFile.Type = aType;
  UINT_PTR timer = ::SetTimer(nullptr, 0, 50, &AnswerFileDialog);
  bool r = aDialog.Execute();
  ::KillTimer(nullptr, timer);
  return r;
}

TEST(FormsFileDialog, OpenTakesTheTypedPathAndCancelKeepsTheName) {
  wchar_t windows[MAX_PATH] = {};
  ASSERT_GT(::GetWindowsDirectoryW(windows, MAX_PATH), 0u);
  std::wstring existing = std::wstring(windows) + L"\\win.ini";
  // The option fdoFileMustExist would refuse a missing file, and the dialog would then stay open
  // with its timer gone.
  ASSERT_NE(::GetFileAttributesW(existing.c_str()), INVALID_FILE_ATTRIBUTES);

  TFileDialog dlg(TFileDialog::TKind::Open, nullptr);
  dlg.Title = "Pick the original file";
  dlg.FileName = "proposed.txt";
  dlg.Filters = {{"All files (*.*)", "*.*"}, {"Patch files (*.ztc)", "*.ztc"}};
  dlg.Options = fdoPathMustExist | fdoFileMustExist;
  EXPECT_FALSE(RunFileDialog(dlg, L""));
  ASSERT_TRUE(gFile.Found);
  EXPECT_EQ(gFile.Caption, L"Pick the original file");
  EXPECT_EQ(gFile.Proposed, L"proposed.txt");
  EXPECT_EQ(dlg.FileName, "proposed.txt");

  EXPECT_TRUE(RunFileDialog(dlg, existing));
  char narrow[MAX_PATH] = {};
  ::WideCharToMultiByte(CP_UTF8, 0, existing.c_str(), -1, narrow, MAX_PATH, nullptr, nullptr);
  // Compared without regard to case, as Windows treats file names and the dialog may spell the
  // path otherwise.
  EXPECT_EQ(_stricmp(dlg.FileName.c_str(), narrow), 0) << dlg.FileName;
}

}  // namespace

namespace {

TEST(FormsFileDialog, SaveAppendsTheDefaultExtension) {
  wchar_t temp[MAX_PATH] = {};
  ASSERT_GT(::GetTempPathW(MAX_PATH, temp), 0u);
  std::wstring typed = std::wstring(temp) + L"zen_forms_new";
  TFileDialog dlg(TFileDialog::TKind::Save, nullptr);
  dlg.Title = "Save the patch";
  dlg.DefaultExt = "ztc";
  dlg.Filters = {{"Patch files (*.ztc)", "*.ztc"}};
  dlg.Options = fdoOverwritePrompt | fdoNoReadOnlyReturn | fdoForceShowHidden;
  // The name with its extension must not exist yet: the overwrite prompt would open a further box
  // with no timer left to answer it.
  ASSERT_TRUE(RunFileDialog(dlg, typed));
  EXPECT_EQ(gFile.Caption, L"Save the patch");
  const std::string suffix = "zen_forms_new.ztc";
  // Checked first, because with a shorter name the unsigned subtraction below would wrap round.
  ASSERT_GE(dlg.FileName.size(), suffix.size());
  EXPECT_EQ(dlg.FileName.substr(dlg.FileName.size() - suffix.size()), suffix);
}

}  // namespace
