// The stream interfaces of the NV library and the filter base classes.
//
// Conventions: objects are held by std::shared_ptr (the reference count);
// free functions and checksum inputs that only use a stream for the length
// of the call take a raw pointer (nullptr is "nil"); objects that keep a
// stream take a shared_ptr.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "classlib/Classes.h"
#include "engine/streams/NVGenUtil.h"

class IInputStream;
class IOutputStream;
using IInputStreamPtr = std::shared_ptr<IInputStream>;
using IOutputStreamPtr = std::shared_ptr<IOutputStream>;
using IInputStreamArray = std::vector<IInputStreamPtr>;
using IOutputStreamArray = std::vector<IOutputStreamPtr>;

class IInputStream : public virtual IInterface {
 public:
  virtual int32_t ReadBytes(void* Buffer, int32_t Count, bool ReadFully) = 0;
  virtual void ReadBuffer(void* Buffer, int32_t Count) = 0;
  virtual int64_t Skip(int64_t Count) = 0;
  virtual std::string ReadString(int32_t Count) = 0;
  virtual bool Closed() = 0;
  virtual void Close() = 0;
  virtual void CloseSelf() = 0;
  virtual bool ReadWillNotBlock() = 0;
  virtual IInputStreamArray SourceStreams() = 0;
};

class IFixedInputStream : public virtual IInputStream {
 public:
  virtual int64_t Size() = 0;
  virtual int64_t Position() = 0;
};

class IRandomInputStream : public virtual IFixedInputStream {
 public:
  virtual void SetPosition(int64_t Position) = 0;
  virtual int64_t Seek(int64_t Offset, TSeekOrigin Origin) = 0;
};
using IFixedInputStreamPtr = std::shared_ptr<IFixedInputStream>;
using IRandomInputStreamPtr = std::shared_ptr<IRandomInputStream>;

class IOutputStream : public virtual IInterface {
 public:
  virtual void Write(const void* Buffer, int32_t Count) = 0;
  virtual void Flush() = 0;
  virtual void FlushSelf() = 0;
  virtual int64_t CopyFrom(IInputStream* Source, int64_t Count) = 0;
  virtual void WriteString(const std::u16string& Text) = 0;
  virtual bool Closed() = 0;
  virtual void Close() = 0;
  virtual void CloseSelf() = 0;
  virtual IOutputStreamArray DestinationStreams() = 0;
};

// Base of every input filter: keeps the wrapped stream alive and forwards
// to it. Descendants override the virtual operations.
class TFilterInStream : public virtual IInputStream {
 public:
  explicit TFilterInStream(IInputStreamPtr WrappedStream);
  ~TFilterInStream() override;

  int32_t ReadBytes(void* Buffer, int32_t Count, bool ReadFully) override;
  void ReadBuffer(void* Buffer, int32_t Count) override;
  int64_t Skip(int64_t Count) override;
  std::string ReadString(int32_t Count) override;
  bool Closed() override;
  void Close() override;
  void CloseSelf() override;
  bool ReadWillNotBlock() override;
  IInputStreamArray SourceStreams() override;
  virtual IInputStreamPtr FilteredStream();

 protected:
  IInputStreamPtr FStream;
  bool FClosed = false;
};

// Adapters over class-library streams.
IInputStreamPtr NewInputStream(TStream* Stream, bool Owns);
IRandomInputStreamPtr NewRandomInputStream(TStream* Stream, bool Owns);

int64_t StreamSkip(TStream* Stream, int64_t Count);
int64_t StreamSkip(IInputStream* Stream, int64_t Count);
int64_t CopyStream(IInputStream* Source, IOutputStream* Dest, int64_t Count, bool ReadFully = false);
