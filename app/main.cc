// vektic: moves the files announced by FidoNet TICs into a PCBoard file area.
#include "app/driver.h"
#include "platform/command_line.h"

int main(int argc, char** argv) {
  CommandLineStart(argc, argv);
  RunDriver();
}
