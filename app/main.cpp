/*
 * Passes the arguments to app::program_main and returns its exit code.
 */
#include "app/program.h"

int main(int argc, char** argv) {
  return app::program_main(argc, argv);
}
