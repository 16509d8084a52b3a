// The portable half of the window layer: the controls' state, the
// application object, the hooks. The platform half keeps the windows in step.
#include "classlib/forms/Forms.h"

#include <algorithm>
#include <cmath>
#include <exception>

namespace {
// Each hook is empty until its setter at the end of the file fills it. Callers test a hook first,
// because calling an empty std::function throws.
TFileDialogHook gFileDialogHook;
TMessageDlgHook gMessageDlgHook;
TProcessMessagesHook gProcessMessagesHook;
TRefuseHook gRefuseHook;

bool SystemRefuses(TSystemObject aWhat) { return gRefuseHook && gRefuseHook(aWhat); }
}  // namespace

// ---- TControl

TControl::TControl(TControlKind aKind, TWinControl* aParent, int aId) : FKind(aKind), FParent(aParent), FId(aId) {
  // The parent's list holds bare pointers in creation order; it does not own the controls.
  if (FParent != nullptr) FParent->FControls.push_back(this);
}

TControl::~TControl() {
  // The peer goes while the control is still in its parent's list. The lines below reach through
  // FParent, so a child must be destroyed before its parent.
  FPeer.reset();
  if (FParent != nullptr) {
    auto& list = FParent->FControls;
    list.erase(std::remove(list.begin(), list.end(), this), list.end());
  }
}

void TControl::AttachPeer() { FPeer = FormsPlatform::CreatePeer(*this); }

// The peer learns which kind of state changed but not the new value, so setters store the field
// before calling this. Without a peer the change stays in the field alone.
void TControl::Notify(TControlPeer::TChange aWhat) {
  if (FPeer) FPeer->Changed(aWhat);
}

// Climbs to the topmost parent; a form returns itself, and a tree whose root is a panel gives
// nullptr.
TForm* TControl::OwnerForm() {
  TControl* c = this;
  while (c->FParent != nullptr) c = c->FParent;
  return c->FKind == TControlKind::Form ? static_cast<TForm*>(c) : nullptr;
}

void TControl::SetCaption(const std::string& aCaption) {
  if (aCaption == FCaption) return;
  FCaption = aCaption;
  Notify(TControlPeer::TChange::Caption);
}

void TControl::SetEnabled(bool aEnabled) {
  if (aEnabled == FEnabled) return;
  FEnabled = aEnabled;
  Notify(TControlPeer::TChange::Enabled);
}

void TControl::SetVisible(bool aVisible) {
  if (aVisible == FVisible) return;
  FVisible = aVisible;
  Notify(TControlPeer::TChange::Visible);
}

// Each control stores its own flag alone, so a visible button on a hidden form still gives false
// here.
bool TControl::Showing() const {
  for (const TControl* c = this; c != nullptr; c = c->FParent)
    if (!c->FVisible) return false;
  return true;
}

bool TControl::EnabledInTree() const {
  for (const TControl* c = this; c != nullptr; c = c->FParent)
    if (!c->FEnabled) return false;
  return true;
}

void TControl::SetBounds(int aLeft, int aTop, int aWidth, int aHeight) {
  FBounds = TBounds{aLeft, aTop, aWidth, aHeight};
  Notify(TControlPeer::TChange::Bounds);
}

void TControl::SetHint(const std::string& aHint) {
  FHint = aHint;
  Notify(TControlPeer::TChange::Hint);
}

void TControl::Repaint() {
  if (FPeer) FPeer->Repaint();
}

std::pair<int, int> TControl::TextExtent(const std::string& aText) const {
  return FPeer ? FPeer->TextExtent(aText) : std::pair<int, int>{-1, -1};
}

void TControl::Click() {
  // A form is hidden until Show and again after Close, so clicks on its controls are silently
  // dropped then.
  if (!Showing() || !EnabledInTree()) return;
  if (OnClick) CallEvent(OnClick);
}

// ---- containers and controls

TControl* TWinControl::FindControl(int aId) {
  // Depth first in creation order: with duplicate IDs the first match wins. The control the search
  // starts from is not compared.
  for (TControl* c : FControls) {
    if (c->Id() == aId) return c;
    // The cast is valid because these two kinds derive from TWinControl; a new container kind must
    // be added here or its children won't be found.
    if (c->Kind() == TControlKind::Panel || c->Kind() == TControlKind::Form)
      if (TControl* found = static_cast<TWinControl*>(c)->FindControl(aId)) return found;
  }
  return nullptr;
}

TPanel::TPanel(TWinControl* aParent, int aId) : TWinControl(TControlKind::Panel, aParent, aId) { AttachPeer(); }

void TImageList::ChangeScale(double aFactor) {
  // Written as a negation so that NaN is turned away along with zero and negative factors.
  if (!(aFactor > 0)) return;
  FScale = aFactor;
  // Computed from the base size, so factors don't compound: base 16 gives 20 at 1.25, then 24 at
  // 1.5, not 30. A tiny factor would round to 0, hence the floor of 1.
  FSize = std::max(1, static_cast<int>(std::lround(FBaseSize * aFactor)));
  FormsPlatform::ImagesChanged(*this);
}

