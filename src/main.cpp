#include "app/startup.h"

int main(int argc, char** argv) { return quarlo::startup::run(argc, argv); }
