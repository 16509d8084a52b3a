// File dialogs and message boxes of the Win32 window layer. The boxes the
// system cannot make (Abort alone, Yes/No/Abort) are dialogs of our own,
// built like the system's: class #32770, the text in static 0xFFFF, the
// standard button IDs.
#include <windows.h>
#include <commdlg.h>

#include <algorithm>
#include <vector>

#include "classlib/forms/Forms_win.h"
#include "classlib/WinText.h"

using namespace FormsWin;

namespace {

constexpr int kTextId = 0xFFFF;
constexpr int kIconId = 20;

// Button is a bit of the Buttons mask. Id is both the control's ID and the box's result, so a
// pressed button needs no translation.
struct TBoxButton {
  TMsgDlgBtn Button;
  int Id;
  const char* Caption;
};

// In the order the boxes show them.
constexpr TBoxButton kButtons[] = {
    {mbYes, IDYES, "&Yes"},  {mbNo, IDNO, "&No"},          {mbOK, IDOK, "OK"},
    {mbCancel, IDCANCEL, "Cancel"}, {mbAbort, IDABORT, "&Abort"},
};

// What the box gives when it is closed without a button.
int CloseResult(unsigned aButtons) {
  // The first match decides: Yes/No/Abort gives IDABORT, Yes/No gives IDNO, and Yes alone matches
  // nothing and gives IDCANCEL.
  if (aButtons & mbAbort) return IDABORT;
  if (aButtons & mbCancel) return IDCANCEL;
  if (aButtons & mbNo) return IDNO;
  if (aButtons & mbOK) return IDOK;
  return IDCANCEL;
}

const wchar_t* IconOf(TMsgDlgType aType) {
  switch (aType) {
    case TMsgDlgType::mtError: return IDI_ERROR;
    case TMsgDlgType::mtInformation: return IDI_INFORMATION;
    case TMsgDlgType::mtConfirmation: return IDI_QUESTION;
    case TMsgDlgType::mtWarning: break;
  }
  return IDI_WARNING;
}

UINT IconFlag(TMsgDlgType aType) {
  switch (aType) {
    case TMsgDlgType::mtError: return MB_ICONERROR;
    case TMsgDlgType::mtInformation: return MB_ICONINFORMATION;
    case TMsgDlgType::mtConfirmation: return MB_ICONQUESTION;
    case TMsgDlgType::mtWarning: break;
  }
  return MB_ICONWARNING;
}

// An in-memory dialog template, kept DWORD-aligned where the format asks.
class TTemplate {
 public:
  // Everything is appended in 16-bit units, so DWORD alignment comes down to an even number of
  // words.
  void Word(WORD aValue) { FData.push_back(aValue); }
  void Dword(DWORD aValue) {
    Word(LOWORD(aValue));
    Word(HIWORD(aValue));
  }
  void Text(const std::wstring& aText) {
    for (wchar_t c : aText) Word(static_cast<WORD>(c));
    Word(0);
  }
  // An item header must begin on a DWORD boundary or the system reads its fields shifted; an odd
  // count, say 13, is padded to 14.
  void Align() {
    if (FData.size() % 2 != 0) Word(0);
  }
  // Appends one control in the order the system reads it: style, extended style, place and size,
  // ID, class, text, creation data. The 0xFFFF word announces a predefined class given by number
  // instead of a name, and the closing zero says that no creation data follows.
  void Item(DWORD aStyle, int aId, WORD aClassAtom, const std::wstring& aText) {
    Align();
    Dword(aStyle | WS_CHILD | WS_VISIBLE);
    Dword(0);
    for (int i = 0; i < 4; ++i) Word(0);  // placed when the box opens
    Word(static_cast<WORD>(aId));
    Word(0xFFFF);
    Word(aClassAtom);
    Text(aText);
    Word(0);
  }
  // Points into the vector's own memory, so a later Word call may invalidate it; fetch it when the
  // template is complete.
  const DLGTEMPLATE* Get() const { return reinterpret_cast<const DLGTEMPLATE*>(FData.data()); }

