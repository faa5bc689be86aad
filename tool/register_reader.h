// Register file reader: the register file line by line in the DOS text
// convention, applied to the raw bytes: every CR is dropped, a LF ends a
// line, a Ctrl-Z ends the input for good; every other byte is data.
#pragma once

#include <cstddef>
#include <memory>
#include <new>

// Where the stream's bytes come from.
class Register_Source {
 public:
  virtual ~Register_Source() = default;
  // Up to n bytes into lpBytes: the count, 0 at the end, -1 on a read error.
  virtual long Read(unsigned char* lpBytes, std::size_t n) = 0;
  // The open file's handle, -1 when the bytes come from no file.
  virtual int Handle() const { return -1; }
  // Releases the source: 0 when done, -1 on an error.
  virtual int Close() { return 0; }
};

// The register stream: its source, read ahead in large blocks.
class Register_Stream {
 public:
  explicit Register_Stream(std::unique_ptr<Register_Source> source);
  // A stream on the heap comes from Open_Register_File, which never throws.
  static void* operator new(std::size_t n, const std::nothrow_t&) noexcept;
  static void operator delete(void* p) noexcept;
  int Handle() const { return source_->Handle(); }
  bool Read_Failed() const { return read_error_; }
  int Close() { return source_->Close(); }
  // Moves up to iMax delivered characters into lpOut, stopping after a LF
  // or when the input ends or fails; gives the count.
  int Take_Line(char* lpOut, int iMax);

 private:
  static constexpr std::size_t kReadAheadSize = 64 * 1024;
  std::unique_ptr<Register_Source> source_;
  unsigned char ahead_[kReadAheadSize];
  std::size_t next_ = 0;
  std::size_t end_ = 0;
  bool at_end_ = false;
  bool read_error_ = false;
};

using Register_File = std::unique_ptr<Register_Stream>;

// Opens an existing register file for reading and update (a pipe or FIFO for
// reading only); empty when it is missing, read-only or refused, or when no
// memory can be had for the stream.
Register_File Open_Register_File(const char* szName);

// Reads the next line into szBuff: stops after a LF, after iSize - 1
// characters, or at the end of input, then stores a NUL; the bytes behind the
// NUL are left as they were. Gives the number of characters stored, or 0 for
// no line: the input had ended, or a read error came (Read_Failed tells).
int Read_Register_Line(char* szBuff, int iSize, Register_Stream& lpFile);

// 0 when closed, -1 otherwise.
int Close_Register_File(Register_File lpFile);
