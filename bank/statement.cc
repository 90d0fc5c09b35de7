// The account statement (rows 1 to 18), the menu of transactions (rows 19 to 23),
// the work area and the in-place rewrite of one figure.
//
// On an ANSI screen the statement is drawn once and kept (`StatementOnScreen`); the
// operations work in the five rows below it and rewrite the changed figures where
// they stand. On a plain screen everything is drawn anew on every pass.
#include "bank/statement.h"

#include <cstdint>
#include <string>

#include "bank/config.h"
#include "bank/vorn.h"
#include "bank/numbers.h"
#include "bank/records.h"
#include "bank/visit.h"
#include "door/door_output.h"
#include "door/drop_files.h"
#include "door/text_utils.h"

namespace {

constexpr char kDoubleRule = '\xCD';
constexpr char kSingleRule = '\xC4';

// The foreground of the previous write, on black: the "current colour" that the
// statement's leading spaces are written in.
void WriteInCurrentColour(std::string_view text) {
  WriteText(0, Writers().ColourCache.Foreground, false, text);
}

void WriteRule(char ansiChar, char plainChar) {
  WriteInCurrentColour(" ");
  WriteLine(0, BankConfig().RuleColour, false,
            RepeatChar(77, CallerInfo().AnsiEnabled ? ansiChar : plainChar));
}

// (78 - length) div 2, none when that is not positive.
std::string CentringSpaces(int length) {
  int p = (78 - length) / 2;
  return p > 0 ? RepeatChar(p, ' ') : std::string();
}

void WriteFigure(std::string_view text) {
  WriteText(BankConfig().ValueBackColour, BankConfig().ValueColour, false, text);
}

void WriteLastFigure(std::string_view text) {
  WriteLine(BankConfig().ValueBackColour, BankConfig().ValueColour, false, text);
}

// One row of figures: left label and figure, the 14-space gap, right label and figure.
void WriteFigureRow(std::string_view leftLabel, const std::string& left,
                    std::string_view rightLabel, const std::string& right,
                    bool gapInFigureColours = false) {
  WriteText(0, 14, false, leftLabel);
  WriteFigure(left);
  if (gapInFigureColours) {
    WriteText(BankConfig().ValueBackColour, BankConfig().ValueColour, false, RepeatChar(14, ' '));
  } else {
    WriteInCurrentColour(RepeatChar(14, ' '));
  }
  WriteText(0, 14, false, rightLabel);
  WriteLastFigure(right);
}

// The last row of a block: no left figure, the right one only.
void WriteRightOnlyRow(std::string_view rightLabel, const std::string& right) {
  WriteText(0, 14, false, RepeatChar(44, ' '));
  WriteText(0, 14, false, rightLabel);
  WriteLastFigure(right);
}

std::string BalanceLimit(uint16_t limit) {
  return limit == 0 ? std::string(" None") : FormatNumber(limit, 5);
}

bool CallerIsSysop() { return CallerInfo().UserName == CallerInfo().SysopName; }

void WriteKey(std::string_view text) {
  WriteText(BankConfig().MenuBackColour, BankConfig().KeyColour, false, text);
}

void WriteLabel(std::string_view text) {
  WriteText(BankConfig().MenuBackColour, BankConfig().LabelColour, false, text);
}

// The five lines of the menu.
void WriteSelections() {
  WriteLine(0, 15, false, RepeatChar(26, ' ') + "* Transaction Selections *");

  WriteKey("  <H>");
  WriteLabel("elp             ");
  WriteKey("<D>");
  WriteLabel("eposit          ");
  WriteKey("<W>");
  WriteLabel("ithdraw         ");
  WriteKey("<T>");
  WriteLabel("ransfer          ");
  NewLine();

  WriteKey("  <L>");
  WriteLabel("ist Accounts    ");
  WriteKey("<P>");
  WriteLabel("urchase K-Bytes ");
  WriteKey("<V>");
  WriteLabel("iew BankBook    ");
  WriteKey("<Q>");
  WriteLabel(PadRight("uit Vornex", 16));
  NewLine();

  NewLine();

  WriteText(0, BankConfig().LabelColour, false, "  (");
  WriteText(0, BankConfig().KeyColour, false, LongToStr(CallerInfo().MinutesLeft));
  WriteText(0, BankConfig().LabelColour, false, " mins) ");
  if (CallerIsSysop()) {
    WriteLabel("<");
    WriteKey("*");
    WriteLabel(">=Sysop, ");
  }
  WriteKey("Transaction: ");
}

}  // namespace

