// The window layer of the two window programs: application object, forms,
// panels, buttons, check box, label, progress bar, timers, file dialogs,
// message boxes and the screen cursor.
//
// Every control keeps its own state (caption, enabled, visible, bounds,
// check mark, bar range and value), so the programs' logic reads the same
// values on every platform. On Windows each control is a real child window
// with a fixed ID and the layer keeps the window in step with that state
// (classlib/forms/*_win.cpp); elsewhere the layer runs headless
// (classlib/forms/Forms_posix.cpp): no windows, and the dialogs, message
// boxes and message processing go through the hooks at the end of this file,
// which tests use to answer them.
//
// Places and sizes are given at 96 DPI; the Windows side scales them to the
// window's DPI and lays the form out again from them when the DPI changes.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

class TControl;
class TWinControl;
class TForm;
class TImageList;

// The platform side of one control or timer (a child window on Windows).
class TControlPeer {
 public:
  enum class TChange { Caption, Enabled, Visible, Bounds, Hint, State, Image, Font };
  virtual ~TControlPeer() = default;
  virtual void* Handle() const = 0;
  virtual void Changed(TChange aWhat) = 0;
  virtual void Repaint() = 0;
  // Width and height of a text in the control's font, in pixels at the
  // control's current DPI; {-1, -1} when nothing can be measured.
  virtual std::pair<int, int> TextExtent(const std::string& aText) const = 0;
};

struct TBounds {
  int Left = 0;
  int Top = 0;
  int Width = 0;
  int Height = 0;
};

enum TAnchor : unsigned { akLeft = 1, akTop = 2, akRight = 4, akBottom = 8 };

enum class TControlKind { Form, Panel, Button, CheckBox, Label, ProgressBar };

class TControl {
 public:
  TControl(const TControl&) = delete;
  TControl& operator=(const TControl&) = delete;
  virtual ~TControl();

  TControlKind Kind() const { return FKind; }
  int Id() const { return FId; }
  TWinControl* Parent() const { return FParent; }
  TForm* OwnerForm();

  const std::string& Caption() const { return FCaption; }
  void SetCaption(const std::string& aCaption);
  bool Enabled() const { return FEnabled; }
  void SetEnabled(bool aEnabled);
  bool Visible() const { return FVisible; }
  void SetVisible(bool aVisible);
  // Visible and enabled here and in every parent: only such a control
  // reacts to a click or an accelerator.
  bool Showing() const;
  bool EnabledInTree() const;

  const TBounds& Bounds() const { return FBounds; }
  void SetBounds(int aLeft, int aTop, int aWidth, int aHeight);
  unsigned Anchors() const { return FAnchors; }
  void SetAnchors(unsigned aAnchors) { FAnchors = aAnchors; }
  const std::string& Hint() const { return FHint; }
  void SetHint(const std::string& aHint);

  // Paints what changed in the control at once (the programs call it for
  // the status line and the bar while no messages run).
  void Repaint();
  std::pair<int, int> TextExtent(const std::string& aText) const;

  // The click handler. Click() runs it only when the control is showing and
  // enabled in its whole tree; the Windows side calls Click() for a mouse
  // click, a key or an accelerator. Like every event the layer raises, an
  // exception that leaves the handler goes to Application().HandleException.
  std::function<void()> OnClick;
  void Click();

  void* Handle() const { return FPeer ? FPeer->Handle() : nullptr; }
  TControlPeer* Peer() const { return FPeer.get(); }

 protected:
  TControl(TControlKind aKind, TWinControl* aParent, int aId);
  // Called at the end of each concrete class's constructor, when the state
  // is complete: makes the platform side.
  void AttachPeer();
  void Notify(TControlPeer::TChange aWhat);

 private:
  TControlKind FKind;
  TWinControl* FParent;
  int FId;
  std::string FCaption;
  bool FEnabled = true;
  bool FVisible = true;
  TBounds FBounds;
  unsigned FAnchors = akLeft | akTop;
  std::string FHint;
  std::unique_ptr<TControlPeer> FPeer;
};

class TWinControl : public TControl {
 public:
  const std::vector<TControl*>& Controls() const { return FControls; }
  // The control with this ID here or further down; nullptr when none.
  TControl* FindControl(int aId);

 protected:
  using TControl::TControl;

 private:
  friend class TControl;
  std::vector<TControl*> FControls;
};

// A plain container without a caption or border.
class TPanel : public TWinControl {
 public:
  TPanel(TWinControl* aParent, int aId);
};

