// The program's entry point; start-up and the frame loop are in main.cpp.
#include "main.h"

int main(int argc, char** argv) {
    return main_run(argc, argv);
}