 private:
  std::vector<WORD> FData;
};

// Lives on the stack of ShowOwnBox and is reached by pointer from the dialog procedure, which
// works because the modal call returns after the dialog has ended.
struct TBoxState {
  const TMessageDlgInfo* Info;
  HWND Owner;
  int DefaultId;
  int CloseId;
};

// Selects the control's own font, since a fresh device context would measure with another one.
// DT_CALCRECT computes the rectangle without drawing; a single line widens it as needed, so a
// width of 0 will do there.
SIZE Measure(HWND aWnd, const std::wstring& aText, UINT aFormat, int aMaxWidth) {
  HDC dc = ::GetDC(aWnd);
  HGDIOBJ old = ::SelectObject(dc, reinterpret_cast<HFONT>(::SendMessageW(aWnd, WM_GETFONT, 0, 0)));
  RECT r{0, 0, aMaxWidth, 0};
  ::DrawTextW(dc, aText.c_str(), static_cast<int>(aText.size()), &r, aFormat | DT_CALCRECT);
  ::SelectObject(dc, old);
  ::ReleaseDC(aWnd, dc);
  return SIZE{r.right - r.left, r.bottom - r.top};
}

// Sizes the box to its text and buttons and centres it on its owner.
void LayOutBox(HWND aDlg, const TBoxState& aState) {
  UINT dpi = WindowDpi(aDlg);
  const int margin = Scale(12, dpi);
  const int icon = Scale(32, dpi);
  const int gap = Scale(7, dpi);
  const int buttonH = Scale(23, dpi);
  HWND text = ::GetDlgItem(aDlg, kTextId);
  std::wstring body = ToWide(aState.Info->Text);
  // An empty text is measured as one blank so that the control keeps a line's height. The flags
  // match the static's SS_EDITCONTROL and SS_NOPREFIX styles, so that measured and shown text
  // agree.
  SIZE ts = Measure(text, body.empty() ? std::wstring(L" ") : body,
                    DT_WORDBREAK | DT_EDITCONTROL | DT_NOPREFIX | DT_EXPANDTABS, Scale(440, dpi));
  std::vector<std::pair<HWND, int>> buttons;
  int rowWidth = 0;
  for (const auto& b : kButtons) {
    if (!(aState.Info->Buttons & b.Button)) continue;
    HWND wnd = ::GetDlgItem(aDlg, b.Id);
    int w = std::max(Scale(75, dpi), static_cast<int>(Measure(wnd, ToWide(b.Caption), DT_SINGLELINE, 0).cx) +
                                         Scale(20, dpi));
    buttons.emplace_back(wnd, w);
    // The gap counts from the second button on: widths of 75 with a gap of 7 add up to 75, 157,
    // 239.
    rowWidth += w + (rowWidth ? gap : 0);
  }
  int textW = static_cast<int>(ts.cx);
  int textH = static_cast<int>(ts.cy);
  int contentH = std::max(icon, textH);
  int clientW = std::max(margin + icon + margin + textW + margin, margin + rowWidth + margin);
  int rowTop = margin + contentH + Scale(18, dpi);
  int clientH = rowTop + buttonH + margin;

  ::SetWindowPos(::GetDlgItem(aDlg, kIconId), nullptr, margin, margin + (contentH - icon) / 2, icon, icon,
                 SWP_NOZORDER | SWP_NOACTIVATE);
  ::SetWindowPos(text, nullptr, margin + icon + margin, margin + (contentH - textH) / 2, textW, textH,
                 SWP_NOZORDER | SWP_NOACTIVATE);
  // The row of buttons ends at the right margin.
  int x = clientW - margin - rowWidth;
  for (const auto& [wnd, w] : buttons) {
    ::SetWindowPos(wnd, nullptr, x, rowTop, w, buttonH, SWP_NOZORDER | SWP_NOACTIVATE);
    x += w + gap;
  }

  // SetWindowPos takes the outer size, so caption and borders are added to the client size first.
  RECT frame{0, 0, clientW, clientH};
  ::AdjustWindowRectEx(&frame, static_cast<DWORD>(::GetWindowLongPtrW(aDlg, GWL_STYLE)), FALSE,
                       static_cast<DWORD>(::GetWindowLongPtrW(aDlg, GWL_EXSTYLE)));
  int w = static_cast<int>(frame.right - frame.left);
  int h = static_cast<int>(frame.bottom - frame.top);
  RECT around{};
  MONITORINFO mi{};
  mi.cbSize = sizeof(mi);
  HMONITOR monitor = ::MonitorFromWindow(aState.Owner ? aState.Owner : aDlg, MONITOR_DEFAULTTOPRIMARY);
  RECT work{0, 0, 1024, 768};
  if (::GetMonitorInfoW(monitor, &mi)) work = mi.rcWork;
  if (aState.Owner == nullptr || !::GetWindowRect(aState.Owner, &around)) around = work;
  int left = static_cast<int>(around.left + (around.right - around.left - w) / 2);
  int top = static_cast<int>(around.top + (around.bottom - around.top - h) / 2);
  // The max is applied last, so a box larger than the work area keeps its left and top edges
  // visible: with 0 to 1024 and w = 1200, min gives at most -176 and max returns 0.
  left = std::max(static_cast<int>(work.left), std::min(left, static_cast<int>(work.right) - w));
  top = std::max(static_cast<int>(work.top), std::min(top, static_cast<int>(work.bottom) - h));
  ::SetWindowPos(aDlg, nullptr, left, top, w, h, SWP_NOZORDER | SWP_NOACTIVATE);
}

INT_PTR BoxMessage(HWND aDlg, UINT aMsg, WPARAM wParam, LPARAM lParam) {
  switch (aMsg) {
    case WM_INITDIALOG: {
      // lParam carries the pointer given to DialogBoxIndirectParamW. It comes with this message
      // alone, so it is stored in DWLP_USER for later commands.
      auto* state = reinterpret_cast<TBoxState*>(lParam);
      ::SetWindowLongPtrW(aDlg, DWLP_USER, lParam);
      ::SendDlgItemMessageW(aDlg, kIconId, STM_SETICON,
                            reinterpret_cast<WPARAM>(::LoadIconW(nullptr, IconOf(state->Info->Type))), 0);
      LayOutBox(aDlg, *state);
      ::SendMessageW(aDlg, DM_SETDEFID, static_cast<WPARAM>(state->DefaultId), 0);
      ::SetFocus(::GetDlgItem(aDlg, state->DefaultId));
      ::MessageBeep(IconFlag(state->Info->Type));
      // FALSE keeps the dialog manager from moving the focus off the default button.
      return FALSE;
    }
    case WM_COMMAND: {
      auto* state = reinterpret_cast<TBoxState*>(::GetWindowLongPtrW(aDlg, DWLP_USER));
      if (state == nullptr) return FALSE;
      int id = static_cast<int>(LOWORD(wParam));
      // The ID must belong to a button this box has. In a Yes/No/Abort box IDCANCEL matches none
      // and reaches the test below, which answers with CloseId, here IDABORT.
      for (const auto& b : kButtons)
        if (b.Id == id && (state->Info->Buttons & b.Button)) {
          ::EndDialog(aDlg, id);
          return TRUE;
        }
      // Esc and the title bar's close button.
      if (id == IDCANCEL) ::EndDialog(aDlg, state->CloseId);
      return TRUE;
    }
    default:
      return FALSE;
  }
}

int ShowOwnBox(const TMessageDlgInfo& aInfo, HWND aOwner) {
  NONCLIENTMETRICSW ncm{};
  ncm.cbSize = sizeof(ncm);
  std::wstring face = L"MS Shell Dlg 2";
  WORD points = 9;
  if (::SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, ncm.cbSize, &ncm, 0)) {
    face = ncm.lfMessageFont.lfFaceName;
    HDC dc = ::GetDC(nullptr);
    int dpi = dc ? ::GetDeviceCaps(dc, LOGPIXELSY) : 96;
    if (dc) ::ReleaseDC(nullptr, dc);
    int height = ncm.lfMessageFont.lfHeight < 0 ? -ncm.lfMessageFont.lfHeight : ncm.lfMessageFont.lfHeight;
    // Converts pixels to points: a height of 12 at 96 dpi gives 12 * 72 / 96 = 9. Sizes below 6
    // are raised to 6.
    if (height > 0 && dpi > 0) points = static_cast<WORD>(std::max(6, ::MulDiv(height, 72, dpi)));
  }
  TBoxState state{&aInfo, aOwner, 0, CloseResult(aInfo.Buttons)};
  int count = 0;
  for (const auto& b : kButtons)
    if (aInfo.Buttons & b.Button) {
      ++count;
      // The first button shown is the default until the requested one turns up; it stays so if the
      // box lacks the requested one.
      if (state.DefaultId == 0 || b.Button == aInfo.Default) state.DefaultId = b.Id;
    }
  if (count == 0) return mrCancel;