// Pictures of our own, drawn at any size (the layer draws them).
enum class TPicture {
  None,
  CreatePatch,       // large: original and modified file into a patch
  PatchFile,         // large: a file and a patch into a new file
  CreateHash,        // small: a file into a hash file
  CreateHashPatch,   // small: a hash file and a modified file into a patch
  SelfExtracting,    // small: a program with a patch inside
  GlyphCancel,       // the glyph buttons
  GlyphHelp,
  GlyphExit,
};

// A list of pictures drawn at a base size and scaled with the window.
class TImageList {
 public:
  explicit TImageList(int aBaseSize) : FBaseSize(aBaseSize), FSize(aBaseSize) {}
  int Add(TPicture aPicture) {
    FPictures.push_back(aPicture);
    return static_cast<int>(FPictures.size()) - 1;
  }
  TPicture Picture(int aIndex) const {
    return aIndex >= 0 && aIndex < static_cast<int>(FPictures.size()) ? FPictures[static_cast<size_t>(aIndex)]
                                                                      : TPicture::None;
  }
  int BaseSize() const { return FBaseSize; }
  // The size the pictures are drawn at now (base size x scale factor).
  int Size() const { return FSize; }
  // Draws the pictures again for a new scale factor (1.0 = 96 DPI); the
  // buttons that show them are redrawn.
  void ChangeScale(double aFactor);
  double Scale() const { return FScale; }

 private:
  int FBaseSize;
  int FSize;
  double FScale = 1.0;
  std::vector<TPicture> FPictures;
};

enum class TImagePlacement { None, Above, Left };

// A push button; with an image above the caption (large) or left of it
// (small), or a glyph button (a small picture beside the caption).
class TButton : public TControl {
 public:
  TButton(TWinControl* aParent, int aId);
  void SetImage(TImageList* aImages, int aIndex, TImagePlacement aPlacement);
  void SetGlyph(TPicture aGlyph);
  TImageList* Images() const { return FImages; }
  int ImageIndex() const { return FImageIndex; }
  TImagePlacement Placement() const { return FPlacement; }
  TPicture Glyph() const { return FGlyph; }

 private:
  TImageList* FImages = nullptr;
  int FImageIndex = -1;
  TImagePlacement FPlacement = TImagePlacement::None;
  TPicture FGlyph = TPicture::None;
};

class TCheckBox : public TControl {
 public:
  TCheckBox(TWinControl* aParent, int aId);
  bool Checked() const { return FChecked; }
  void SetChecked(bool aChecked);
  // Set by the Windows side when the user toggles the box.
  void CheckedByUser(bool aChecked) { FChecked = aChecked; }

 private:
  bool FChecked = false;
};

// A text that sizes itself to its caption.
class TLabel : public TControl {
 public:
  TLabel(TWinControl* aParent, int aId);
};

// A bar from Min to Max; a Max of Min or less draws empty.
class TProgressBar : public TControl {
 public:
  TProgressBar(TWinControl* aParent, int aId);
  int Min() const { return FMin; }
  int Max() const { return FMax; }
  int Position() const { return FPosition; }
  void SetMax(int aMax);
  void SetPosition(int aPosition);

 private:
  int FMin = 0;
  int FMax = 100;
  int FPosition = 0;
};

// A timer of the main thread; OnTimer runs from the message loop (or from
// Fire, which tests call) while the timer is enabled.
class TTimer {
 public:
  explicit TTimer(TForm* aOwner);
  TTimer(const TTimer&) = delete;
  TTimer& operator=(const TTimer&) = delete;
  ~TTimer();
  unsigned Interval() const { return FInterval; }
  void SetInterval(unsigned aMs);
  bool Enabled() const { return FEnabled; }
  void SetEnabled(bool aEnabled);
  // The system refused to set the timer when it was last enabled (or its
  // interval changed): it stays enabled, but OnTimer will not run, and
  // Fire does nothing, until it is set again.
  bool Refused() const { return FRefused; }
  // Called by the platform side when the system refuses the timer.
  void RefusedBySystem() { FRefused = true; }
  std::function<void()> OnTimer;
  void Fire();
  TForm* Owner() const { return FOwner; }

 private:
  void Set(TControlPeer::TChange aWhat);

  TForm* FOwner;
  unsigned FInterval = 1000;
  bool FEnabled = false;
  bool FRefused = false;
  std::unique_ptr<TControlPeer> FPeer;
};

// A top-level window: single fixed border, system menu and minimise box,
// centred on the screen.
class TForm : public TWinControl {
 public:
  // aClassName names the window class on Windows ("TfrmMain").
  explicit TForm(const std::string& aClassName);
  ~TForm() override;

