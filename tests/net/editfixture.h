// What the tests of coop edits over the network share: the server in this
// process behind its ENet host in coop edit, its clock (serverelapsedmillis)
// the test's, moved a step at a time, each edit charged its message's count;
// raw clients from addresses of their own; what each client was told of its share of the pace, and every
// message it got, in order, from the other clients (the relayed bundles)
// and from the server (map switches, refusals, texts).
#pragma once

#include "netharness.h"
#include "serverfixture.h"
#include "engine/editor/editor.h"
#include "engine/net/net.h"
#include "engine/platform/platform.h"
#include "engine/script/script.h"
#include "engine/world/world.h"
#include "game/protocol/protocol.h"
#include "game/server/server.h"
#include "game/server/serverimpl.h"

#include <gtest/gtest.h>
#include <algorithm>
#include <functional>
#include <map>
#include <string>
#include <vector>

// What a receiver got, in order: the sender (-1 for the server's own
// messages), the message type and a value (a texture, an entity's index, a
// map variable's int, a new map's size, the type an editrefused refuses;
// -1 else).
struct got
{
    int from, type, value;
    bool operator==(const got &o) const { return from == o.from && type == o.type && value == o.value; }
    bool operator!=(const got &o) const { return !(*this == o); }
};

inline std::ostream &operator<<(std::ostream &o, const got &g)
{
    return o << "{" << g.from << ", " << g.type << ", " << g.value << "}";
}

// A sender of a simulated session: what it sends and how. One that keeps
// its share paces itself as its client does: a budget of the share it was
// told last (the whole shared pace until then), an edit larger than what
// it holds waiting for the refill.
struct simsender
{
    loopbackpeer *peer = nullptr;
    std::function<bytes(int)> edit;   // its n-th edit message (the packet)
    long long cost = 0;               // what it counts of each
    int every = 200;                  // ms between its tries
    bool keeps = true;                // paces itself by its share, else sends at every try
    int link = 0;                     // ms its link holds packets back and lets them go together
    int limit = 1 << 30;              // the most edits it makes
    ratebudget pace;
    long long burst = 0, rate = 0;
    int made = 0, delivered = 0;
    servertime next = 0, lastdelivery = 0;
    bytes pending;
    std::vector<servertime> madeat, arrivedat;   // server time of each edit's making and arrival
};

struct editfixture : loopbackclients
{
    servertime savedelapsed = serverelapsedmillis;
    // The share each client was told last (by number), every share told in
    // turn, and what each got.
    std::map<int, std::pair<long long, long long>> shares;
    std::map<int, std::vector<std::pair<long long, long long>>> toldshares;
    std::map<int, int> echoes;   // the latest probe answered, by client
    int probes = 0;
    std::map<int, std::vector<got>> log;
    std::map<int, std::vector<std::string>> texts;

    // The count the server charges edits by here: the message's own, as
    // the edits of these tests are made on no world of their own, so that
    // what each costs is known (the coop world's count has tests of its own).
    static long long messagecount(serverclient *, const editop &e) { return (long long)editopcost(e.op, e.sel, 0); }

