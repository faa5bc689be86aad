// Process set-up: what main does before it opens any file, so that whatever
// the caller left closed cannot be taken by the tool's own files, and a write
// that the system refuses is a result to report rather than the end of the
// process.
#pragma once

// Holds every one of descriptors 0, 1 and 2 that is closed with a read-only
// descriptor of the root directory: no file the tool opens can take the place
// of a standard stream, a write to it fails (EBADF) as it would on the closed
// descriptor, and a name that leads back to it (/dev/stdin, /dev/fd/1,
// /proc/self/fd/2) is a directory, which every open of the tool refuses.
// False when a closed descriptor cannot be held; the ones before it may then
// be held already.
bool Hold_Standard_Handles();

// Makes a file-size limit act as a full disk and a reader that went away act
// as a failed write: the write falls short or fails instead of the process
// being killed.
void Ignore_Write_Signals();
