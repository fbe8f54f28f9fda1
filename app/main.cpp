// The program "korvalenta": the client of the engine.
#include "runtime/app_start.h"

int main() { return kr::RunClientProgram(); }
