// The engine program: chooses the platform backend and runs the engine.
#include "core/app.h"

int main(int argc, char** argv) { return App_Main(argc, argv); }
