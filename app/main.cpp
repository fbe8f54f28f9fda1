// The program "korvalenta": the client of the engine. With "--data-start" it makes the data of
// its folder instead (the designer's data start) and ends.
#include <cstring>
#include <iostream>

#include "runtime/app_start.h"
#include "runtime/data_start_program.h"

int main(int argc, char** argv) {
  if (argc == 1) return kr::RunClientProgram();
  if (argc == 2 && std::strcmp(argv[1], kr::kDataStartOption) == 0) {
    return kr::RunDataStartProgram();
  }
  std::cerr << "usage: korvalenta [" << kr::kDataStartOption << "]" << std::endl;
  return kr::kExitStartFailed;
}
