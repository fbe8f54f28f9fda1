// The program "korvalenta-server": the listening side of remote mode, run in its data folder.
#include "runtime/server_listener.h"

int main() { return kr::RunServerProgram(); }
