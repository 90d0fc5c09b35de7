// The end of every run: the error log, the reason shown to the caller, the write-back
// of the caller's figures and the closing lines.
#include "bank/exit_hook.h"

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "bank/account_file.h"
#include "bank/config.h"
#include "bank/visit.h"
#include "bank/vorn.h"
#include "door/door_exit.h"
#include "door/door_output.h"
#include "door/door_startup.h"
#include "door/drop_files.h"
#include "door/status_line.h"
#include "platform/files.h"

namespace {

constexpr const char* kErrorLogName = "VORN_ERR.LOG";

// Writes the entry to standard output line by line, then appends it to the log in
// one write. A log that cannot be written is said on the error output and the hook
// goes on: the caller's figures are still written back, and the BBS still gets the
// exit code that tells it how the visit ended.
void LogEntry(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) {
    StdOutLine(line);
    text += line + "\r\n";
  }
  platform::File log;
  int err = log.Open(kErrorLogName, platform::OpenMode::kAppend);
  if (err == 0) err = log.Append(text.data(), text.size());
  log.Close();
  if (err != 0) {
    std::fprintf(stderr, "%s cannot be written (error %d)\n", kErrorLogName, err);
  }
}

std::string DateLine() { return "Date : " + DateText() + " At " + TimeText(); }

// The entry of one end: seven lines for a run-time error, three for any other code but
// 0.
void LogFailure(const ExitStatus& end) {
  const int code = end.ExitCode;
  if (end.RunErrorOccurred) {
    LogEntry({DateLine(), "Run-time error occurred", "Exitcode = " + std::to_string(code),
              ErrorText(static_cast<int16_t>(code)), "Address of error:",
              "  Segment: " + HexWord(end.ErrorSegment),
              "  Offset:  " + HexWord(end.ErrorOffset)});
  } else if (code != 0) {
    LogEntry({DateLine(), "Abnormal Program Termination",
              ExitReasonText(static_cast<int16_t>(code))});
  }
}

// The entry of the end as `ProgramExit` holds it.
void LogEnd() { LogFailure(ProgramExit()); }

void ReturningTo() {
  WriteText(0, BankConfig().LabelColour, false, "Returning to ");
  WriteLine(0, 7, false, CallerInfo().BbsName.view());
  NewLine();
}

}  // namespace

std::string HexWord(uint16_t value) {
  static const char kDigits[] = "0123456789ABCDEF";
  std::string out(4, '0');
  for (int i = 3; i >= 0; --i) {
    out[static_cast<std::size_t>(i)] = kDigits[value & 0xF];
    value = static_cast<uint16_t>(value >> 4);
  }
  return out;
}

std::string ExitReasonText(int16_t code) {
  switch (code) {
    case 1: return "Carrier Lost";
    case 2: return "Time Limit Exceeded";
    case 3: return "User Inactivity Timeout";
    case 4: return "Cannot Find Dorinfo1.def";
    case 5: return "Cannot Find ExitInfo.Bbs";
    case 6: return "Directory Change/Read Error";
    case 7: return "CTS Timeout";
    case 9: return "File Lock Timeout";
    default: return std::to_string(code);
  }
}

std::string ErrorText(int16_t code) {
  std::string prefix;
  if (code >= 1 && code <= 99) {
    prefix = "DOS ERROR      :";
  } else if (code >= 100 && code <= 149) {
    prefix = "I/O ERROR      :";
  } else if (code >= 150 && code <= 199) {
    prefix = "CRITICAL ERROR :";
  } else if (code >= 200 && code <= 249) {
    prefix = "FATAL ERROR    :";
  } else {
    prefix = "UNKNOWN ERROR  :";
  }
  const char* text = nullptr;
  switch (code) {
    case 2: text = "File not found"; break;
    case 3: text = "Path not found"; break;
    case 4: text = "Too many open files"; break;
    case 5: text = "File access denied"; break;
    case 6: text = "Bad file handle"; break;
    case 12: text = "Bad file access code"; break;
    case 15: text = "Bad drive number"; break;
    case 16: text = "Can't remove current dir"; break;
    case 17: text = "Can't rename across drives"; break;
    case 100: text = "Disk read error, read past eof on Typed File"; break;
    case 101: text = "Disk write error"; break;
    case 102: text = "File not assigned"; break;
    case 103: text = "File not open"; break;
    case 104: text = "File not open for input"; break;
    case 105: text = "File not open for output"; break;
    case 106: text = "Bad numeric format"; break;
    case 150: text = "Disk is write-protected"; break;
    case 151: text = "Unknown diskette unit"; break;
    case 152: text = "Drive not ready"; break;
    case 153: text = "Unknown command"; break;
    case 154: text = "CRC error in data"; break;
    case 155: text = "Bad drive request structure length"; break;
    case 156: text = "Disk seek error"; break;
    case 157: text = "Unknown diskette type"; break;
    case 158: text = "Sector not found"; break;
    case 159: text = "Printer out of paper"; break;
    case 160: text = "Device write fault"; break;
    case 161: text = "Device read fault"; break;
    case 162: text = "Hardware failure"; break;
    case 200: text = "Division by zero"; break;
    case 201: text = "Range check"; break;
    case 202: text = "Stack overflow"; break;
    case 203: text = "Heap overflow (Not enough memory to run)"; break;
    case 204: text = "Bad pointer operation"; break;
    case 205: text = "Floating point overflow"; break;
    case 206: text = "Floating point underflow"; break;
    case 207: text = "Bad floating point operation"; break;
    default: break;
  }
  return prefix + (text ? std::string(text) : std::to_string(code));
}

