// vektic: moves the files announced by FidoNet TICs into a PCBoard file area.
#include "app/driver.h"
#include "platform/command_line.h"
#include "platform/dos_files.h"

int main(int argc, char** argv) {
  dos::OpenStandardHandles();
  CommandLineStart(argc, argv);
  RunDriver();
}