void ShowStatement(Visit& visit) {
  if (CallerInfo().AnsiEnabled) visit.StatementOnScreen = true;
  ClearScreen();

  // Row 1: the title bar.
  const std::string& title = BankConfig().BankTitle.str();
  int before = (78 - static_cast<int>(title.size())) / 2;
  int after = 77 - static_cast<int>(title.size()) - before;
  WriteText(0, 7, false, " ");
  WriteText(7, 0, false, RepeatChar(before, ' ') + title + RepeatChar(after, ' '));
  WriteLine(0, 7, false, " ");

  // Rows 2 to 4: the caller's name between rules.
  WriteRule(kDoubleRule, '=');
  WriteInCurrentColour(" ");
  WriteInCurrentColour(CentringSpaces(static_cast<int>(CallerInfo().UserName.size()) + 23));
  WriteText(0, 15, false, "Account Statement For: ");
  WriteLine(0, 12, false, CallerInfo().UserName.view());
  WriteRule(kSingleRule, '-');

  // Rows 5 to 9: the balances and today's movements.
  const WorkingFigures& w = visit.WorkingAccount;
  WriteFigureRow("    Time Balance:        ", FormatNumber(w.TimeBalance, 5),
                 "K-Byte Balance:       ", FormatNumber(w.KBytesBalance, 5));
  WriteFigureRow("    Time Deposited:      ", FormatNumber(w.TimeDepositedToday, 5),
                 "K-Bytes Deposited:    ", FormatNumber(w.KBytesDepositedToday, 5));
  WriteFigureRow("    Time Withdrawn:      ", FormatNumber(w.TimeWithdrawnToday, 5),
                 "K-Bytes Withdrawn:    ", FormatNumber(w.KBytesWithdrawnToday, 5));
  WriteFigureRow("    Time Transferred:    ", FormatNumber(w.TimeTransferredToday, 5),
                 "K-Bytes Transfered:   ", FormatNumber(w.KBytesTransferredToday, 5));
  WriteRightOnlyRow("K-Bytes Purchased:    ", FormatNumber(w.KBytesPurchasedToday, 5));

  // Rows 10 to 12: the BBS name between rules. Centred on its full length, shown to
  // 42 characters.
  WriteRule(kDoubleRule, '=');
  WriteInCurrentColour(" ");
  std::string centring = CentringSpaces(static_cast<int>(CallerInfo().BbsName.size()) + 17);
  if (!centring.empty()) WriteInCurrentColour(centring);
  WriteText(0, 15, false, "Bank Limits For: ");
  WriteLine(0, 12, false, CallerInfo().BbsName.view().substr(0, 42));
  WriteRule(kSingleRule, '-');

  // Rows 13 to 17: the bank's limits.
  const BankConfigRecord& c = BankConfig();
  WriteFigureRow("    Max Time Deposit:    ", FormatNumber(c.MaxTimeDeposit, 5),
                 "Max K-Byte Deposit:   ", FormatNumber(c.MaxKBytesDeposit, 5),
                 /*gapInFigureColours=*/true);
  WriteFigureRow("    Max Time Withdraw:   ", FormatNumber(c.MaxTimeWithdraw, 5),
                 "Max K-Byte Withdraw:  ", FormatNumber(c.MaxKBytesWithdraw, 5));
  WriteFigureRow("    Max Time Transfer:   ", FormatNumber(c.MaxTimeTransfer, 5),
                 "Max K-Byte Transfer:  ", FormatNumber(c.MaxKBytesTransfer, 5));
  WriteFigureRow("    Max Time Balance:    ", BalanceLimit(c.MaxTimeBalance),
                 "Max K-Byte Balance:   ", BalanceLimit(c.MaxKBytesBalance));
  WriteRightOnlyRow("Max K-Byte Purchase:  ", FormatNumber(c.MaxKBytesPurchase, 5));

  // Row 18: the closing rule, its leading space in the rule's colour too.
  WriteLine(0, BankConfig().RuleColour, false,
            " " + RepeatChar(77, CallerInfo().AnsiEnabled ? kDoubleRule : '='));

  WriteSelections();
}

void ShowSelections() {
  ClearWorkArea();
  WriteSelections();
}

void ClearWorkArea() {
  if (!CallerInfo().AnsiEnabled) {
    ClearScreen();
    return;
  }
  for (int row = 19; row <= 23; ++row) {
    WriteText(0, 15, false, "\x1b[" + TwoDigits(static_cast<uint16_t>(row)) + ";1;H\x1b[K");
  }
  GotoRowCol(19, 1);
}

void UpdateStatementFigure(int row, int col, int32_t value) {
  if (!CallerInfo().AnsiEnabled) return;
  GotoRowCol(row, col);
  WriteFigure(FormatNumber(value, 5));
}
