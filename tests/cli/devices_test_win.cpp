// A name that is a device name alone reaches the device, as in every Windows
// program: no job leaves a file of that name, and the null device takes a
// whole output, so the job succeeds.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iostream>
#include <iterator>
#include <set>

#include "cli/ZTCFrame.h"
#include "classlib/WinText.h"
#include "ztc_fixture.h"

namespace {

class Devices : public ZtcTest {
 protected:
  void SetUp() override {
    ZtcTest::SetUp();
    Write("o", RandomBytes(400000, 31));
    Write("m", RandomBytes(50000, 32) + Read("o").substr(100000));
    Write("empty", "");
    ASSERT_EQ(Run({"-c", "o", "m", "p"}).Code, 0);
    ASSERT_EQ(Run({"-h", "o", "h"}).Code, 0);
    Before = Entries();
  }
  // What a name like NUL left (Wine, as Windows before 11, takes nul.ztch
  // for the device too) goes under its long form, which every name reaches.
  void TearDown() override {
    for (const std::string& n : Entries()) ::DeleteFileW(LongForm(n).c_str());
    ZtcTest::TearDown();
  }
  std::wstring LongForm(const std::string& aName) const { return L"\\\\?\\" + P(aName).wstring(); }

  std::set<std::string> Entries() const {
    std::set<std::string> names;
    for (auto& e : std::filesystem::directory_iterator(Dir)) names.insert(PathUtf8(e.path().filename()));
    return names;
  }

  // The result line, with the size of the file that holds the same bytes.
  std::string Created(const char* aWhat, const std::string& aName, const std::string& aSameAs) const {
    return Format("%s file created: %s (%s)", aWhat, aName.c_str(),
                  FormatByteSize(static_cast<int64_t>(Read(aSameAs).size())).c_str());
  }

  std::set<std::string> Before;
};

bool HasLine(const TZtcRun& r, const std::string& aLine) {
  const auto l = r.Lines();
  return std::find(l.begin(), l.end(), aLine) != l.end();
}

// A console or a port that is there: a job would send its bytes to it.
bool DeviceIsThere(const std::string& aDevice) {
  if (aDevice == "NUL") return false;
  if (aDevice.rfind("CON", 0) == 0) {
    HANDLE h = ::CreateFileW(L"CONOUT$", GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0,
                             nullptr);
    if (h == INVALID_HANDLE_VALUE) return false;
    ::CloseHandle(h);
    return true;
  }
  wchar_t target[1024];
  return ::QueryDosDeviceW(ToWide(aDevice).c_str(), target, 1024) != 0;
}

struct DeviceCase {
  std::string Name;    // as typed
  std::string Device;  // the device it names
};

// Every spelling of a device name alone: none leaves a file of its own. The
// null device takes the whole hash file and the line gives its real size;
// the others are not there (no console, no such port), and the failure
// names the device.
TEST_F(Devices, NameOfADeviceAloneLeavesNoFile) {
  const DeviceCase cases[] = {
      {"NUL", "NUL"},       {"nul", "NUL"},         {"Nul.", "NUL"},   {"nul ", "NUL"},   {"NUL:", "NUL"},
      {"nul. :", "NUL"},    {"nul...", "NUL"},      {"CON", "CON"},    {"con.", "CON"},   {"CONIN$", "CONIN$"},
      {"CONOUT$", "CONOUT$"}, {"conout$ ", "CONOUT$"}, {"AUX", "AUX"}, {"prn", "PRN"},    {"COM1", "COM1"},
      {"COM9:", "COM9"},    {"LPT1", "LPT1"},       {"lpt9.", "LPT9"},
  };
  std::string notRun;
  for (const auto& c : cases) {
    if (DeviceIsThere(c.Device)) {
      notRun += " " + c.Name;
      continue;
    }
    const std::string where = "-h o \"" + c.Name + "\"";
    TZtcRun r = Run({"-h", "o", c.Name});
    if (c.Device == "NUL") {
      EXPECT_EQ(r.Code, 0) << where << "\n" << r.Out;
      EXPECT_TRUE(HasLine(r, Created("Hash", c.Name, "h"))) << where << "\n" << r.Out;
    } else {
      EXPECT_EQ(r.Code, 4) << where << "\n" << r.Out;
      const auto l = r.Lines();
      ASSERT_GE(l.size(), 2u) << where << "\n" << r.Out;
      EXPECT_EQ(l[l.size() - 1].rfind("Failed to create hash file: The hash file could not be created (", 0), 0u)
          << where << "\n" << r.Out;
      EXPECT_NE(l[l.size() - 1].find("\\\\.\\" + c.Name.substr(0, c.Device.size())), std::string::npos)
          << where << "\n" << r.Out;
    }
    EXPECT_EQ(Entries(), Before) << where;
  }
  if (!notRun.empty())
    std::cout << "Not run for the devices that are there (a job would write to them):" << notRun << "\n";
}

// The null device as the output of every job, and as an input: it holds
// nothing.
TEST_F(Devices, NullDeviceTakesEveryJob) {
  TZtcRun p = Run({"-p", "o", "p", "NUL"});
  EXPECT_EQ(p.Code, 0) << p.Out;
  EXPECT_TRUE(HasLine(p, "New file created: NUL")) << p.Out;
  TZtcRun c = Run({"-c", "o", "m", "nul."});
  EXPECT_EQ(c.Code, 0) << c.Out;
  EXPECT_TRUE(HasLine(c, Created("Patch", "nul.", "p"))) << c.Out;
  TZtcRun a = Run({"-a", "h", "m", "NUL:"});
  EXPECT_EQ(a.Code, 0) << a.Out;
  EXPECT_TRUE(HasLine(a, Created("Patch", "NUL:", "p"))) << a.Out;
  EXPECT_EQ(Entries(), Before);
  // Read, it ends at once: the hash of an empty file.
  ASSERT_EQ(Run({"-h", "Nul", "from null", "-h", "empty", "from empty"}).Code, 0);
  EXPECT_EQ(Read("from null"), Read("from empty"));
  EXPECT_FALSE(Read("from null").empty());
}

// The console as the output, where standard output is that console, is
// refused as standard output is: the bytes would land among the lines.
TEST_F(Devices, ConsoleThatIsStandardOutputIsRefused) {
  TZtcOptions o;
  o.Out = TOutMode::Console;
  // A job that writes its lines there shows that the console works (Wine's
  // needs a live screen).
  const int plain = Run({"-h", "o", "h2"}, o).Code;
  if (plain != 0) GTEST_SKIP() << "a console of its own does not work here: a plain job ended with " << plain;
  EXPECT_EQ(Read("h2"), Read("h"));
  EXPECT_EQ(Run({"-h", "o", "CON"}, o).Code, 4);
  EXPECT_EQ(Run({"-c", "o", "m", "conout$"}, o).Code, 8);
  EXPECT_EQ(Run({"-p", "o", "p", "CONOUT$."}, o).Code, 11);
  EXPECT_EQ(Entries(), (std::set<std::string>{"empty", "h", "h2", "m", "o", "p", "tmp"}));
}

// A name with an extension or a folder is a file, as ever.
TEST_F(Devices, DeviceNameWithAnExtensionIsAFile) {
  TZtcRun r = Run({"-h", "o", "nul.ztch"});
  EXPECT_EQ(r.Code, 0) << r.Out;
  std::ifstream in(std::filesystem::path(LongForm("nul.ztch")), std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()), Read("h"));
}

}  // namespace
