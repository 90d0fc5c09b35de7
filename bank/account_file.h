// VORN.DAT, the account file that every node shares, as the door uses it: the
// operations below run the protocol of account_store.h (the region locks, the
// still-VORN.DAT check after every lock, the partial record at the end) and end the
// program on what it gives: exit code 9 for a lock not had, 7 for a file that cannot
// be opened or created, a run-time error for a file call that fails.
//
// The file is opened around each operation and closed after it (an operation run
// from inside a scan's visitor uses the scan's open file); nothing keeps it open
// between operations. A record lock is tried 1000 times, 2 ms apart (about two
// seconds in all); while a purge or another program holds the whole file, up to a
// minute in all. A node waiting for a lock still ends the visit on a hang-up, an
// ending signal or the caller's time used up, as every other wait of the door does.
// Every read-modify-write holds the record's lock from before the read to after the
// write. When a purge on another node has renamed a new file over VORN.DAT, the
// operation opens the new file and finds its record again by name.
//
// These operations are the only way the other files of the bank touch VORN.DAT.
#pragma once

#include <cstdint>
#include <functional>
#include <string_view>

#include "bank/account_store.h"
#include "bank/records.h"
#include "bank/visit.h"

// Appends a new account (`AppendAccount`) where no record of that name is found.
// Opens VORN.DAT, creating it empty (with the local notice) when missing.
void CreateAccount(std::string_view name, int32_t openingMinutes);
// Appends a new account under the append lock, after checking again under that lock
// that no record of that name has appeared, telling whether it appended: false when
// a record of that name was found under the append lock (a deposit must then go into
// that record instead). An automatic deposit that opens the account stamps the new
// record with itself.
bool AppendAccount(std::string_view name, int32_t openingMinutes,
                   const AutoDepositStamp& stamp = {});

// Runs post while this node holds the automatic deposits' lock (the file open for it,
// the lock released however post ends). False, without running post, when another
// node holds it (it is posting now) or a purge holds the whole file.
bool WhilePostingAutoDeposits(const std::function<void()>& post);

// Calls visit for each record in file order, each read under its record's lock, until
// visit returns false or the file ends. Opens and closes the file.
void ScanAccounts(const std::function<bool(int32_t index, const AccountRecord& rec)>& visit);

// Finds the first record whose AccountName equals name exactly and, holding its lock
// from before the read to after the write, lets change alter it; writes it back when
// change returns true. Returns false when no record has that name. Opens and closes
// the file.
//
// With where, *where (when 0 or more) is the index at which the record was found
// before: that record alone is locked and read first, and the file is searched only
// when it no longer holds the name there (a purge has moved it). The record is then
// had whenever its own lock can be had, whatever other records other nodes hold.
// *where gets the index used.
bool UpdateAccountByName(std::string_view name,
                         const std::function<bool(AccountRecord& rec)>& change,
                         int32_t* where = nullptr);

// How `StoreWorkingAccount` treats a balance that the record cannot hold.
enum class BalanceOverflow {
  kRefuse,    // nothing is written, and the result is false
  kSaturate,  // the balance stops at the end of its range
};

// Writes the visit's figures into the caller's record (`UserName`, at the visit's
// `CallerRecordIndex`), holding the record's lock from before the read to after the
// write, merged: each balance becomes the record's balance as it stands now plus the
// visit's change since the last write (`WorkingAccount` less `LoadedTimeBalance` and
// `LoadedKBytesBalance`; the first write counts the ceiling cut of retrieval), so
// that what other nodes credited meanwhile stays; the daily counters are the visit's
// own and are written as they are. Every other field stays as the file holds it.
// After the write the loaded balances and `RetrievedFigures` are the working
// figures: nothing of what was written is left for a later write. When nothing is
// left, nothing is read or written and the result is true.
//
// False, and nothing written, when no record has the caller's name (a purge removed
// it) or, with kRefuse, when a balance would leave its signed 32-bit range. Exit code
// 9 when the record's lock cannot be had; a file failure is a run-time error; either
// leaves the record and the loaded figures as they were.
bool StoreWorkingAccount(Visit& visit, BalanceOverflow overflow);

// Finds the first record named exactly name; false when there is none.
bool FindAccount(std::string_view name, AccountRecord* rec);

// The sysop's purge: removes every record marked Deleted, keeping the order of the
// others, under an exclusive lock of the whole file: VORN.$$$ is written and synced,
// renamed over VORN.DAT, and the directory synced. Returns the number removed.
int32_t PurgeDeletedAccounts();
