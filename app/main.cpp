/*
 * Entry point: forwards the command-line arguments to tarvo_main and returns its result.
 */
#include "core/operator_app.h"

int main(int argc, char** argv) { return tarvo::tarvo_main(argc, argv); }
