// Drawing the players: each body in its model and team skin with its held
// gun and attachments, the name labels, the bodies that linger as ragdolls
// after their owners respawned, the game's models of each pass in one batch
// run, the menu's player preview, and what is preloaded after a map loads.
#include "game/client/client.h"
#include "game/protocol/protocol.h"
#include "engine/effects/effects.h"
#include "engine/light/light.h"
#include "engine/model/model.h"
#include "engine/net/net.h"
#include "engine/platform/platform.h"
#include "engine/sound/sound.h"
#include "engine/view/view.h"
#include "engine/script/script.h"

#include <algorithm>
#include <cmath>

INTVARF(ragdoll, 0, 1, 1, IDF_PERSISTENT);
INTVARF(ragdollmillis, 0, 10000, 300000, IDF_PERSISTENT);
INTVARF(ragdollfade, 0, 1000, 300000, IDF_PERSISTENT);
INTVARFN(playermodel, 0, 0, 4, IDF_PERSISTENT, { playermodelchanged(); });
INTVARF(hidedead, 0, 0, 1, IDF_PERSISTENT);
INTVAR(testquad, 0, 0, 1);
INTVAR(testarmour, 0, 0, 1);
INTVAR(testteam, 0, 0, 3);
INTVARF(teamskins, 0, 0, 1, IDF_PERSISTENT);

growarray<playerent *> ragdolls, bestplayers;
growarray<const char *> bestteams;
// Bodies still lingering when the program ends go with the list (destroyed
// before it, being made after it).
static struct ragdollreaper
{
    ~ragdollreaper()
    {
        while(ragdolls.count)
        {
            playerent *r = ragdolls.pop();
            freeragdoll(r);
            delete r;
        }
    }
} reaper;

namespace
{
// Name label colours by team skin.
const int labelcolours[3] = { 0x1EC850, 0x6496FF, 0xFF4B19 };
}

int teamskinof(const playerent *d)
{
    bool teams = m_teammode(currentmode);
    if(d == player1) return teamskins || teams ? 1 : 0;
    bool sameteam = teams && !strcmp(d->team, player1->team);
    if(teamskins || teams) return sameteam ? 1 : 2;
    return 0;
}

// Whether d is among the winners of the match (during the intermission).
static bool haswon(const playerent *d)
{
    if(m_teammode(currentmode))
    {
        for(const char *team : bestteams)
            if(!strcmp(team, d->team)) return true;
        return false;
    }
    return bestplayers.find(const_cast<playerent *>(d)) >= 0;
}

void drawplayer(playerent *d, const playermodelspec &row, int teamskin, float fade, bool mainpass)
{
    int gun = d->currentgun;
    bool heldgun = gun >= 0 && gun < NUMPLAYERGUNS;
    int hold = 0, attack = 0, delay = 0;
    if(row.vwep)
    {
        attack = heldgun ? ANIM_ATTACK1 + gun : 0;
        delay = 300;
    }
    else if(heldgun)
    {
        hold = gun == GUN_PISTOL ? 0 : (ANIM_HOLD1 + gun) | ANIM_LOOP;
        attack = ANIM_ATTACK1 + gun;
        delay = guns[gun].attackdelay + 50;
    }
    int lastaction = d->lastshottime;
    if(intermission && d->state != CS_DEAD)
    {
        lastaction = delay = 0;
        hold = attack = (haswon(d) ? ANIM_WIN : ANIM_LOSE) | ANIM_LOOP;
    }
    else if(d->state == CS_ALIVE && d->lasttaunttime && gamemillis - d->lasttaunttime < 1000 &&
            gamemillis - lastaction > delay)
    {
        lastaction = d->lasttaunttime;
        hold = attack = ANIM_TAUNT;
        delay = 1000;
    }

    // Gun, power-up, armour, muzzle and the closing record; the model
    // system copies them when it files the body.
    modelattach a[5];
    int n = 0;
    if((!row.vwep || gun != GUN_FIST) && heldgun)
    {
        bool shooting = lastaction && d->lastshotgun == gun && gamemillis < lastaction + delay;
        a[n].tag = "tag_weapon";
        a[n].name = row.vwep ? row.vwep : vwepmodels[gun];
        a[n].anim = shooting ? ANIM_VWEP_SHOOT : ANIM_VWEP_IDLE | ANIM_LOOP;
        a[n].basetime = shooting ? lastaction : 0;
        n++;
    }
    if(d->state == CS_ALIVE)
    {
        if((testquad || d->quadleft) && row.powerupmodel)
        {
            a[n].tag = "tag_powerup";
            a[n].name = row.powerupmodel;
            a[n].anim = ANIM_POWERUP | ANIM_LOOP;
            n++;
        }
        if(testarmour || d->armour)
        {
            if(const char *armour = row.armourmodels[std::clamp(d->armourkind, 0, 2)])
            {
                a[n].tag = "tag_shield";
                a[n].name = armour;
                a[n].anim = ANIM_SHIELD | ANIM_LOOP;
                n++;
            }
        }
    }
    if(mainpass)
    {
        d->muzzle = vec3(-1, -1, -1);
        a[n].tag = "tag_muzzle";
        a[n].pos = &d->muzzle;
        n++;
    }

    int skin = testteam ? testteam - 1 : teamskin;
    const char *name = skin == 1 ? row.bluemodel : skin == 2 ? row.redmodel : row.plainmodel;
    bool ragdollallowed = ragdoll && row.hasragdoll;
    int lastpain = intermission && d->state != CS_DEAD ? 0 : d->lastpaintime;
    renderactor(d, name, n ? a : nullptr, hold, attack, delay, lastaction, lastpain, fade, ragdollallowed);
}

