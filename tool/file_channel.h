// File channel: the tool's handles on its two files, a thin layer over POSIX.
// The worksheet file is written unbuffered, one write unit per call; the
// register file is opened for reading (and update, when it is a file) and
// read in blocks.
//
// Read-only is taken as the DOS attribute is: a file whose permission bits
// grant write access to nobody is never opened for writing, root included.
#pragma once

#include <cstddef>
#include <cstdint>

// Opens the worksheet file for writing only, creating it (mode 0666 under the
// umask) when it does not exist, the target of a dangling symbolic link
// included, and emptying it when it does; a character device is not cut, and
// a terminal gets its output processing switched off until the close. -1,
// with nothing created, cut or switched, when the name cannot be created or
// opened for writing, is a directory or a read-only file or FIFO, names the
// file open as iHndRegister, is a terminal whose output processing cannot be
// switched off, or when the handle would not fit in 16 bits.
std::int16_t Create_Worksheet_File(const char* szFile123, int iHndRegister = -1);

// One write unit of at most 32,767 bytes, the largest count the result
// holds (the record stream's units are at most 51): the count written, or -1
// on an error before any byte went out. A terminal or a pipe that takes part
// of the unit (after a stop and a continue, say) is given the rest; the count
// is short only when the system then takes no more, as on a full disk (0
// when nothing fitted), or when the terminal's output processing could not
// be switched off again after a stop. A count of 0 writes nothing.
std::int16_t Write_Worksheet_Bytes(std::int16_t iHndFile, const void* lpBytes, std::uint16_t wCount);

// 0 when closed, -1 otherwise. Nothing is written at the close.
std::int16_t Close_Worksheet_File(std::int16_t iHndFile);

// Opens the register file. A file or device is opened for reading and update,
// never created or cut; a pipe or FIFO is opened for reading only, so that
// the tool holds no write end of it and sees its end. -1 when it is missing,
// read-only, a directory or otherwise refused.
int Open_Register_Handle(const char* szName);

// Up to n bytes from the handle: the count, 0 at the end of the file, -1 on a
// read error.
long Read_Handle_Bytes(int iHnd, void* lpBytes, std::size_t n);

int Close_Handle(int iHnd);
