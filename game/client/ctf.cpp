// Capture the flag on the client, with protect and hold: the flags of the
// map as the server reports them, touching flags to ask for them, the
// flags in the world and on the radar, spawn places, and the server's flag
// messages with their texts, sounds and bursts.
#include "game/client/client.h"
#include "engine/gl/gl.h"
#include "engine/effects/effects.h"
#include "engine/gui/gui.h"
#include "engine/model/model.h"
#include "engine/platform/platform.h"
#include "engine/sound/sound.h"
#include "engine/script/script.h"
#include "engine/shader/shader.h"
#include "engine/world/world.h"
#include "engine/physics/physics.h"
#include "foundation/random.h"
#include "foundation/wire.h"

#include <algorithm>
#include <cmath>

// Keeps one record per flag and derives everything shown or asked for from it: a flag is with its
// carrier, at its dropspot, or at its homespot, tested in that order. Hold mode differs
// throughout, with a single flag that counts only while holdindex is not negative and a separate
// list of hold spots. A negative x in a position means there is no such place. Requests are
// limited by flagtouchmask, a set of bits on each player that marks flags already touched, so code
// that moves a flag has to clear its bit.
enum
{
    S_FLAGPICKUP = 60, S_FLAGDROP = 61, S_FLAGRETURN = 62, S_FLAGSCORE = 63, S_FLAGRESET = 64, S_FLAGFAIL = 69,
    FLAGTOUCHRADIUS = 16
};

static bool holdmode() { return modehasall(currentmode, M_CTF | M_HOLD); }
static bool protectmode() { return modehasall(currentmode, M_CTF | M_PROTECT); }

static int localteam() { return teamnumber(player1->team); }
static vec3 feetof(const playerent *d) { return d->position - vec3(0, 0, d->eyeheight); }
// The mask keeps the shift within 32 bits; flags whose indexes differ by 32 would share a bit, as
// 1 and 33 do.
static int touchbit(const ctfflag &f) { return 1 << (f.index & 31); }

void ctfclientmode::cleartouchbits(const ctfflag &f)
{
    for(playerent *d : players) if(d) d->flagtouchmask &= ~touchbit(f);
}

// Picks the resting or carried position first and then blends it with the glide, so a flag gliding
// to a moving carrier still ends on the carrier. The yaw is written only if the caller asks for
// it.
vec3 ctfclientmode::shownflagpos(const ctfflag &f, float *yawout) const
{
    vec3 pos;
    float yaw;
    if(f.carrier)
    {
        pos = f.carrier->position + vec3(0, 0, f.carrier->aboveeye + 5);
        yaw = f.carrier->yaw;
    }
    else
    {
        pos = f.dropped ? f.dropspot : f.homespot;
        if(!holdmode()) yaw = f.dropped ? f.dropyaw : f.homeyaw;
        else
        {
            float pitch;
            vec3 eye = viewcamera ? viewcamera->position : player1->position;
            // An uncarried hold flag has no yaw of its own; it is turned towards the camera, or
            // towards the local player without one.
            dirtoangles(pos - eye, yaw, pitch);
            yaw += 180;
        }
    }
    if(pos.x >= 0 && f.glidetime && f.glidefrom.x >= 0)
    {
        // The glide lasts half a second. After 125 ms t is 0.25: the flag has covered a quarter of
        // the way and keeps three quarters of the old yaw difference. Past 500 ms t stays at 1 and
        // the blend has no effect.
        float t = std::min((gamemillis - f.glidetime) / 500.0f, 1.0f);
        pos = f.glidefrom + (pos - f.glidefrom) * t;
        yaw += (f.glideyaw - yaw) * (1 - t);
    }
    if(yawout) *yawout = yaw;
    return pos;
}

// Call this before changing the carrier or the dropped state, because it records where the flag is
// shown now. A glide still running continues from its current point, which is why glidetime is
// replaced last.
void ctfclientmode::beginflagglide(ctfflag &f)
{
    f.glidefrom = shownflagpos(f, &f.glideyaw);
    f.glidetime = gamemillis;
}

