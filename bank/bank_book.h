// BankBook.Dat, the journal (bank_book.cc): one 100-byte entry per movement,
// appended and never rewritten, and the caller's view of it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "bank/visit.h"

// One journal entry of the caller's, as its 100 bytes: the description (cut to 20
// characters), the caller's name, the date and time as they are, the two amounts and
// the balances of the visit's `WorkingAccount` after the movement.
std::string JournalEntryBytes(const Visit& visit, std::string_view description,
                              int16_t timeAmount, int16_t kbytesAmount);
// Appends whole entries in one write (BankBook.Dat is created when missing). Nodes
// append one at a time; a journal that ends in part of an entry (a write cut short)
// has the entries written over that part. A write that fails takes back what it put
// down, so the journal still ends in whole entries; then the program ends with the
// error.
void AppendJournalEntries(std::string_view entries);
// Shows the journal's entries, paged by the caller's screen length: the caller's own
// (name equal to the caller's, without owner lines), all (empty or "ALL"), or those
// whose owner holds name (without regard to case, each under its owner's name). No
// journal: "No Previous Transactions Recorded" in the work area. A read failure is a
// run-time error.
void ViewBankBook(Visit& visit, std::string_view name);