namespace {

// Writes what is left of the visit's figures into the caller's record, merged with
// what other nodes did to it meanwhile (`StoreWorkingAccount`). Every movement has
// written itself when it was made, so what is left is the ceiling cut of retrieval
// when nothing moved, and whatever a movement that was taken back could not take
// back from the record itself. A balance the record cannot hold stops at the end of
// its range.
//
// A failure here (VORN.DAT that cannot be opened, read or written, a lock refused)
// ends the program at once, from inside the hook, with that failure's code; it is
// logged first like any other end, so that the log tells why the record did not get
// what was left.
void SaveVisitFigures(Visit& visit) {
  try {
    StoreWorkingAccount(visit, BalanceOverflow::kSaturate);
  } catch (const ProgramHalt&) {
    LogEnd();
    throw;
  }
}

// An end that does not close the visit still keeps what the visit moved and has not
// yet written: the drop files and the journal already show it.
void SaveMovedFigures(Visit& visit) {
  if (visit.AccountLoaded && visit.WorkingAccount != visit.RetrievedFigures) {
    SaveVisitFigures(visit);
  }
}

}  // namespace

void CloseVisit(Visit& visit) {
  SetStatusLineOn(false);
  ClearScreen();
  if (!visit.AccountLoaded) return;
  SaveVisitFigures(visit);

  if (visit.CallerGreeted) {
    ReturningTo();
    WriteText(0, 15, false, "Thank You For Using ");
    WriteText(0, 12, false, "Brackwater's ");
    WriteLine(0, 11, false, "Vornex");
    NewLine();
  }
}

void ShowExitReason(Visit& visit, uint8_t reason) {
  switch (reason) {
    case 1:
      WriteLine(0, 15, false, "\xFE Carrier lost");
      break;
    case 2:
      WriteLine(0, 15, false, "\xFE Time limit exceeded");
      Delay(MessageDelay());
      break;
    case 3:
      WriteLine(0, 15, false, "\xFE User inactive");
      break;
    case 4:
      WriteLine(0, 15, false, "\xFE Cannot Find Dorinfo1.def");
      break;
    case 5:
      WriteLine(0, 15, false, "\xFE Cannot Find Exitinfo.Bbs");
      break;
    case 7:
      SaveMovedFigures(visit);
      ClearScreen();
      ReturningTo();
      return;
    case 9:
      WriteLine(0, 15, false, "\xFE Unable To Lock Record");
      SaveMovedFigures(visit);
      return;
    default:
      break;
  }
  CloseVisit(visit);
}

void BankExitHook(Visit& visit) {
  const int code = ProgramExit().ExitCode;
  LogEnd();
  // Then each failure met while the end was under way (a movement that could not be
  // taken back), so that the log tells what is left of it.
  for (const ExitStatus& later : FailuresDuringEnd()) LogFailure(later);
  if (ProgramExit().RunErrorOccurred) {
    // Handled here: nothing else reports it. No closing lines are shown, but what
    // the visit had already moved is kept.
    MarkRunErrorHandled();
    SaveMovedFigures(visit);
    return;
  }
  ShowExitReason(visit, static_cast<uint8_t>(code & 0xFF));
}
