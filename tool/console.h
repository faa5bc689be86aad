// Console: the stream the tool's messages go to. Standard output, unless it
// is the register file or the worksheet file itself (the caller redirected it
// there); then standard error, unless that is one of them too, and then no
// stream at all, so that no message ever lands inside the data.
#pragma once

#include <cstdio>

// Names the two files that messages must stay out of; the names are kept,
// not copied, and looked up again for every message.
void Keep_Messages_Out_Of(const char* szRegister, const char* szFile123);

// The stream for a message, or nullptr when both standard streams are one of
// those files. A standard stream that is closed is given as it is, and the
// message then goes nowhere.
std::FILE* Message_Stream();
