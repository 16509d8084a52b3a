// The portable state of the window layer: what the programs' logic relies on
// whether or not real windows stand behind the controls.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "classlib/forms/Forms.h"

namespace {

// Declared from the form inward, since each control takes its parent's address; C++ destroys them
// in reverse, children before parents. Button lies two panels deep and Other directly on the form,
// so a state set on Panel reaches the first but not the second.
struct TTree {
  TForm Form{"TZenStateForm"};
  TPanel Panel{&Form, 10};
  TPanel Inner{&Panel, 11};
  TButton Button{&Inner, 12};
  TButton Other{&Form, 13};
};

struct TClickCase {
  const char* Name;
  bool ButtonVisible, ButtonEnabled, PanelVisible, PanelEnabled;
  bool Clicked;
};

TEST(FormsState, ClickRunsOnlyWhenShowingAndEnabledInItsTree) {
  const TClickCase cases[] = {
      {"all on", true, true, true, true, true},
      {"button hidden", false, true, true, true, false},
      {"button disabled", true, false, true, true, false},
      {"panel hidden", true, true, false, true, false},
      {"panel disabled", true, true, true, false, false},
  };
  TTree t;
  t.Form.SetVisible(true);
  int clicks = 0;
  t.Button.OnClick = [&] { ++clicks; };
  for (const auto& c : cases) {
    // A row sets all four flags and the counter, so one tree serves the whole table and no row
    // leans on the one before.
    clicks = 0;
    t.Button.SetVisible(c.ButtonVisible);
    t.Button.SetEnabled(c.ButtonEnabled);
    t.Panel.SetVisible(c.PanelVisible);
    t.Panel.SetEnabled(c.PanelEnabled);
    t.Button.Click();
    EXPECT_EQ(clicks, c.Clicked ? 1 : 0) << c.Name;
    // Showing leaves the enabled flags out and EnabledInTree the visible ones: with the panel
    // disabled the button still shows, yet the click is refused.
    EXPECT_EQ(t.Button.Showing(), c.ButtonVisible && c.PanelVisible) << c.Name;
    EXPECT_EQ(t.Button.EnabledInTree(), c.ButtonEnabled && c.PanelEnabled) << c.Name;
  }
}

TEST(FormsState, ClickOnAHiddenFormDoesNothing) {
  TTree t;  // a form starts hidden
  int clicks = 0;
  t.Other.OnClick = [&] { ++clicks; };
  t.Other.Click();
  EXPECT_EQ(clicks, 0);
  t.Form.SetVisible(true);
  // Nothing but the form's visibility has changed since the refused click, so that alone held it
  // back.
  t.Other.Click();
  EXPECT_EQ(clicks, 1);
}

TEST(FormsState, FindControlSearchesNestedPanels) {
  TTree t;
  EXPECT_EQ(t.Form.FindControl(12), &t.Button);
  EXPECT_EQ(t.Form.FindControl(11), &t.Inner);
  EXPECT_EQ(t.Form.FindControl(13), &t.Other);
  // The search goes down, not sideways: 13 hangs on the form beside Panel, so Panel does not know
  // it.
  EXPECT_EQ(t.Panel.FindControl(13), nullptr);
  EXPECT_EQ(t.Form.FindControl(99), nullptr);
  EXPECT_EQ(t.Button.OwnerForm(), &t.Form);
}

TEST(FormsState, ControlLeavesItsParentWhenDestroyed) {
  TForm form("TZenStateForm");
  {
    TButton b(&form, 5);
    EXPECT_EQ(form.FindControl(5), &b);
  }
  // The block has ended the button's life while its parent lives on. A pointer left in the form's
  // list would dangle at this search.
  EXPECT_EQ(form.FindControl(5), nullptr);
  EXPECT_TRUE(form.Controls().empty());
}

TEST(FormsState, ProgressPositionStaysInsideTheRange) {
  TForm form("TZenStateForm");
  TProgressBar bar(&form, 1);
  EXPECT_EQ(bar.Min(), 0);
  EXPECT_EQ(bar.Max(), 100);
  bar.SetPosition(150);
  EXPECT_EQ(bar.Position(), 100);
  bar.SetPosition(-5);
  EXPECT_EQ(bar.Position(), 0);
  bar.SetPosition(80);
  // Lowering the maximum also cuts the position already held, here from 80 to 30, with no new
  // SetPosition.
  bar.SetMax(30);
  EXPECT_EQ(bar.Position(), 30);
  // A maximum of the minimum: an empty bar, the position pinned at 0.
  bar.SetMax(0);
  EXPECT_EQ(bar.Position(), 0);
  bar.SetPosition(7);
  EXPECT_EQ(bar.Position(), 0);
  bar.SetMax(-3);
  bar.SetPosition(2);
  EXPECT_EQ(bar.Position(), 0);
}

TEST(FormsState, CloseQueryCanRefuse) {
  TForm form("TZenStateForm");
  bool allow = false;
  int queries = 0, closes = 0;
  // Reads allow by reference, so the later change of the variable turns the same handler from
  // refusal to consent.
  form.OnCloseQuery = [&](bool& canClose) {
    ++queries;
    canClose = allow;
  };
  form.OnClose = [&] { ++closes; };
  form.Show();
  form.Close();
  EXPECT_FALSE(form.Closed());
  EXPECT_TRUE(form.Visible());
  EXPECT_EQ(queries, 1);
  EXPECT_EQ(closes, 0);
  allow = true;
  form.Close();
  EXPECT_TRUE(form.Closed());
  EXPECT_FALSE(form.Visible());
  EXPECT_EQ(closes, 1);
  // Closed stays closed: no second round, and it cannot be shown again.
  form.Close();
  form.Show();
  // One refused round and one granted make two; the third Close asked nothing.
  EXPECT_EQ(queries, 2);
  EXPECT_EQ(closes, 1);
  EXPECT_FALSE(form.Visible());
}

TEST(FormsState, ShowRunsOnShowOnce) {
  TForm form("TZenStateForm");
  int shows = 0;
  form.OnShow = [&] { ++shows; };
  form.Show();
  form.SetVisible(false);
  form.Show();
  EXPECT_EQ(shows, 1);
  EXPECT_TRUE(form.Shown());
  form.OnCloseQuery = nullptr;
  form.Close();
}

TEST(FormsState, TimerFiresOnlyWhileEnabled) {
  TForm form("TZenStateForm");
  TTimer timer(&form);
  int ticks = 0;
  timer.OnTimer = [&] { ++ticks; };
  // Fire is called by hand, so no clock or message loop is needed. A new timer starts disabled,
  // hence no tick yet.
  timer.Fire();
  EXPECT_EQ(ticks, 0);
  timer.SetEnabled(true);
  timer.Fire();
  EXPECT_EQ(ticks, 1);
  timer.SetEnabled(false);
  timer.Fire();
  EXPECT_EQ(ticks, 1);
}

// The system refusing a form's window or a timer, as where there is no
// display: the refusal is told, and nothing waits for what cannot come.
class FormsRefused : public ::testing::Test {
 protected:
  void Refuse(TSystemObject aWhat) {
    // Answers true for the kind to refuse and false for the rest. aWhat is captured by value
    // because the hook outlives this call.
    SetRefuseHook([aWhat](TSystemObject aAsked) { return aAsked == aWhat; });
  }
  // The hook belongs to the whole layer; left set, it would refuse windows or timers to the tests
  // that follow.
  void TearDown() override { SetRefuseHook(nullptr); }
};

TEST_F(FormsRefused, FormWithoutItsWindowIsNeitherShownNorRun) {
  // Set before the form exists, so that its very first request for a window is the one refused.
  Refuse(TSystemObject::FormWindow);
  TForm form("TZenStateForm");
  TButton button(&form, 1);
  int shows = 0;
  form.OnShow = [&] { ++shows; };
  EXPECT_FALSE(form.WindowMade());
  EXPECT_EQ(form.Handle(), nullptr);
  EXPECT_EQ(button.Handle(), nullptr);
  EXPECT_FALSE(Application().Run(form));
  EXPECT_EQ(shows, 0);
  EXPECT_FALSE(form.Shown());

  // A form that gets its window runs: here it closes as it is shown, so no
  // loop has to wait.
  SetRefuseHook(nullptr);
  TForm made("TZenStateForm");
  made.OnShow = [&] {
    ++shows;
    made.Close();
  };
  EXPECT_TRUE(made.WindowMade());
  EXPECT_TRUE(Application().Run(made));
  EXPECT_EQ(shows, 1);
  EXPECT_TRUE(made.Closed());
}

TEST_F(FormsRefused, RefusedTimerSaysSoAndNeverFires) {
  TForm form("TZenStateForm");
  TTimer timer(&form);
  int ticks = 0;
  timer.OnTimer = [&] { ++ticks; };
  Refuse(TSystemObject::Timer);
  timer.SetEnabled(false);
  EXPECT_FALSE(timer.Refused());  // only an enabled timer is set
  timer.SetEnabled(true);
  // Enabled holds what the program asked for and Refused what the system answered, so both are
  // true here, and Fire gives no tick.
  EXPECT_TRUE(timer.Enabled());
  EXPECT_TRUE(timer.Refused());
  timer.Fire();
  EXPECT_EQ(ticks, 0);
  // Set again where the system takes it.
  SetRefuseHook(nullptr);
  // A new interval on an enabled timer asks the system again, with no second SetEnabled, and
  // clears the refusal.
  timer.SetInterval(50);
  EXPECT_FALSE(timer.Refused());
  timer.Fire();
  EXPECT_EQ(ticks, 1);
  timer.SetEnabled(false);
}

TEST(FormsState, ScaleChangeReachesTheFormAndImageLists) {
  TForm form("TZenStateForm");
  TImageList small(16), large(48);
  double seen = 0;
  // The image lists hang on no form, so the handler must pass the factor on: 16 * 1.5 = 24 and 48
  // * 1.5 = 72.
  form.OnScaleChange = [&](double f) {
    seen = f;
    small.ChangeScale(f);
    large.ChangeScale(f);
  };
  form.ChangeScale(1.5);
  EXPECT_DOUBLE_EQ(seen, 1.5);
  EXPECT_DOUBLE_EQ(form.ScaleFactor(), 1.5);
  EXPECT_EQ(small.Size(), 24);
  EXPECT_EQ(large.Size(), 72);
  form.ChangeScale(0);  // no such scale: ignored
  EXPECT_DOUBLE_EQ(form.ScaleFactor(), 1.5);
  EXPECT_EQ(small.Picture(5), TPicture::None);
}

class FormsHooks : public ::testing::Test {
 protected:
  // Hooks, title and help event are shared by the whole process, and some lambdas set here capture
  // locals of a test, so they must go before the next one.
  void TearDown() override {
    SetFileDialogHook(nullptr);
    SetMessageDlgHook(nullptr);
    SetProcessMessagesHook(nullptr);
    Application().Title.clear();
    Application().OnHelp = nullptr;
  }
  // Boxes shown from now on, answered OK.
  std::vector<TMessageDlgInfo>& RecordBoxes() {
    SetMessageDlgHook([this](const TMessageDlgInfo& i) {
      FBoxes.push_back(i);
      return mrOk;
    });
    // Given by reference: boxes shown after this call appear in the caller's list too.
    return FBoxes;
  }

