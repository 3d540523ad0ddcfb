// stamper <htmlfile> <insertstr>: writes the stamped copy "stamper.tmp".
#include "stamper/stamp.h"

int main(int argc, char** argv) { return stamper::Run(argc, argv); }
