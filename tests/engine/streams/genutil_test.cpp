/*
 * Covers the error helpers, operating-system checks, variant comparison and counted start-up of
 * the general and sort utilities. The error tests throw an exception with its own type and tag and
 * catch it as that type, so a helper that threw a new object in its place would be noticed. Hook,
 * last system error and start-up count are global state, so tests set them just before use, and
 * each start-up call is paired with a closing one.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <stdexcept>

#include "engine/streams/NVGenUtil.h"
#include "engine/streams/NVSortUtil.h"

namespace {

class EMine : public Exception {
 public:
  EMine(std::string msg, int tag) : Exception(std::move(msg)), Tag(tag) {}
  int Tag;
};

int gHookCalls = 0;
void CountingHook() { ++gHookCalls; }
void FailingHook() {
  ++gHookCalls;
  throw std::runtime_error("hook failed");
}

// Runs body inside a handler of a failure, as a destructor's handler would.
[[noreturn]] void FailInDestructor(const std::function<void()>& inner, const std::string& msg) {
  try {
    // When inner throws, its failure goes to the handler in place of EMine(msg), which is why the
    // outer call's text is "not reached".
    if (inner) inner();
    throw EMine(msg, 1);
  } catch (...) {
    ReRaiseDestructorError();
  }
}

}  // namespace

TEST(ReRaiseWithMessage, ReplacesEveryPlaceholderAndKeepsTheObject) {
  try {
    try {
      throw EMine("disk full", 42);
    } catch (...) {
      // The placeholder is matched without regard to case, and each occurrence is replaced.
      ReRaiseWithMessage("Copy failed ([e.message]); again: [E.Message] [e.MESSAGE]");
    }
    FAIL();
  } catch (const EMine& e) {
    EXPECT_EQ(e.Message(), "Copy failed (disk full); again: disk full disk full");
    EXPECT_EQ(e.Tag, 42);
  }
  // The old message is put in once, not searched again.
  try {
    try {
      throw EMine("[e.message]", 0);
    } catch (...) {
      ReRaiseWithMessage("<[e.message]>");
    }
  } catch (const EMine& e) {
    EXPECT_EQ(e.Message(), "<[e.message]>");
  }
}

TEST(ReRaiseWithMessage, OutsideAHandler) {
  try {
    ReRaiseWithMessage("x");
  } catch (const ENVValidation& e) {
    EXPECT_EQ(e.Message(),
              "NVGenUtil.ReRaiseWithMessage: this routine must be called from within an exception handler");
  }
}

TEST(ReRaiseDestructorError, PrefixOnceAndHookOncePerFailure) {
  NVGenUtil_Init();
  gHookCalls = 0;
  OnDestructorError = CountingHook;
  try {
    // The inner destructor fails; the outer one, whose handler sees the
    // already-marked failure, passes it on.
    FailInDestructor([] {
      try {
        FailInDestructor(nullptr, "handle lost");
      } catch (...) {
        ReRaiseDestructorError();
      }
    }, "not reached");
  } catch (const EMine& e) {
    // The same failure passes through ReRaiseDestructorError three times: in the inner helper, in
    // the lambda's handler and in the outer helper. One prefix and one hook call show that the
    // later passes recognise the mark.
    EXPECT_EQ(e.Message(), "*WARNING* An error occurred in a destructor: handle lost");
  }
  EXPECT_EQ(gHookCalls, 1);

  // An exception from the hook must not displace the failure being reported: EMine still arrives
  // with its prefix, and the count of 2 shows that the hook did run.
  OnDestructorError = FailingHook;
  try {
    FailInDestructor(nullptr, "second");
  } catch (const EMine& e) {
    EXPECT_EQ(e.Message(), "*WARNING* An error occurred in a destructor: second");
  }
  EXPECT_EQ(gHookCalls, 2);
  // The hook is a global pointer; left set, it would be called for destructor errors in later
  // tests.
  OnDestructorError = nullptr;
  NVGenUtil_Done();
}

TEST(OSCheck, PrefixesTheSystemText) {
  EXPECT_NO_THROW(OSCheckFmt(true, "never %s", "used"));
  const uint32_t code = 2;  // "file not found" on both platforms
  SetLastOSError(code);
  try {
    OSCheckFmt(false, "Opening \"%s\"", "a.txt");
    FAIL();
  } catch (const EOSError& e) {
    EXPECT_EQ(e.ErrorCode, code);
    EXPECT_EQ(e.Message(), "Opening \"a.txt\": " + SysErrorMessage(code));
  }
  // Set again before each check, since the calls in between may change the last error.
  SetLastOSError(code);
  try {
    OSCheckMsg(false, "Step");
    FAIL();
  } catch (const EOSError& e) {
    EXPECT_EQ(e.Message(), "Step: " + SysErrorMessage(code));
  }
  SetLastOSError(code);
  EXPECT_THROW(OSCheck(false), EOSError);
}

TEST(VariantCompare, Table) {
  struct Case {
    TVariant a, b;
    TCaseSensitivity cs;
    int32_t expected;
  };
  // Null sorts before a value and equals itself, while an empty variant equals 0. A number against
  // a text compares as texts, so 10 comes before 9 because '1' < '9'. TCurrency{15000} is 1.5.
  // Ignoring case turns B against a from -1 into 1.
  const Case cases[] = {
      {TVariant(u"Hello"), TVariant(u"hello"), csIgnoreCase, 0},
      {TVariant("Hello"), TVariant("hELLO"), csIgnoreCase, 0},
      {TVariant("abc"), TVariant("abd"), csCaseSensitive, -1},
      {TVariant("ab"), TVariant("abc"), csCaseSensitive, -1},
      {TVariant("B"), TVariant("a"), csCaseSensitive, -1},     // code units: 'B' < 'a'
      {TVariant("B"), TVariant("a"), csIgnoreCase, 1},
      {TVariant("\xC3\xA9"), TVariant("\xC3\x89"), csIgnoreCase, 1},  // 8-bit: no folding beyond a-z
      {TVariant("abc"), TVariant(u"abc"), csCaseSensitive, 0},
      {TVariant::Null(), TVariant::Null(), csCaseSensitive, 0},
      {TVariant::Null(), TVariant(int32_t{5}), csCaseSensitive, -1},
      {TVariant(int32_t{5}), TVariant::Null(), csCaseSensitive, 1},
      {TVariant(int32_t{5}), TVariant(2.5), csCaseSensitive, 1},
      {TVariant(int64_t{-3}), TVariant(uint8_t{200}), csCaseSensitive, -1},
      {TVariant(TCurrency{15000}), TVariant(1.5), csCaseSensitive, 0},
      {TVariant(int32_t{10}), TVariant("9"), csCaseSensitive, -1},  // compared as texts
      {TVariant(true), TVariant("True"), csCaseSensitive, 0},
      {TVariant(), TVariant(int32_t{0}), csCaseSensitive, 0},
  };
  for (const Case& c : cases)
    EXPECT_EQ(VariantCompare(c.a, c.b, c.cs), c.expected) << c.a.ToString() << " vs " << c.b.ToString();

  // Only inequality is checked, so the test does not fix which of the two sorts first.
  EXPECT_NE(VariantCompare(TVariant(u"Hello"), TVariant(u"hello"), csCaseSensitive), 0);
  try {
    // NaN is neither less than, equal to nor greater than 1.0, so there is no order to return and
    // the comparison must throw.
    VariantCompare(TVariant(std::nan("")), TVariant(1.0), csCaseSensitive);
    FAIL();
  } catch (const ENVValidation& e) {
    EXPECT_EQ(e.Message(), "NVGenUtil.VariantCompare: unable to compare variants");
  }
}

TEST(NVSortUtil, StartUpFillsTheTwoComparers) {
  NVSortUtil_Init();
  // The slot for the unknown sensitivity stays null after start-up, so code that picks a comparer
  // by index must not use it unchecked.
  EXPECT_EQ(StdVariantComparers[csUnknown], nullptr);
  ASSERT_NE(StdVariantComparers[csIgnoreCase], nullptr);
  ASSERT_NE(StdVariantComparers[csCaseSensitive], nullptr);
  EXPECT_EQ(StdVariantComparers[csIgnoreCase]->Compare(TVariant(u"ABC"), TVariant(u"abc")), 0);
  EXPECT_NE(StdVariantComparers[csCaseSensitive]->Compare(TVariant(u"ABC"), TVariant(u"abc")), 0);
  NVSortUtil_Done();
  EXPECT_EQ(StdVariantComparers[csIgnoreCase], nullptr);
}

TEST(NVGenUtil, StartUpSetsTheProgramRecord) {
  NVGenUtil_Init();
  // Start-up is counted: the second call only adds to the count, and the helper object lives until
  // the second NVGenUtil_Done. An unpaired start-up elsewhere in the process would make the last
  // check fail.
  NVGenUtil_Init();
  ASSERT_NE(ObjectIDHelper(), nullptr);
  EXPECT_EQ(ObjectIDHelper()->GObjectIDRecord, &ObjectIDHelper()->GObjectIDExeRec);
  EXPECT_EQ(ObjectIDHelper()->GObjectIDRecord->Word, 0u);
  NVGenUtil_Done();
  EXPECT_NE(ObjectIDHelper(), nullptr);  // counted: still started once
  NVGenUtil_Done();
  EXPECT_EQ(ObjectIDHelper(), nullptr);
}
