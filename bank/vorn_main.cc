// The entry of `vorn`, the bank door.

#include "bank/bank.h"
#include "door/door_exit.h"

int main(int argc, char** argv) { return RunProgram(VornMain, argc, argv); }
