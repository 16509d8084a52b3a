/*
 * Gives each test its own random folder, file helpers inside it and reproducible content. SetUp
 * makes Dir and Temp before a test body runs, the helpers resolve names against Dir, and TearDown
 * removes the whole tree. Starting the program itself is left to the platform's RunZtc.
 */
#include "ztc_fixture.h"

#include <fstream>
#include <iterator>
#include <random>

std::vector<std::string> TZtcRun::Lines() const {
  std::vector<std::string> lines;
  const std::string end = ZtcLineEnd();
  size_t pos = 0;
  while (pos < Out.size()) {
    size_t e = Out.find(end, pos);
    // An unfinished last line still counts, while a final line end adds no empty line: "a\nb" and
    // "a\nb\n" both give two lines.
    if (e == std::string::npos) {
      lines.push_back(Out.substr(pos));
      break;
    }
    lines.push_back(Out.substr(pos, e - pos));
    pos = e + end.size();
  }
  return lines;
}

void ZtcTest::SetUp() {
  std::random_device rd;
  Dir = std::filesystem::temp_directory_path() / ("zen_cli_" + std::to_string(rd()) + std::to_string(rd()));
  Temp = Dir / "tmp";
  std::filesystem::create_directories(Temp);
}

void ZtcTest::TearDown() {
  std::error_code ec;
  // Owner rights come back first, since a folder a test locked could not be emptied. Each folder
  // is opened up before the iterator enters it, and errors go to ec so that cleanup does not
  // throw.
  for (auto& e : std::filesystem::recursive_directory_iterator(Dir, ec))
    std::filesystem::permissions(e.path(), std::filesystem::perms::owner_all, std::filesystem::perm_options::add, ec);
  std::filesystem::remove_all(Dir, ec);
}

void ZtcTest::Write(const std::string& aName, const std::string& aContent) {
  std::ofstream out(P(aName), std::ios::binary);
  out.write(aContent.data(), static_cast<std::streamsize>(aContent.size()));
}

std::string ZtcTest::Read(const std::string& aName) const {
  std::ifstream in(P(aName), std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool ZtcTest::Exists(const std::string& aName) const {
  std::error_code ec;
  // The link itself is examined, so a dangling symbolic link counts as existing.
  return std::filesystem::exists(std::filesystem::symlink_status(P(aName), ec));
}

size_t ZtcTest::PrefixBeforeLastRow(const std::vector<std::string>& aArgs, const std::string& aLineBefore) {
  TZtcRun dry = Run(aArgs);
  const std::string line = aLineBefore + ZtcLineEnd();
  size_t at = dry.Out.find(line);
  EXPECT_NE(at, std::string::npos) << dry.Out;
  return at == std::string::npos ? 0 : at + line.size();
}

std::vector<std::string> ZtcTest::TempEntries() const {
  std::vector<std::string> names;
  for (auto& e : std::filesystem::directory_iterator(Temp)) names.push_back(PathUtf8(e.path().filename()));
  return names;
}

std::string RandomBytes(size_t n, uint32_t aSeed) {
  std::mt19937 gen(aSeed);
  std::string s(n, '\0');
  // Raw generator output is used without a distribution, so a seed gives the same bytes with every
  // standard library.
  for (auto& c : s) c = static_cast<char>(gen() & 0xFF);
  return s;
}

std::string TextBytes(size_t n) {
  std::string s;
  // A 64-byte line over and over: every block, and so every signature
  // entry, is the same.
  while (s.size() < n) s += "a line of text that repeats itself all through the file, again.\n";
  s.resize(n);
  return s;
}