    void SetUp() override
    {
        servereditcount = messagecount;
        openhost(32);
        setintvar("maxclients", 32);
        copytext(servstate.mapname, "testmap", sizeof(servstate.mapname));
        servstate.serverlimit = 600000;
        while(!m_edit(servstate.mode)) servstate.mode++;
        serverelapsedmillis = 100000;
    }
    void TearDown() override
    {
        closehost(peers);
        setintvar("maxclients", 8);
        servstate = saved;
        serverelapsedmillis = savedelapsed;
        servereditcount = coopeditcount;
    }
    // A texture on the whole of a world of 1024 at grid 512, texture tex.
    static bytes wholeworld(int tex = 1)
    {
        return packer().i(msg::texedit).i(0).i(0).i(0).i(2).i(2).i(2).i(512).i(4).i(0).i(0).i(0).i(0).i(0).i(tex).i(0).get();
    }
    // One cell at grid 8: the server's least count but the floor.
    static bytes cell(int tex = 1)
    {
        return packer().i(msg::texedit).i(0).i(0).i(0).i(1).i(1).i(1).i(8).i(4).i(0).i(0).i(0).i(0).i(0).i(tex).i(0).get();
    }
    // A texture on a box of s cells a side at the grid.
    static bytes box(int s, int grid, int tex = 1)
    {
        return packer().i(msg::texedit).i(0).i(0).i(0).i(s).i(s).i(s).i(grid).i(4).i(0).i(0).i(0).i(0).i(0).i(tex).i(0).get();
    }
    // The largest edit the message count knows: a million cells at grid 16.
    static bytes largest(int tex = 1)
    {
        return packer().i(msg::texedit).i(0).i(0).i(0).i(128).i(128).i(64).i(16).i(4).i(0).i(0).i(0).i(0).i(0).i(tex).i(0).get();
    }
    static bytes remip() { return packer().i(msg::remipedit).get(); }
    static bytes newmap(int size) { return packer().i(msg::mapreset).i(size).get(); }
    static bytes charge(long long n) { return packer().i(msg::editcharge).i(int(n)).get(); }
    static bytes entity(int index) { return packer().i(msg::entityupdate).i(index).i(16).i(16).i(16).i(ET_LIGHT).i(255).i(0).i(0).i(0).i(0).get(); }
    static bytes mapvar(const char *name, int v) { return packer().i(msg::mapvarset).i(0).s(name).i(v).get(); }
    static bytes editmode(int on) { return packer().i(msg::editmodeswitch).i(on).get(); }
    static bytes checksum(const char *map) { return packer().i(msg::mapchecksum).s(map).i(0).get(); }
    // What the message count gives a selection edit.
    static long long cost(const bytes &edit)
    {
        reader r(edit);
        int type = r.i();
        selinfo sel = readeditselection(r.b);
        return editmessagecost(type, sel, 0);
    }
    static serverclient *record(loopbackpeer *c) { return serverclientof(c->cn); }
    // What c's budget on the server holds now (negative: its debt).
    static long long level(loopbackpeer *c) { return record(c) ? clienteditlevel(record(c)) : 0; }
    // Takes in what reached c: shares, echoes, the server's messages and the
    // relayed messages, in order.
    void drain(loopbackpeer *c)
    {
        for(const bytes &packet : c->inbox)
        {
            reader r(packet);
            int type = r.i();
            if(type == msg::editpace)
            {
                long long burst = r.i(), rate = r.i();
                shares[c->cn] = { burst, rate };
                toldshares[c->cn].push_back({ burst, rate });
                continue;
            }
            if(type == msg::latencyecho)
            {
                echoes[c->cn] = std::max(echoes[c->cn], r.i());
                continue;
            }
            if(type == msg::mapswitch || type == msg::editrefused)
            {
                int value = -1;
                if(type == msg::editrefused) value = r.i();
                log[c->cn].push_back({ -1, type, value });
                continue;
            }
            if(type == msg::servertext)
            {
                texts[c->cn].push_back(r.s());
                continue;
            }
            reader b(packet);
            while(!b.atend() && !b.overread())
            {
                if(b.i() != msg::clientbundle) break;
                int from = b.i(), len = int(unpackuint(b.b));
                if(b.overread() || len < 0 || len > b.b.remaining()) break;
                reader m(bytes(b.b.data + b.b.pos, b.b.data + b.b.pos + len));
                b.b.pos += len;
                while(!m.atend() && !m.overread())
                {
                    int t = m.i(), value = -1;
                    if(t == msg::mapvarset)
                    {
                        int kind = m.i();
                        m.s();
                        if(kind == 0) value = m.i();
                        else if(kind == 1) unpackfloat(m.b);
                        else m.s();
                    }
                    else if(t == msg::chattext) m.s();
                    else
                    {
                        int size = messagelengthlookup(t);
                        if(size < 1) break;
                        std::vector<int> v;
                        for(int i = 1; i < size; i++) v.push_back(m.i());
                        if(t == msg::texedit) value = v[13];
                        if(t == msg::entityupdate) value = v[0];
                        if(t == msg::mapreset) value = v[0];
                    }
                    log[c->cn].push_back({ from, t, value });
                }
            }
        }
        c->inbox.clear();
    }
    // The world edits of from that reached c so far.
    int editsfrom(loopbackpeer *c, int from)
    {
        drain(c);
        int n = 0;
        for(const got &g : log[c->cn]) n += g.from == from && g.type >= msg::faceedit && g.type <= msg::mapreset;
        return n;
    }
    // The textures of from that reached c, in order.
    std::vector<int> texturesfrom(loopbackpeer *c, int from)
    {
        drain(c);
        std::vector<int> v;
        for(const got &g : log[c->cn]) if(g.from == from && g.type == msg::texedit) v.push_back(g.value);
        return v;
    }
    // Whether c was told that share (waiting for it).
    bool told(loopbackpeer *c, long long burst, long long rate)
    {
        return waitfor([&] {
            drain(c);
            return shares.count(c->cn) && shares[c->cn] == std::make_pair(burst, rate);
        });
    }
    // The share of the whole pace in parts.
    static std::pair<long long, long long> part(int n)
    {
        long long burst, rate;
        editsharepart(n, burst, rate);
        return { burst, rate };
    }
    bool toldpart(loopbackpeer *c, int n) { return told(c, part(n).first, part(n).second); }
    // Sends the packet and a probe; then whether the server kept the client.
    bool sent(loopbackpeer *c, const bytes &packet)
    {
        send(c, packet);
        return probed({ c });
    }
    // Probes each client still there and waits for every answer: what they
    // sent before has been read, and what the server sent them before has
    // come. The answers come unreliably: a probe not answered soon goes again.
    bool probed(const std::vector<loopbackpeer *> &clients)
    {
        int id = ++probes;
        auto answered = [&](loopbackpeer *c) {
            drain(c);
            return c->gone || echoes[c->cn] >= id;
        };
        for(int tries = 0; tries < 40; tries++)
        {
            for(loopbackpeer *c : clients)
                if(!answered(c)) send(c, packer().i(msg::latencyprobe).i(id).get());
            if(waitfor([&] {
                   for(loopbackpeer *c : clients) if(!answered(c)) return false;
                   return true;
               }, 500))
                break;
        }
        bool all = true;
        for(loopbackpeer *c : clients) all = all && !c->gone;
        return all;
    }
    // What the server relayed so far goes out now and has reached the clients.
    void delivered(const std::vector<loopbackpeer *> &clients)
    {
        flushserverpackets(true);
        probed(clients);
    }
    // The edits sent at once; then whether the server kept the client.
    bool edits(loopbackpeer *c, int n)
    {
        packer m;
        for(int i = 0; i < n; i++) m.raw(wholeworld());
        return sent(c, m.get());
    }
    // The client leaves of its own accord; true once the server let it go.
    bool leave(loopbackpeer *c)
    {
        int cn = c->cn;
        enet_peer_disconnect_now(c->peer, 0);
        enet_host_flush(c->host);
        c->gone = true;
        return waitfor([&] { return !serverclientof(cn); });
    }
    // The server's clock moves on by ms, and its slices run.
    void advance(int ms, const std::vector<loopbackpeer *> &clients)
    {
        serverelapsedmillis += ms;
        pump();
        probed(clients);
    }
    // Runs the senders for ms of the server's clock in steps (the receivers
    // are probed along, and their inboxes drained), then on without new
    // edits until every edit sent has arrived (at most a simulated minute).
    // Each sender's edits are watched on the first receiver (else on the
    // next sender).
    void simulate(std::vector<simsender *> senders, const std::vector<loopbackpeer *> &receivers, int ms, int step = 100)
    {
        std::vector<loopbackpeer *> all = receivers;
        for(simsender *s : senders) all.push_back(s->peer);
        auto watcher = [&](size_t i) {
            return !receivers.empty() ? receivers[0] : senders[(i + 1) % senders.size()]->peer;
        };
        for(int t = 0; t <= ms + 60000; t += step)
        {
            serverelapsedmillis += step;
            servertime now = serverelapsedmillis;
            bool waiting = false;
            for(simsender *s : senders)
            {
                if(s->peer->gone) continue;
                drain(s->peer);
                if(shares.count(s->peer->cn)) retell(*s, shares[s->peer->cn], now);
                if(!s->pace.capacity) initbudget(s->pace, EDITSHAREDBURST, EDITSHAREDRATE, now);
                if(t < ms && now >= s->next && s->made < s->limit)
                {
                    s->next = now + s->every;
                    if(!s->keeps || spendbudget(s->pace, s->cost, now))
                    {
                        bytes e = s->edit(s->made++);
                        s->pending.insert(s->pending.end(), e.begin(), e.end());
                        s->madeat.push_back(now);
                    }
                }
                if(!s->pending.empty() && (!s->link || now - s->lastdelivery >= s->link || t >= ms))
                {
                    send(s->peer, s->pending);
                    s->pending.clear();
                    s->delivered = s->made;
                    s->lastdelivery = now;
                }
            }
            probed(all);
            delivered(all);
            for(size_t i = 0; i < senders.size(); i++)
            {
                simsender *s = senders[i];
                int arrived = editsfrom(watcher(i), s->peer->cn);
                while(int(s->arrivedat.size()) < arrived) s->arrivedat.push_back(now);
                waiting = waiting || (!s->peer->gone && (arrived < s->delivered || !s->pending.empty()));
            }
            if(t >= ms && !waiting) break;
        }
    }
    // A new share for the sender's own pace: what it holds stays, cut to
    // the new burst.
    static void retell(simsender &s, std::pair<long long, long long> share, servertime now)
    {
        if(share.first == s.burst && share.second == s.rate) return;
        s.burst = share.first;
        s.rate = share.second;
        if(!s.pace.capacity) initbudget(s.pace, s.burst, s.rate, now);
        budgetleft(s.pace, now);
        s.pace.capacity = s.burst;
        s.pace.persecond = s.rate;
        s.pace.level = std::min(s.pace.level, s.burst * 1000);
    }
    // The longest any of the sender's edits took from its making to its arrival.
    static servertime longestwait(const simsender &s)
    {
        servertime most = 0;
        for(size_t i = 0; i < s.arrivedat.size(); i++) most = std::max(most, s.arrivedat[i] - s.madeat[i]);
        return most;
    }
};
