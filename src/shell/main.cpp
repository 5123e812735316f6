/*
 * Hands the arguments to Entry::run and returns its result as exit code.
 */
#include "shell/Entry.h"

int main(int argc, char **argv) {
    return pevrix::Entry::run(argc, argv);
}
