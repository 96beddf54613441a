// The programs' entry: the framework starts the application object (app.h).
#include "platform/ui/app.h"

int main(int argc, char** argv) { return AfxWinMain(argc, argv); }