  const std::string& ClassName() const { return FClassName; }
  int ClientWidth() const { return FClientWidth; }
  int ClientHeight() const { return FClientHeight; }
  void SetClientSize(int aWidth, int aHeight);
  // Font of the form and its controls (the Windows side falls back to the
  // system's message font when the face is missing).
  const std::string& FontName() const { return FFontName; }
  int FontHeight() const { return FFontHeight; }
  void SetFont(const std::string& aName, int aHeight);
  std::string HelpKeyword;
  int HelpContext = 0;
  // Help that the system asks for (F1, WM_HELP): a context request with
  // HelpContext to the application's help event; nothing when it is 0.
  void Help();

  // Whether the form got its window when it was made. Without one (the
  // system refused it: no display, no window resources) nothing of the form
  // can be shown and no message reaches it.
  bool WindowMade() const { return FWindowMade; }
  // Shows the form and runs OnShow (once, the first time).
  void Show();
  bool Shown() const { return FShown; }
  // Asks the form to close: OnCloseQuery may refuse; else OnClose runs, the
  // window goes and, for the main form, the message loop ends.
  void Close();
  bool Closed() const { return FClosed; }

  // A separator and a text entry at the end of the system menu.
  void AddSystemMenuSeparator();
  void AddSystemMenuItem(unsigned aCommand, const std::string& aText);
  const std::vector<std::pair<unsigned, std::string>>& SystemMenuItems() const { return FSystemMenu; }
  // A system command (WM_SYSCOMMAND); returns true when handled, otherwise
  // the system's default handling follows.
  std::function<bool(unsigned aCommand)> OnSysCommand;
  bool SysCommand(unsigned aCommand);

  std::function<void()> OnShow;
  std::function<void(bool& aCanClose)> OnCloseQuery;
  std::function<void()> OnClose;
  // The window's DPI changed: the factor against 96 DPI (1.0, 1.25...),
  // after the controls were laid out again.
  std::function<void(double aFactor)> OnScaleChange;
  double ScaleFactor() const { return FScale; }
  // Called by the Windows side when the DPI changes.
  void ChangeScale(double aFactor);

 private:
  friend class TControl;
  std::string FClassName;
  int FClientWidth = 0;
  int FClientHeight = 0;
  std::string FFontName = "Segoe UI";
  int FFontHeight = -12;
  bool FWindowMade = false;
  bool FShown = false;
  bool FClosed = false;
  double FScale = 1.0;
  std::vector<std::pair<unsigned, std::string>> FSystemMenu;
};

enum class TCursor { crDefault, crHourGlass };

class TScreen {
 public:
  TCursor Cursor() const { return FCursor; }
  // The program's own cursor over its windows; the system's cursors are
  // never changed.
  void SetCursor(TCursor aCursor);

 private:
  TCursor FCursor = TCursor::crDefault;
};

// Help commands of the application's help event.
inline constexpr uint16_t HELP_CONTEXT_CMD = 0x0001;
inline constexpr uint16_t HELP_QUIT_CMD = 0x0002;
inline constexpr uint16_t HELP_CONTENTS_CMD = 0x0003;
inline constexpr uint16_t HELP_COMMAND_CMD = 0x0102;

class TApplication {
 public:
  // Loads what the windows need; the first form does it too.
  void Initialize();
  std::string Title;
  std::string HelpFile;
  // The process exit code that the main block returns.
  int ExitCode = 0;

  // Shows the main form and runs the message loop until it is closed.
  // False, at once, when the form has no window: then it was not shown and
  // no message ran, so nothing that waits for one (a timer, a click) has
  // happened.
  bool Run(TForm& aMainForm);
  TForm* MainForm() const { return FMainForm; }
  // Runs the pending window messages and returns.
  void ProcessMessages();

  // Help: the event gets the command and its data (for HELP_COMMAND the
  // address of the keyword text, a NUL-ended char string); CallHelp asks
  // whether the layer should still run a help system of its own (it has
  // none, so nothing follows either way).
  std::function<bool(uint16_t aCommand, intptr_t aData, bool& aCallHelp)> OnHelp;
  bool HelpJump(const std::string& aKeyword);     // HELP_COMMAND with the keyword
  bool HelpContext(int aContext);                 // HELP_CONTEXT with the number

  // The default report of an exception that escaped a handler: an error box
  // with its text and an OK button.
  void ShowException(const std::string& aText);
  // The one report of an exception that left an event handler of the
  // layer; called inside a catch block. Shows the exception's text (another
  // exception: "Unknown exception") and never raises.
  void HandleException() noexcept;

 private:
  TForm* FMainForm = nullptr;
};

TApplication& Application();
TScreen& Screen();

// Runs a handler of the programs for the layer. Nothing may leave it: on
// Windows the handlers run beneath the system's window code, whose frames
// the 32-bit unwinder cannot cross, so an exception that got that far would
// end the program. False when the handler raised (and was reported).
template <class F>
bool CallEvent(F&& aHandler) noexcept {
  try {
    aHandler();
    return true;
  } catch (...) {
    Application().HandleException();
    return false;
  }
}

