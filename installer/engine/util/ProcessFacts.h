#pragma once

// Facts of the running setup program that many parts ask for.

// The program's first command-line argument, stored by the entry point (at
// most 1559 bytes, always terminated).
void SetProgramPath(const char* path);
const char* GetProgramPath();

// The folder of the running executable, with its trailing '/'. Returns 1.
int GetProgramDirectory(char* buffer, int size);

// The machine's temporary folder (the system root's tmp/, made when
// missing), with its trailing '/'; when it does not fit, "/" (cut to the
// buffer). Returns the length written.
int GetTempDirectory(char* buffer, int size);

// The console's width and height in characters; 0, outputs untouched, when
// standard output is no terminal, else 1.
int GetConsoleWindowSize(int* width, int* height);
