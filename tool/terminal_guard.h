// Terminal guard: a terminal that the worksheet goes to has its output
// processing switched off for the run, so that every byte reaches it
// unchanged, and switched back on at the close, or by any signal that ends
// the process before the close. A stop (Ctrl-Z, or a background job touching
// the terminal) puts the settings back first, as full-screen programs do,
// and the continue switches output processing off again before the run goes
// on. One terminal per run.
#pragma once

// Switches off the output processing of the terminal open as iHnd. True when
// it is off now, or when iHnd is no terminal; false, with the terminal's
// settings and the signal handlers as they were, when it cannot be switched
// off (as from an orphaned background process group).
bool Switch_Off_Output_Processing(int iHnd);

// Puts back the settings of the terminal that iHnd guards and the signal
// handlers that were there before; nothing for any other handle. False when
// the guard has already released the handle (see below), which is then no
// longer to be closed.
//
// When output processing cannot be switched off again after a stop, nothing
// more may reach the terminal: the guard replaces the handle with a
// read-only one on the root directory, so that every later write fails and
// the terminal holds an exact beginning of the worksheet. Should no
// descriptor be free for that, it closes the handle instead.
bool Restore_Output_Processing(int iHnd);
