// What the in-process server tests share: joined clients on remote slots
// without a network, packets parsed as if they had come from them, and the
// server state put back afterwards.
#pragma once

#include "netharness.h"
#include "engine/net/net.h"
#include "game/protocol/protocol.h"
#include "game/server/server.h"

#include <gtest/gtest.h>

struct serverfixture : ::testing::Test
{
    serverstate saved = servstate;
    growarray<clientslot *> taken;

    // A client on a new remote slot, joined and alive.
    serverclient *joined()
    {
        clientslot *s = addclientslot(SLOT_REMOTE);
        taken.add(s);
        serverclient *c = s->info;
        c->number = c->owner = s->number;
        c->joined = true;
        c->state.state = CS_ALIVE;
        joinedclients.add(c);
        return c;
    }
    void parse(serverclient *c, const bytes &data, int channel = CHAN_POSITION)
    {
        bytes copy = data;
        databuffer p(copy.data(), int(copy.size()));
        parseclientmessages(c->number, channel, p, 0);
    }
    void TearDown() override
    {
        for(clientslot *s : taken)
        {
            int i = joinedclients.find(s->info);
            if(i >= 0) joinedclients.remove(i);
            freeclientslot(s);
        }
        taken.shrink(0);
        servstate = saved;
    }
};
