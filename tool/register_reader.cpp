#include "register_reader.h"

#include "file_channel.h"

namespace {

constexpr std::size_t kReadAhead = 64 * 1024;
constexpr int kNone = -1;
constexpr unsigned char kCarriageReturn = 0x0D;
constexpr unsigned char kLineFeed = 0x0A;
constexpr unsigned char kCtrlZ = 0x1A;

class File_Source : public Register_Source {
 public:
  explicit File_Source(int iHnd) : iHnd_(iHnd) {}
  ~File_Source() override {
    if (iHnd_ >= 0) Close_Handle(iHnd_);
  }
  long Read(unsigned char* lpBytes, std::size_t n) override { return Read_Handle_Bytes(iHnd_, lpBytes, n); }
  int Handle() const override { return iHnd_; }
  int Close() override {
    const int result = Close_Handle(iHnd_);
    iHnd_ = -1;
    return result == 0 ? 0 : -1;
  }

 private:
  int iHnd_;
};

}  // namespace

Register_Stream::Register_Stream(std::unique_ptr<Register_Source> source)
    : source_(std::move(source)), ahead_(kReadAhead) {}

int Register_Stream::Next_Character() {
  while (!at_end_ && !read_error_) {
    if (next_ == end_) {
      const long got = source_->Read(ahead_.data(), ahead_.size());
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
    const unsigned char byte = ahead_[next_++];
    if (byte == kCarriageReturn) continue;
    if (byte == kCtrlZ) {
      at_end_ = true;
      break;
    }
    return byte;
  }
  return kNone;
}

Register_File Open_Register_File(const char* szName) {
  const int iHnd = Open_Update_Handle(szName);
  if (iHnd < 0) return nullptr;
  return std::make_unique<Register_Stream>(std::make_unique<File_Source>(iHnd));
}

int Read_Register_Line(char* szBuff, int iSize, Register_Stream& lpFile) {
  int stored = 0;
  while (stored < iSize - 1) {
    const int character = lpFile.Next_Character();
    if (character == kNone) break;
    szBuff[stored++] = static_cast<char>(character);
    if (character == kLineFeed) break;
  }
  if (stored == 0) return 0;
  szBuff[stored] = '\0';
  return lpFile.Read_Failed() ? 0 : stored;
}

int Close_Register_File(Register_File lpFile) { return lpFile ? lpFile->Close() : -1; }
