// Older EXITINFO.BBS layouts converted to the 1493-byte layout at start and back at
// the end of the program (first compiling form).
#include "door/door.h"

void ConvertRa004ExitInfo(std::string_view) {}
void ConvertQbbsExitInfo(std::string_view) {}
void RestoreRa004ExitInfo() {}
void RestoreQbbsExitInfo() {}
