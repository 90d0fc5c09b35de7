// The account statement and the work area below it (statement.cc).
#pragma once

#include <cstdint>

#include "bank/visit.h"

// Draws the whole statement (the balances, today's movements, the bank's limits) and
// the selections below it; with ANSI, `StatementOnScreen` is set.
void ShowStatement(Visit& visit);
// Clears the work area and draws the selections alone.
void ShowSelections();
// Clears the work area below the statement (rows 19 to 23) and puts the cursor at
// its start; without ANSI, the whole screen.
void ClearWorkArea();
// Rewrites one figure of the statement in place (ANSI screens): row and column of
// the statement's figure table, the value in its 5-character field.
void UpdateStatementFigure(int row, int col, int32_t value);
