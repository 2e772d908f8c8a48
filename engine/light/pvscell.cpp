// The computation for one view cell, run by a generation worker: what is
// hidden from anywhere inside the cell, as records, and which water planes
// are wholly hidden. Occluders are not searched yet: every cell sees the
// whole world, which encodes as one record of eight visible children and no
// water mask.
#include "engine/light/pvsimpl.h"

pvsworker::pvsworker()
{
    numnodes = pvsnodes.length();
    nodes = static_cast<pvsnode *>(checkedalloc(size_t(numnodes > 0 ? numnodes : 1) * sizeof(pvsnode)));
}

pvsworker::~pvsworker() { free(nodes); }

void computeviewcell(pvsworker &w, const ivec3 &o, int size)
{
    for(int k = 0; k < 3; k++)
    {
        w.cellmin[k] = ushort(o[k]);
        w.cellmax[k] = ushort(o[k] + size);
    }
    w.watermask = 0;
    w.watermaskbytes = 0;
    w.outbuf.setsize(0);
    w.outbuf.add(0xFF);
    for(int i = 0; i < 8; i++) w.outbuf.add(0);
}

int pvsviewcell(pvsworker &w, const ivec3 &o, int size)
{
    computeviewcell(w, o, size);
    return storeviewcell(w);
}
