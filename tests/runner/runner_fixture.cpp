/*
 * Builds the input files of the runner tests and a runner window that needs no user. Byte patterns
 * from fixed seeds become an original and a changed copy, and the engine turns the pair into a
 * patch that, put behind a stub, serves as the runner's own program file. SetUp installs hooks
 * that record boxes and dialogs and answer them; Run builds the window and fires its timer. A test
 * therefore sets its answers and callbacks before Run and reads the records after it.
 */
#include "runner_fixture.h"

#include <fstream>
#include <random>

#include "classlib/Classes.h"
#include "engine/delta/DeltaDiff.h"
#include "engine/delta/DeltaHashing.h"
#include "support/FilenameUtils.h"
#include "support/WindowsFS.h"

std::string ToUtf8(const std::filesystem::path& p) {
  std::u8string s = p.u8string();
  return std::string(s.begin(), s.end());
}

namespace {
std::filesystem::path FromUtf8(const std::string& s) { return std::filesystem::path(std::u8string(s.begin(), s.end())); }
}  // namespace

TBytes ReadAll(const std::string& aName) {
  std::ifstream f(FromUtf8(aName), std::ios::binary);
  // A file that cannot be opened gives an empty vector, not an error.
  return TBytes(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

void WriteAll(const std::string& aName, const TBytes& aBytes) {
  std::ofstream f(FromUtf8(aName), std::ios::binary | std::ios::trunc);
  f.write(reinterpret_cast<const char*>(aBytes.data()), static_cast<std::streamsize>(aBytes.size()));
  ASSERT_TRUE(f.good()) << aName;
}

bool Exists(const std::string& aName) { return std::filesystem::exists(FromUtf8(aName)); }

TBytes Pattern(size_t aCount, uint32_t aSeed) {
  // The standard fixes this generator's output, so a seed gives the same bytes on every platform.
  std::mt19937 gen(aSeed);
  TBytes b(aCount);
  for (auto& c : b) c = static_cast<uint8_t>(gen());
  return b;
}

TBytes Int64LE(int64_t aValue) {
  TBytes b(8);
  uint64_t v = static_cast<uint64_t>(aValue);
  for (int i = 0; i < 8; ++i) b[static_cast<size_t>(i)] = static_cast<uint8_t>(v >> (8 * i));
  return b;
}

TBytes Modified(const TBytes& aOriginal) {
  // Of 200000 bytes five are flipped (1000, 41000 and so on to 161000), 500 are cut and 777 go in
  // at 99750, which makes 200277. At 5000 bytes there is no cut, since the size must exceed 5000.
  TBytes m = aOriginal;
  for (size_t i = 1000; i < m.size(); i += 40000) m[i] ^= 0x5A;
  if (m.size() > 5000) m.erase(m.begin() + 3000, m.begin() + 3500);
  TBytes extra = Pattern(777, 99);
  m.insert(m.begin() + static_cast<std::ptrdiff_t>(m.size() / 2), extra.begin(), extra.end());
  return m;
}

TBytes MakePatch(const std::string& aDir, const TBytes& aOriginal, const TBytes& aModified,
                 const std::string& aRunnerStub) {
  std::string orig = aDir + "/mk_orig", mod = aDir + "/mk_mod", hash = aDir + "/mk.ztch", patch = aDir + "/mk.ztc";
  WriteAll(orig, aOriginal);
  WriteAll(mod, aModified);
  {
    TFileStream src(orig, fmOpenRead | fmShareDenyWrite);
    TDeltaHashing h(EBD_CRC128, true, ECL_Default, &src, hash);
    EXPECT_TRUE(h.Prepare()) << h.LastErrMsg();
    int64_t saved = 0;
    // A positive result means more work is left. The end of the block destroys the hasher and its
    // stream before the diff is given the hash file.
    while (h.ProduceHashValues(saved) > 0) {
    }
    EXPECT_EQ(h.LastResult(), EBD_Success) << h.LastErrMsg();
  }
  {
    TFileStream m(mod, fmOpenRead | fmShareDenyWrite);
    TDeltaDiff d(true, ECL_Default, &m, hash, patch, aRunnerStub, EBD_CRC128);
    EXPECT_TRUE(d.Prepare()) << d.LastErrMsg();
    int64_t compSaved = 0, patchSaved = 0;
    while (d.CreatePatchFile(0, compSaved, patchSaved) > 0) {
    }
    EXPECT_EQ(d.LastResult(), EBD_Success) << d.LastErrMsg();
  }
  TBytes p = ReadAll(patch);
  for (const std::string& f : {orig, mod, hash, patch}) std::filesystem::remove(FromUtf8(f));
  return p;
}

void RunnerTest::SetUp() {
  static int counter = 0;
  FDir = std::filesystem::temp_directory_path() /
         ("zentor_runner_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "_" +
          std::to_string(++counter) + "_" + std::to_string(reinterpret_cast<uintptr_t>(this) & 0xFFFFFF));
  std::filesystem::remove_all(FDir);
  std::filesystem::create_directories(FDir);
  FOriginal = File("original.bin");
  FRunner = File("runner.exe");
  Application().Title = "Zentor";

  SetMessageDlgHook([this](const TMessageDlgInfo& aInfo) {
    // FForm is null while a test uses a window of its own; the flag is then false.
    FBoxes.push_back({aInfo.Text, aInfo.Type, aInfo.Buttons, FForm && FForm->Closed()});
    return aInfo.Buttons == mbAbort ? mrAbort : mrOk;
  });
  SetFileDialogHook([this](TFileDialog& aDialog) {
    // Copied before the answer goes in, so tests see the name the runner proposed.
    FDialogs.push_back(aDialog);
    if (FAnswers.empty()) return false;
    std::string answer = FAnswers.front();
    FAnswers.erase(FAnswers.begin());
    if (answer.empty()) return false;
    aDialog.FileName = answer;
    return true;
  });
  SetProcessMessagesHook([this] {
    if (FForm && FOnMessages) FOnMessages(*FForm);
  });
}

void RunnerTest::TearDown() {
  // The hooks from SetUp hold this fixture's address, so they must go before it does.
  SetMessageDlgHook(nullptr);
  SetFileDialogHook(nullptr);
  SetProcessMessagesHook(nullptr);
  SetRefuseHook(nullptr);
  FForm.reset();
  Application().Title = "Zentor";
  std::error_code ec;
  std::filesystem::remove_all(FDir, ec);
}

TBytes RunnerTest::MakeSelfPatch(size_t aSize) {
  TBytes original = Pattern(aSize, 7);
  TBytes modified = Modified(original);
  TBytes stub = {'M', 'Z'};
  TBytes body = Pattern(3000, 3);
  stub.insert(stub.end(), body.begin(), body.end());
  std::string stubName = File("stub.exe");
  WriteAll(stubName, stub);
  WriteAll(FRunner, MakePatch(Dir(), original, modified, stubName));
  std::filesystem::remove(FromUtf8(stubName));
  WriteAll(FOriginal, original);
  return modified;
}

void RunnerTest::Run(std::vector<std::string> aArgs, const std::string& aOwnFile) {
  TRunnerEnvironment env;
  env.Args = std::move(aArgs);
  // Captured by value, because the window lives on after this call.
  env.OwnFile = [aOwnFile] { return aOwnFile; };
  FForm = std::make_unique<TfrmMain>(env);
  FForm->Show();
  ASSERT_TRUE(FForm->RunTimer.Enabled());
  // The job is over when this returns; the tests check its results straight away.
  FForm->RunTimer.Fire();
}

void ForceLongFolder(const std::string& aFolder) {
  ASSERT_EQ(TWindowsFS::ForceDirectories(aFolder), 0u) << aFolder;
}

void WriteLongFile(const std::string& aName, const TBytes& aBytes) {
  TFileStream f(TFilenameUtils::WideFilename(aName), fmCreate | fmShareDenyWrite);
  f.WriteBuffer(aBytes.data(), static_cast<int32_t>(aBytes.size()));
}

void RemoveLongFileAndFolders(const std::string& aName, const std::string& aStop) {
  TWindowsFS::DeleteFileEx(aName);
  std::string dir = aName.substr(0, aName.find_last_of("\\/"));
  // Only lengths are compared, so aStop must be a leading part of aName: with /t and /t/a/b/x this
  // removes /t/a/b, then /t/a, and stops at /t.
  while (dir.size() > aStop.size()) {
    RemoveFolder(dir);
    dir = dir.substr(0, dir.find_last_of("\\/"));
  }
}