// The name label of a player: its coloured name, and the health above 100
// it can reach, within the label's buffer.
static void makelabel(playerent *d)
{
    copytext(d->label, colouredname(d), sizeof(d->label));
    if(d->maxhealth > 100)
    {
        size_t len = strlen(d->label);
        snprintf(d->label + len, sizeof(d->label) - len, " +%d", d->maxhealth - 100);
    }
}

// How opaque a lingering body is: whole until the fade starts, then down
// to 0 at ragdollmillis after the death.
static float ragdollopacity(const playerent *r)
{
    if(!ragdollmillis || !ragdollfade) return 1;
    float t = float(gamemillis - r->lastposupdate - std::max(ragdollmillis - ragdollfade, 0)) /
              std::min(ragdollfade, ragdollmillis);
    return 1 - std::clamp(t, 0.0f, 1.0f);
}

void drawgamemodels(bool mainpass)
{
    notepass(mainpass ? "drawgamemodels" : "drawgamemodels:shadow");
    if(mainpass) drawbotdebug();
    if(intermission)
    {
        bestplayers.shrink(0);
        bestteams.shrink(0);
        if(m_teammode(currentmode)) findbestteams(bestteams);
        else findbestplayers(bestplayers);
    }
    beginmodelbatches();
    playerent *excluded = externalview() ? nullptr : followedplayer();
    for(playerent *d : players)
    {
        if(d == player1 || d == excluded || d->state == CS_SPECTATOR || d->state == CS_SPAWNING || d->lifeserial < 0 ||
           (d->state == CS_DEAD && hidedead))
            continue;
        int skin = teamskinof(d);
        drawplayer(d, *playermodelof(d), skin, 1, mainpass);
        makelabel(d);
        // One label a frame: the particles last a frame, and every pass of it
        // would add one more.
        if(d->state != CS_DEAD && mainpass)
        {
            vec3 above = d->position;
            above.z += d->aboveeye + 4;
            addlabelparticle(above, d->label, PART_TEXT, 1, labelcolours[skin], 2.0f, 0);
        }
    }
    for(playerent *r : ragdolls) drawplayer(r, *playermodelof(r), teamskinof(r), ragdollopacity(r), mainpass);
    // Views drawn before a game starts have no local player.
    if(player1 && externalview() && !followedplayer() && !(player1->state == CS_DEAD && hidedead))
        drawplayer(player1, *findplayermodel(playermodel), teamskinof(player1), 1, mainpass);
    drawmonsters();
    drawmovables();
    renderentities();
    drawbouncers();
    drawprojectiles();
    if(clientmode *m = currentclientmode()) m->drawmodeworld();
    flushmodelbatches();
}

