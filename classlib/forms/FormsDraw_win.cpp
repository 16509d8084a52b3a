// Drawing of the Win32 window layer: the flat buttons, the progress bar and
// the pictures. Pictures are drawn with GDI at four times their size and
// shrunk by averaging, which is as close to anti-aliasing as GDI gets.
#include <windows.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "classlib/forms/Forms_win.h"
#include "classlib/WinText.h"

namespace FormsWin {

namespace {

// This is both the enlargement of the drawing bitmap and the side of the averaged block, so each
// screen pixel is the mean of 4 x 4 = 16 drawn ones.
constexpr int kOversample = 4;

const COLORREF kDocLine = RGB(96, 110, 130);
const COLORREF kDocFill = RGB(255, 255, 255);
const COLORREF kDocBack = RGB(232, 238, 246);
const COLORREF kAccent = RGB(0, 95, 184);
const COLORREF kGreen = RGB(16, 124, 16);
const COLORREF kRed = RGB(196, 43, 28);
const COLORREF kAmber = RGB(190, 120, 0);
const COLORREF kWhite = RGB(255, 255, 255);

// Draws in design units (the picture's base grid) onto the oversampled bitmap.
class TPainter {
 public:
  // aUnit is the number of bitmap pixels per grid unit. The painter borrows aDC, which must stay
  // valid as long as the painter is used.
  TPainter(HDC aDC, double aUnit, COLORREF aBack, bool aDisabled)
      : FDC(aDC), FUnit(aUnit), FBack(aBack), FDisabled(aDisabled) {}

  // Each coordinate is rounded on its own, so shapes that share a grid value meet on the same
  // pixel. With a unit of 4, 2.5 becomes 10.
  int P(double aUnits) const { return static_cast<int>(std::lround(aUnits * FUnit)); }

  // Disabled pictures are drawn grey and faded into the background.
  COLORREF C(COLORREF aColour) const {
    if (!FDisabled) return aColour;
    // The weights add up to 100, so grey stays within 0 to 255. kRed gives (5880 + 2537 + 308) /
    // 100 = 87, and over a background channel of 240 the mix is (87 + 480) / 3 = 189.
    int grey = (GetRValue(aColour) * 30 + GetGValue(aColour) * 59 + GetBValue(aColour) * 11) / 100;
    auto mix = [grey](int aBack) { return static_cast<BYTE>((grey + aBack * 2) / 3); };
    return RGB(mix(GetRValue(FBack)), mix(GetGValue(FBack)), mix(GetBValue(FBack)));
  }

  // GDI closes the outline itself, so the first point isn't repeated. The leading :: on the call
  // below is needed because this method hides the GDI function of the same name.
  void Polygon(const std::vector<std::pair<double, double>>& aPoints, COLORREF aFill, COLORREF aLine,
               double aWidth) {
    std::vector<POINT> pts;
    for (const auto& [x, y] : aPoints) pts.push_back(POINT{P(x), P(y)});
    Select(aFill, aLine, aWidth);
    ::Polygon(FDC, pts.data(), static_cast<int>(pts.size()));
    Unselect();
  }

  void Line(const std::vector<std::pair<double, double>>& aPoints, COLORREF aColour, double aWidth) {
    std::vector<POINT> pts;
    for (const auto& [x, y] : aPoints) pts.push_back(POINT{P(x), P(y)});
    Select(CLR_INVALID, aColour, aWidth);
    ::Polyline(FDC, pts.data(), static_cast<int>(pts.size()));
    Unselect();
  }

  void Circle(double aX, double aY, double aRadius, COLORREF aFill, COLORREF aLine, double aWidth) {
    Select(aFill, aLine, aWidth);
    ::Ellipse(FDC, P(aX - aRadius), P(aY - aRadius), P(aX + aRadius), P(aY + aRadius));
    Unselect();
  }

  // GDI takes aRound as the full width and height of the corner ellipse, so the visible corner
  // radius is half of it.
  void Rect(double aX, double aY, double aW, double aH, double aRound, COLORREF aFill, COLORREF aLine,
            double aWidth) {
    Select(aFill, aLine, aWidth);
    ::RoundRect(FDC, P(aX), P(aY), P(aX + aW), P(aY + aH), P(aRound), P(aRound));
    Unselect();
  }

