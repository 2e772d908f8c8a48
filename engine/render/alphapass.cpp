// Alpha geometry. (Being built: it only marks the pass trace.)
#include "engine/render/passesimpl.h"

void drawalphageometry(bool fogpass)
{
    (void)fogpass;
    notepass("drawalphageometry");
}
