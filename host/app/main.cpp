#include "run_host.h"

// Arguments are accepted and ignored: nothing reaches the toolkit's own option handling.
int main() { korvinel::runHost(korvinel::createWindows); }