  TTemplate t;
  // WS_VISIBLE is left out, so the system shows the box after WM_INITDIALOG, when LayOutBox has
  // already sized it.
  t.Dword(DS_MODALFRAME | DS_SETFONT | WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_NOIDLEMSG);
  t.Dword(0);
  // Must equal the number of Item calls below: the buttons plus icon and text.
  t.Word(static_cast<WORD>(count + 2));
  for (int i = 0; i < 4; ++i) t.Word(0);
  t.Word(0);  // no menu
  t.Word(0);  // the standard dialog class
  t.Text(ToWide(aInfo.Caption));
  // Size and typeface belong here because DS_SETFONT is set; dropping one without the other would
  // misplace what follows.
  t.Word(points);
  t.Text(face);
  t.Item(SS_ICON, kIconId, 0x0082, L"");
  t.Item(SS_LEFT | SS_NOPREFIX | SS_EDITCONTROL, kTextId, 0x0082, ToWide(aInfo.Text));
  bool first = true;
  for (const auto& b : kButtons) {
    if (!(aInfo.Buttons & b.Button)) continue;
    DWORD style = WS_TABSTOP | (b.Id == state.DefaultId ? BS_DEFPUSHBUTTON : BS_PUSHBUTTON);
    // Opens a group at the first button, so the arrow keys move among the buttons.
    if (first) style |= WS_GROUP;
    first = false;
    t.Item(style, b.Id, 0x0080, ToWide(b.Caption));
  }
  INT_PTR r = ::DialogBoxIndirectParamW(Instance(), t.Get(), aOwner, &Guarded<INT_PTR, BoxMessage>,
                                        reinterpret_cast<LPARAM>(&state));
  // A dialog that could not be created gives 0 or -1, which is answered as if the user had closed
  // it.
  return r > 0 ? static_cast<int>(r) : state.CloseId;
}

}  // namespace

