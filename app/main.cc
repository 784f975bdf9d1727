// vektic: moves the files announced by FidoNet TICs into a PCBoard file area.
#include "app/driver.h"
#include "platform/dos/dos_files.h"
#include "platform/runtime/command_line.h"

int main(int argc, char** argv) {
  dos::OpenStandardHandles();
  CommandLineStart(argc, argv);
  RunDriver();
}