 private:
  std::vector<TMessageDlgInfo> FBoxes;
};

// A form with a button and a running timer, for raising events on.
struct TEventParts {
  // Meets the events' conditions at once: a click needs a showing form, a timer must be enabled,
  // and help needs a context. SetVisible is used instead of Show so that OnShow has not run yet
  // and can still raise.
  TEventParts() {
    Form.SetVisible(true);
    Form.HelpContext = 1000;
    Timer.SetEnabled(true);
  }
  // Runs before the members are destroyed, so a close handler that raises cannot be called again
  // while the form goes.
  ~TEventParts() {
    Form.OnCloseQuery = nullptr;
    Form.OnClose = nullptr;
  }
  TForm Form{"TZenStateForm"};
  TButton Button{&Form, 1};
  TTimer Timer{&Form};
};

// Being noreturn, it lets a handler that must give a bool end here without a return statement.
[[noreturn]] void Raise(const char* aWhat) { throw std::runtime_error(aWhat); }

// An exception that leaves a handler goes no further than the layer's entry
// point: it is shown in an error box with its text, and the program goes on.
TEST_F(FormsHooks, EveryEventThatRaisesIsReportedAndGoesNoFurther) {
  using TPartsDo = std::function<void(TEventParts&)>;
  const struct {
    const char* Name;
    TPartsDo Arm;   // a handler that raises
    TPartsDo Fire;  // the layer raises the event
  } cases[] = {
      {"click", [](TEventParts& p) { p.Button.OnClick = [] { Raise("click"); }; },
       [](TEventParts& p) { p.Button.Click(); }},
      {"timer", [](TEventParts& p) { p.Timer.OnTimer = [] { Raise("timer"); }; },
       [](TEventParts& p) { p.Timer.Fire(); }},
      {"show", [](TEventParts& p) { p.Form.OnShow = [] { Raise("show"); }; }, [](TEventParts& p) { p.Form.Show(); }},
      {"close query", [](TEventParts& p) { p.Form.OnCloseQuery = [](bool&) { Raise("close query"); }; },
       [](TEventParts& p) { p.Form.Close(); }},
      {"close", [](TEventParts& p) { p.Form.OnClose = [] { Raise("close"); }; },
       [](TEventParts& p) { p.Form.Close(); }},
      {"system command",
       [](TEventParts& p) { p.Form.OnSysCommand = [](unsigned) -> bool { Raise("system command"); }; },
       [](TEventParts& p) { EXPECT_TRUE(p.Form.SysCommand(1025)); }},
      {"scale", [](TEventParts& p) { p.Form.OnScaleChange = [](double) { Raise("scale"); }; },
       [](TEventParts& p) { p.Form.ChangeScale(1.25); }},
      {"help", [](TEventParts&) { Application().OnHelp = [](uint16_t, intptr_t, bool&) -> bool { Raise("help"); }; },
       [](TEventParts& p) { p.Form.Help(); }},
  };
  auto& boxes = RecordBoxes();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    boxes.clear();
    // The help handler sits in Application, which outlives the parts of a case, so fresh parts
    // alone would not clear it.
    Application().OnHelp = nullptr;
    TEventParts parts;
    c.Arm(parts);
    EXPECT_NO_THROW(c.Fire(parts));
    ASSERT_EQ(boxes.size(), 1u);
    // Each handler raises its own row's name, which ties the box to the event.
    EXPECT_EQ(boxes[0].Text, c.Name);
    EXPECT_EQ(boxes[0].Type, TMsgDlgType::mtError);
    EXPECT_EQ(boxes[0].Buttons, unsigned{mbOK});
    // A close handler that raised leaves the form open.
    EXPECT_FALSE(parts.Form.Closed());
  }
}

