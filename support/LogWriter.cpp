#include "support/LogWriter.h"

#include <algorithm>

#include "classlib/BufferedFileStream.h"
#include "support/FilenameUtils.h"
#include "support/StreamUtils.h"

namespace {
constexpr const char* kLineBreak = "\r\n";
constexpr uint16_t kAppendMode = fmOpenReadWrite | fmShareDenyWrite;  // 0x0022
constexpr uint16_t kCreateMode = fmCreate | fmShareDenyWrite;         // 0xFF20
constexpr int32_t kOpenTries = 3;
}  // namespace

std::string LogWriterDetail::LogFileName(const std::string& aFilename) {
  return CollapseDelimiters(TFilenameUtils::WideFilename(aFilename));
}

TLogWriter::TLogWriter(const std::string& aFilename, TLogUnicodeType aType, bool aAppend, bool aAutoFlush,
                       bool aAddBOM, bool aBuffered)
    : FType(aType), FAutoFlush(aAutoFlush) {
  Open(LogWriterDetail::LogFileName(aFilename), aAppend, aAddBOM, aBuffered);
}

TLogWriter::TLogWriter(std::unique_ptr<TStream> aStream, TLogUnicodeType aType, bool aAutoFlush, bool aAddBOM)
    : FFileHandle(std::move(aStream)), FType(aType == ELUT_Unicode ? ELUT_Unicode : ELUT_UTF8), FAutoFlush(aAutoFlush) {
  FStartOffset = FFileHandle->Position();
  FAddBOM = aAddBOM && FStartOffset == 0 ? FType : ELUT_None;
  WriteMark();
  FLinesWritten = 0;
}

void TLogWriter::Open(const std::string& aName, bool aAppend, bool aAddBOM, bool aBuffered) {
  if (aAppend && FilenameUtilsDetail::FileExistsFollowingLinks(aName)) {
    FFileHandle = TStreamUtils::CreateFileStreamForWriting(aName, kAppendMode, kOpenTries, false);
    FStartOffset = FFileHandle->Seek(0, TSeekOrigin::soEnd);
    FAddBOM = ELUT_None;
  } else {
    FFileHandle = TStreamUtils::CreateFileStreamForWriting(aName, kCreateMode, kOpenTries, aBuffered);
    FStartOffset = 0;
    FAddBOM = aAddBOM ? FType : ELUT_None;
    WriteMark();
  }
  FLinesWritten = 0;
}

std::unique_ptr<TLogWriter> TLogWriter::Create(const std::string& aFilename, bool Append, bool AutoFlush,
                                               bool AddBOM) {
  return std::unique_ptr<TLogWriter>(new TLogWriter(aFilename, ELUT_UTF8, Append, AutoFlush, AddBOM, !AutoFlush));
}

std::unique_ptr<TLogWriter> TLogWriter::CreateUnicode(const std::string& aFilename, bool aAppend, bool aAutoFlush,
                                                      bool aAddBOM) {
  return std::unique_ptr<TLogWriter>(new TLogWriter(aFilename, ELUT_Unicode, aAppend, aAutoFlush, aAddBOM, true));
}

std::unique_ptr<TLogWriter> TLogWriter::CreateNoBOM(const std::string& Filename) {
  return Create(Filename, false, false, false);
}

std::unique_ptr<TLogWriter> TLogWriter::CreateFlushed(const std::string& aFilename) {
  return std::unique_ptr<TLogWriter>(new TLogWriter(aFilename, ELUT_UTF8, false, true, true, false));
}

TLogWriter::~TLogWriter() {
  try {
    FFileHandle.reset();
  } catch (...) {
    // Nothing may leave a destructor; Close and Flush report this.
  }
}

std::string TLogWriter::Encode(const std::string& aText) const {
  std::u16string units = Utf8ToUtf16(aText);
  std::string bytes;
  bytes.reserve(units.size() * 2);
  for (char16_t u : units) {
    bytes.push_back(static_cast<char>(u & 0xFF));
    bytes.push_back(static_cast<char>(u >> 8));
  }
  return bytes;
}

