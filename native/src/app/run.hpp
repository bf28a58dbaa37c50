#pragma once

namespace zorvia {

// Builds the generated context, assembles the application and runs it until the last window
// closes. Fatal start-up failures print one line on standard error and exit with status 101.
void run();

} // namespace zorvia