TEST_F(FormsHooks, ARaisedObjectThatIsNoExceptionAndAFailingReportStopThereToo) {
  auto& boxes = RecordBoxes();
  TForm form("TZenStateForm");
  form.SetVisible(true);
  TButton button(&form, 1);
  button.OnClick = [] { throw 42; };
  EXPECT_NO_THROW(button.Click());
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].Text, "Unknown exception");
  // The box itself fails: nothing more to report, but still nothing leaves.
  SetMessageDlgHook([](const TMessageDlgInfo&) -> int { throw std::runtime_error("no box"); });
  // Now the click raises and the report of it raises too; both must end inside Click.
  button.OnClick = [] { Raise("click"); };
  EXPECT_NO_THROW(button.Click());
  // CallEvent tells whether the handler ran to its end. The second call still has the failing box
  // hook, so it too swallows both exceptions.
  EXPECT_TRUE(CallEvent([] {}));
  EXPECT_FALSE(CallEvent([] { Raise("x"); }));
}

// F1: a context request with the form's help context.
TEST_F(FormsHooks, HelpAsksForTheFormsContext) {
  TForm form("TZenStateForm");
  std::vector<std::pair<uint16_t, intptr_t>> seen;
  form.Help();  // no help event: nothing
  Application().OnHelp = [&](uint16_t aCommand, intptr_t aData, bool& aCallHelp) {
    seen.emplace_back(aCommand, aData);
    aCallHelp = false;
    return true;
  };
  form.Help();  // no context: nothing
  EXPECT_TRUE(seen.empty());
  form.HelpContext = 1000;
  form.Help();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].first, HELP_CONTEXT_CMD);
  EXPECT_EQ(seen[0].second, 1000);
}

