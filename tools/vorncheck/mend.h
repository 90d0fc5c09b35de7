// vorncheck --mend: gives the door back an account it cannot find.
//
// A record whose name's length byte is above 35 (a bit flipped on the disk, a
// write of another program) names nobody the door looks for: the caller gets a new,
// empty account, and the old balances stay in the damaged record. The mend, run in
// the bank directory while nodes may run:
//
//   - tells whose account the record is: the name given (--name), or else the
//     record's 35 character positions up to the zeros that follow a name as the
//     door writes it (characters after the name that are not zeros leave it untold:
//     the sysop gives the name);
//   - holds all of VORN.DAT as a purge does (every record and the append lock: no
//     node reads, writes or creates an account meanwhile; a node waits for it as for
//     a purge), and, when the first record of that name (the one the door finds) is
//     another, moves the damaged record's balances into it (each the sum of both)
//     with the transfer notices it has room for, and leaves the damaged record out;
//     else the damaged record gets its name back, everything else in it kept;
//   - writes the new file as the purge does (VORN.$$$ written and synced, renamed
//     over VORN.DAT, the directory synced), so that VORN.DAT is the old file or the
//     new one at every step, never part of each: every minute and kilobyte is in one
//     record, once;
//   - then writes a journal entry under the name: "Mended record N" with the amounts
//     moved (in entries of at most 32767 each) and the balances after.
//
// A record with a sound name is left alone ("nothing to mend"), so that running the
// mend again changes nothing.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <string>

namespace vorncheck {

// Mends record (counting from 1) of the VORN.DAT in the current directory; name, when
// not empty, is whose account it is. What was done goes to out, why nothing could be
// to err. Exit code: 0 mended or nothing to mend, 2 not mended (VORN.DAT as it was).
int MendRecord(int32_t record, const std::string& name, std::ostream& out, std::ostream& err);

}  // namespace vorncheck
