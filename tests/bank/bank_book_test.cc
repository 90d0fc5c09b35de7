// The journal: `AppendJournalEntries` appends whole entries; `ViewBankBook` shows them
// with its three filters and pages them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "bank/bank_book.h"
#include "bank/config.h"
#include "bank/visit.h"
#include "bank/dates.h"
#include "bank/records.h"
#include "bank/vorn.h"
#include "base/coding.h"
#include "door/door_startup.h"
#include "door/drop_files.h"
#include "tests/bank/visit_helpers.h"
#include "tests/support/caller.h"

namespace {

BankBookEntry Entry(const std::string& name, int16_t time, int16_t kb, const std::string& desc,
                    int32_t timeAfter, int32_t kbAfter) {
  BankBookEntry e;
  e.EntryName = name;
  e.EntryDate = "11-05-91";
  e.EntryTime = "09:15";
  e.TimeAmount = time;
  e.KBytesAmount = kb;
  e.Description = desc;
  e.TimeBalanceAfter = timeAfter;
  e.KBytesBalanceAfter = kbAfter;
  return e;
}

using support::ReadJournal;
using support::WriteJournal;

// The line of one entry as the viewer shows it, built from its columns.
std::string Shown(const std::string& date, const std::string& time, const std::string& t,
                  const std::string& k, const std::string& desc, const std::string& tb,
                  const std::string& kb) {
  auto right = [](const std::string& s, std::size_t w) {
    return std::string(w - s.size(), ' ') + s;
  };
  auto left = [](const std::string& s, std::size_t w) {
    return s + std::string(w - s.size(), ' ');
  };
  return left(date, 9) + left(time, 7) + right(t, 10) + "  " + right(k, 11) + "  " +
         left(desc, 20) + right(tb, 8) + "  " + right(kb, 6);
}

const char kHeading[] = "                 Bank Book Transaction Records for ";
const char kColumns[] =
    "Date     Time   Time Trans  KByte Trans  Description         Time Bal  KB Bal\r\n"
    "-------- ------ ----------  -----------  -----------         --------  ------\r\n";

// Direct calls with a local plain caller: the bytes are the local stream.
class BankBookTest : public VisitTest {
 protected:
  void SetUp() override {
    DoorStartup();
    BankReset();
    ApplyConfiguration(config);
    support::ChangeCaller([&](CallerRecord& caller) {
      caller.LocalMode = true;
      caller.AnsiEnabled = false;
      caller.MinutesLeft = 60;
      caller.UserName = "Al Smith";
      caller.SysopName = "Sam Sysop";
    });
    fake.console.output.clear();
  }
  const std::string& Out() const { return fake.console.output; }
  Visit run;
};

TEST_F(BankBookTest, FirstEntryCreatesTheJournalWithOneWholeEntry) {
  ASSERT_FALSE(support::Exists("BankBook.Dat"));
  run.WorkingAccount.TimeBalance = 130;
  run.WorkingAccount.KBytesBalance = 250;
  AppendJournalEntries(JournalEntryBytes(run, "Deposit Time", 30, 0));
  ASSERT_EQ(kBankBookEntrySize, support::SizeOf("BankBook.Dat"));

  std::string bytes = support::ReadFile("BankBook.Dat");
  const auto* p = reinterpret_cast<const uint8_t*>(bytes.data());
  EXPECT_EQ("Al Smith", coding::GetText(p, 0, 35));
  EXPECT_EQ("11-06-91", coding::GetText(p, 36, 8));  // the fake clock's day
  EXPECT_EQ("10:30", coding::GetText(p, 45, 5));
  EXPECT_EQ(30, coding::GetI16(p, 51));
  EXPECT_EQ(0, coding::GetI16(p, 53));
  EXPECT_EQ("Deposit Time", coding::GetText(p, 55, 20));
  EXPECT_EQ(250, coding::GetI32(p, 76));  // kilobytes first,
  EXPECT_EQ(130, coding::GetI32(p, 80));  // minutes second
  EXPECT_EQ(TodayNumber(), coding::GetI16(p, 84));
  for (int i = 86; i < 100; ++i) EXPECT_EQ(0, p[i]) << i;

  // A second movement lands behind the first; the first is untouched.
  run.WorkingAccount.TimeBalance = 100;
  run.WorkingAccount.KBytesBalance = 260;
  AppendJournalEntries(JournalEntryBytes(run, "Purchase KBytes", -30, 10));
  ASSERT_EQ(2 * kBankBookEntrySize, support::SizeOf("BankBook.Dat"));
  EXPECT_EQ(bytes, support::ReadFile("BankBook.Dat").substr(0, kBankBookEntrySize));
  std::vector<BankBookEntry> j = ReadJournal();
  EXPECT_EQ("Purchase KBytes", j[1].Description.str());
  EXPECT_EQ(-30, j[1].TimeAmount);
  EXPECT_EQ(10, j[1].KBytesAmount);
  EXPECT_EQ(100, j[1].TimeBalanceAfter);
  EXPECT_EQ(260, j[1].KBytesBalanceAfter);
}

// A journal that ends in part of an entry: the viewer skips the part, and the next
// entry goes over it, so that the entries after it stay whole.
TEST_F(BankBookTest, FragmentAtTheEndIsSkippedAndWrittenOver) {
  WriteJournal({Entry("Al Smith", 30, 0, "Deposit Time", 130, 250)});
  std::string bytes = support::ReadFile("BankBook.Dat") + std::string(37, '\x7f');
  support::WriteFile("BankBook.Dat", bytes);

  fake.console.Press("x");
  ViewBankBook(run, "Al Smith");
  EXPECT_NE(std::string::npos,
            Out().find(Shown("11-05-91", "09:15", "30", "0", "Deposit Time", "130", "250") +
                       "\r\nPress any key to continue"));

  run.WorkingAccount.TimeBalance = 100;
  AppendJournalEntries(JournalEntryBytes(run, "Withdraw Time", -30, 0));
  ASSERT_EQ(2 * kBankBookEntrySize, support::SizeOf("BankBook.Dat"));
  std::vector<BankBookEntry> j = ReadJournal();
  EXPECT_EQ("Deposit Time", j[0].Description.str());
  EXPECT_EQ("Withdraw Time", j[1].Description.str());
  EXPECT_EQ("Al Smith", j[1].EntryName.str());
  EXPECT_EQ(-30, j[1].TimeAmount);
}

TEST_F(BankBookTest, MissingJournalAtViewTimeIsReportedAndNotCreated) {
  support::ChangeCaller([&](CallerRecord& caller) { caller.AnsiEnabled = true; });
  run.StatementOnScreen = false;
  int64_t before = fake.clock.DelayedMs();
  ViewBankBook(run, "Al Smith");
  EXPECT_NE(std::string::npos, Out().find("No Previous Transactions Recorded\r\n"));
  EXPECT_EQ(2000, fake.clock.DelayedMs() - before);
  EXPECT_TRUE(run.StatementOnScreen);  // only the work area was used
  EXPECT_FALSE(support::Exists("BankBook.Dat"));
}

// Al Smith sees his own entries (whatever the letter case of the stored name) and
// not those of Hal Smithers; the sysop asking for AL SMITH sees both, each under its
// owner's name; an empty name shows everybody's.
TEST_F(BankBookTest, Filters) {
  WriteJournal({Entry("Al Smith", 30, 0, "Deposit Time", 130, 250),
                Entry("Hal Smithers", 0, 20, "Deposit KBytes", 5, 20),
                Entry("AL SMITH", -10, 0, "Withdraw Time", 120, 250),
                Entry("Jane Doe", 15, 0, "T Xfer: Al Smith", 15, 0)});
  const std::string l1 = Shown("11-05-91", "09:15", "30", "0", "Deposit Time", "130", "250");
  const std::string l2 = Shown("11-05-91", "09:15", "0", "20", "Deposit KBytes", "5", "20");
  const std::string l3 = Shown("11-05-91", "09:15", "-10", "0", "Withdraw Time", "120", "250");
  const std::string l4 = Shown("11-05-91", "09:15", "15", "0", "T Xfer: Al Smith", "15", "0");
  const std::string tail = "Press any key to continue";

  struct Case {
    const char* asked;
    std::string shownAs;
    std::string lines;
  };
  const Case cases[] = {
      {"Al Smith", "Al Smith", l1 + "\r\n" + l3 + "\r\n"},
      {"AL SMITH", "AL SMITH",
       "Al Smith\r\n" + l1 + "\r\nHal Smithers\r\n" + l2 + "\r\nAL SMITH\r\n" + l3 + "\r\n"},
      {"", "ALL",
       "Al Smith\r\n" + l1 + "\r\nHal Smithers\r\n" + l2 + "\r\nAL SMITH\r\n" + l3 +
           "\r\nJane Doe\r\n" + l4 + "\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.asked);
    fake.console.output.clear();
    fake.console.Press("x");
    ViewBankBook(run, c.asked);
    std::string expected = kHeading + c.shownAs + "\r\n\r\n" + kColumns + c.lines + tail;
    EXPECT_NE(std::string::npos, Out().find(expected)) << Out();
  }
}

TEST_F(BankBookTest, LongNumbersAreCutToTheirColumn) {
  WriteJournal({Entry("Al Smith", 1, 2, "Deposit Time", 123456789, 7654321)});
  fake.console.Press("x");
  ViewBankBook(run, "Al Smith");
  EXPECT_NE(std::string::npos,
            Out().find(Shown("11-05-91", "09:15", "1", "2", "Deposit Time", "12345678", "765432")));
}

// With 24 screen lines a page holds the 4 heading lines and 19 entry lines.
TEST_F(BankBookTest, PagingYesGoesOnAndNoReturnsAtOnce) {
  std::vector<BankBookEntry> many;
  for (int i = 1; i <= 25; ++i) {
    many.push_back(Entry("Al Smith", static_cast<int16_t>(i), 0, "Deposit Time", i, 0));
  }
  WriteJournal(many);
  auto line = [](int i) {
    return Shown("11-05-91", "09:15", std::to_string(i), "0", "Deposit Time", std::to_string(i),
                 "0");
  };
  {
    SCOPED_TRACE("enter counts as yes");
    fake.console.Press("\r");
    fake.console.Press("x");
    ViewBankBook(run, "Al Smith");
    const std::string& out = Out();
    std::size_t more = out.find(line(19) + "\r\nMore? [Y,n]Y\r" + line(20) + "\r\n");
    ASSERT_NE(std::string::npos, more) << out;
    EXPECT_EQ(1, static_cast<int>(std::count(out.begin(), out.end(), '?')));
    EXPECT_NE(std::string::npos, out.find(line(25) + "\r\nPress any key to continue", more));
  }
  {
    SCOPED_TRACE("no");
    fake.console.output.clear();
    fake.console.Press("zn");  // z is not an answer
    ViewBankBook(run, "Al Smith");
    const std::string& out = Out();
    EXPECT_NE(std::string::npos, out.find(line(19) + "\r\nMore? [Y,n]N"));
    EXPECT_EQ(std::string::npos, out.find(line(20)));
    EXPECT_EQ(std::string::npos, out.find("Press any key"));
    EXPECT_FALSE(fake.console.KeyWaiting());
  }
}

// After Y the next line overwrites the prompt; locally the rest of the row is
// cleared, so a short owner line leaves nothing of the prompt behind.
TEST_F(BankBookTest, YesClearsTheRestOfThePromptRowLocally) {
  std::vector<BankBookEntry> many;
  for (int i = 1; i <= 12; ++i) {
    many.push_back(Entry(i == 11 ? "Al" : "Al Smith", 1, 0, "Deposit Time", i, 0));
  }
  WriteJournal(many);
  fake.console.Press("y");
  fake.console.Press("x");
  ViewBankBook(run, "AL");  // owner lines: 2 lines an entry, the prompt after 10 entries
  EXPECT_NE(std::string::npos, Out().find("More? [Y,n]Y\rAl\r\n"));
  EXPECT_EQ(std::string::npos, LocalText().find(",n]")) << LocalText();
  EXPECT_NE(std::string::npos, LocalText().find("\nAl\n"));
}

}  // namespace
