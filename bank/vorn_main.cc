// The entry of `vorn`, the bank door.

#include "bank/bank.h"
#include "door/door.h"

int main(int argc, char** argv) { return RunProgram(VornMain, argc, argv); }