namespace FormsPlatform {

bool ExecuteFileDialog(TFileDialog& aDialog) {
  constexpr DWORD kChars = 32768;
  std::vector<wchar_t> buffer(kChars, L'\0');
  std::wstring name = ToWide(aDialog.FileName);
  // Copies at most kChars - 1 units, so the zero-filled buffer stays terminated however long the
  // name is.
  std::copy_n(name.begin(), std::min<size_t>(name.size(), kChars - 1), buffer.begin());

  // The system expects pairs of zero-terminated strings with one more zero at the end:
  // description, 0, mask, 0, 0.
  std::wstring filter;
  for (const auto& [desc, mask] : aDialog.Filters) {
    filter += ToWide(desc);
    filter += L'\0';
    filter += ToWide(mask);
    filter += L'\0';
  }
  filter += L'\0';
  std::wstring title = ToWide(aDialog.Title);
  std::wstring dir = ToWide(aDialog.InitialDir);
  std::string ext = aDialog.DefaultExt;
  // The API wants the extension without its dot, so ".txt" becomes "txt".
  if (!ext.empty() && ext[0] == '.') ext.erase(0, 1);
  std::wstring wext = ToWide(ext);

  // The structure just borrows pointers, so the strings and the buffer above must live until the
  // dialog returns.
  OPENFILENAMEW ofn{};
  ofn.lStructSize = sizeof(ofn);
  ofn.hwndOwner = FormWindow(aDialog.Owner());
  ofn.lpstrFilter = aDialog.Filters.empty() ? nullptr : filter.c_str();
  ofn.nFilterIndex = 1;
  ofn.lpstrFile = buffer.data();
  ofn.nMaxFile = kChars;
  ofn.lpstrInitialDir = dir.empty() ? nullptr : dir.c_str();
  ofn.lpstrTitle = title.empty() ? nullptr : title.c_str();
  ofn.lpstrDefExt = wext.empty() ? nullptr : wext.c_str();
  ofn.Flags = OFN_EXPLORER | OFN_ENABLESIZING | OFN_HIDEREADONLY | OFN_NOCHANGEDIR;
  const unsigned o = aDialog.Options;
  if (o & fdoOverwritePrompt) ofn.Flags |= OFN_OVERWRITEPROMPT;
  if (o & fdoNoReadOnlyReturn) ofn.Flags |= OFN_NOREADONLYRETURN;
  if (o & fdoPathMustExist) ofn.Flags |= OFN_PATHMUSTEXIST;
  if (o & fdoFileMustExist) ofn.Flags |= OFN_FILEMUSTEXIST;
  if (o & fdoForceShowHidden) ofn.Flags |= OFN_FORCESHOWHIDDEN;

  BOOL ok = aDialog.Kind() == TFileDialog::TKind::Open ? ::GetOpenFileNameW(&ofn) : ::GetSaveFileNameW(&ofn);
  // Cancelling and failing look alike to the caller, and FileName keeps its old value.
  if (!ok) return false;
  aDialog.FileName = FromWide(buffer.data());
  return true;
}

int ShowMessageDlg(const TMessageDlgInfo& aInfo, TForm* aOwner) {
  HWND owner = FormWindow(aOwner);
  if (owner && !::IsWindowVisible(owner)) owner = nullptr;
  // The sets the system's box can make; the default as the n-th button.
  struct TSystemSet {
    unsigned Buttons;
    UINT Flag;
    // Shorter sets repeat their last button to fill the array; the tests below rely on this to
    // recognise unused places.
    TMsgDlgBtn Order[3];
  };
  static constexpr TSystemSet kSets[] = {
      {mbOK, MB_OK, {mbOK, mbOK, mbOK}},
      {mbOK | mbCancel, MB_OKCANCEL, {mbOK, mbCancel, mbCancel}},
      {mbYes | mbNo, MB_YESNO, {mbYes, mbNo, mbNo}},
      {mbYes | mbNo | mbCancel, MB_YESNOCANCEL, {mbYes, mbNo, mbCancel}},
  };
  for (const auto& set : kSets) {
    // The mask must match exactly; other combinations go to ShowOwnBox.
    if (set.Buttons != aInfo.Buttons) continue;
    UINT flags = set.Flag | IconFlag(aInfo.Type);
    // For Yes/No with No as default, the second place matches and sets MB_DEFBUTTON2; the third
    // repeats the second and is passed over.
    if (set.Order[1] == aInfo.Default && set.Order[1] != set.Order[0]) flags |= MB_DEFBUTTON2;
    if (set.Order[2] == aInfo.Default && set.Order[2] != set.Order[1]) flags |= MB_DEFBUTTON3;
    std::wstring text = ToWide(aInfo.Text);
    std::wstring caption = ToWide(aInfo.Caption);
    int r = ::MessageBoxW(owner, text.c_str(), caption.c_str(), flags);
    // MessageBoxW returns 0 on failure, which is reported like a closed box.
    return r != 0 ? r : CloseResult(aInfo.Buttons);
  }
  return ShowOwnBox(aInfo, owner);
}

}  // namespace FormsPlatform
