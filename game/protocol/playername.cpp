// The player's name and chat: the name command, the name the saved
// configuration keeps, and the chat line sent to the server.
#include "game/protocol/protocol.h"
#include "engine/script/script.h"
#include "game/client/client.h"
#include "foundation/charset.h"
#include "foundation/stream.h"
#include "foundation/tools.h"

// dst must hold MAXPLAYERNAMELEN + 1 bytes: cleantext is given the length without the terminator,
// copytext the full size.
void cleanplayername(char *dst, const char *src)
{
    cleantext(dst, src, false, MAXPLAYERNAMELEN);
    if(!dst[0]) copytext(dst, "unnamed", MAXPLAYERNAMELEN + 1);
}

static void namecmd(char *name)
{
    // Creates player1 first, since both branches below use it.
    createlocalplayer();
    if(!name[0])
    {
        consoleinfo("your name is: %s", colouredname(player1));
        return;
    }
    // Input that cleans to nothing, such as only spaces, sets "unnamed" instead of printing the
    // name; the server is sent the cleaned text.
    cleanplayername(player1->name, name);
    queuemessage(msg::namechange, "rs", player1->name);
}
SCRIPTCOMMAND("name", "s", namecmd);

void sendplayermodel(int model)
{
    createlocalplayer();
    player1->playermodel = model;
    queuemessage(msg::modelchange, "ri", model);
}

void writegameconfig(stream *f)
{
    // Unlike the commands, saving creates no player, so player1 may still be null here.
    f->writef("name %s\n", quotestring(player1 ? player1->name : "unnamed"));
}

void say(const char *text)
{
    createlocalplayer();
    // Printed before queueing, so the line shows locally even when queuemessage returns false for
    // want of a connection.
    consoleprint(CON_CHAT, "%s:\f0 %s", colouredname(player1), text);
    queuemessage(msg::chattext, "rcs", player1, text);
}
static void saycmd(char *text) { say(text); }
SCRIPTCOMMAND("say", "C", saycmd);

