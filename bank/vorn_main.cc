// The entry of `vorn`, the bank door.

#include "bank/vorn.h"
#include "door/door_exit.h"

int main(int argc, char** argv) { return RunProgram(VornMain, argc, argv); }
