// A small world with entities made from console commands only; the tree and
// the entity list must come out exactly as written down here.
#include "entfixture.h"
#include "engine/editor/editor.h"
#include "worldbuilder.h"

#include "engine/net/net.h"
#include "engine/physics/physicsimpl.h"
#include "engine/platform/platform.h"

#include <cstdio>

typedef worldfixture ConsoleBuild;

static std::string entitylist()
{
    std::string out;
    for(int i = 0; i < entitycount(); i++)
    {
        const worldentity &e = *entityat(i);
        char buf[260], line[400];
        entityinfotext(e, buf);
        int partner = -1;
        for(int k = 0; k < entitycount(); k++) if(e.attached == entityat(k)) partner = k;
        snprintf(line, sizeof(line), "%d %s at %g %g %g%s%s%s\n", i, buf, e.o.x, e.o.y, e.o.z,
                 e.linked ? " linked" : "", outsideentities.find(i) >= 0 ? " outside" : "",
                 partner >= 0 ? (" with " + std::to_string(partner)).c_str() : "");
        out += line;
    }
    return out;
}

TEST_F(ConsoleBuild, WorldAndEntitiesFromTheConsole)
{
    // A program as it starts: not editing, the editor's first selection.
    editing = 0;
    setintvar("entediting", 0);
    editsel = selinfo { 0, 0, 0, 0, 0, ivec3(0, 0, 0), ivec3(0, 0, 0), 8, 0 };
    // edittoggle needs a game: the local player joins the local server.
    addlocalclient();
    ASSERT_TRUE(isonline(false, true));
    player1->state = CS_ALIVE;
    const char *script =
        "newmap 10\n"
        "edittoggle\n"
        "mapenlarge\n"
        "newent light 64 255 0 0 0\n"      // dropped against the selection's face: (-4, 4, 4)
        "loop i 8 [entpush -1]\n"
        "entcancel\n"
        "newent spotlight 30 0 0 0 0\n"    // pairs with the light 64 away
        "entpush -1; entpush -1\n"
        "entcancel\n"
        "newent playerstart 0 1 0 0 0\n"   // the yaw goes first
        "entset sound 3 50 0 0 0\n"
        "entcancel\n"
        "newent light 32 0 0 255 0\n"
        "delent\n"
        "newent envmap 20 0 0 0 0\n"       // takes the emptied slot
        "entcopy\n"
        "entpaste\n"
        "entcancel\n"
        "remip\n";
    run(script);
    droplocalclients(true);
    // The client that left started the bodies' cache; the other tests here
    // move the player without telling it.
    setentcacheversion(0);

    EXPECT_EQ(dumpworld(),
        "world 11\n"
        "node 0 0 0 1024 faces 0x80808080 0x80808080 0x40404040\n"
        "node 1024 0 0 1024 solid\n"
        "node 0 1024 0 1024 solid\n"
        "node 1024 1024 0 1024 solid\n"
        "node 0 0 1024 1024 empty\n"
        "node 1024 0 1024 1024 empty\n"
        "node 0 1024 1024 1024 empty\n"
        "node 1024 1024 1024 1024 empty\n");
    EXPECT_EQ(entitylist(),
        "0 light 64 255 0 0 0 at 60 4 4 linked with 1\n"
        "1 spotlight 30 0 0 0 0 at 12 4 4 linked with 0\n"
        "2 sound 3 50 0 0 0 at -4 4 4 linked outside\n"
        "3 envmap 20 0 0 0 0 at -4 4 4 linked outside\n"
        "4 envmap 20 0 0 0 0 at -4 4 4 linked outside\n");
    // One step per new entity and one for the paste; the edits that follow
    // a step on the same selection add none.
    EXPECT_EQ(undocount(), 6);
    EXPECT_EQ(editing, 1);

    // The same tree built again from its dump dumps the same.
    std::string dump = dumpworld();
    ASSERT_TRUE(buildworld(dump.c_str()));
    EXPECT_EQ(dumpworld(), dump);
}
