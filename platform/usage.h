// The two questions a command-line program answers without doing its work: --help and
// --version.
#pragma once

namespace usage {

// When the one argument is "--help" or "--version": writes help, or the program's name and the
// version of the suite, to the standard output as plain text and returns true. Any other
// command line: false, and nothing is written.
bool answered(int argc, char** argv, const char* program, const char* help);

}  // namespace usage
