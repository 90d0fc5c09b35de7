// The local screen windows: routines that write the cells of the local screen
// directly, as the PC wrote video memory. Nothing here reaches the caller.
// Columns and rows count from 1; every use stays inside 80 x 25.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

uint8_t TextAttribute(uint8_t fg, uint8_t bg);
void WriteAt(int col, int row, uint8_t attr, std::string_view text);
std::string FillText(int n, char ch);
void FillBox(int x1, int y1, int x2, int y2, uint8_t fg, uint8_t bg);
void DrawFrame(int x1, int y1, int x2, int y2, uint8_t fg, uint8_t bg, int style);
void FramedBox(int x1, int y1, int x2, int y2, uint8_t fg, uint8_t bg, int style);
void ExplodeWindow(int x1, int y1, int x2, int y2, uint8_t fg, uint8_t bg, int style);
