#include "register_reader.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "file_channel.h"

namespace {

constexpr unsigned char kCarriageReturn = 0x0D;
constexpr unsigned char kLineFeed = 0x0A;
constexpr unsigned char kCtrlZ = 0x1A;

// The reader's objects are taken from malloc: the library's own nothrow new
// throws and catches inside, and when memory is this short the exception
// itself may not be had.
struct Malloc_Allocated {
  static void* operator new(std::size_t n, const std::nothrow_t&) noexcept { return std::malloc(n); }
  static void operator delete(void* p) noexcept { std::free(p); }
};

class File_Source : public Register_Source, public Malloc_Allocated {
 public:
  explicit File_Source(int iHnd) : iHnd_(iHnd) {}
  ~File_Source() override {
    if (iHnd_ >= 0) Close_Handle(iHnd_);
  }
  long Read(unsigned char* lpBytes, std::size_t n) override { return Read_Handle_Bytes(iHnd_, lpBytes, n); }
  int Handle() const override { return iHnd_; }
  int Close() override {
    const int result = Close_Handle(iHnd_);
    // Cleared even after a failed close, so that the destructor cannot close the same number
    // again.
    iHnd_ = -1;
    return result == 0 ? 0 : -1;
  }

 private:
  int iHnd_;
};

}  // namespace

Register_Stream::Register_Stream(std::unique_ptr<Register_Source> source)
    : source_(std::move(source)) {}

void* Register_Stream::operator new(std::size_t n, const std::nothrow_t& tag) noexcept {
  return Malloc_Allocated::operator new(n, tag);
}
void Register_Stream::operator delete(void* p) noexcept { Malloc_Allocated::operator delete(p); }

int Register_Stream::Take_Line(char* lpOut, int iMax) {
  int stored = 0;
  while (stored < iMax && !at_end_ && !read_error_) {
    if (next_ == end_) {
      const long got = source_->Read(ahead_, kReadAheadSize);
      if (got < 0) {
        read_error_ = true;
        break;
      }
      if (got == 0) {
        at_end_ = true;
        break;
      }
      next_ = 0;
      end_ = static_cast<std::size_t>(got);
    }
    // Copy the run of data bytes up to the next byte that needs a decision.
    const unsigned char* run = ahead_ + next_;
    const std::size_t room = std::min(end_ - next_, static_cast<std::size_t>(iMax - stored));
    std::size_t n = 0;
    while (n < room && run[n] != kCarriageReturn && run[n] != kLineFeed && run[n] != kCtrlZ) ++n;
    std::memcpy(lpOut + stored, run, n);
    stored += static_cast<int>(n);
    next_ += n;
    if (n == room) continue;

    const unsigned char byte = ahead_[next_++];
    if (byte == kCarriageReturn) continue;
    if (byte == kCtrlZ) {
      at_end_ = true;
      break;
    }
    lpOut[stored++] = static_cast<char>(kLineFeed);
    break;
  }
  return stored;
}

Register_File Open_Register_File(const char* szName) {
  const int iHnd = Open_Register_Handle(szName);
  if (iHnd < 0) return nullptr;
  // No memory for the stream and its read-ahead gives no stream. Nothing
  // here throws: once the source stands it owns the handle and closes it
  // when it goes.
  std::unique_ptr<Register_Source> source(new (std::nothrow) File_Source(iHnd));
  if (!source) {
    Close_Handle(iHnd);
    return nullptr;
  }
  return Register_File(new (std::nothrow) Register_Stream(std::move(source)));
}

int Read_Register_Line(char* szBuff, int iSize, Register_Stream& lpFile) {
  // One place is kept for the NUL; with iSize below 2 nothing is read.
  const int stored = iSize > 1 ? lpFile.Take_Line(szBuff, iSize - 1) : 0;
  if (stored == 0) return 0;
  szBuff[stored] = '\0';
  // A line cut off by a read error is dropped, but a last line without LF counts.
  return lpFile.Read_Failed() ? 0 : stored;
}

int Close_Register_File(Register_File lpFile) { return lpFile ? lpFile->Close() : -1; }
