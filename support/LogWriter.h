// Appends text lines to a log file in UTF-8 or UTF-16 little-endian, with an
// optional byte-order mark, flushing after every write, suppression of a line
// equal to the one before, and a wrap-around mode for a full disk.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "classlib/Classes.h"

enum TLogUnicodeType : uint8_t { ELUT_None = 0, ELUT_UTF8 = 1, ELUT_Unicode = 2 };

class TLogWriter {
 public:
  // UTF-8 writer. Append of an existing file writes no mark and goes on at
  // its end; otherwise the file is created anew. A file that cannot be opened
  // raises the stream's exception.
  static std::unique_ptr<TLogWriter> Create(const std::string& aFilename, bool Append, bool AutoFlush, bool AddBOM);
  static std::unique_ptr<TLogWriter> CreateUnicode(const std::string& aFilename, bool aAppend, bool aAutoFlush,
                                                   bool aAddBOM);
  // Create with no append, no flushing and no mark.
  static std::unique_ptr<TLogWriter> CreateNoBOM(const std::string& Filename);
  // A new UTF-8 file with a mark, unbuffered, flushed after every write.
  static std::unique_ptr<TLogWriter> CreateFlushed(const std::string& aFilename);
  // A writer on a stream the caller opened, starting at its position (a new
  // file when that is 0 and a mark is asked for).
  TLogWriter(std::unique_ptr<TStream> aStream, TLogUnicodeType aType, bool aAutoFlush, bool aAddBOM);

  // Writes out what is buffered and closes the file; a failure to write it
  // out is lost here (call Close or Flush first to learn of it).
  virtual ~TLogWriter();
  TLogWriter(const TLogWriter&) = delete;
  TLogWriter& operator=(const TLogWriter&) = delete;

  // True when every byte of the line reached the stream (after a wrap-around,
  // when the line itself was written at the start). False for an empty line,
  // a dropped duplicate, and a write the system refused or took only part of.
  bool Write(const std::string& Line);
  // Write, then Flush: true when the line reached the file. A full disk met
  // by either restarts the file as a failed write does, and the line is
  // written again after "DISK FULL".
  bool WriteAndFlush(const std::string& Line);
  // Write of the line and a line break; counted in LinesWritten when true.
  bool WriteLn(const std::string& Line);
  // Writes out buffered bytes and asks the system to flush the file; raises
  // EOSError / EWriteError when the bytes cannot be written out. With
  // RewindIfFull a full disk restarts the file first, and only a failure to
  // write out that restart raises.
  void Flush();
  // Flush, then close the file; raises as Flush, or what the close reports
  // (the file is closed anyway).
  // Later writes give false.
  void Close();

  bool AutoFlushing() const { return FAutoFlush; }
  bool RewindIfFull() const { return FRewindIfFull; }
  void SetRewindIfFull(bool aValue) { FRewindIfFull = aValue; }
  bool SkipDupes() const { return FSkipDupes; }
  void SetSkipDupes(bool aValue) { FSkipDupes = aValue; }
  int32_t LinesWritten() const { return FLinesWritten; }

 private:
  friend class TDebugLog;

  enum class TPush { Ok, Refused, DiskFull };

  TLogWriter(const std::string& aFilename, TLogUnicodeType aType, bool aAppend, bool aAutoFlush, bool aAddBOM,
             bool aBuffered);
  void Open(const std::string& aFilename, bool aAppend, bool aAddBOM, bool aBuffered);
  bool WriteLine(const std::string& aLine, bool aMayRewind, bool aFlush);
  // The UTF-16 little-endian bytes of a text.
  std::string Encode(const std::string& aText) const;
  // Writes all bytes, and flushes them out with aFlush or AutoFlush.
  TPush Push(std::string_view aBytes, bool aFlush);
  // Push of a text in the writer's encoding.
  TPush PushText(const std::string& aText, bool aFlush);
  // Buffered bytes out, then the system's buffers; raises as Flush.
  void FlushStream();
  void WriteMark();
  // Back to FStartOffset with the mark and "DISK FULL"; false when the
  // stream cannot be positioned there.
  bool Restart();

  std::unique_ptr<TStream> FFileHandle;
  TLogUnicodeType FAddBOM = ELUT_None;
  TLogUnicodeType FType = ELUT_UTF8;
  bool FAutoFlush = false;
  bool FRewindIfFull = false;
  bool FSkipDupes = false;
  std::string FLastLine;
  int32_t FLinesWritten = 0;
  // Where this writer began: a wrap-around never goes before it.
  int64_t FStartOffset = 0;
};

namespace LogWriterDetail {
// The writer's form of a file name: long-path form, runs of backslashes
// collapsed (a network name keeps its two).
std::string LogFileName(const std::string& aFilename);
// Platform parts.
bool IsDiskFullError(uint32_t aCode);
void FlushSystemBuffers(TStream* aStream);
std::string CollapseDelimiters(const std::string& aFilename);
}  // namespace LogWriterDetail
