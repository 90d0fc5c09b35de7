// BankBook.Dat as the programs that share it with running nodes write and read it:
// the door appends its entries, vorncheck reads them. Errors are values (the numbers
// of platform/dos_error.h); nothing here ends the program.
//
// Entries are appended with O_APPEND, the entries of one movement in one write, by one
// program at a time: an append holds an exclusive lock of kJournalAppendLock, a byte
// far beyond any entry, so that the length it reads is never that of another's write
// in progress. A fragment of an entry at the end of the file (a crash in mid-write) is
// written over by the next entry and passed over by the readers.
#pragma once

#include <cstdint>
#include <functional>
#include <string_view>

#include "bank/account_store.h"
#include "bank/records.h"
#include "platform/files.h"

constexpr const char* kBankBookFileName = "BankBook.Dat";

// Appends whole entries in one write (BankBook.Dat is created when missing). A
// journal that ends in part of an entry has the entries written over that part. A
// write that fails takes back what it put down, so that the journal still ends in
// whole entries, and gives its error. The append lock is tried 1000 times, 2 ms
// apart; a lock that cannot be had leaves a plain append, which overwrites nothing.
int AppendBankBook(std::string_view entries);

// Reads every whole entry of the open BankBook.Dat, up to the length it had between
// two appends (read under a shared lock of the append lock, waited for as wait
// says). *partialBytes: the bytes of a cut-off entry at the end.
int ReadBankBook(platform::File& file, const LockWait& wait,
                 const std::function<void(int64_t index, const uint8_t* entry)>& visit,
                 int64_t* partialBytes);
