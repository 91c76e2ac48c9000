// tests/stdout-binary-win.cpp: standard output in binary mode for a test program whose cases
// ctest discovers under Wine: the test list then ends its lines as natively, without the text
// mode's carriage returns (which would end up in the test names).
#include <fcntl.h>
#include <io.h>
#include <stdio.h>

namespace {

[[maybe_unused]] const int iStdoutModeBefore = _setmode(_fileno(stdout), _O_BINARY);

} // namespace