// Team 0 gets neutral colours, the others blue or red as seen by the local player. An end with
// negative x gets no burst, and the line needs both ends. Equal ends give a single burst.
void flagmoveeffect(const vec3 &from, const vec3 &to, int team)
{
    int colour, linecolour;
    vec3 light;
    if(!team) colour = 0xFF8080, light = vec3(1, 0.75f, 0.5f), linecolour = 0xFFC0A0;
    else if(team == localteam()) colour = 0x2020FF, light = vec3(0.25f, 0.25f, 1), linecolour = 0x2222FF;
    else colour = 0x802020, light = vec3(1, 0.25f, 0.25f), linecolour = 0xFF2222;
    auto burst = [&](const vec3 &at)
    {
        addfireball(at, 30, 10, -1, colour, 4.8f);
        adddynamiclight(at, 35, light, 900, 100, 0, 0, vec3(0, 0, 0), nullptr);
        addsplash(12, 150, 300, at, colour, 0.24f, 150, 2);
    };
    vec3 rfrom = from + vec3(0, 0, 8), rto = to + vec3(0, 0, 8);
    if(from.x >= 0) burst(rfrom);
    if(to == from) return;
    if(to.x >= 0) burst(rto);
    if(from.x >= 0 && to.x >= 0) addlineparticle(rfrom, rto, 600, 9, linecolour, 1, nullptr);
}

void ctfclientmode::loadmodeassets()
{
    if(holdmode()) queuepreload("flags/neutral");
    else
    {
        queuepreload("flags/red");
        queuepreload("flags/blue");
    }
    for(int s : { S_FLAGPICKUP, S_FLAGDROP, S_FLAGRETURN, S_FLAGSCORE, S_FLAGRESET, S_FLAGFAIL }) precachesound(s);
}

void ctfclientmode::startmodemap()
{
    holdspots.shrink(0);
    flags.shrink(0);
    scores[0] = scores[1] = 0;
    bool hold = holdmode();
    growarray<worldentity *> &ents = mapentities();
    if(!hold)
    {
        for(worldentity *e : ents)
        {
            if(!e || e->type != FLAG || (e->attr2 != 1 && e->attr2 != 2) || flags.length() >= MAXCLIENTFLAGS) continue;
            ctfflag &f = flags.add(ctfflag());
            f.index = flags.length() - 1;
            f.homespot = e->o;
            f.team = e->attr2;
            f.homeyaw = e->attr1;
            f.light = e->light;
            // Zero keeps a protect flag faint until showntime is set. With -1000 the one second
            // fade is already over at time 0, so the flag starts solid.
            f.showntime = protectmode() ? 0 : -1000;
            // Players may still hold this bit from a previous map, which would suppress their
            // first request.
            cleartouchbits(f);
        }
        return;
    }
    for(worldentity *e : ents)
    {
        if(!e || e->type != BASE || holdspots.length() >= MAXHOLDSPOTS) continue;
        holdspot &s = holdspots.add(holdspot());
        s.o = e->o;
        s.light = e->light;
    }
    // Hold has one flag for the whole map, and only if the map has at least one spot for it.
    if(holdspots.length() && flags.empty())
    {
        ctfflag &f = flags.add(ctfflag());
        f.showntime = -1000;
        cleartouchbits(f);
    }
}

// Gives the place where a flag can be touched. False means it can't be: it is inactive, without a
// valid team, carried, or dropped at an unknown place.
bool ctfclientmode::touchspot(const ctfflag &f, vec3 &spot) const
{
    if(holdmode() ? f.holdindex < 0 : f.team != 1 && f.team != 2) return false;
    if(f.carrier) return false;
    spot = f.dropped ? f.dropspot : f.homespot;
    return !f.dropped || spot.x >= 0;
}

static bool ingameclip(const vec3 &o) { return (materialat(o) & 0xE0) == MAT_GAMECLIP; }

void ctfclientmode::touchmodeitems(playerent *d)
{
    vec3 feet = feetof(d);
    bool hold = holdmode();
    for(ctfflag &f : flags)
    {
        vec3 spot;
        if(!touchspot(f, spot)) continue;
        if(feet.dist(spot) >= FLAGTOUCHRADIUS)
        {
            // Stepping out of reach rearms the flag. A flag that touchspot rejects never gets
            // here, so its bit survives being carried; cleartouchbits handles that case.
            d->flagtouchmask &= ~touchbit(f);
            continue;
        }
        if(d->flagtouchmask & touchbit(f)) continue;
        if(hold || (!ingameclip(feet) && !ingameclip(spot))) queuemessage(msg::flagtaken, "rcii", d, f.index, f.version);
        // Set even when game clip blocked the request, so the player must leave and come back
        // before the flag is tried again.
        d->flagtouchmask |= touchbit(f);
    }
}

// Marks the flags within reach of the spawn place as already touched, so appearing beside one
// sends no request until the player has left it and returned. A carried flag is measured at its
// carrier's feet.
void ctfclientmode::onrespawn(playerent *d)
{
    d->flagtouchmask = 0;
    vec3 feet = feetof(d);
    for(ctfflag &f : flags)
    {
        if(holdmode() ? f.holdindex < 0 : f.team != 1 && f.team != 2) continue;
        vec3 spot = f.carrier ? feetof(f.carrier) : f.dropped ? f.dropspot : f.homespot;
        if(feet.dist(spot) < FLAGTOUCHRADIUS) d->flagtouchmask |= touchbit(f);
    }
}

