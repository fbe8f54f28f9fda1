// The least stream layer the engine needs until the run-time library's streams exist: a stream
// base with reading, writing and seeking, a growable memory stream and a file stream over TFile
// (file.h: its open and share modes, and its EInOutError for failed opens, reads and writes).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/exception.h"
#include "platform/file.h"
#include "platform/object.h"

namespace kr::plat {

// Stream failures: a short read or write, a move the stream cannot make.
class EStreamError : public Exception {
 public:
  using Exception::Exception;
  ~EStreamError() override;
};
class EReadError : public EStreamError {
 public:
  using EStreamError::EStreamError;
  ~EReadError() override;
};
class EWriteError : public EStreamError {
 public:
  using EStreamError::EStreamError;
  ~EWriteError() override;
};

enum class TSeekOrigin { soBeginning, soCurrent, soEnd };

class TStream : public TObject {
 public:
  ~TStream() override;

  // Reads up to count bytes; returns the number read (0 at the end).
  virtual int64_t Read(void* buffer, int64_t count) = 0;
  // Writes up to count bytes; returns the number written.
  virtual int64_t Write(const void* buffer, int64_t count) = 0;
  // Moves the position; returns the new position.
  virtual int64_t Seek(int64_t offset, TSeekOrigin origin) = 0;

  virtual int64_t Size();
  // Sets the size; not every stream can (the default raises EStreamError).
  virtual void SetSize(int64_t size);

  int64_t Position() { return Seek(0, TSeekOrigin::soCurrent); }
  void SetPosition(int64_t position) { Seek(position, TSeekOrigin::soBeginning); }

  // Reads exactly count bytes or raises EReadError "Stream read error".
  void ReadBuffer(void* buffer, int64_t count);
  // Writes exactly count bytes or raises EWriteError "Stream write error".
  void WriteBuffer(const void* buffer, int64_t count);
};

// A stream over a growable block of memory.
class TMemoryStream : public TStream {
 public:
  TMemoryStream() = default;
  ~TMemoryStream() override;

  int64_t Read(void* buffer, int64_t count) override;
  int64_t Write(const void* buffer, int64_t count) override;
  int64_t Seek(int64_t offset, TSeekOrigin origin) override;
  int64_t Size() override { return static_cast<int64_t>(Data_.size()); }
  void SetSize(int64_t size) override;

  // The bytes of the stream (valid until the next write or resize).
  uint8_t* Memory() { return Data_.data(); }
  const uint8_t* Memory() const { return Data_.data(); }
  void Clear();

 private:
  std::vector<uint8_t> Data_;
  int64_t Position_ = 0;
};

// A stream over a file named by an engine path (1251), opened with the modes of file.h
// (fmCreate, or fmOpenRead / fmOpenWrite / fmOpenReadWrite or'ed with a share mode). Failed opens,
// reads and writes raise EInOutError.
class TFileStream : public TStream {
 public:
  TFileStream(std::string_view fileName, uint32_t mode);
  ~TFileStream() override;

  int64_t Read(void* buffer, int64_t count) override;
  int64_t Write(const void* buffer, int64_t count) override;
  int64_t Seek(int64_t offset, TSeekOrigin origin) override;
  int64_t Size() override;
  void SetSize(int64_t size) override;

  const std::string& FileName() const { return File_.FileName(); }
  TFile& File() { return File_; }

 private:
  TFile File_;
};

}  // namespace kr::plat