TButton::TButton(TWinControl* aParent, int aId) : TControl(TControlKind::Button, aParent, aId) { AttachPeer(); }

void TButton::SetImage(TImageList* aImages, int aIndex, TImagePlacement aPlacement) {
  // The list is not owned and must outlive its use by the button. The index is stored unchecked;
  // TImageList::Picture answers None for one out of range.
  FImages = aImages;
  FImageIndex = aIndex;
  FPlacement = aPlacement;
  Notify(TControlPeer::TChange::Image);
}

void TButton::SetGlyph(TPicture aGlyph) {
  FGlyph = aGlyph;
  Notify(TControlPeer::TChange::Image);
}

TCheckBox::TCheckBox(TWinControl* aParent, int aId) : TControl(TControlKind::CheckBox, aParent, aId) { AttachPeer(); }

void TCheckBox::SetChecked(bool aChecked) {
  FChecked = aChecked;
  Notify(TControlPeer::TChange::State);
}

TLabel::TLabel(TWinControl* aParent, int aId) : TControl(TControlKind::Label, aParent, aId) { AttachPeer(); }

TProgressBar::TProgressBar(TWinControl* aParent, int aId) : TControl(TControlKind::ProgressBar, aParent, aId) {
  AttachPeer();
}

void TProgressBar::SetMax(int aMax) {
  FMax = aMax;
  // Position 80 with a new maximum of 50 becomes 50; with a maximum of -5 it becomes 0, the
  // minimum. Raising the maximum later does not bring the old position back.
  if (FPosition > FMax) FPosition = std::max(FMin, FMax);
  Notify(TControlPeer::TChange::State);
}

void TProgressBar::SetPosition(int aPosition) {
  // std::clamp is undefined when its upper bound is below the lower one; the inner max collapses
  // the range to FMin instead.
  FPosition = std::clamp(aPosition, FMin, std::max(FMin, FMax));
  Notify(TControlPeer::TChange::State);
}

// ---- timer

TTimer::TTimer(TForm* aOwner) : FOwner(aOwner) { FPeer = FormsPlatform::CreateTimerPeer(*this); }

TTimer::~TTimer() { FPeer.reset(); }

void TTimer::SetInterval(unsigned aMs) {
  FInterval = aMs;
  Set(TControlPeer::TChange::State);
}

void TTimer::SetEnabled(bool aEnabled) {
  FEnabled = aEnabled;
  Set(TControlPeer::TChange::Enabled);
}

// The platform side sets an enabled timer anew (or kills it) and tells when
// the system refuses it; a refusal of the hook leaves the system's timer
// unset.
void TTimer::Set(TControlPeer::TChange aWhat) {
  // Worked out before the peer is told, so a RefusedBySystem call made during Changed is not
  // overwritten. Each new setting also clears an earlier refusal, and a disabled timer does not
  // consult the hook.
  FRefused = FEnabled && SystemRefuses(TSystemObject::Timer);
  if (FPeer) FPeer->Changed(aWhat);
}

void TTimer::Fire() {
  if (FEnabled && !FRefused && OnTimer) CallEvent(OnTimer);
}

// ---- form

TForm::TForm(const std::string& aClassName) : TWinControl(TControlKind::Form, nullptr, 0), FClassName(aClassName) {
  // Controls start visible but a form must not; done before AttachPeer, so the peer is created
  // from a form already marked hidden.
  SetVisible(false);
  // A refused window leaves the form without a platform side, as a failed
  // one leaves its peer without a window: its controls get none either.
  if (SystemRefuses(TSystemObject::FormWindow)) return;
  AttachPeer();
  FWindowMade = FormsPlatform::FormWindowMade(*this);
}

TForm::~TForm() = default;

void TForm::SetClientSize(int aWidth, int aHeight) {
  FClientWidth = aWidth;
  FClientHeight = aHeight;
  Notify(TControlPeer::TChange::Bounds);
}

void TForm::SetFont(const std::string& aName, int aHeight) {
  FFontName = aName;
  FFontHeight = aHeight;
  Notify(TControlPeer::TChange::Font);
}

void TForm::Show() {
  if (FClosed) return;
  SetVisible(true);
  FormsPlatform::ShowForm(*this);
  if (!FShown) {
    // Set before the handler runs, so OnShow does not run again if it calls Show itself or raises.
    FShown = true;
    if (OnShow) CallEvent(OnShow);
  }
}

void TForm::Close() {
  if (FClosed) return;
  // A handler that raised keeps the form open, as a refusal would.
  bool canClose = true;
  if (OnCloseQuery && !CallEvent([&] { OnCloseQuery(canClose); })) return;
  if (!canClose) return;
  if (OnClose && !CallEvent(OnClose)) return;
  // Marked closed before the window goes, so a further Close returns at once; Show is refused from
  // here on too.
  FClosed = true;
  SetVisible(false);
  FormsPlatform::CloseForm(*this);
}

void TForm::AddSystemMenuSeparator() {
  // A separator is stored as command 0 with empty text.
  FSystemMenu.emplace_back(0u, std::string());
  FormsPlatform::SystemMenuChanged(*this);
}

