// Runtime/common/misc/RTOptParsePrintError.cpp: the option parser's error line; portable. Kept
// apart from the parser so that a program parsing without printing does not pull in the
// formatter.
#include <zema/err.h>
#include <zema/getopt.h>
#include <zema/message.h>

int RTOptParsePrintError(int rc, const RTOPTIONVALUE *pValue)
{
    static const RTOPTIONVALUE kNoValue = {};
    if (!RT_VALID_PTR(pValue))
        pValue = &kNoValue;
    if (rc == INF_NOT_AN_OPTION)
        RTProgMsgError("Invalid parameter: %s", pValue->pszText);
    else if (rc >= 33 && rc <= 126)
        RTProgMsgError("Unhandled option: -%c", rc);
    else if (rc > 0)
        RTProgMsgError("Unhandled option: %i (%#x)", rc, rc);
    else if (rc == ERR_OPTION_UNKNOWN)
        RTProgMsgError("Unknown option: '%s'", pValue->pszText);
    else if (!pValue->pMatchedDef)
        RTProgMsgError("%Rrs\n", rc);
    else if (rc == ERR_OPTION_VALUE_MALFORMED)
        RTProgMsgError("The value given '%s' has an invalid format.", pValue->pMatchedDef->pszName);
    else
        RTProgMsgError("%s: %Rrs\n", pValue->pMatchedDef->pszName, rc);
    return 2;
}