// Protect without efficiency has no wait. Otherwise it is the whole seconds left of five: 1200 ms
// after lastpaintime gives 4.
int ctfclientmode::spawndelay(const playerent *d)
{
    if(protectmode() && !modehas(currentmode, M_EFFICIENCY)) return 0;
    return std::max(0, 5 - (gamemillis - d->lastpaintime) / 1000);
}

// Hold mode spawns players near the action: it gathers the starts closest to each carried or
// dropped flag and tries them from a random one on. With no such flag, or when none of the starts
// has room, it falls back to an ordinary start for team 0.
void ctfclientmode::choosespawn(playerent *d)
{
    if(!holdmode())
    {
        placeatstart(*d, -1, teamnumber(d->team));
        return;
    }
    growarray<worldentity *> &ents = mapentities();
    growarray<worldentity *> candidates;
    for(ctfflag &f : flags)
    {
        if(f.holdindex < 0) continue;
        vec3 spot;
        if(f.carrier) spot = f.carrier->position;
        else if(f.dropped && f.dropspot.x >= 0) spot = f.dropspot;
        else continue;
        worldentity *nearest[7];
        int n = 0;
        for(worldentity *e : ents)
        {
            if(!e || e->type != ET_PLAYERSTART || e->attr2 != 0) continue;
            float dist = e->o.squaredist(spot);
            // Insertion into a list sorted by distance. With 4, 9 and 25 stored, 16 goes in at
            // place 2 and 25 moves to place 3. Once seven are held, a closer start pushes out the
            // farthest, and a start that sorts behind all seven is skipped.
            int at = 0;
            while(at < n && nearest[at]->o.squaredist(spot) <= dist) at++;
            if(at >= 7) continue;
            if(n < 7) n++;
            for(int k = n - 1; k > at; k--) nearest[k] = nearest[k - 1];
            nearest[at] = e;
        }
        for(int k = 0; k < n; k++) candidates.add(nearest[k]);
    }
    if(candidates.length())
    {
        int start = randomint(candidates.length());
        for(int k = 0; k < candidates.length(); k++)
        {
            // Wraps around so that each candidate is tried once: with five and a start of 3 the
            // order is 3, 4, 0, 1, 2.
            worldentity *e = candidates[(start + k) % candidates.length()];
            d->position = e->o;
            d->yaw = e->attr1;
            d->pitch = d->roll = 0;
            // A failed try leaves the player's position and angles changed; the next candidate or
            // the fallback has to replace them.
            if(placeentity(*d, false)) return;
        }
    }
    placeatstart(*d, -1, 0);
}

void ctfclientmode::writemodeitems(outpacket &p)
{
    packint(p, msg::flaglist);
    if(holdmode())
    {
        packint(p, holdspots.length());
        for(holdspot &s : holdspots)
        {
            // Hold spots belong to no team, but -1 fills the team field so that both modes send
            // entries of the same shape.
            packint(p, -1);
            packint(p, int(s.o.x * 16));
            packint(p, int(s.o.y * 16));
            packint(p, int(s.o.z * 16));
        }
        return;
    }
    packint(p, flags.length());
    for(ctfflag &f : flags)
    {
        packint(p, f.team);
        packint(p, int(f.homespot.x * 16));
        packint(p, int(f.homespot.y * 16));
        packint(p, int(f.homespot.z * 16));
    }
}

void ctfclientmode::onplayerleave(playerent *d)
{
    for(ctfflag &f : flags)
    {
        if(f.carrier != d) continue;
        // Cancels a running glide, so the flag appears at the drop place at once.
        f.glidefrom.x = -1;
        f.glidetime = 0;
        f.dropspot = d->position;
        f.dropped = 1;
        cleartouchbits(f);
        // Drawing and touching read through this pointer, so it must not outlive the player.
        f.carrier = nullptr;
        f.dropyaw = d->yaw;
        // Zero would keep the flag faint for good, while 1 counts as shown long ago and makes it
        // solid once the game clock passes one second.
        if(!f.showntime) f.showntime = 1;
    }
}

int ctfclientmode::teamscoreof(const char *team) { return pairedteamscore(scores, team); }
void ctfclientmode::collectteamscores(growarray<teamscoreentry> &list) { listpairedteamscores(scores, list); }

// --- Drawing ----------------------------------------------------------------------------

