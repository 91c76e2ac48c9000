// Runtime/r3/dir.cpp: directory presence and the dot entries, on top of the object query and
// the enumeration of the back end.
#include "internal/dir.h"

bool RTDirIsPresent(const char *pszPath)
{
    RTFSOBJINFO Info;
    int rc = RTPathQueryObjInfo(pszPath, &Info, RTFSOBJ_ADD_NOTHING, RTPATHQUERY_FOLLOW);
    return RT_SUCCESS(rc) && (Info.mode & RTMODE_TYPE_MASK) == RTMODE_TYPE_DIRECTORY;
}

bool RTDirIsDotEntry(const RTDIRENTRY *pEntry)
{
    if (pEntry->nameLength == 1)
        return pEntry->name[0] == '.';
    return pEntry->nameLength == 2 && pEntry->name[0] == '.' && pEntry->name[1] == '.';
}