void TForm::AddSystemMenuItem(unsigned aCommand, const std::string& aText) {
  FSystemMenu.emplace_back(aCommand, aText);
  FormsPlatform::SystemMenuChanged(*this);
}

bool TForm::SysCommand(unsigned aCommand) {
  if (!OnSysCommand) return false;
  bool handled = false;
  // A handler that raised took the command: the system must not act on it
  // as well.
  if (!CallEvent([&] { handled = OnSysCommand(aCommand); })) return true;
  return handled;
}

void TForm::Help() {
  if (HelpContext == 0) return;
  // The argument is the form's own field, the call the application's method of the same name.
  // CallEvent catches what OnHelp raises.
  CallEvent([this] { Application().HelpContext(HelpContext); });
}

void TForm::ChangeScale(double aFactor) {
  if (!(aFactor > 0)) return;
  // Stored first, so the handler already reads the new value from ScaleFactor.
  FScale = aFactor;
  if (OnScaleChange) CallEvent([&] { OnScaleChange(aFactor); });
}

// ---- screen and application

void TScreen::SetCursor(TCursor aCursor) {
  FCursor = aCursor;
  FormsPlatform::SetCursor(aCursor);
}

TApplication& Application() {
  static TApplication app;
  return app;
}

TScreen& Screen() {
  static TScreen screen;
  return screen;
}

void TApplication::Initialize() { FormsPlatform::InitializeApplication(); }

bool TApplication::Run(TForm& aMainForm) {
  // Stays set even when the window check below fails, so MessageDlg still passes this form as
  // owner.
  FMainForm = &aMainForm;
  if (!aMainForm.WindowMade()) return false;
  aMainForm.Show();
  // OnShow may already have closed the form, and then no loop is started.
  if (!aMainForm.Closed()) FormsPlatform::RunMessageLoop(aMainForm);
  return true;
}

void TApplication::ProcessMessages() {
  if (gProcessMessagesHook) {
    gProcessMessagesHook();
    return;
  }
  FormsPlatform::ProcessMessages();
}

bool TApplication::HelpJump(const std::string& aKeyword) {
  if (!OnHelp) return false;
  bool callHelp = true;
  // The address is good only as long as aKeyword lives, so a handler that keeps the text must copy
  // it. Exceptions from OnHelp pass to the caller here.
  return OnHelp(HELP_COMMAND_CMD, reinterpret_cast<intptr_t>(aKeyword.c_str()), callHelp);
}

bool TApplication::HelpContext(int aContext) {
  if (!OnHelp) return false;
  bool callHelp = true;
  return OnHelp(HELP_CONTEXT_CMD, static_cast<intptr_t>(aContext), callHelp);
}

void TApplication::ShowException(const std::string& aText) { MessageDlg(aText, TMsgDlgType::mtError, mbOK, mbOK); }

void TApplication::HandleException() noexcept {
  std::exception_ptr current = std::current_exception();
  if (!current) return;
  // The function is noexcept, so anything escaping the report would terminate the program. The
  // inner try rethrows the exception merely to learn its type and text.
  try {
    std::string text;
    try {
      std::rethrow_exception(current);
    } catch (const std::exception& e) {
      text = e.what();
    } catch (...) {
      text = "Unknown exception";
    }
    ShowException(text);
  } catch (...) {
    // The report itself failed (no memory, a box that could not be made):
    // there is no one left to tell.
  }
}

namespace {
bool gStyleApplied = false;
}

bool TrySetStyle(const std::string& aName, bool aShowError) {
  // Holds the latest result: a failed call resets it to false even after an earlier success.
  gStyleApplied = FormsPlatform::ApplyStyle(aName, aShowError);
  return gStyleApplied;
}

bool StyleApplied() { return gStyleApplied; }

// ---- dialogs and boxes

bool TFileDialog::Execute() {
  if (gFileDialogHook) return gFileDialogHook(*this);
  return FormsPlatform::ExecuteFileDialog(*this);
}

int MessageDlg(const std::string& aText, TMsgDlgType aType, unsigned aButtons, TMsgDlgBtn aDefault,
               int /*aHelpContext*/) {
  // The title is read at each call, so a later change shows in the next box. The owner passed
  // below is null until Run has been called.
  TMessageDlgInfo info{Application().Title, aText, aType, aButtons, aDefault};
  if (gMessageDlgHook) return gMessageDlgHook(info);
  return FormsPlatform::ShowMessageDlg(info, Application().MainForm());
}

// Each setter replaces the previous hook; passing an empty one brings the platform's behaviour
// back.
void SetFileDialogHook(TFileDialogHook aHook) { gFileDialogHook = std::move(aHook); }
void SetMessageDlgHook(TMessageDlgHook aHook) { gMessageDlgHook = std::move(aHook); }
void SetProcessMessagesHook(TProcessMessagesHook aHook) { gProcessMessagesHook = std::move(aHook); }
void SetRefuseHook(TRefuseHook aHook) { gRefuseHook = std::move(aHook); }
