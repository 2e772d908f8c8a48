// The local player lying dead, its body a ragdoll, when the game it is in
// ends under it: it connects from a local game to a dedicated server, it
// disconnects, or the server stops. The ragdoll goes with the game, and the
// frames after it run (in a sanitizer build: reading nothing freed).
#include "netharness.h"
#include "engine/model/model.h"
#include "engine/model/ragdoll.h"
#include "engine/net/net.h"
#include "engine/platform/platform.h"
#include "engine/script/script.h"
#include "game/client/client.h"
#include "game/protocol/protocol.h"
#include "game/server/server.h"

#include <chrono>
#include <gtest/gtest.h>
#include <string>

struct deadleave : ::testing::Test
{
    // A local game puts the server in this process in its mode (coop edit)
    // on its map, and the cases set the clocks and the mode: the cases after
    // these in this process find all of it as it was.
    serverstate savedserver = servstate;
    int savedelapsed = elapsedmillis, savedgame = gamemillis, savedframe = framemillis, savedmode = currentmode;
    // The session count when the case planted its ragdoll.
    int plantedsession = 0;

    void SetUp() override
    {
        enet_initialize();
        createlocalplayer();
        clearconsole();
        elapsedmillis = 1000;
        gamemillis = 50000;
        framemillis = 10;
        currentmode = 0;
        plantedsession = sessioncount;
    }
    void TearDown() override
    {
        // The leaves below end a session too, and must not meet it either.
        forgetkeptragdoll();
        cancelconnect();
        closeconnection(false, true);
        if(anylocalclients()) droplocalclients(true);
        forgetkeptragdoll();
        // A case that ended before its leave left the player dead with the
        // ragdoll it planted: the fresh record frees it.
        resetlocalplayer();
        if(servstate.mapdata != savedserver.mapdata) dropuploadedmap();
        servstate = savedserver;
        elapsedmillis = savedelapsed;
        gamemillis = savedgame;
        framemillis = savedframe;
        currentmode = savedmode;
        enet_deinitialize();
    }
    // The ragdoll the case planted was the game's once a session ended
    // since, and what a faulty leave kept of it may point at freed memory:
    // it is forgotten, never read or freed.
    void forgetkeptragdoll()
    {
        if(sessioncount != plantedsession) player1->ragdoll = nullptr;
    }
    // Services the connection until it is (or is no longer) up, for 10 s at most.
    static bool waitonline(bool up)
    {
        auto start = std::chrono::steady_clock::now();
        while(isonline(false, false) != up && std::chrono::steady_clock::now() - start < std::chrono::seconds(10))
            pollconnection();
        return isonline(false, false) == up;
    }
    static void connectto(const testserver &server)
    {
        std::string cmd = "connect 127.0.0.1 " + std::to_string(server.port);
        evalint(cmd.c_str());
    }
    // Fragged a moment ago, its body falling as a ragdoll.
    void liedead()
    {
        freeragdoll(player1);
        player1->state = CS_DEAD;
        player1->lastpaintime = gamemillis - 100;
        player1->ragdoll = new ragdollstate;
        plantedsession = sessioncount;
    }
    // The game's frames after the leave, each case's last step. A ragdoll
    // the leave kept may be freed already: the case ends at the check, and
    // no frame runs on it.
    static void runframes()
    {
        ASSERT_EQ(player1->ragdoll, nullptr) << "the leave kept the ragdoll";
        for(int i = 0; i < 5; i++)
        {
            elapsedmillis += 10;
            gamemillis += 10;
            updategame();
        }
    }
};

TEST_F(deadleave, connectsfromalocalgame)
{
    testserver server;
    ASSERT_TRUE(server.start({}));
    addlocalclient();
    ASSERT_TRUE(isonline(false, true));
    liedead();
    connectto(server);
    ASSERT_TRUE(waitonline(true));
    EXPECT_FALSE(anylocalclients());
    runframes();
}

TEST_F(deadleave, disconnects)
{
    testserver server;
    ASSERT_TRUE(server.start({}));
    connectto(server);
    ASSERT_TRUE(waitonline(true));
    liedead();
    evalint("disconnect");
    ASSERT_TRUE(waitonline(false));
    EXPECT_TRUE(printed("disconnected"));
    runframes();
}

TEST_F(deadleave, theserverstops)
{
    testserver server;
    ASSERT_TRUE(server.start({}));
    connectto(server);
    ASSERT_TRUE(waitonline(true));
    EXPECT_TRUE(server.waitforlog("client connected (127.0.0.1)"));
    liedead();
    EXPECT_EQ(server.stop(), 0);
    ASSERT_TRUE(waitonline(false));
    EXPECT_TRUE(printed("disconnected"));
    runframes();
}