void ctfclientmode::drawmodeworld()
{
    bool hold = holdmode();
    int now = gamemillis;
    for(ctfflag &f : flags)
    {
        if(!f.carrier && f.dropped && f.dropspot.x < 0) continue;
        const char *model;
        if(hold)
        {
            if(f.holdindex < 0) continue;
            // A carried hold flag alternates: neutral in the first half of each second, the
            // carrier's colour in the second half.
            int team = f.carrier && now % 1000 >= 500 ? teamnumber(f.carrier->team) : 0;
            model = !team ? "flags/neutral" : team == localteam() ? "flags/blue" : "flags/red";
        }
        else model = f.team == localteam() ? "flags/blue" : "flags/red";
        float yaw;
        vec3 pos = shownflagpos(f, &yaw);
        bool away = f.carrier || f.dropped;
        if(hold)
        {
            double phase = now / 1000.0;
            // Swings between 1 and 0.5 once a second: 1 at the start, 0.75 after 250 ms, 0.5 in
            // the middle, then back up. This is an extra draw in hold mode; the ordinary one below
            // still follows.
            float pulse = float(0.5 + std::fabs(phase - std::floor(phase) - 0.5));
            drawmodelinstance(away ? nullptr : &f.light, model, 164, pos, yaw, 0, away ? 0x1041 : 0x1001, nullptr, nullptr,
                              0, 0, pulse);
        }
        float alpha = 1;
        if(!f.showntime) alpha = 0.3f;
        else
        {
            // Fades in over one second from 0.3: after 500 ms alpha is 0.65.
            float t = (now - f.showntime) / 1000.0f;
            if(t < 1) alpha = 0.3f + 0.7f * t;
        }
        // The stored light belongs to the flag's home, so a carried or dropped flag passes null
        // instead.
        drawmodelinstance(away ? nullptr : &f.light, model, 164, pos, yaw, 0, away ? 0x65 : 0x25, nullptr, nullptr, 0, 0,
                          alpha);
    }
}

void ctfclientmode::drawradarblips(const playerent *d, float x0)
{
    bool hold = holdmode();
    int now = gamemillis;
    if(hold)
        for(holdspot &s : holdspots) radarblip("packages/hud/blip_neutral.png", d, s.o, x0, 22.5f, 0.05f, 0.05f);
    for(ctfflag &f : flags)
    {
        if(hold ? f.holdindex < 0 : f.team != 1 && f.team != 2) continue;
        if(!hold)
            radarblip(f.team == localteam() ? "packages/hud/blip_blue.png" : "packages/hud/blip_red.png", d, f.homespot,
                      x0, 22.5f, 0.05f, 0.05f);
        // Blinking tells the states apart: a carried flag shows for the first half of each second,
        // a dropped one flickers at 150 ms on and 150 ms off. The home blip is drawn before these
        // tests and stays steady.
        if(f.carrier && !hold && now % 1000 > 499) continue;
        if(!f.carrier && f.dropped && (f.dropspot.x < 0 || now % 300 > 149)) continue;
        const char *icon;
        int team = hold ? (f.carrier ? teamnumber(f.carrier->team) : 0) : f.team;
        // A carried hold flag doesn't vanish but switches between the neutral icon and the
        // carrier's colour.
        if(hold && (!f.carrier || now % 1000 <= 499)) icon = "packages/hud/blip_neutral_flag.png";
        else icon = team == localteam() ? "packages/hud/blip_blue_flag.png" : "packages/hud/blip_red_flag.png";
        vec3 spot = f.carrier ? f.carrier->position : f.dropped ? f.dropspot : f.homespot;
        radarblip(icon, d, spot, x0, 45, 0.01875f, 0.18125f);
    }
}

void ctfclientmode::drawmodehud(const playerent *d, int w, int h)
{
    bool hold = holdmode();
    if(d->state == CS_ALIVE)
        for(ctfflag &f : flags)
        {
            if(f.carrier != d) continue;
            int icon = hold ? 14 : f.team == localteam() ? 13 : 12;
            drawhudicon(icon, d->quadleft > 0 ? 1650 : 1490, 1650, 120);
            if(hold)
            {
                // Counts down from 20 in whole seconds since takentime: after 7900 ms it shows 13,
                // and it stops at 0.
                int left = std::max(0, 20 - (gamemillis - f.takentime) / 1000);
                glPushMatrix();
                glScalef(2, 2, 1);
                drawtextf("%d", d->quadleft > 0 ? 905 : 825, 822, left);
                glPopMatrix();
            }
            break;
        }
    // The frame comes first because it returns the x0 that the blips and teammates are placed by.
    float x0 = drawradarframe(d, w, h);
    drawradarblips(d, x0);
    drawteammates(d, x0, RADARY, RADARSIZE);
    // Leaves out the countdown in the same case in which spawndelay has no wait.
    if(!protectmode() || modehas(currentmode, M_EFFICIENCY)) drawspawncountdown(d, w, h, spawndelay(d));
}
