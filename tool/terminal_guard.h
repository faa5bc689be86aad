// Terminal guard: a terminal that the worksheet goes to has its output
// processing switched off for the run, so that every byte reaches it
// unchanged, and switched back on at the close, or by any signal that ends
// the process before the close. One terminal per run.
#pragma once

// Switches off the output processing of the terminal open as iHnd; nothing
// when iHnd is no terminal. The handlers for the ending signals stand before
// the settings change.
void Switch_Off_Output_Processing(int iHnd);

// Puts back the settings of the terminal that iHnd guards and the signal
// handlers that were there before; nothing for any other handle.
void Restore_Output_Processing(int iHnd);
