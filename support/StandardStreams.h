#pragma once

namespace kestrin {

// Call first thing in main, before anything opens a file. Descriptors 0, 1 and 2 that were
// closed are opened on /dev/null, so that no file of the run (a database, a key) takes one of
// them and receives the console's writes; and a console whose reader has gone (a broken pipe)
// makes writes fail instead of ending the process, so a run's outcome never depends on it.
void SettleStandardStreams();

} // namespace kestrin