void TLogWriter::FlushStream() {
  if (auto* buffered = dynamic_cast<TBufferedFileStream*>(FFileHandle.get())) buffered->FlushBuffer();
  LogWriterDetail::FlushSystemBuffers(FFileHandle.get());
}

TLogWriter::TPush TLogWriter::Push(std::string_view aBytes, bool aFlush) {
  if (!FFileHandle) return TPush::Refused;
  // A stream takes at most 2 GiB - 1 bytes a call: longer lines go in pieces.
  constexpr size_t kPiece = size_t{1} << 30;
  try {
    size_t done = 0;
    while (done < aBytes.size()) {
      const size_t want = std::min(aBytes.size() - done, kPiece);
      int32_t n = FFileHandle->Write(aBytes.data() + done, static_cast<int32_t>(want));
      if (n <= 0) return TPush::Refused;
      done += static_cast<size_t>(n);
    }
    if (aFlush || FAutoFlush) FlushStream();
    return TPush::Ok;
  } catch (const EOSError& e) {
    return LogWriterDetail::IsDiskFullError(e.ErrorCode) ? TPush::DiskFull : TPush::Refused;
  } catch (const EStreamError&) {
    return TPush::Refused;
  }
}

TLogWriter::TPush TLogWriter::PushText(const std::string& aText, bool aFlush) {
  // UTF-8 text goes out as it is, without a copy.
  if (FType != ELUT_Unicode) return Push(aText, aFlush);
  return Push(Encode(aText), aFlush);
}

void TLogWriter::WriteMark() {
  static const char kUtf8Mark[] = "\xEF\xBB\xBF";
  static const char kUtf16Mark[] = "\xFF\xFE";
  if (FAddBOM == ELUT_None) return;
  Push(FAddBOM == ELUT_Unicode ? std::string_view(kUtf16Mark, 2) : std::string_view(kUtf8Mark, 3), false);
  if (WriteLine(kLineBreak, false, false)) ++FLinesWritten;
}

bool TLogWriter::Restart() {
  // Back to where this writer began, dropping what it wrote since: older
  // content of an appended file is kept, and no stale tail of earlier lines
  // stays behind the new ones.
  try {
    FFileHandle->Seek(FStartOffset, TSeekOrigin::soBeginning);
  } catch (const Exception&) {
    return false;
  }
  try {
    FFileHandle->SetSize(FStartOffset);
  } catch (const Exception&) {
    // A device cannot be truncated; writing over it still restarts the log.
  }
  WriteMark();
  PushText("DISK FULL\r\n", false);
  return true;
}

bool TLogWriter::WriteLine(const std::string& aLine, bool aMayRewind, bool aFlush) {
  if (aLine.empty()) return false;
  if (FSkipDupes) {
    if (aLine == FLastLine) return false;
    FLastLine = aLine;
  }
  TPush r = PushText(aLine, aFlush);
  if (r == TPush::DiskFull && aMayRewind && FRewindIfFull) r = Restart() ? PushText(aLine, aFlush) : TPush::Refused;
  return r == TPush::Ok;
}

bool TLogWriter::Write(const std::string& Line) { return WriteLine(Line, true, false); }

bool TLogWriter::WriteAndFlush(const std::string& Line) { return WriteLine(Line, true, true); }

bool TLogWriter::WriteLn(const std::string& Line) {
  bool ok = Write(Line + kLineBreak);
  if (ok) ++FLinesWritten;
  return ok;
}

void TLogWriter::Flush() {
  if (!FFileHandle) return;
  try {
    FlushStream();
  } catch (const EOSError& e) {
    // A full disk met here restarts the file as a failed write does (the
    // buffered lines go with the old start of the file); when even the
    // restart cannot be written out, that failure is the answer.
    if (!FRewindIfFull || !LogWriterDetail::IsDiskFullError(e.ErrorCode) || !Restart()) throw;
    FlushStream();
  }
}

void TLogWriter::Close() {
  if (!FFileHandle) return;
  std::unique_ptr<TStream> stream = std::move(FFileHandle);
  // A file stream's close writes out what is buffered and may itself report
  // lost bytes.
  if (auto* file = dynamic_cast<TFileStream*>(stream.get())) file->Close();
}
