// --help and --version of a window program, answered before the application object exists, so
// that they work without a display.
#pragma once

namespace ravok {

// Returns the exit status when argv asks for --help (-h) or --version, after printing the
// usage or the version; -1 otherwise.
int AnswerHelpOrVersion(int argc, char** argv, const char* program, const char* usage);

}  // namespace ravok
