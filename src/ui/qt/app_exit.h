#pragma once

// Ending the program from anywhere in the adapter. The first request wins:
// its status becomes the program's exit status, the event loop is told to
// stop, and no game handler runs any more.
namespace appexit {

void request(int status);
bool requested();
int status();

// Forgets a request (tests run several windows in one process).
void reset();

} // namespace appexit
