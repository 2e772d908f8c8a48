// Editing over the network: the edit operations and new maps a client sends
// in coop edit, and whether the player may enter edit mode or look around.
// Over the network edit mode needs a mode with the edit flag; the script's
// "allowedittoggle" may veto any change.
#include "game/protocol/protocol.h"
#include "engine/editor/editor.h"
#include "engine/platform/platform.h"
#include "engine/net/net.h"
#include "engine/script/script.h"
#include "engine/world/world.h"
#include "game/client/client.h"
#include "foundation/wire.h"

#include <algorithm>
#include <cstdlib>

bool checkedittoggle()
{
    if(editing) return true;
    if((sessionremote || blockinmultiplayer(false)) && !m_edit(currentmode))
    {
        consoleprint(CON_ERROR, "editing in multiplayer requires coop edit mode (1)");
        return false;
    }
    if(findident("allowedittoggle")) return evalint("allowedittoggle") != 0;
    return true;
}

// Whether the others can rebuild the local clipboard from the copy they saw:
// -1 once it was sent, 0 after a copy, above 0 when somebody took the world
// since (a player joined, a map went up), so that the next paste sends it first.
int clipboardstate = -1;

void noteclipboardstale()
{
    if(clipboardstate >= 0) clipboardstate++;
}

void sendeditbuffer()
{
    int rawlen = 0, packedlen = 0;
    uchar *packed = nullptr;
    if(!packeditbuffer(localclipboard, rawlen, packed, packedlen)) rawlen = packedlen = 0;
    outpacket p(packedlen + 16, 0, true);
    packint(p, msg::clipdata);
    packint(p, rawlen);
    packint(p, packedlen);
    if(packedlen > 0) p.put(packed, packedlen);
    free(packed);
    clipboardstate = -1;
    if(ENetPacket *packet = p.finish()) sendtoserver(packet, CHAN_MESSAGE);
}

// Edit operations go to the other editors in coop edit only; the selection
// travels as 13 ints: origin, size, grid, orientation, the corner spans and
// the corner. What the local pace charged the edit is the server's own
// count of this message: nothing more goes with it.
void sendeditop(const selinfo &sel, int op, int arg1, int arg2, float arg3)
{
    if(!m_edit(currentmode)) return;
    if(op == EDIT_COPY) clipboardstate = 0;
    else if(op == EDIT_PASTE && clipboardstate > 0)
    {
        // Everything queued before goes first, so that the clipboard arrives
        // right before the paste.
        sendupdates(true);
        sendeditbuffer();
    }
    if(op == EDIT_REMIP)
    {
        queuemessage(msg::remipedit, "r");
        return;
    }
    static const int types[] = { msg::faceedit, msg::texedit, msg::matedit, msg::flipedit, msg::copyedit,
                                 msg::pasteedit, msg::rotateedit, msg::replaceedit, msg::deleteedit };
    if(op < 0 || op >= int(sizeof(types) / sizeof(types[0]))) return;
    int vals[16] = { sel.o.x, sel.o.y, sel.o.z, sel.s.x, sel.s.y, sel.s.z, sel.grid, sel.orient,
                     sel.cx, sel.cxs, sel.cy, sel.cys, sel.corner };
    // The values each operation adds after the selection.
    static const int extras[] = { 2, 2, 2, 0, 0, 0, 1, 3, 0 };
    int n = 13;
    int args[3] = { arg1, arg2, int(arg3) };
    for(int i = 0; i < extras[op]; i++) vals[n++] = args[i];
    queuemessage(types[op], "rv", n, vals);
}

bool sendwholeworldedit(const editop &e)
{
    bool goes = sessionconnected && m_edit(currentmode);
    switch(e.op)
    {
        case EDITOP_REMIP: sendeditop(e.sel, EDIT_REMIP, 0, 0, 0); break;
        case EDITOP_MAPRESET: sendnewmap(e.args[0]); break;
        case EDITOP_REPLACE: sendeditop(e.sel, EDIT_REPLACE, e.args[0], e.args[1], float(e.args[2])); break;
        default: return false;
    }
    // At once: the server decides where it goes in its order of edits,
    // and a server in this process decides in the same instant.
    if(goes) sendupdates(true);
    return goes;
}

bool lookallowed()
{
    return !clientpaused() || !sessionremote || m_edit(currentmode);
}
// A new or imported map is edited together: coop edit, whatever mode was chosen.
void requesteditmap(const char *name) { requestmapmode(name, 1); }