// --- Lingering ragdolls ----------------------------------------------------------------
void keepragdoll(playerent *d)
{
    if(!d->ragdoll || !ragdollmillis || (!ragdollfade && d->lastpaintime + ragdollmillis < gamemillis)) return;
    // The copy shares nothing the original frees: no edit clipboard, bot
    // state, occlusion query (the renderer's) or sound channels.
    auto *r = new playerent(*d);
    int whole = std::max(ragdollmillis - ragdollfade, 0);
    // A late respawn moves the death forward so that only the fade is left.
    r->lastposupdate = ragdollfade && gamemillis > d->lastpaintime + whole ? gamemillis - whole : d->lastpaintime;
    r->editclip = nullptr;
    r->botbrain = nullptr;
    r->query = nullptr;
    r->occluded = 0;
    r->attackloopchannel = r->idleloopchannel = -1;
    if(d == player1) r->playermodel = playermodel;
    ragdolls.add(r);
    d->ragdoll = nullptr;
}

static void destroyragdoll(playerent *r)
{
    stoploopsounds(r);
    freebotbrain(r);
    freeragdoll(r);
    delete r;
}

void moveragdolls()
{
    for(int i = 0; i < ragdolls.count; i++)
    {
        playerent *r = ragdolls[i];
        if(r->lastposupdate + ragdollmillis < gamemillis) destroyragdoll(ragdolls.remove(i--));
        else advanceragdoll(r);
    }
}

void clearragdolls()
{
    while(ragdolls.count) destroyragdoll(ragdolls.pop());
}

// Bodies drawn with the own model lose their ragdolls when it changes.
void playermodelchanged()
{
    if(!player1) return;
    if(player1->cn < 0) player1->playermodel = playermodel;
    freeragdoll(player1);
    auto drawnasown = [](const playerent *d) { return forceplayermodels || !findplayermodel(d->playermodel); };
    for(playerent *r : ragdolls)
        if(drawnasown(r)) freeragdoll(r);
    for(playerent *d : players)
        if(d != player1 && d->ragdoll && drawnasown(d)) freeragdoll(d);
}

// --- Preloading --------------------------------------------------------------------------
void preloadhudguns()
{
    const playermodelspec *row = findplayermodel(playermodel);
    const char *folder = *hudgunsdir ? hudgunsdir : row->hudguns;
    bool blue = (m_teammode(currentmode) || teamskins) && teamhudguns;
    for(int gun = 0; gun < NUMPLAYERGUNS; gun++)
    {
        const char *gunfolder = guns[gun].modelfolder;
        if(!gunfolder) continue;
        deftextbuf(name, blue ? "%s/%s/blue" : "%s/%s", folder, gunfolder);
        queuepreload(name);
        formatbuf(name, "vwep/%s", gunfolder);
        queuepreload(name);
    }
}

void preloadplayermodels()
{
    bool all = blockinmultiplayer(false) && !forceplayermodels;
    for(int i = 0; i < NUMPLAYERMODELS; i++)
    {
        if(i != playermodel && !all) continue;
        const playermodelspec *row = findplayermodel(i);
        if(m_teammode(currentmode))
        {
            queuepreload(row->bluemodel);
            queuepreload(row->redmodel);
        }
        else queuepreload(row->plainmodel);
        for(const char *name : { row->vwep, row->powerupmodel, row->armourmodels[0], row->armourmodels[1],
                                 row->armourmodels[2] })
            if(name) queuepreload(name);
    }
}

// --- The menu's player preview ------------------------------------------------------------
static playerent *previewplayer = nullptr;

void drawplayerpreview(int model, int teamskin, int gun)
{
    notepass("drawplayerpreview");
    if(!previewplayer)
    {
        // Standing in front of the preview's camera, lit from the front as
        // a world without computed light lights it.
        previewplayer = new playerent;
        float height = previewplayer->eyeheight + previewplayer->aboveeye;
        previewplayer->position = vec3(0, 0.9f * height, previewplayer->eyeheight - height / 2);
        previewplayer->light.color = flatlightcolour();
        previewplayer->light.dir = vec3(0, -1, 2).normalize();
        for(int i = GUN_SG; i <= GUN_PISTOL; i++) previewplayer->ammo[i] = 1;
    }
    playerent *d = previewplayer;
    d->currentgun = std::clamp(gun, 0, int(GUN_PISTOL));
    d->yaw = fmodf(gamemillis / 10000.0f * 360.0f, 360.0f);
    d->light.millis = -1;
    if(const playermodelspec *row = findplayermodel(model))
        drawplayer(d, *row, teamskin >= 0 && teamskin <= 2 ? teamskin : 0, 1, false);
}
