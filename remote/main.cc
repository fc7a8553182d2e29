/*
 * Hands the command line to TermMain() and returns its exit status.
 */
#include "remote/term.h"

int main(int argc, char** argv) {
  return quaylink::remote::TermMain(argc, argv);
}
