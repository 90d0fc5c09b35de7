// Text screens (text_file.cc): a file of the bank's shown to the caller, paged.
#pragma once

#include <string_view>

// Sends the text file name (a DOS name) to the caller line by line as it stands, each
// line cut to 255 characters, with "Continue? (Y/n/=) " after every screenful
// (`ScreenLines` less one): N stops, = goes on without stopping again. P pauses and S
// stops in the middle of a line. A file that cannot be opened shows "File Not Found :"
// and its name in yellow; a read error is a run-time error.
void ShowTextFile(std::string_view name);