  // A sheet with a folded corner and a few text lines.
  void Document(double aX, double aY, double aW, double aH, double aFold, COLORREF aFill, COLORREF aLines,
                int aLineCount, double aStroke) {
    Polygon({{aX, aY}, {aX + aW - aFold, aY}, {aX + aW, aY + aFold}, {aX + aW, aY + aH}, {aX, aY + aH}}, aFill,
            kDocLine, aStroke);
    // The flap goes on after the sheet, whose outline already cuts the corner off along the
    // diagonal. The third point lies inside the sheet, which makes the corner look folded over.
    Polygon({{aX + aW - aFold, aY}, {aX + aW - aFold, aY + aFold}, {aX + aW, aY + aFold}}, kDocBack, kDocLine,
            aStroke);
    // Dividing by one more than the count leaves a gap below the last line too. For height 28,
    // fold 7, stroke 1.5 and three lines the step is 18 / 4 = 4.5. A count of 0 divides by 1 and
    // draws no lines.
    double step = (aH - aFold - aStroke * 2) / (aLineCount + 1);
    for (int i = 1; i <= aLineCount; ++i) {
      double y = aY + aFold + step * i;
      Line({{aX + aW * 0.2, y}, {aX + aW * 0.8, y}}, aLines, aStroke);
    }
  }

  // The arrow is horizontal and its head points right, so aX1 should be less than aX2. The head
  // runs back from the tip by aHead both across and up or down, which is 45 degrees.
  void Arrow(double aX1, double aX2, double aY, double aHead, COLORREF aColour, double aWidth) {
    Line({{aX1, aY}, {aX2, aY}}, aColour, aWidth);
    Line({{aX2 - aHead, aY - aHead}, {aX2, aY}, {aX2 - aHead, aY + aHead}}, aColour, aWidth);
  }

  // The strokes sit at one and two thirds of the square. A size of 5.4 starting at x = 4.8 puts
  // the upright ones at 6.6 and 8.4.
  void Hash(double aX, double aY, double aSize, COLORREF aColour, double aWidth) {
    double a = aSize / 3;
    Line({{aX + a, aY}, {aX + a, aY + aSize}}, aColour, aWidth);
    Line({{aX + 2 * a, aY}, {aX + 2 * a, aY + aSize}}, aColour, aWidth);
    Line({{aX, aY + a}, {aX + aSize, aY + a}}, aColour, aWidth);
    Line({{aX, aY + 2 * a}, {aX + aSize, aY + 2 * a}}, aColour, aWidth);
  }

  // Eight thick spokes run out from the centre, 45 degrees apart. The disc then covers their inner
  // part so that only the teeth stick out, and the hole goes on last. Another order would leave
  // spokes across the hole.
  void Gear(double aX, double aY, double aRadius, COLORREF aColour, COLORREF aHole) {
    for (int i = 0; i < 8; ++i) {
      double a = i * 3.14159265358979 / 4;
      Line({{aX, aY}, {aX + std::cos(a) * aRadius, aY + std::sin(a) * aRadius}}, aColour, aRadius * 0.36);
    }
    Circle(aX, aY, aRadius * 0.68, aColour, aColour, 0.1);
    Circle(aX, aY, aRadius * 0.28, aHole, aHole, 0.1);
  }