TEST_F(FormsHooks, MessageDlgHookGetsTheBoxAndGivesTheResult) {
  Application().Title = "Zentor";
  std::vector<TMessageDlgInfo> seen;
  SetMessageDlgHook([&](const TMessageDlgInfo& i) {
    seen.push_back(i);
    // Not the default button's result, so what MessageDlg returns can come from nowhere but the
    // hook.
    return mrAbort;
  });
  EXPECT_EQ(MessageDlg("Stop?", TMsgDlgType::mtConfirmation, mbYes | mbNo | mbAbort, mbNo), mrAbort);
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].Caption, "Zentor");
  EXPECT_EQ(seen[0].Text, "Stop?");
  EXPECT_EQ(seen[0].Type, TMsgDlgType::mtConfirmation);
  EXPECT_EQ(seen[0].Buttons, unsigned{mbYes | mbNo | mbAbort});
  EXPECT_EQ(seen[0].Default, mbNo);
  // An escaped exception is reported as an error box with OK.
  Application().ShowException("boom");
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[1].Text, "boom");
  EXPECT_EQ(seen[1].Type, TMsgDlgType::mtError);
  EXPECT_EQ(seen[1].Buttons, unsigned{mbOK});
}

TEST_F(FormsHooks, FileDialogHookChoosesOrCancels) {
  TForm form("TZenStateForm");
  TFileDialog dlg(TFileDialog::TKind::Save, &form);
  dlg.FileName = "old.ztc";
  SetFileDialogHook([](TFileDialog& d) {
    // Returns before touching FileName, so the old name survives a cancelled dialog.
    if (d.Title == "cancel") return false;
    d.FileName = "C:\\out\\new.ztc";
    return true;
  });
  dlg.Title = "cancel";
  EXPECT_FALSE(dlg.Execute());
  EXPECT_EQ(dlg.FileName, "old.ztc");
  dlg.Title = "Save patch";
  EXPECT_TRUE(dlg.Execute());
  EXPECT_EQ(dlg.FileName, "C:\\out\\new.ztc");
}

TEST_F(FormsHooks, ProcessMessagesRunsItsHook) {
  int calls = 0;
  SetProcessMessagesHook([&] { ++calls; });
  Application().ProcessMessages();
  Application().ProcessMessages();
  EXPECT_EQ(calls, 2);
}

TEST(FormsState, SysCommandGoesToTheHandler) {
  TForm form("TZenStateForm");
  EXPECT_FALSE(form.SysCommand(1025));
  std::vector<unsigned> seen;
  form.OnSysCommand = [&](unsigned c) {
    seen.push_back(c);
    return c == 1025;
  };
  EXPECT_TRUE(form.SysCommand(1025));
  EXPECT_FALSE(form.SysCommand(0xF060));
  EXPECT_EQ(seen, (std::vector<unsigned>{1025, 0xF060}));
  form.AddSystemMenuSeparator();
  form.AddSystemMenuItem(1025, "Help");
  // The separator takes a place of its own, which puts Help at index 1.
  ASSERT_EQ(form.SystemMenuItems().size(), 2u);
  EXPECT_EQ(form.SystemMenuItems()[1], (std::pair<unsigned, std::string>{1025, "Help"}));
}

}  // namespace
