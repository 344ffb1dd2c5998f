/*
 * Hands the command line to startUp and returns its status.
 */
#include "app/gui/start_up.h"

int main(int argc, char** argv) {
    return nivlet::startUp(argc, argv);
}