  void Text(double aX, double aY, double aW, double aH, const wchar_t* aText, COLORREF aColour) {
    LOGFONTW lf{};
    // A negative height asks for the size of the characters themselves; a positive one would
    // include the font's internal leading and give smaller letters.
    lf.lfHeight = -P(aH);
    lf.lfWeight = FW_BOLD;
    lf.lfCharSet = DEFAULT_CHARSET;
    lf.lfQuality = ANTIALIASED_QUALITY;
    std::wstring face = ResolveFontFace("Segoe UI");
    // The structure starts zeroed and at most LF_FACESIZE - 1 characters are copied, so the name
    // always ends in a null.
    std::copy_n(face.c_str(), std::min<size_t>(face.size(), LF_FACESIZE - 1), lf.lfFaceName);
    HFONT font = ::CreateFontIndirectW(&lf);
    HGDIOBJ old = ::SelectObject(FDC, font);
    ::SetBkMode(FDC, TRANSPARENT);
    ::SetTextColor(FDC, C(aColour));
    RECT r{P(aX), P(aY), P(aX + aW), P(aY + aH)};
    ::DrawTextW(FDC, aText, -1, &r, DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
    ::SelectObject(FDC, old);
    ::DeleteObject(font);
  }

 private:
  // Puts a pen and brush for one shape into the DC and keeps the previous ones in the fields.
  // There is room for one set only, so every call needs its Unselect before the next Select.
  void Select(COLORREF aFill, COLORREF aLine, double aWidth) {
    LOGBRUSH lb{BS_SOLID, C(aLine), 0};
    // A geometric pen is needed for round ends and joins at any width. Thin lines are kept at one
    // pixel: a width of 0.1 at a unit of 4 rounds to 0 and is raised to 1.
    FPen = ::ExtCreatePen(PS_GEOMETRIC | PS_SOLID | PS_ENDCAP_ROUND | PS_JOIN_ROUND,
                          static_cast<DWORD>(std::max(1, P(aWidth))), &lb, 0, nullptr);
    // CLR_INVALID means no filling. The null brush is a stock object that belongs to the system,
    // so FOwnBrush records whether Unselect has a brush to delete.
    FBrush = aFill == CLR_INVALID ? static_cast<HBRUSH>(::GetStockObject(NULL_BRUSH)) : ::CreateSolidBrush(C(aFill));
    FOwnBrush = aFill != CLR_INVALID;
    FOldPen = ::SelectObject(FDC, FPen);
    FOldBrush = ::SelectObject(FDC, FBrush);
  }
  // The old objects go back first, because GDI doesn't delete a pen or brush that is still
  // selected into a DC.
  void Unselect() {
    ::SelectObject(FDC, FOldPen);
    ::SelectObject(FDC, FOldBrush);
    ::DeleteObject(FPen);
    if (FOwnBrush) ::DeleteObject(FBrush);
  }

  HDC FDC;
  double FUnit;
  COLORREF FBack;
  bool FDisabled;
  HPEN FPen = nullptr;
  HBRUSH FBrush = nullptr;
  bool FOwnBrush = false;
  HGDIOBJ FOldPen = nullptr;
  HGDIOBJ FOldBrush = nullptr;
};

// Chooses the grid for DrawPicture and must agree with the coordinates in Paint. A picture laid
// out on the 48 grid but missing here would be drawn three times too large and run off the bitmap.
bool IsLarge(TPicture aPicture) { return aPicture == TPicture::CreatePatch || aPicture == TPicture::PatchFile; }

// Shapes are painted from back to front, so the order of calls within a case decides what covers
// what.
void Paint(TPainter& p, TPicture aPicture) {
  switch (aPicture) {
    case TPicture::CreatePatch:  // two files into a patch (48 grid)
      p.Document(4, 3, 22, 28, 7, kDocBack, kDocLine, 3, 1.5);
      p.Document(13, 10, 22, 29, 7, kDocFill, kAccent, 3, 1.5);
      p.Circle(36, 36, 10, kAccent, kAccent, 1);
      p.Arrow(30.5, 41.5, 36, 4, kWhite, 2.6);
      break;
    case TPicture::PatchFile:  // a file and a patch into a new file (48 grid)
      p.Document(6, 4, 26, 34, 8, kDocFill, kDocLine, 4, 1.5);
      p.Circle(35, 35, 10.5, kGreen, kGreen, 1);
      p.Line({{30, 35.5}, {33.8, 39.3}, {40.5, 31.5}}, kWhite, 2.8);
      break;
    case TPicture::CreateHash:  // a file into a hash (16 grid)
      // With a line count of 0 the text line colour goes unused; the hash sign takes the place of
      // the lines.
      p.Document(2.5, 1.5, 10, 13, 3.5, kDocFill, kDocFill, 0, 1);
      p.Hash(4.8, 6.3, 5.4, kAmber, 1.1);
      break;
    case TPicture::CreateHashPatch:  // a hash and a file into a patch (16 grid)
      p.Document(1.5, 1, 9, 12, 3, kDocFill, kDocFill, 0, 1);
      p.Hash(3.4, 5.2, 4.6, kAmber, 1);
      p.Circle(11.5, 11.5, 4.2, kAccent, kAccent, 0.5);
      p.Arrow(9.2, 13.8, 11.5, 1.8, kWhite, 1.1);
      break;
    case TPicture::SelfExtracting:  // a program with a patch inside (16 grid)
      p.Rect(1, 2, 14, 12, 2, kDocFill, kDocLine, 1);
      p.Rect(1, 2, 14, 3.2, 1.5, kAccent, kAccent, 1);
      p.Gear(8, 9.4, 3.7, kDocLine, kDocFill);
      break;
    case TPicture::GlyphCancel:
      p.Circle(8, 8, 6.5, kRed, kRed, 0.5);
      p.Line({{5.6, 5.6}, {10.4, 10.4}}, kWhite, 1.6);
      p.Line({{10.4, 5.6}, {5.6, 10.4}}, kWhite, 1.6);
      break;
    case TPicture::GlyphHelp:
      p.Circle(8, 8, 6.5, kAccent, kAccent, 0.5);
      // The text box is centred across the circle: 1.5 + 13 / 2 = 8.
      p.Text(1.5, 1.8, 13, 11, L"?", kWhite);
      break;
    case TPicture::GlyphExit:
      p.Rect(2, 1.5, 8, 13, 1.2, kDocBack, kDocLine, 1);
      p.Circle(7.6, 8, 0.7, kDocLine, kDocLine, 0.2);
      p.Arrow(7.5, 14.5, 8, 2.6, kAccent, 1.6);
      break;
    case TPicture::None:
      break;
  }
}

}  // namespace

// The finished square is copied opaquely, so aBack must be the colour already under the picture or
// a box will show around it. The size limit keeps the large bitmap to 4096 x 4096 pixels, which is
// 64 MB.
void DrawPicture(HDC aDC, int aX, int aY, int aSize, TPicture aPicture, COLORREF aBack, bool aDisabled) {
  if (aPicture == TPicture::None || aSize <= 0 || aSize > 1024) return;
  const int big = aSize * kOversample;
  BITMAPINFO bi{};
  bi.bmiHeader.biSize = sizeof(bi.bmiHeader);
  bi.bmiHeader.biWidth = big;
  // A negative height stores the top row first, so the averaging below can count rows downwards in
  // both bitmaps.
  bi.bmiHeader.biHeight = -big;
  bi.bmiHeader.biPlanes = 1;
  // At four bytes a pixel the rows need no padding, which the stride arithmetic below relies on.
  bi.bmiHeader.biBitCount = 32;
  bi.bmiHeader.biCompression = BI_RGB;
  void* bits = nullptr;
  HBITMAP bmp = ::CreateDIBSection(aDC, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
  if (bmp == nullptr) return;
  HDC mem = ::CreateCompatibleDC(aDC);
  HGDIOBJ old = ::SelectObject(mem, bmp);
  RECT all{0, 0, big, big};
  HBRUSH back = ::CreateSolidBrush(aBack);
  ::FillRect(mem, &all, back);
  ::DeleteObject(back);
  // A 16 pixel picture on the small grid gets 64 / 16 = 4 bitmap pixels per unit; a 48 pixel one
  // on the large grid gets 192 / 48 = 4 as well.
  TPainter p(mem, static_cast<double>(big) / (IsLarge(aPicture) ? 48.0 : 16.0), aBack, aDisabled);
  Paint(p, aPicture);
  // Shrink by averaging each 4 x 4 block ourselves: halftoned stretching
  // is not smoothed everywhere (Wine), and this is the whole point.
  ::GdiFlush();
  BITMAPINFO si = bi;
  si.bmiHeader.biWidth = aSize;
  si.bmiHeader.biHeight = -aSize;
  void* smallBits = nullptr;
  HBITMAP small = ::CreateDIBSection(aDC, &si, DIB_RGB_COLORS, &smallBits, nullptr, 0);
  // If the small bitmap can't be made, nothing is drawn, but the large one is still released
  // below.
  if (small != nullptr) {
    // These are the bitmap's own pixels, read without GDI. Drawing calls may still wait in GDI's
    // batch, hence the flush above. The memory goes away with the bitmap.
    const auto* src = static_cast<const uint8_t*>(bits);
    auto* dst = static_cast<uint8_t*>(smallBits);
    const size_t n = static_cast<size_t>(aSize);
    const size_t k = kOversample;
    const size_t srcStride = n * k * 4;
    for (size_t y = 0; y < n; ++y)
      for (size_t x = 0; x < n; ++x)
        for (size_t c = 0; c < 3; ++c) {
          // Blue, green and red are averaged separately and the unused fourth byte is left alone.
          // The largest sum is 16 x 255 = 4080.
          unsigned sum = 0;
          for (size_t dy = 0; dy < k; ++dy) {
            // Finds the channel's first byte in one row of the block. For n = 16, x = 2, y = 1, dy
            // = 3 and c = 0 the stride is 256, and the offset is 7 x 256 + 32 = 1824.
            const uint8_t* row = src + (y * k + dy) * srcStride + x * k * 4 + c;
            for (size_t dx = 0; dx < k; ++dx) sum += row[dx * 4];
          }
          // The division rounds down: a block half white and half black gives 2040 / 16 = 127.
          dst[(y * n + x) * 4 + c] = static_cast<uint8_t>(sum / (k * k));
        }
    HDC smallDC = ::CreateCompatibleDC(aDC);
    HGDIOBJ oldSmall = ::SelectObject(smallDC, small);
    ::BitBlt(aDC, aX, aY, aSize, aSize, smallDC, 0, 0, SRCCOPY);
    ::SelectObject(smallDC, oldSmall);
    ::DeleteDC(smallDC);
    ::DeleteObject(small);
  }
  ::SelectObject(mem, old);
  ::DeleteDC(mem);
  ::DeleteObject(bmp);
}

namespace {
// The inside-frame pen keeps even a thick border within aRect; an ordinary pen would be centred on
// the edge and spill over it.
void FillRound(HDC aDC, const RECT& aRect, int aRound, COLORREF aFill, COLORREF aLine, int aLineWidth) {
  HPEN pen = ::CreatePen(PS_INSIDEFRAME, std::max(1, aLineWidth), aLine);
  HBRUSH brush = ::CreateSolidBrush(aFill);
  HGDIOBJ oldPen = ::SelectObject(aDC, pen);
  HGDIOBJ oldBrush = ::SelectObject(aDC, brush);
  ::RoundRect(aDC, aRect.left, aRect.top, aRect.right, aRect.bottom, aRound, aRound);
  ::SelectObject(aDC, oldPen);
  ::SelectObject(aDC, oldBrush);
  ::DeleteObject(pen);
  ::DeleteObject(brush);
}
}  // namespace

// Picture and caption are placed from 0,0 using only the width and height of aRect, so the
// rectangle must start at the origin, as the one from DrawOwnerButton does.
void DrawButton(HDC aDC, const RECT& aRect, TButton& aButton, HFONT aFont, UINT aDpi, const TButtonLook& aLook) {
  const TPalette& pal = Palette();
  ::FillRect(aDC, &aRect, FaceBrush());
  // The first state that holds wins: a disabled button looks neither pressed nor hot. The chosen
  // face is also handed to DrawPicture as the background to blend into.
  COLORREF face = aLook.Disabled  ? pal.ButtonFaceDisabled
                  : aLook.Pressed ? pal.ButtonFacePressed
                  : aLook.Hot     ? pal.ButtonFaceHot
                                  : pal.ButtonFace;
  // Focus and hover share the accent colour; the doubled line width below tells them apart.
  COLORREF border = aLook.Disabled                 ? pal.ButtonBorderDisabled
                    : (aLook.Focused || aLook.Hot) ? pal.Accent
                                                   : pal.ButtonBorder;
  FillRound(aDC, aRect, Scale(8, aDpi), face, border, aLook.Focused ? Scale(2, aDpi) : Scale(1, aDpi));

  HGDIOBJ oldFont = ::SelectObject(aDC, aFont);
  ::SetBkMode(aDC, TRANSPARENT);
  ::SetTextColor(aDC, aLook.Disabled ? pal.GrayText : pal.Text);
  std::wstring caption = ToWide(aButton.Caption());
  const int w = static_cast<int>(aRect.right - aRect.left);
  const int h = static_cast<int>(aRect.bottom - aRect.top);
  const int pad = Scale(8, aDpi);
  const int gap = Scale(6, aDpi);
  const int len = static_cast<int>(caption.size());
  TImageList* images = aButton.Images();
  // Without an image list, or with no picture at the index, the button falls through to its glyph
  // and then to the plain centred caption.
  TPicture picture = images ? images->Picture(aButton.ImageIndex()) : TPicture::None;

  if (picture != TPicture::None && aButton.Placement() == TImagePlacement::Above) {
    int size = images->Size();
    // DT_CALCRECT draws nothing and only sets the height that the wrapped caption needs at this
    // width.
    RECT tr{pad, 0, w - pad, 0};
    ::DrawTextW(aDC, caption.c_str(), len, &tr, DT_CENTER | DT_WORDBREAK | DT_CALCRECT);
    int th = static_cast<int>(tr.bottom - tr.top);
    // Picture, gap and caption are centred as one block. With h = 100, size 48, gap 6 and text 16
    // high, the top is 15 and the caption starts at 69. A block that is too tall starts at 0 and
    // loses its lower end.
    int top = std::max(0, (h - size - gap - th) / 2);
    DrawPicture(aDC, (w - size) / 2, top, size, picture, face, aLook.Disabled);
    RECT r{pad, top + size + gap, w - pad, h};
    ::DrawTextW(aDC, caption.c_str(), len, &r, DT_CENTER | DT_WORDBREAK);
  } else if (picture != TPicture::None && aButton.Placement() == TImagePlacement::Left) {
    int size = images->Size();
    // Compact margins: the longest captions must fit even in the wider
    // fallback font, and the pictures stay in one column.
    int edge = Scale(6, aDpi);
    int space = Scale(5, aDpi);
    DrawPicture(aDC, edge, (h - size) / 2, size, picture, face, aLook.Disabled);
    RECT r{edge + size + space, 0, w - Scale(2, aDpi), h};
    ::DrawTextW(aDC, caption.c_str(), len, &r, DT_LEFT | DT_VCENTER | DT_SINGLELINE | DT_END_ELLIPSIS);
  } else if (aButton.Glyph() != TPicture::None) {
    int size = Scale(16, aDpi);
    RECT tr{0, 0, 0, 0};
    ::DrawTextW(aDC, caption.c_str(), len, &tr, DT_SINGLELINE | DT_CALCRECT);
    // Glyph and caption are centred together. For w = 100, size 16, gap 6 and text 40 wide the
    // group is 62 and starts at 19. A longer caption starts at the padding instead.
    int group = size + gap + static_cast<int>(tr.right - tr.left);
    int x = std::max(pad, (w - group) / 2);
    DrawPicture(aDC, x, (h - size) / 2, size, aButton.Glyph(), face, aLook.Disabled);
    RECT r{x + size + gap, 0, w - pad, h};
    ::DrawTextW(aDC, caption.c_str(), len, &r, DT_LEFT | DT_VCENTER | DT_SINGLELINE);
  } else {
    RECT r{pad, 0, w - pad, h};
    ::DrawTextW(aDC, caption.c_str(), len, &r, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
  }
  ::SelectObject(aDC, oldFont);
}

void DrawProgressBar(HDC aDC, const RECT& aRect, const TProgressBar& aBar, UINT aDpi) {
  const TPalette& pal = Palette();
  ::FillRect(aDC, &aRect, FaceBrush());
  const int round = Scale(6, aDpi);
  FillRound(aDC, aRect, round, pal.Track, pal.Track, 1);
  // A range of nothing draws empty.
  if (aBar.Max() <= aBar.Min()) return;
  // The subtraction is done in 64 bits, as is the product below, so wide ranges don't overflow.
  // The position is clamped so the bar never leaves its track.
  int64_t span = static_cast<int64_t>(aBar.Max()) - aBar.Min();
  int64_t done = std::clamp<int64_t>(static_cast<int64_t>(aBar.Position()) - aBar.Min(), 0, span);
  int64_t width = aRect.right - aRect.left;
  // With a range of 0 to 200, position 50 and a width of 300, this gives 300 x 50 / 200 = 75
  // pixels.
  int fill = static_cast<int>(width * done / span);
  if (fill <= 0) return;
  RECT r = aRect;
  // A sliver narrower than the corner ellipse couldn't be rounded properly, so a small fill is
  // widened to that size, but not beyond the track.
  r.right = r.left + std::max(fill, std::min(round, static_cast<int>(width)));
  FillRound(aDC, r, round, pal.Accent, pal.Accent, 1);
}

}  // namespace FormsWin