// The light visual style; false (after its own message when aShowError)
// when it cannot be applied, and the windows then use the system's look.
bool TrySetStyle(const std::string& aName, bool aShowError);
bool StyleApplied();

// File dialogs. Filters are (description, mask) pairs shown in order.
enum TFileDialogOption : unsigned {
  fdoOverwritePrompt = 1,
  fdoNoReadOnlyReturn = 2,
  fdoPathMustExist = 4,
  fdoFileMustExist = 8,
  fdoForceShowHidden = 16,
};

class TFileDialog {
 public:
  enum class TKind { Open, Save };
  TFileDialog(TKind aKind, TForm* aOwner) : FKind(aKind), FOwner(aOwner) {}
  TKind Kind() const { return FKind; }
  TForm* Owner() const { return FOwner; }
  std::string Title;
  // In: the proposed name; out: the chosen file's full path.
  std::string FileName;
  // The starting folder; kept as set between calls (empty: the system's
  // own choice).
  std::string InitialDir;
  // Appended to a name typed without an extension; empty for none.
  std::string DefaultExt;
  std::vector<std::pair<std::string, std::string>> Filters;
  unsigned Options = 0;
  // True when a file was chosen; false when cancelled (FileName unchanged).
  bool Execute();

 private:
  TKind FKind;
  TForm* FOwner;
};

// Message boxes.
enum class TMsgDlgType { mtWarning, mtError, mtInformation, mtConfirmation };
enum TMsgDlgBtn : unsigned { mbYes = 1, mbNo = 2, mbOK = 4, mbCancel = 8, mbAbort = 16 };
// Results, with the Windows button IDs.
inline constexpr int mrNone = 0;
inline constexpr int mrOk = 1;
inline constexpr int mrCancel = 2;
inline constexpr int mrAbort = 3;
inline constexpr int mrYes = 6;
inline constexpr int mrNo = 7;

struct TMessageDlgInfo {
  std::string Caption;  // the application title
  std::string Text;
  TMsgDlgType Type;
  unsigned Buttons;
  TMsgDlgBtn Default;
};

// A modal box owned by the active form, captioned with the application
// title. Yes/No/Abort and Abort alone are a dialog of our own (the system
// box cannot make them) with the same window class, static text and button
// IDs as the system's. Returns the button pressed; closing the box without
// one gives mrCancel, or mrAbort / mrNo where that is the only way out.
int MessageDlg(const std::string& aText, TMsgDlgType aType, unsigned aButtons, TMsgDlgBtn aDefault,
               int aHelpContext = 0);

// Hooks for running headless (tests): when set they take the place of the
// system's dialogs and message processing. ProcessMessages calls its hook
// each time it runs, so a test can click Abort in the middle of a job.
using TFileDialogHook = std::function<bool(TFileDialog& aDialog)>;
using TMessageDlgHook = std::function<int(const TMessageDlgInfo& aInfo)>;
using TProcessMessagesHook = std::function<void()>;
void SetFileDialogHook(TFileDialogHook aHook);
void SetMessageDlgHook(TMessageDlgHook aHook);
void SetProcessMessagesHook(TProcessMessagesHook aHook);
// When set, asked before the layer makes a form's window or sets a timer:
// true refuses it, as a system without a display (or out of window
// resources) does, so that tests can run the programs' answer to that.
enum class TSystemObject { FormWindow, Timer };
using TRefuseHook = std::function<bool(TSystemObject aWhat)>;
void SetRefuseHook(TRefuseHook aHook);

// The platform side (Forms_win.cpp / Forms_posix.cpp).
namespace FormsPlatform {
// Loads what the windows need (common controls); also done before the
// first control is made.
void InitializeApplication();
std::unique_ptr<TControlPeer> CreatePeer(TControl& aControl);
std::unique_ptr<TControlPeer> CreateTimerPeer(TTimer& aTimer);
// Whether the peer of a form that was just made got its window (headless:
// always, there is nothing to make).
bool FormWindowMade(const TForm& aForm);
void ShowForm(TForm& aForm);
void CloseForm(TForm& aForm);
void SystemMenuChanged(TForm& aForm);
void RunMessageLoop(TForm& aMainForm);
void ProcessMessages();
void SetCursor(TCursor aCursor);
bool ExecuteFileDialog(TFileDialog& aDialog);
int ShowMessageDlg(const TMessageDlgInfo& aInfo, TForm* aOwner);
bool ApplyStyle(const std::string& aName, bool aShowError);
void ImagesChanged(TImageList& aImages);
}  // namespace FormsPlatform
