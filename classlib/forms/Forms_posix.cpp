// Headless platform side of the window layer: no windows. Dialogs and boxes
// without a hook are cancelled (closed without a choice).
#include "classlib/forms/Forms.h"

namespace FormsPlatform {
void InitializeApplication() {}
std::unique_ptr<TControlPeer> CreatePeer(TControl&) { return nullptr; }
std::unique_ptr<TControlPeer> CreateTimerPeer(TTimer&) { return nullptr; }
bool FormWindowMade(const TForm&) { return true; }
void ShowForm(TForm&) {}
void CloseForm(TForm&) {}
void SystemMenuChanged(TForm&) {}
void RunMessageLoop(TForm&) {}
void ProcessMessages() {}
void SetCursor(TCursor) {}
bool ExecuteFileDialog(TFileDialog&) { return false; }
int ShowMessageDlg(const TMessageDlgInfo& aInfo, TForm*) {
  if (aInfo.Buttons == mbAbort) return mrAbort;
  if (aInfo.Buttons == (mbYes | mbNo)) return mrNo;
  if (aInfo.Buttons == mbOK) return mrOk;
  return mrCancel;
}
bool ApplyStyle(const std::string&, bool) { return true; }
void ImagesChanged(TImageList&) {}
}  // namespace FormsPlatform
