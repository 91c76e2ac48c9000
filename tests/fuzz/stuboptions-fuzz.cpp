// tests/fuzz/stuboptions-fuzz.cpp: the installer's command line over arbitrary argument vectors
// (NUL-separated words). The parse must end with its texts terminated, the property text only
// growing from the arguments (within what the arguments can make), and a fault for a parse error
// only.
#include "fuzz.h"

#include "TolvStubOptions.h"

#include <algorithm>
#include <string.h>
#include <string>
#include <vector>

ZEMA_FUZZ_TARGET(pbData, cbData)
{
    std::string str(reinterpret_cast<const char *>(pbData), std::min<size_t>(cbData, 16384));
    std::vector<std::string> astrWords = {"TolvSetup.exe"};
    for (size_t off = 0; off <= str.size() && astrWords.size() < 64;) {
        size_t offEnd = str.find('\0', off);
        if (offEnd == std::string::npos)
            offEnd = str.size();
        astrWords.push_back(str.substr(off, offEnd - off));
        off = offEnd + 1;
    }
    std::vector<char *> apszArgs;
    for (std::string &strWord : astrWords)
        apszArgs.push_back(strWord.data());
    apszArgs.push_back(nullptr);
    static STUBOPTIONS s_Opts;
    STUBACTION enmAction = stubParseCommandLine((int)astrWords.size(), apszArgs.data(), &s_Opts);
    if (enmAction != s_Opts.enmAction)
        __builtin_trap();
    if ((enmAction == STUBACTION_PARSE_ERROR) != (s_Opts.enmFault != STUBPARSEFAULT_NONE))
        __builtin_trap();
    if (!memchr(s_Opts.szMsiProps, '\0', sizeof(s_Opts.szMsiProps))
        || !memchr(s_Opts.szExtractDir, '\0', sizeof(s_Opts.szExtractDir))
        || !memchr(s_Opts.szLogFile, '\0', sizeof(s_Opts.szLogFile)))
        __builtin_trap();
    // The property text is made of the arguments, each at most doubled by quoting, and of the
    // options' own texts: a letter of a cluster ("-ff") adds the longest, the reinstall text.
    size_t cchArgs = 0;
    for (const std::string &strWord : astrWords)
        cchArgs += 34 * (strWord.size() + 1);
    if (strlen(s_Opts.szMsiProps) > cchArgs + 16)
        __builtin_trap();
    return 0;
}
